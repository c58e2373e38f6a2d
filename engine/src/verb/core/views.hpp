#pragma once
// Numeric views of element data: the elements as one machine type, borrowed when the kind
// already is that type and converted into the caller's scratch list otherwise. A kind outside
// a view's list gives an empty view. A view lives while the data and the scratch are unchanged.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "array/array.hpp"

namespace vorn::verb {

// Booleans as 0 and 1, integers as they are.
std::span<const std::int64_t> borrow_i64(const Data& d, std::vector<std::int64_t>& scratch);
// Booleans, integers, extended integers and rationals as the nearest double (infinities beyond
// the range), floats as they are.
std::span<const double> borrow_f64(const Data& d, std::vector<double>& scratch);
// Every numeric kind as a complex number with imaginary part +0; complex numbers as they are.
std::span<const std::complex<double>> borrow_cx(const Data& d, std::vector<std::complex<double>>& scratch);

}  // namespace vorn::verb
