#include "simd/kernels/build.hpp"
#include "simd/kernels/steps.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

constexpr std::uint64_t LANES = 8;
constexpr std::uint64_t SHORT_RUN = 64;  // below this, strictly right to left

// The lanes are independent accumulators, so the compiler may widen the block loop to the
// level's vectors without changing any step: every level computes the same bits.
template <class A, class E, class Step>
A fold(const E* x, std::uint64_t n, bool& ok, Step step) {
  std::uint64_t bad = 0;
  A a;
  if (n < SHORT_RUN) {
    a = static_cast<A>(x[n - 1]);
    for (std::uint64_t i = n - 1; i-- > 0;) a = step(static_cast<A>(x[i]), a, bad);
  } else {
    const std::uint64_t r = n % LANES;
    A lane[LANES];
    std::uint64_t lane_bad[LANES] = {};
    for (std::uint64_t j = 0; j < LANES; ++j) lane[j] = static_cast<A>(x[n - LANES + j]);
    for (std::uint64_t s = n - 2 * LANES;; s -= LANES) {
      for (std::uint64_t j = 0; j < LANES; ++j) lane[j] = step(static_cast<A>(x[s + j]), lane[j], lane_bad[j]);
      if (s == r) break;
    }
    for (std::uint64_t j = 0; j < LANES; ++j) bad |= lane_bad[j];
    a = lane[LANES - 1];
    for (std::uint64_t j = LANES - 1; j-- > 0;) a = step(lane[j], a, bad);
    for (std::uint64_t i = r; i-- > 0;) a = step(static_cast<A>(x[i]), a, bad);
  }
  ok = bad == 0;
  return a;
}

template <class E>
FoldI64 fold_int(FoldOp op, const E* x, std::uint64_t n) {
  bool ok = false;
  std::int64_t a = 0;
  switch (op) {
    case FoldOp::Add:
      a = fold<std::int64_t>(x, n, ok, [](std::int64_t u, std::int64_t v, std::uint64_t& b) {
        return steps::int_step<FoldOp::Add>(u, v, b);
      });
      break;
    case FoldOp::Mul:
      a = fold<std::int64_t>(x, n, ok, [](std::int64_t u, std::int64_t v, std::uint64_t& b) {
        return steps::int_step<FoldOp::Mul>(u, v, b);
      });
      break;
    case FoldOp::Min:
      a = fold<std::int64_t>(x, n, ok, [](std::int64_t u, std::int64_t v, std::uint64_t& b) {
        return steps::int_step<FoldOp::Min>(u, v, b);
      });
      break;
    case FoldOp::Max:
      a = fold<std::int64_t>(x, n, ok, [](std::int64_t u, std::int64_t v, std::uint64_t& b) {
        return steps::int_step<FoldOp::Max>(u, v, b);
      });
      break;
  }
  return {a, ok};
}

}  // namespace

FoldI64 fold_lanes_bool(FoldOp op, const std::uint8_t* x, std::uint64_t n) { return fold_int(op, x, n); }

FoldI64 fold_lanes_i64(FoldOp op, const std::int64_t* x, std::uint64_t n) { return fold_int(op, x, n); }

FoldF64 fold_lanes_f64(FoldOp op, const double* x, std::uint64_t n) {
  bool ok = false;
  double a = 0;
  switch (op) {
    case FoldOp::Add:
      a = fold<double>(x, n, ok,
                       [](double u, double v, std::uint64_t& b) { return steps::float_step<FoldOp::Add>(u, v, b); });
      break;
    case FoldOp::Mul:
      a = fold<double>(x, n, ok,
                       [](double u, double v, std::uint64_t& b) { return steps::float_step<FoldOp::Mul>(u, v, b); });
      break;
    case FoldOp::Min:
      a = fold<double>(x, n, ok,
                       [](double u, double v, std::uint64_t& b) { return steps::float_step<FoldOp::Min>(u, v, b); });
      break;
    case FoldOp::Max:
      a = fold<double>(x, n, ok,
                       [](double u, double v, std::uint64_t& b) { return steps::float_step<FoldOp::Max>(u, v, b); });
      break;
  }
  return {a, ok};
}

}  // namespace vorn::simd::VORN_SIMD_NS
