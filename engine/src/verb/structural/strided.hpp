#pragma once
// Copies that read a row-major array through per-axis steps: axis permutations, diagonals and
// spread copies are all one such copy. Large copies move data tile by tile, on the pool.
#include <cstdint>
#include <vector>

#include "array/array.hpp"

namespace vorn::verb {

// A new row-major array of `shape`, of a's kind, without prototype: the element at result index
// v is a's element at offset Σ v[j] × step[j]. `a` must be dense and row-major, and every offset
// reached must lie inside it.
Array strided_copy(const Array& a, Shape shape, std::vector<std::uint64_t> step);

}  // namespace vorn::verb
