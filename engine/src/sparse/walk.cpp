/*
 * Converts between axis coordinates and flat row-major positions. An Odometer steps through chosen
 * axes using the weights from strides, and offsets_over collects the positions it visits. For a
 * sparse array, plan_of splits the axes with dense_axes, folds trailing dense axes into one run,
 * and turns each index row into a base position. Lists of sparse axes must be ascending.
 */
#include "sparse/walk.hpp"

#include <algorithm>

#include "limits/interrupt.hpp"

namespace vorn::sparse {

std::vector<std::uint64_t> strides(const Shape& shape) {
  std::vector<std::uint64_t> s(shape.size(), 1);
  // The first axis's length is never multiplied in: shape 2 3 4 gives 12 4 1.
  for (std::size_t j = shape.size(); j-- > 1;) s[j - 1] = s[j] * shape[j];
  return s;
}

std::uint64_t positions(const Shape& shape) { return limits::product(shape); }

Result<void> check_positions(const Shape& shape, Span span) {
  if (positions(shape) <= POSITIONS_MAX) return {};
  std::string note = "the shape asked for is";
  for (std::uint64_t a : shape) note += ' ' + std::to_string(a);
  return std::unexpected(make_error(ErrorKind::Limit,
                                    "a sparse array of this shape has more than " + std::to_string(POSITIONS_MAX) +
                                        " positions",
                                    span)
                             .note(std::move(note)));
}

std::vector<std::uint64_t> dense_axes(std::size_t rank, const std::vector<std::uint64_t>& axes) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t j = 0; j < rank; ++j)
    if (!std::binary_search(axes.begin(), axes.end(), j)) out.push_back(j);
  return out;
}

std::uint64_t length_over(const Shape& shape, const std::vector<std::uint64_t>& which) {
  std::vector<std::uint64_t> lengths;
  lengths.reserve(which.size());
  for (std::uint64_t j : which) lengths.push_back(shape[j]);
  return limits::product(lengths);
}

std::vector<std::uint64_t> offsets_over(const Shape& shape, const std::vector<std::uint64_t>& stride,
                                        const std::vector<std::uint64_t>& which) {
  const std::uint64_t n = length_over(shape, which);
  std::vector<std::uint64_t> out;
  out.reserve(n);
  Odometer o(shape, stride, which);
  for (std::uint64_t i = 0; i < n; ++i, o.next()) {
    limits::poll();
    out.push_back(o.at);
  }
  return out;
}

void Odometer::next() {
  for (std::size_t d = which.size(); d-- > 0;) {
    const std::uint64_t ax = which[d];
    if (++digit[d] < shape[ax]) {
      at += stride[ax];
      return;
    }
    // The digit is already one past its last value, hence the minus 1. In shape 2 3, stepping from
    // 0 2 takes at from 2 back to 0, then the carry adds 3. After the final position everything is
    // back at 0.
    at -= (digit[d] - 1) * stride[ax];
    digit[d] = 0;
  }
}

Plan plan_of(const Array& y, const Sparse& p) {
  const std::size_t k = p.axes.size();
  const std::vector<std::uint64_t> stride = strides(y.shape);
  const std::vector<std::uint64_t> dense = dense_axes(y.rank(), p.axes);
  Plan plan;
  std::vector<std::uint64_t> outer = dense;
  // Folding stops at the first sparse axis from the end. If no dense axis is left over, runs is
  // the single offset 0.
  for (std::size_t j = y.rank(); j-- > 0 && !outer.empty() && outer.back() == j;) {
    plan.run *= y.shape[j];
    outer.pop_back();
  }
  plan.runs = offsets_over(y.shape, stride, outer);
  plan.cell = length_over(y.shape, dense);
  std::uint64_t rows = 0, values = 0;
  // Overflow is tested so a wrapped product cannot match a size by accident. These checks must
  // precede the loop, which indexes the rows unchecked.
  if (__builtin_mul_overflow(p.entries, std::uint64_t(k), &rows) || rows != p.indices.size() ||
      __builtin_mul_overflow(p.entries, plan.cell, &values) || values != y.data.len())
    invariant("a sparse part whose index rows or values do not match its entries");
  plan.bases.reserve(p.entries);
  for (std::uint64_t r = 0; r < p.entries; ++r) {
    std::uint64_t base = 0;
    for (std::size_t j = 0; j < k; ++j) {
      const std::uint64_t c = p.indices[r * k + j];
      // A coordinate past its axis could place the base outside the dense buffer.
      if (c >= y.shape[p.axes[j]]) invariant("a sparse index past its axis");
      base += c * stride[p.axes[j]];
    }
    plan.bases.push_back(base);
  }
  return plan;
}

}  // namespace vorn::sparse
