#pragma once
// One step x op a of the folds: x lies to the left of everything folded into the accumulator
// a. A failing step ORs 1 into `bad` and still gives a value, so loops run without branches.
// Every function here is static: each file, and so each level's build, keeps its own copy.
#include <cstdint>

#include "simd/kernels.hpp"

namespace vorn::simd::steps {

template <FoldOp Op>
static inline std::int64_t int_step(std::int64_t x, std::int64_t a, std::uint64_t& bad) {
  if constexpr (Op == FoldOp::Add) {
    const std::int64_t r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(a));
    bad |= static_cast<std::uint64_t>((x ^ r) & (a ^ r)) >> 63;  // both signs differ from the sum's
    return r;
  } else if constexpr (Op == FoldOp::Mul) {
    std::int64_t r;
    bad |= static_cast<std::uint64_t>(__builtin_mul_overflow(x, a, &r));
    return r;
  } else if constexpr (Op == FoldOp::Min) {
    return a < x ? a : x;
  } else {
    return a > x ? a : x;
  }
}

// Minimum and maximum pass NaN elements over and let a NaN accumulator give way; of two equal
// operands (zeros of either sign) the left one wins.
template <FoldOp Op>
static inline double float_step(double x, double a, std::uint64_t& bad) {
  if constexpr (Op == FoldOp::Add) {
    const double r = x + a;
    bad |= static_cast<std::uint64_t>(r != r);
    return r;
  } else if constexpr (Op == FoldOp::Mul) {
    const double r = x * a;
    bad |= static_cast<std::uint64_t>(r != r);
    return r;
  } else if constexpr (Op == FoldOp::Min) {
    return x != x ? a : (a < x ? a : x);
  } else {
    return x != x ? a : (a > x ? a : x);
  }
}

}  // namespace vorn::simd::steps
