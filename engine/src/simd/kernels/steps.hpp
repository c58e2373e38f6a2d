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
  } else if constexpr (Op == FoldOp::Sub) {
    const std::int64_t r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(a));
    bad |= static_cast<std::uint64_t>((x ^ a) & (x ^ r)) >> 63;  // signs differ and the result left x's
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
  } else if constexpr (Op == FoldOp::Sub) {
    const double r = x - a;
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

// A complex value as the folds hold it: real part, then imaginary part.
struct Pair {
  double re, im;
};

// p * q, except that a zero times an infinity or NaN is +0.
static inline double guarded(double p, double q) {
  constexpr double MAX = 1.7976931348623157e308;
  const bool zero = (p == 0) | (q == 0);
  const bool wild = !(__builtin_fabs(p) <= MAX) | !(__builtin_fabs(q) <= MAX);
  return (zero & wild) ? 0.0 : p * q;
}

// Complex steps never fail. The product rounds its four guarded products first, then the
// difference and the sum once each.
template <FoldOp Op>
static inline Pair cx_step(Pair x, Pair a, std::uint64_t&) {
  if constexpr (Op == FoldOp::Add) {
    return {x.re + a.re, x.im + a.im};
  } else if constexpr (Op == FoldOp::Sub) {
    return {x.re - a.re, x.im - a.im};
  } else {
    static_assert(Op == FoldOp::Mul, "complex folds serve + - * only");
    const double p1 = guarded(x.re, a.re), p2 = guarded(x.im, a.im);
    const double p3 = guarded(x.re, a.im), p4 = guarded(x.im, a.re);
    return {p1 - p2, p3 + p4};
  }
}

// Per-op step objects for the folding and scanning loops, and the switch that hands a loop
// the op's step. Internal to each translation unit: every level compiles its own copy.
namespace {

template <FoldOp Op>
struct IntStep {
  std::int64_t operator()(std::int64_t x, std::int64_t a, std::uint64_t& b) const { return int_step<Op>(x, a, b); }
};
template <FoldOp Op>
struct FloatStep {
  double operator()(double x, double a, std::uint64_t& b) const { return float_step<Op>(x, a, b); }
};
// Complex data has no order: a minimum or maximum fails.
template <FoldOp Op>
struct CxStep {
  Pair operator()(Pair x, Pair a, std::uint64_t& b) const {
    if constexpr (Op == FoldOp::Min || Op == FoldOp::Max) {
      b = 1;
      return a;
    } else {
      return cx_step<Op>(x, a, b);
    }
  }
};

template <template <FoldOp> class S, class F>
bool with_step(FoldOp op, F&& f) {
  switch (op) {
    case FoldOp::Add: return f(S<FoldOp::Add>{});
    case FoldOp::Sub: return f(S<FoldOp::Sub>{});
    case FoldOp::Mul: return f(S<FoldOp::Mul>{});
    case FoldOp::Min: return f(S<FoldOp::Min>{});
    case FoldOp::Max: return f(S<FoldOp::Max>{});
  }
  return false;
}

}  // namespace

}  // namespace vorn::simd::steps
