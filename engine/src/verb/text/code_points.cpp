/*
 * Maps characters to their integer code points, or whole numbers to characters, the kind of the
 * argument choosing the direction and its shape being kept.
 */
#include "verb/text/text.hpp"

namespace vorn::verb {

Result<Array> code_points(const Prim& p, const Array& y0, Span span) {
  const Array y = y0.densified().to_row_major();
  if (y.kind() == DataKind::Char) {
    std::vector<std::int64_t> out;
    out.reserve(y.count());
    for (char32_t c : y.data.view<char32_t>()) out.push_back(std::int64_t(c));
    return Array(y.shape, Data(std::move(out)));
  }
  const std::string name(p.name);
  // Settled by kind alone, so an empty numeric argument of shape 0 3 comes back as characters of
  // shape 0 3.
  if (y.count() == 0 && array::is_numeric(y.kind())) return Array(y.shape, Data::empty(DataKind::Char));
  const auto v = array::is_numeric(y.kind()) ? y.to_i64_vec() : std::nullopt;
  if (!v) return fail(ErrorKind::Domain, name + " takes characters or whole numbers", span);
  std::vector<char32_t> out;
  out.reserve(v->size());
  for (std::int64_t c : *v) {
    // One bad code fails the whole argument: 55296 (0xD800) is a surrogate and is refused, 57344
    // passes.
    if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return fail(ErrorKind::Domain, name + " takes code points of Unicode scalar values, and " + std::to_string(c) +
                                         " is none",
                  span);
    out.push_back(char32_t(c));
  }
  return Array(y.shape, Data(std::move(out)));
}

}  // namespace vorn::verb
