#include "simd/kernels/build.hpp"
#include "simd/kernels/steps.hpp"

// Folds that keep every column (row ranges) or every run strictly right to left: the steps
// of one column or run are never regrouped, so the levels differ only in how many
// independent columns one instruction carries.

namespace vorn::simd::VORN_SIMD_NS {
namespace {

using steps::Pair;

// Plain element access: booleans widen to integers.
template <class A, class E>
struct Plain {
  using Acc = A;
  static A get(const E* x, std::uint64_t i) { return static_cast<A>(x[i]); }
  static A load(const A* d, std::uint64_t i) { return d[i]; }
  static void put(A* d, std::uint64_t i, A v) { d[i] = v; }
};
// Complex elements as pairs of doubles, in the source and in the destination.
struct Pairs {
  using Acc = Pair;
  static Pair get(const double* x, std::uint64_t i) { return {x[2 * i], x[2 * i + 1]}; }
  static Pair load(const double* d, std::uint64_t i) { return {d[2 * i], d[2 * i + 1]}; }
  static void put(double* d, std::uint64_t i, Pair v) {
    d[2 * i] = v.re;
    d[2 * i + 1] = v.im;
  }
};

template <class Acc, class E, class D, class Step>
bool range(const E* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end, std::uint64_t offset, D* dst,
           std::uint64_t w, Step step) {
  const E* last = x + (end - 1) * stride * Acc::WIDTH + offset * Acc::WIDTH;
  for (std::uint64_t j = 0; j < w; ++j) Acc::put(dst, j, Acc::get(last, j));
  std::uint64_t bad = 0;
  auto row = [&](std::uint64_t i) { return x + (i * stride + offset) * Acc::WIDTH; };
  // Four rows per pass over the destination: each column still takes them one at a time,
  // from the lowest-placed last, but the destination is read and written a quarter as often.
  std::uint64_t i = end - 1;
  for (; i >= first + 4; i -= 4) {
    const E *r0 = row(i - 4), *r1 = row(i - 3), *r2 = row(i - 2), *r3 = row(i - 1);
    for (std::uint64_t j = 0; j < w; ++j) {
      auto a = step(Acc::get(r3, j), Acc::load(dst, j), bad);
      a = step(Acc::get(r2, j), a, bad);
      a = step(Acc::get(r1, j), a, bad);
      Acc::put(dst, j, step(Acc::get(r0, j), a, bad));
    }
  }
  for (; i-- > first;) {
    const E* r = row(i);
    for (std::uint64_t j = 0; j < w; ++j) Acc::put(dst, j, step(Acc::get(r, j), Acc::load(dst, j), bad));
  }
  return bad == 0;
}

template <class Acc, class E, class D, class Step>
bool runs(const E* x, std::uint64_t first, std::uint64_t m, D* dst, std::uint64_t count, Step step) {
  std::uint64_t bad = 0;
  std::uint64_t k = 0;
  // Four runs side by side: each run is still one chain from its last element to its first,
  // but the four chains overlap in the pipeline.
  for (; k + 4 <= count; k += 4) {
    const E* r0 = x + (first + k) * m * Acc::WIDTH;
    const E* r1 = r0 + m * Acc::WIDTH;
    const E* r2 = r1 + m * Acc::WIDTH;
    const E* r3 = r2 + m * Acc::WIDTH;
    auto a0 = Acc::get(r0, m - 1), a1 = Acc::get(r1, m - 1), a2 = Acc::get(r2, m - 1), a3 = Acc::get(r3, m - 1);
    for (std::uint64_t i = m - 1; i-- > 0;) {
      a0 = step(Acc::get(r0, i), a0, bad);
      a1 = step(Acc::get(r1, i), a1, bad);
      a2 = step(Acc::get(r2, i), a2, bad);
      a3 = step(Acc::get(r3, i), a3, bad);
    }
    Acc::put(dst, k, a0);
    Acc::put(dst, k + 1, a1);
    Acc::put(dst, k + 2, a2);
    Acc::put(dst, k + 3, a3);
  }
  for (; k < count; ++k) {
    const E* run = x + (first + k) * m * Acc::WIDTH;
    auto a = Acc::get(run, m - 1);
    for (std::uint64_t i = m - 1; i-- > 0;) a = step(Acc::get(run, i), a, bad);
    Acc::put(dst, k, a);
  }
  return bad == 0;
}

template <class A, class E>
struct Scalar : Plain<A, E> {
  static constexpr std::uint64_t WIDTH = 1;
};
struct Complex : Pairs {
  static constexpr std::uint64_t WIDTH = 2;
};

using steps::CxStep;
using steps::FloatStep;
using steps::IntStep;
using steps::with_step;

}  // namespace

bool fold_range_bool(FoldOp op, const std::uint8_t* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                     std::uint64_t offset, std::int64_t* dst, std::uint64_t w) {
  return with_step<IntStep>(op, [&](auto s) {
    return range<Scalar<std::int64_t, std::uint8_t>>(x, stride, first, end, offset, dst, w, s);
  });
}

bool fold_range_i64(FoldOp op, const std::int64_t* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                    std::uint64_t offset, std::int64_t* dst, std::uint64_t w) {
  return with_step<IntStep>(op, [&](auto s) {
    return range<Scalar<std::int64_t, std::int64_t>>(x, stride, first, end, offset, dst, w, s);
  });
}

bool fold_range_f64(FoldOp op, const double* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                    std::uint64_t offset, double* dst, std::uint64_t w) {
  return with_step<FloatStep>(
      op, [&](auto s) { return range<Scalar<double, double>>(x, stride, first, end, offset, dst, w, s); });
}

bool fold_range_cx(FoldOp op, const double* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                   std::uint64_t offset, double* dst, std::uint64_t w) {
  return with_step<CxStep>(op, [&](auto s) { return range<Complex>(x, stride, first, end, offset, dst, w, s); });
}

bool fold_runs_bool(FoldOp op, const std::uint8_t* x, std::uint64_t first, std::uint64_t m, std::int64_t* dst,
                    std::uint64_t count) {
  return with_step<IntStep>(
      op, [&](auto s) { return runs<Scalar<std::int64_t, std::uint8_t>>(x, first, m, dst, count, s); });
}

bool fold_runs_i64(FoldOp op, const std::int64_t* x, std::uint64_t first, std::uint64_t m, std::int64_t* dst,
                   std::uint64_t count) {
  return with_step<IntStep>(
      op, [&](auto s) { return runs<Scalar<std::int64_t, std::int64_t>>(x, first, m, dst, count, s); });
}

bool fold_runs_f64(FoldOp op, const double* x, std::uint64_t first, std::uint64_t m, double* dst,
                   std::uint64_t count) {
  return with_step<FloatStep>(op, [&](auto s) { return runs<Scalar<double, double>>(x, first, m, dst, count, s); });
}

bool fold_runs_cx(FoldOp op, const double* x, std::uint64_t first, std::uint64_t m, double* dst,
                  std::uint64_t count) {
  return with_step<CxStep>(op, [&](auto s) { return runs<Complex>(x, first, m, dst, count, s); });
}

}  // namespace vorn::simd::VORN_SIMD_NS
