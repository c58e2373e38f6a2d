// J s: y and x s: y: symbols made from names, and their names given back.
#include <algorithm>
#include <string>

#include "fmt/text.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "symbol/symbol.hpp"
#include "verb/core/fill.hpp"
#include "verb/text/text.hpp"

namespace vorn::verb {

namespace {

// The stored text of a name: the bytes themselves for byte text, else UTF-8.
std::string name_text(std::span<const char32_t> chars, bool byte_mode) {
  // One character above 0xFF turns the whole name to UTF-8, even in byte mode. U+00E9 is the
  // single byte E9 in byte mode and the two bytes C3 A9 otherwise.
  bool bytes = byte_mode;
  for (char32_t c : chars) bytes = bytes && c <= 0xFF;
  std::string s;
  s.reserve(chars.size());
  for (char32_t c : chars) {
    if (bytes) s.push_back(static_cast<char>(c));
    else fmt::append_utf8(s, c);
  }
  return s;
}

// Under byte mode each stored byte gives one character, so a name stored as UTF-8 because of
// U+20AC reads back as three characters there.
void append_name_chars(std::vector<char32_t>& out, std::string_view name, bool byte_mode) {
  if (byte_mode) {
    for (unsigned char b : name) out.push_back(b);
    return;
  }
  // next_char moves i past the character it reads, which is why the loop has no step of its own.
  for (std::size_t i = 0; i < name.size();) out.push_back(fmt::next_char(name, i));
}

// Must count exactly what append_name_chars writes, since symbol_form sizes and pads its rows from
// this number.
std::uint64_t name_length(std::string_view name, bool byte_mode) {
  if (byte_mode) return name.size();
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < name.size(); ++n) fmt::next_char(name, i);
  return n;
}

std::uint32_t intern(std::span<const char32_t> chars, bool byte_mode) {
  // Polled once per name, so that a long conversion can be interrupted.
  limits::poll();
  return symbol::intern(name_text(chars, byte_mode));
}

Array symbols(Shape shape, std::vector<std::uint32_t> v) { return Array(std::move(shape), Data(std::move(v))); }

Result<Array> from_boxes(const Array& y, bool byte_mode, Span span) {
  std::vector<std::uint32_t> out;
  out.reserve(y.count());
  for (const Array& b0 : y.data.view<Array>()) {
    if (b0.rank() >= 2) return fail(ErrorKind::Rank, "a boxed symbol name is a character list", span);
    const Array b = b0.densified().to_row_major();
    // A character atom is a one-character name. An empty list of another kind gives symbol 0
    // without interning, the number from_rows gives to rows of no width.
    if (b.kind() == DataKind::Char) out.push_back(intern(b.data.view<char32_t>(), byte_mode));
    else if (b.rank() >= 1 && b.count() == 0) out.push_back(0);
    else return fail(ErrorKind::Domain, "a symbol is made from characters", span);
  }
  return symbols(y.shape, std::move(out));
}

// A list cut at every occurrence of its first character, each piece one name.
Array from_list(std::span<const char32_t> text, bool byte_mode) {
  std::vector<std::uint32_t> out;
  if (!text.empty()) {
    // The end of the text closes the last piece as a separator would: "/ab/cd" gives ab and cd,
    // "/ab/" gives ab and an empty name, and "/" alone gives one empty name.
    const char32_t sep = text[0];
    std::size_t start = 1;
    for (std::size_t i = 1; i <= text.size(); ++i)
      if (i == text.size() || text[i] == sep) {
        out.push_back(intern(text.subspan(start, i - start), byte_mode));
        start = i + 1;
      }
  }
  // Read before the move, since the order in which arguments are evaluated is not fixed.
  const auto n = out.size();
  return symbols({n}, std::move(out));
}

// Each row along the last axis one name, trailing blanks dropped.
Result<Array> from_rows(const Array& y, bool byte_mode, Span span) {
  // to_symbols sends only rank 2 or more here, so there is a last axis to take off.
  const std::uint64_t w = y.shape.back();
  const Shape frame(y.shape.begin(), y.shape.end() - 1);
  auto rows = limits::elements(frame, span);  // with no characters the frame may be past the ceiling
  if (!rows) return std::unexpected(std::move(rows.error()));
  // The zeros stand when the width is 0: shape 3 0 gives three symbols numbered 0.
  std::vector<std::uint32_t> out(*rows, 0);
  if (w != 0) {
    const auto chars = y.data.view<char32_t>();
    for (std::uint64_t r = 0; r < *rows; ++r) {
      auto row = chars.subspan(r * w, w);
      // Only blanks at the end go, so a row of nothing but blanks becomes the empty name.
      std::size_t n = row.size();
      while (n > 0 && row[n - 1] == U' ') --n;
      out[r] = intern(row.first(n), byte_mode);
    }
  }
  return symbols(frame, std::move(out));
}

std::string form_text(std::int64_t k) { return std::to_string(k); }

}  // namespace

Result<Array> to_symbols(const Array& y0, bool byte_mode, Span span) {
  const Array y = y0.densified().to_row_major();
  // The kind decides even for an empty argument, so an empty numeric list is an error here.
  switch (y.kind()) {
    case DataKind::Box: return from_boxes(y, byte_mode, span);
    case DataKind::Char:
      if (y.rank() <= 1) return from_list(y.data.view<char32_t>(), byte_mode);
      return from_rows(y, byte_mode, span);
    default:
      return fail(ErrorKind::Domain, std::string("s: makes symbols from characters, not ") + kind_word(y.kind()) + " data",
                  span);
  }
}

Result<Array> symbol_form(const Array& x, const Array& y0, bool byte_mode, Span span) {
  const auto xs = x.densified().to_row_major().to_i64_vec();
  if (!xs) return fail(ErrorKind::Domain, "a symbol form is an integer", span);
  // Only the first number counts, and an empty x reads as form 0.
  const std::int64_t k = xs->empty() ? 0 : xs->front();
  if (k < -2 || k > 7) return fail(ErrorKind::Domain, form_text(k) + " s: names no symbol form", span);
  if (k <= 1) return std::unexpected(Error::not_yet("the symbol-table form (" + form_text(k) + " s:)", span));
  // An empty argument of any kind is accepted, since there is no atom to misread.
  const bool empty = y0.rank() >= 1 && y0.count() == 0;
  if (y0.kind() != DataKind::Symbol && !empty)
    return fail(ErrorKind::Domain,
                form_text(k) + " s: reads symbols, not " + kind_word(y0.kind()) + " data", span);
  if (k >= 6) {
    if (!empty)
      return std::unexpected(Error::not_yet("the symbol-table form (" + form_text(k) + " s:) over symbols", span));
    // Form 6 keeps the shape of the empty argument, form 7 always answers an empty list.
    return Array(k == 6 ? y0.shape : Shape{0}, Data::empty(DataKind::I64));
  }
  const Array y = y0.densified().to_row_major();
  std::vector<symbol::Name> names;
  // Skipped when empty, because the data may then be of another kind than symbols.
  if (!empty) names = symbol::names(y.data.view<std::uint32_t>());
  if (k == 5) {
    std::vector<Array> boxes;
    boxes.reserve(names.size());
    for (const auto& n : names) {
      limits::poll();
      std::vector<char32_t> chars;
      append_name_chars(chars, *n, byte_mode);
      boxes.push_back(Array::from_chars(std::move(chars)));
    }
    return Array(y.shape, Data(std::move(boxes)));
  }
  // 2 and 3/4 write every name out: the size is checked before anything is written, since one
  // long name may be read many times.
  std::vector<std::uint64_t> lengths;
  lengths.reserve(names.size());
  // 128 bits, so that neither the sum nor the product below wraps before limits::count sees it.
  unsigned __int128 total = 0;
  std::uint64_t width = 0;
  for (const auto& n : names) {
    limits::poll();
    lengths.push_back(name_length(*n, byte_mode));
    total += lengths.back();
    width = std::max(width, lengths.back());
  }
  // For names ab and cde form 2 needs 2 + 3 = 5 characters, while forms 3 and 4 need 3 * 2 = 6,
  // each name being padded to the longest.
  auto size = limits::count(k == 2 ? total : static_cast<unsigned __int128>(width) * names.size(), span);
  if (!size) return std::unexpected(std::move(size.error()));
  std::vector<char32_t> out;
  out.reserve(*size);
  for (std::size_t i = 0; i < names.size(); ++i) {
    limits::poll();
    append_name_chars(out, *names[i], byte_mode);
    // Padding follows the name, so ab at width 3 gets one blank. Form 2 runs the names together as
    // abcde.
    if (k != 2) out.insert(out.end(), width - lengths[i], U' ');
  }
  if (k == 2) return Array::from_chars(std::move(out));
  Shape shape = y.shape;
  // The width becomes a new last axis: symbols of shape 2 3 with a longest name of 5 give shape 2
  // 3 5.
  shape.push_back(width);
  return Array(std::move(shape), Data(std::move(out)));
}

}  // namespace vorn::verb
