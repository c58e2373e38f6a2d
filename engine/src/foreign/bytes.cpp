// The shared byte reader and the integer and float byte conversions.
#include <bit>
#include <cstring>

#include "fmt/text.hpp"
#include "foreign/foreign.hpp"
#include "limits/limits.hpp"

namespace vorn::foreign {

Result<Bytes> byte_string(const Array& a, std::string_view name, Span span) {
  const std::string n(name);
  if (a.rank() >= 2)
    return fail(ErrorKind::Rank, n + " reads a list of bytes, not an array of rank " + std::to_string(a.rank()), span);
  if (a.count() == 0) return Bytes{};
  if (a.kind() != DataKind::Char) return fail(ErrorKind::Domain, n + " reads bytes, so it takes a literal", span);
  const Array d = a.densified().to_row_major();
  Bytes out;
  out.reserve(d.count());
  for (char32_t c : d.data.view<char32_t>()) {
    if (c > 0xFF) return fail(ErrorKind::Domain, n + " takes bytes, and " + char_literal(c) + " is wider", span);
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

namespace {

Array chars_of(const Bytes& b) {
  std::vector<char32_t> cs(b.begin(), b.end());
  return Array::from_chars(std::move(cs));
}

template <class T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

Result<Array> int_bytes(std::int64_t x, const Array& y, Span span) {
  if (x < -4 || x > 4 || x == 0)
    return fail(ErrorKind::Domain,
                "3!:4 converts at widths 1 2 3 4 and their negatives; " + std::to_string(x) + " is none of them", span);
  static constexpr std::size_t WIDTH[] = {0, 2, 4, 8, 4};
  const std::size_t w = WIDTH[x < 0 ? -x : x];
  if (x < 0) {
    auto b = byte_string(y, "3!:4", span);
    if (!b) return std::unexpected(std::move(b.error()));
    if (b->size() % w != 0)
      return fail(ErrorKind::Length, "3!:4 reads " + std::to_string(w) + " bytes at a time, and " +
                                         std::to_string(b->size()) + " of them do not divide by " + std::to_string(w),
                  span);
    std::vector<std::int64_t> out(b->size() / w);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint8_t* p = b->data() + i * w;
      switch (x) {
        case -1: out[i] = load<std::int16_t>(p); break;
        case -2: out[i] = load<std::int32_t>(p); break;
        case -3: out[i] = load<std::int64_t>(p); break;
        default: out[i] = load<std::uint32_t>(p); break;
      }
    }
    return Array::from_i64(std::move(out));
  }
  if (y.rank() >= 2)
    return fail(ErrorKind::Rank, "3!:4 writes the bytes of a list, not of an array of rank " + std::to_string(y.rank()),
                span);
  if (auto ok = limits::count(static_cast<unsigned __int128>(y.count()) * w, span); !ok)
    return std::unexpected(std::move(ok.error()));
  auto v = y.to_i64_vec();
  if (!v) return fail(ErrorKind::Domain, "3!:4 writes the bytes of whole numbers", span);
  Bytes out;
  out.reserve(v->size() * w);
  for (std::int64_t n : *v) {
    const auto u = static_cast<std::uint64_t>(n);
    for (std::size_t k = 0; k < w; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
  }
  return chars_of(out);
}

Result<Array> float_bytes(std::int64_t x, const Array& y, Span span) {
  if (x != 1 && x != 2 && x != -1 && x != -2)
    return fail(ErrorKind::Domain,
                "3!:5 converts at widths 1 and 2 and their negatives; " + std::to_string(x) + " is neither", span);
  const std::size_t w = (x == 1 || x == -1) ? 4 : 8;
  if (x < 0) {
    auto b = byte_string(y, "3!:5", span);
    if (!b) return std::unexpected(std::move(b.error()));
    if (b->size() % w != 0)
      return fail(ErrorKind::Length, "3!:5 reads " + std::to_string(w) + " bytes at a time, and " +
                                         std::to_string(b->size()) + " of them do not divide by " + std::to_string(w),
                  span);
    std::vector<double> out(b->size() / w);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint8_t* p = b->data() + i * w;
      out[i] = w == 4 ? static_cast<double>(load<float>(p)) : load<double>(p);
    }
    return Array::from_f64(std::move(out));
  }
  if (y.rank() >= 2)
    return fail(ErrorKind::Rank, "3!:5 writes the bytes of a list, not of an array of rank " + std::to_string(y.rank()),
                span);
  if (auto ok = limits::count(static_cast<unsigned __int128>(y.count()) * w, span); !ok)
    return std::unexpected(std::move(ok.error()));
  auto v = y.to_f64_vec();
  if (!v) return fail(ErrorKind::Domain, "3!:5 writes the bytes of numbers", span);
  Bytes out;
  out.reserve(v->size() * w);
  for (double d : *v) {
    std::uint64_t u = w == 4 ? std::bit_cast<std::uint32_t>(static_cast<float>(d)) : std::bit_cast<std::uint64_t>(d);
    for (std::size_t k = 0; k < w; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
  }
  return chars_of(out);
}

}  // namespace vorn::foreign
