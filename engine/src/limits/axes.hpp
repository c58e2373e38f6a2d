#pragma once
// The most axes one result may have. An axis of length 0 leaves an array empty whatever the
// other lengths, so the element ceiling never sees a shape that doubles its axes at every step
// (a table of an empty array with itself); each axis still costs a word, and such a shape would
// reach gigabytes in a few dozen steps.
#include <cstdint>

#include "error/error.hpp"

namespace vorn::limits {

inline constexpr std::uint64_t AXES_CEILING = std::uint64_t{1} << 20;

// The limit error for a result of n axes.
Error too_many_axes(std::uint64_t n, Span span);

}  // namespace vorn::limits
