#pragma once
// Polynomials and the hypergeometric series.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"
#include "complex/complex.hpp"

namespace vorn::verb {

// APL x ⌹[8] y (the product) and x ⌹[9] y (quotient and remainder, boxed).
Result<Array> poly_multiply(const Array& x, const Array& y, Span span);
Result<Array> poly_divide(const Array& x, const Array& y, Span span);

Result<Array> hypergeometric(const std::vector<Cx>& num, const std::vector<Cx>& den, const Array& y, Span span);

}  // namespace vorn::verb
