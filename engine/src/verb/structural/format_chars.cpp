// The default format of an array as a character array.
#include <algorithm>

#include "array/fresh.hpp"
#include "fmt/format.hpp"
#include "fmt/text.hpp"
#include "limits/interrupt.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

using array::axes_product;
using array::Buf;

// The value of an integer atom; none for other atoms and for extended integers past 64 bits.
std::optional<std::int64_t> integer_value(const Data& d) {
  switch (d.kind()) {
    case DataKind::Bool: return d.view<std::uint8_t>()[0] != 0;
    case DataKind::I64: return d.view<std::int64_t>()[0];
    case DataKind::Ext: {
      const mpz_class& z = d.view<mpz_class>()[0];
      if (z.fits_slong_p()) return z.get_si();
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// An integer's characters written as they are made, as its text would decode: the usual format
// of one number item by item, with no text made and decoded.
Array integer_chars(std::int64_t v, char32_t negative_sign) {
  // The magnitude in unsigned arithmetic, so the smallest integer keeps all its digits; the
  // digits are written from the last.
  std::uint64_t m = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
  char32_t out[24];
  char32_t* const end = out + sizeof out / sizeof *out;
  char32_t* at = end;
  do {
    *--at = char32_t(U'0' + m % 10);
    m /= 10;
  } while (m != 0);
  // The sign as its UTF-8 text decodes: a code point that UTF-8 cannot hold reads as U+FFFD.
  const bool unheld = (negative_sign >= 0xD800 && negative_sign <= 0xDFFF) || negative_sign > 0x10FFFF;
  if (v < 0) *--at = unheld ? U'\uFFFD' : negative_sign;
  const std::size_t n = std::size_t(end - at);
  if (n <= Buf<char32_t>::CAP) return Array(Shape{n}, Buf<char32_t>::small(at, n));
  array::Fresh<char32_t> chars(n);
  std::copy_n(at, n, chars.span().data());
  return Array(Shape{n}, std::move(chars).into_buf());
}

}  // namespace

Array format_chars(const Array& y, const fmt::DisplayOptions& display) {
  if (y.kind() == DataKind::Char && !y.sparse) return y;
  if (!y.sparse && y.rank() >= 1 && y.count() == 0) return Array(y.shape, Data::empty(DataKind::Char));
  // One number, the usual atom formatted item by item: its text is the whole display, one line.
  if (!y.sparse && y.rank() == 0 && array::is_numeric(y.kind())) {
    if (const auto v = y.data.len() != 0 ? integer_value(y.data) : std::nullopt)
      return integer_chars(*v, display.negative_sign);
    return Array::from_chars(fmt::from_utf8(fmt::format_atom(y.data, 0, display)));
  }
  const std::string text = fmt::format_raw(y, display);
  // Lines as characters; a carriage return before a line feed belongs to the break.
  std::vector<std::vector<char32_t>> lines;
  {
    std::vector<char32_t> all = fmt::from_utf8(text);
    std::vector<char32_t> line;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i % limits::POLL_BLOCK == 0 && i != 0) limits::poll_now();
      if (all[i] == U'\n') {
        if (!line.empty() && line.back() == U'\r') line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
      } else {
        line.push_back(all[i]);
      }
    }
    if (!line.empty() || (!all.empty() && all.back() != U'\n')) lines.push_back(std::move(line));
  }
  auto table = [](Shape lead, const std::vector<const std::vector<char32_t>*>& rows) {
    std::size_t w = 0;
    for (const auto* l : rows) w = std::max(w, l->size());
    const std::uint64_t want = axes_product(lead, 0, lead.size());
    std::vector<char32_t> out;
    out.reserve(want * w);
    for (std::uint64_t i = 0; i < want; ++i) {
      limits::poll_work(w + 1);
      const std::vector<char32_t>* l = i < rows.size() ? rows[i] : nullptr;
      const std::size_t have = l ? l->size() : 0;
      if (l) out.insert(out.end(), l->begin(), l->end());
      out.insert(out.end(), w - have, U' ');
    }
    lead.push_back(w);
    return Array(std::move(lead), Data(std::move(out)));
  };
  std::vector<const std::vector<char32_t>*> all, filled_lines;
  for (const auto& l : lines) {
    all.push_back(&l);
    if (!l.empty()) filled_lines.push_back(&l);
  }
  if (y.sparse) return table(Shape{all.size()}, all);
  const std::size_t r = y.rank();
  if (y.kind() == DataKind::Box) {
    const std::uint64_t p = r >= 1 ? axes_product(y.shape, 0, r - 1) : 1;
    if (filled_lines.size() != p) {
      const std::uint64_t q = r >= 2 ? axes_product(y.shape, 0, r - 2) : 1;
      Shape lead(y.shape.begin(), y.shape.begin() + std::ptrdiff_t(r >= 2 ? r - 2 : 0));
      lead.push_back(filled_lines.size() / (q == 0 ? 1 : q));
      return table(std::move(lead), filled_lines);
    }
  }
  if (r >= 2) return table(Shape(y.shape.begin(), y.shape.end() - 1), filled_lines);
  return Array::from_chars(fmt::from_utf8(text));
}

}  // namespace vorn::verb
