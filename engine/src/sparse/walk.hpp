#pragma once
// Positions inside a sparse array's logical shape: strides, the dense axes, and where each
// stored cell's elements land in the dense form.
#include <cstdint>
#include <vector>

#include "sparse/sparse.hpp"

namespace vorn::sparse {

// Row-major strides; the caller keeps the positions within 64 bits.
std::vector<std::uint64_t> strides(const Shape& shape);
// The number of positions: 0 with an axis of length 0, held at 2^64 - 1 past it.
std::uint64_t positions(const Shape& shape);
// The limit error for a shape of more positions than POSITIONS_MAX.
Result<void> check_positions(const Shape& shape, Span span);
// The axes below `rank` that are not in `axes` (ascending).
std::vector<std::uint64_t> dense_axes(std::size_t rank, const std::vector<std::uint64_t>& axes);
// The product of the lengths of some axes.
std::uint64_t length_over(const Shape& shape, const std::vector<std::uint64_t>& which);
// Counts through the positions over some axes, row-major over them: the last axis turns fastest
// and carries into the one before. `at` is the offset of the current position.
struct Odometer {
  Odometer(const Shape& shape, const std::vector<std::uint64_t>& stride, const std::vector<std::uint64_t>& which)
      : shape(shape), stride(stride), which(which), digit(which.size(), 0) {}
  void next();

  const Shape& shape;
  const std::vector<std::uint64_t>& stride;
  const std::vector<std::uint64_t>& which;
  std::vector<std::uint64_t> digit;
  std::uint64_t at = 0;
};

// The offset of every position over the axes `which`, row-major over them (the last fastest):
// one offset 0 for no axes, none when one of them has length 0.
std::vector<std::uint64_t> offsets_over(const Shape& shape, const std::vector<std::uint64_t>& stride,
                                        const std::vector<std::uint64_t>& which);

// Where the stored cells go in the dense form: cell r's value j lands at
// bases[r] + runs[j / run] + j % run. The trailing dense axes that follow each other to the
// last axis make one contiguous run.
struct Plan {
  std::vector<std::uint64_t> bases, runs;
  std::uint64_t run = 1, cell = 1;
};
// Checks the part against the shape and data (a mismatch is a broken invariant).
Plan plan_of(const Array& y, const Sparse& part);

}  // namespace vorn::sparse
