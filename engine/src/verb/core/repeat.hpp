#pragma once
// A source's first elements repeated: the data of a reshape that cycles, and of a frame whose
// cells all give one result.
#include <cstdint>

#include "array/array.hpp"

namespace vorn::verb {

// n elements repeating the source's first `period` elements.
Data cycled(const Data& src, std::uint64_t period, std::uint64_t n);
// Whether n elements repeating the first `period` of src would hold more digits of exact
// numbers than the budget allows: known from the source alone, before a copy is made.
bool past_digit_budget(const Data& src, std::uint64_t period, std::uint64_t n);

}  // namespace vorn::verb
