// Roots of a polynomial, and the expansion of a root form into coefficients.
#include "verb/poly/poly.hpp"

namespace vorn::verb {

Result<Array> poly_roots(const Array&, Span span) { return std::unexpected(Error::not_yet("the roots of a polynomial", span)); }

}  // namespace vorn::verb
