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

Result<Array> hypergeometric(const std::vector<Cx>& num, const std::vector<Cx>& den, const Array& y, Span span);

}  // namespace vorn::verb
