/*
 * Checks the default value and the text, then hands the characters as one flat list to
 * read_numbers, which does the reading.
 */
#include "verb/core/interp.hpp"
#include "verb/text/text.hpp"

namespace vorn::verb {

Result<Array> parse_numbers(const Array& dflt, const Array& y0, Span span) {
  if (dflt.count() != 1) return fail(ErrorKind::Rank, "the stand-in for an unreadable word is one value", span);
  // Tested before the kind, so an empty list of numbers is accepted too and keeps its shape.
  if (y0.rank() > 0 && y0.count() == 0) return Array(y0.shape, Data::empty(DataKind::Bool));
  if (y0.kind() != DataKind::Char) return fail(ErrorKind::Domain, "reading numbers from text needs characters", span);
  const Array y = y0.densified().to_row_major();
  const std::span<const char32_t> t = y.data.view<char32_t>();
  auto r = read_numbers(std::u32string_view(t.data(), t.size()), dflt.densified());
  if (!r) return fail(ErrorKind::Domain, "the stand-in for an unreadable word is a number", span);
  return std::move(*r);
}

}  // namespace vorn::verb
