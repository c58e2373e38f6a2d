#include <cstdio>

#include "fmt/text.hpp"
#include "verb/select/index.hpp"
#include "verb/system/names.hpp"
#include "verb/text/utf8.hpp"

namespace vorn::verb {

namespace {

constexpr std::string_view BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A character between single quotes, as a message names it.
std::string shown(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "'\\u{%x}'", unsigned(c));
    return buf;
  }
  return "'" + to_utf8(std::span<const char32_t>(&c, 1)) + "'";
}

Array char_list(std::vector<char32_t> v) { return Array::from_chars(std::move(v)); }

Result<std::vector<std::uint8_t>> conversion_bytes(const Array& y0, const array::NearInt& near, Span span) {
  const Array y = y0.densified().to_row_major();
  std::vector<std::uint8_t> out;
  if (y.kind() == DataKind::Char) {
    for (char32_t c : y.data.view<char32_t>()) {
      if (c > 0xFF)
        return fail(ErrorKind::Domain, "⎕CR converts characters that fit in a byte, and " + shown(c) + " does not", span);
      out.push_back(std::uint8_t(c));
    }
    return out;
  }
  const auto v = array::is_numeric(y.kind()) ? index_ints(y, near) : std::nullopt;
  if (!v) return fail(ErrorKind::Domain, "⎕CR converts whole numbers and characters", span);
  for (std::int64_t b : *v) {
    if (b < -128 || b > 255)
      return fail(ErrorKind::Domain, "⎕CR converts bytes, from ¯128 to 255, and " + std::to_string(b) + " is not one", span);
    out.push_back(std::uint8_t(b & 0xFF));
  }
  return out;
}

Result<std::vector<char32_t>> conversion_text(const Array& y0, std::string_view label, Span span) {
  if (y0.rank() > 1) return fail(ErrorKind::Rank, std::string(label) + " takes a character vector", span);
  if (y0.kind() == DataKind::Char) {
    const Array y = y0.densified();
    const auto v = y.data.view<char32_t>();
    return std::vector<char32_t>(v.begin(), v.end());
  }
  if (y0.rank() == 1 && y0.count() == 0) return std::vector<char32_t>{};
  return fail(ErrorKind::Domain, std::string(label) + " takes characters", span);
}

Result<Array> hex(const Array& y, bool upper, const array::NearInt& near, Span span) {
  auto b = conversion_bytes(y, near, span);
  if (!b) return std::unexpected(std::move(b.error()));
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::vector<char32_t> out;
  out.reserve(b->size() * 2);
  for (std::uint8_t v : *b) out.push_back(char32_t(digits[v >> 4])), out.push_back(char32_t(digits[v & 15]));
  Shape s = y.shape;
  if (s.empty()) s.push_back(2);
  else s.back() *= 2;
  return Array(std::move(s), Data(std::move(out)));
}

std::optional<std::uint8_t> hex_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return std::uint8_t(c - U'0');
  if (c >= U'A' && c <= U'F') return std::uint8_t(c - U'A' + 10);
  if (c >= U'a' && c <= U'f') return std::uint8_t(c - U'a' + 10);
  return std::nullopt;
}

Result<Array> from_hex(const Array& y, Span span) {
  auto t = conversion_text(y, "13 ⎕CR", span);
  if (!t) return std::unexpected(std::move(t.error()));
  if (t->size() % 2)
    return fail(ErrorKind::Length, "13 ⎕CR reads two hexadecimal digits per byte, and this text has an odd number", span);
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < t->size(); i += 2) {
    const auto a = hex_digit((*t)[i]), b = hex_digit((*t)[i + 1]);
    if (!a || !b) return fail(ErrorKind::Domain, "13 ⎕CR reads hexadecimal digits, 0 to 9 and A to F", span);
    out.push_back(char32_t(*a * 16 + *b));
  }
  return char_list(std::move(out));
}

Result<Array> to_base64(const Array& y, Span span) {
  auto t = conversion_text(y, "16 ⎕CR", span);
  if (!t) return std::unexpected(std::move(t.error()));
  auto b = conversion_bytes(char_list(std::move(*t)), array::NearInt{}, span);
  if (!b) return std::unexpected(std::move(b.error()));
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < b->size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, b->size() - i);
    std::uint32_t g = 0;
    for (std::size_t k = 0; k < 3; ++k) g = g << 8 | (k < n ? (*b)[i + k] : 0);
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? char32_t(BASE64[(g >> (18 - 6 * k)) & 63]) : U'=');
  }
  return char_list(std::move(out));
}

Result<Array> from_base64(const Array& y, Span span) {
  auto t = conversion_text(y, "17 ⎕CR", span);
  if (!t) return std::unexpected(std::move(t.error()));
  if (t->size() % 4) return fail(ErrorKind::Length, "17 ⎕CR reads base 64 four characters at a time", span);
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < t->size(); i += 4) {
    std::uint32_t g = 0;
    std::size_t keep = 3;
    for (std::size_t k = 0; k < 4; ++k) {
      const char32_t c = (*t)[i + k];
      std::uint32_t v = 0;
      if (c == U'=') keep = std::min(keep, k == 0 ? 0 : k - 1);
      else if (const auto at = c < 0x80 ? BASE64.find(char(c)) : std::string_view::npos; at != std::string_view::npos)
        v = std::uint32_t(at);
      else
        return fail(ErrorKind::Domain, "17 ⎕CR reads the base-64 alphabet, and " + shown(c) + " is not in it", span);
      g = g << 6 | v;
    }
    for (std::size_t k = 0; k < keep; ++k) out.push_back(char32_t((g >> (16 - 8 * k)) & 0xFF));
  }
  return char_list(std::move(out));
}

Result<Array> to_utf8_bytes(const Array& y, Span span) {
  auto t = conversion_text(y, "18 ⎕CR", span);
  if (!t) return std::unexpected(std::move(t.error()));
  const std::string s = to_utf8(*t);
  std::vector<std::int64_t> out(s.begin(), s.end());
  for (std::int64_t& b : out) b &= 0xFF;
  return Array::from_i64(std::move(out));
}

Result<Array> from_utf8_bytes(const Array& y, const array::NearInt& near, Span span) {
  if (y.rank() > 1) return fail(ErrorKind::Rank, "19 ⎕CR takes a vector of bytes", span);
  auto b = conversion_bytes(y, near, span);
  if (!b) return std::unexpected(std::move(b.error()));
  const std::string s(b->begin(), b->end());
  if (!fmt::is_utf8(s)) return fail(ErrorKind::Domain, "19 ⎕CR reads bytes that spell UTF-8, and these do not", span);
  return char_list(from_utf8(s));
}

}  // namespace

Result<Array> char_rep_dyad(const Array& x, const Array& y, const array::NearInt& near, Span span) {
  const auto n = array::is_numeric(x.kind()) ? index_ints(x, near) : std::nullopt;
  if (!n || n->size() != 1) return fail(ErrorKind::Domain, "⎕CR is chosen by one whole number", span);
  const std::int64_t k = (*n)[0];
  switch (k) {
    case 5: case 6: return hex(y, k == 5, near, span);
    case 13: return from_hex(y, span);
    case 16: return to_base64(y, span);
    case 17: return from_base64(y, span);
    case 18: return to_utf8_bytes(y, span);
    case 19: return from_utf8_bytes(y, near, span);
    default: break;
  }
  if ((k >= 0 && k <= 15) || k == 20 || k == 26)
    return std::unexpected(
        Error::not_yet(std::to_string(k) + " ⎕CR, which reports on an interpreter's own display or storage", span));
  return fail(ErrorKind::Domain, "⎕CR has no conversion numbered " + std::to_string(k), span);
}

}  // namespace vorn::verb
