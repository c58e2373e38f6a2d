#include "simd/kernels/build.hpp"
#include "simd/kernels/lanes.hpp"
#include "simd/kernels/steps.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

using steps::Pair;

constexpr std::uint64_t LANES = 8;
constexpr std::uint64_t SHORT_RUN = 64;  // below this, strictly right to left

// Element i of a run as an accumulator: booleans widen, complex values come as pairs.
template <class A, class E>
struct Load {
  const E* x;
  A operator()(std::uint64_t i) const { return static_cast<A>(x[i]); }
};
template <>
struct Load<Pair, double> {
  const double* x;
  Pair operator()(std::uint64_t i) const { return {x[2 * i], x[2 * i + 1]}; }
};

// The lanes are independent accumulators, so the compiler may widen the block loop to the
// level's vectors without changing any step: every level computes the same bits.
template <class A, class L, class Step>
A fold(L at, std::uint64_t n, bool& ok, Step step) {
  std::uint64_t bad = 0;
  A a;
  if (n < SHORT_RUN) {
    a = at(n - 1);
    for (std::uint64_t i = n - 1; i-- > 0;) a = step(at(i), a, bad);
  } else {
    const std::uint64_t r = n % LANES;
    A lane[LANES];
    std::uint64_t lane_bad[LANES] = {};
    for (std::uint64_t j = 0; j < LANES; ++j) lane[j] = at(n - LANES + j);
    for (std::uint64_t s = n - 2 * LANES;; s -= LANES) {
      for (std::uint64_t j = 0; j < LANES; ++j) lane[j] = step(at(s + j), lane[j], lane_bad[j]);
      if (s == r) break;
    }
    for (std::uint64_t j = 0; j < LANES; ++j) bad |= lane_bad[j];
    a = lane[LANES - 1];
    for (std::uint64_t j = LANES - 1; j-- > 0;) a = step(lane[j], a, bad);
    for (std::uint64_t i = r; i-- > 0;) a = step(at(i), a, bad);
  }
  ok = bad == 0;
  return a;
}

// The op's instance of the fold; minus is never regrouped, so it answers not ok.
template <class A, class L, template <FoldOp> class S>
A fold_op(FoldOp op, L at, std::uint64_t n, bool& ok) {
  ok = false;
  switch (op) {
    case FoldOp::Add: return fold<A>(at, n, ok, S<FoldOp::Add>{});
    case FoldOp::Mul: return fold<A>(at, n, ok, S<FoldOp::Mul>{});
    case FoldOp::Min: return fold<A>(at, n, ok, S<FoldOp::Min>{});
    case FoldOp::Max: return fold<A>(at, n, ok, S<FoldOp::Max>{});
    case FoldOp::Sub: break;
  }
  return A{};
}

using steps::CxStep;
using steps::FloatStep;
using steps::IntStep;

// Integer minimum and maximum give one answer whatever the grouping, so they need not keep
// the lane order: four blocks of lanes walk forward at once, none waiting on another's step
// (one block of two-step AVX2 compares fell behind memory). Every cache line is asked for
// PREFETCH_BLOCKS lines ahead, as in the lane folds: one ask per four lines left the AVX2
// build about 10 % slower, asking further ahead slower still. n >= 4 * LANES.
template <class VS>
std::int64_t fold_any_order_i64(const std::int64_t* x, std::uint64_t n) {
  using lanes::IP;
  constexpr std::uint64_t P = lanes::PARTS, PER = lanes::PER, WIDTH = 4 * LANES;
  IP acc[4 * P], unused{};
#pragma GCC unroll 16
  for (std::uint64_t k = 0; k < 4 * P; ++k) acc[k] = lanes::load<IP>(x + k * PER);
  std::uint64_t s = WIDTH;
  for (; s + WIDTH <= n; s += WIDTH) {
#pragma GCC unroll 4
    for (std::uint64_t b = 0; b < WIDTH; b += LANES) __builtin_prefetch(x + s + b + lanes::PREFETCH_BLOCKS * LANES);
#pragma GCC unroll 16
    for (std::uint64_t k = 0; k < 4 * P; ++k) acc[k] = VS::step(lanes::load<IP>(x + s + k * PER), acc[k], unused);
  }
#pragma GCC unroll 16
  for (std::uint64_t k = 1; k < 4 * P; ++k) acc[0] = VS::step(acc[k], acc[0], unused);
  std::int64_t a = acc[0][0];
  for (std::uint64_t j = 1; j < PER; ++j) a = VS::step(IP{} + acc[0][j], IP{} + a, unused)[0];
  for (; s < n; ++s) a = VS::step(IP{} + x[s], IP{} + a, unused)[0];
  return a;
}

}  // namespace

std::uint64_t last_wild_f64(const double* x, std::uint64_t n) {
  using lanes::IP;
  constexpr std::uint64_t BLOCK = 4 * LANES;
  const IP exponent = IP{} + 0x7FF0000000000000;
  std::uint64_t i = n;
  // Whole blocks from the right, each element's exponent tested without a branch, down to the
  // block that holds one all ones; then that block element by element.
  for (; i >= BLOCK; i -= BLOCK) {
    __builtin_prefetch(x + (i >= BLOCK * 16 ? i - BLOCK * 16 : 0));
    IP wild{};
#pragma GCC unroll 16
    for (std::uint64_t k = 0; k < BLOCK; k += lanes::PER) {
      const IP b = lanes::load<IP>(x + i - BLOCK + k);
      wild |= (b & exponent) == exponent;
    }
    std::int64_t any = 0;
    for (std::uint64_t j = 0; j < lanes::PER; ++j) any |= wild[j];
    if (any) break;
  }
  while (i-- > 0)
    if (!(__builtin_fabs(x[i]) <= 1.7976931348623157e308)) return i;
  return n;
}

FoldI64 fold_lanes_bool(FoldOp op, const std::uint8_t* x, std::uint64_t n) {
  bool ok = false;
  // A count of ones: exact in any grouping, and never near 2^63.
  if (op == FoldOp::Add) return {static_cast<std::int64_t>(count_ones(x, n)), true};
  const std::int64_t a = fold_op<std::int64_t, Load<std::int64_t, std::uint8_t>, IntStep>(op, {x}, n, ok);
  return {a, ok};
}

FoldI64 fold_lanes_i64(FoldOp op, const std::int64_t* x, std::uint64_t n) {
  bool ok = false;
  if (n >= SHORT_RUN) {
    using lanes::I8;
    switch (op) {
      case FoldOp::Add: return {lanes::fold<I8, std::int64_t, lanes::IntSumRoom>(x, n, ok, lanes::SumRoomStep{}), ok};
      case FoldOp::Min: return {fold_any_order_i64<lanes::IntMin>(x, n), true};
      case FoldOp::Max: return {fold_any_order_i64<lanes::IntMax>(x, n), true};
      default: break;
    }
  }
  const std::int64_t a = fold_op<std::int64_t, Load<std::int64_t, std::int64_t>, IntStep>(op, {x}, n, ok);
  return {a, ok};
}

FoldF64 fold_lanes_f64(FoldOp op, const double* x, std::uint64_t n) {
  bool ok = false;
  if (n >= SHORT_RUN) {
    using lanes::F8;
    switch (op) {
      case FoldOp::Add: return {lanes::fold<F8, double, lanes::FloatAdd>(x, n, ok, FloatStep<FoldOp::Add>{}), ok};
      case FoldOp::Mul: return {lanes::fold<F8, double, lanes::FloatMul>(x, n, ok, FloatStep<FoldOp::Mul>{}), ok};
      case FoldOp::Min: return {lanes::fold<F8, double, lanes::FloatMin>(x, n, ok, FloatStep<FoldOp::Min>{}), ok};
      case FoldOp::Max: return {lanes::fold<F8, double, lanes::FloatMax>(x, n, ok, FloatStep<FoldOp::Max>{}), ok};
      case FoldOp::Sub: break;
    }
  }
  const double a = fold_op<double, Load<double, double>, FloatStep>(op, {x}, n, ok);
  return {a, ok};
}

FoldCx fold_lanes_cx(FoldOp op, const double* x, std::uint64_t n) {
  bool ok = false;
  const Pair a = fold_op<Pair, Load<Pair, double>, CxStep>(op, {x}, n, ok);
  return {a.re, a.im, ok};
}

}  // namespace vorn::simd::VORN_SIMD_NS
