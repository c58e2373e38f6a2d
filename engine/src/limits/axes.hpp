#pragma once
// The most axes one result may have. An axis of length 0 leaves an array empty whatever the
// other lengths, so the element ceiling never sees a shape that doubles its axes at every step
// (a table of an empty array with itself); each axis still costs a word, and such a shape would
// reach gigabytes in a few dozen steps.
#include <cstddef>
#include <cstdint>

#include "error/error.hpp"

namespace vorn::limits {

inline constexpr std::uint64_t AXES_CEILING = std::uint64_t{1} << 20;

// The limit error for a result of n axes.
Error too_many_axes(std::uint64_t n, Span span);

// The bytes that shapes of many axes (MANY_AXES or more) may hold at once, in the whole process.
// Each box or cell of an empty array keeps a shape of its own, so boxing the items of one of
// 2^19 axes makes a 4 MB shape per item while the element ceiling sees nothing. Past the budget
// an allocation fails like any other, which the boundary reports as the limit error "the result
// is too large to allocate".
inline constexpr std::uint64_t AXES_BYTES = std::uint64_t{1} << 30;

// Sets the budget to n bytes for the whole process, never past AXES_BYTES: the fuzz targets
// lower it, as they lower the element ceiling.
void lower_axes_budget(std::uint64_t n);
// Counts n more bytes of such shapes; throws std::bad_alloc, counting nothing, past the budget.
void take_axes_bytes(std::size_t n);
// Counts n bytes of such shapes given back.
void give_axes_bytes(std::size_t n) noexcept;

}  // namespace vorn::limits
