#include "simd/kernels/build.hpp"
#include "simd/kernels/steps.hpp"

// Windowed folds by block prefixes and suffixes: blocks of n items aligned to item 0; a
// window that is not exactly a block is the suffix of its part in one block combined with
// the prefix of its part in the next. Every value is one fixed expression of its items, so
// any cut of the windows into calls, and every level, gives the same bits and the same flag.

namespace vorn::simd::VORN_SIMD_NS {
namespace {

using steps::Pair;

// Element readers: each converts one input element to the accumulator on reading.
template <class E, class A>
struct Read {
  using Acc = A;
  static A get(const E* x, std::uint64_t i) { return static_cast<A>(x[i]); }
};
struct ReadPairs {
  using Acc = Pair;
  static Pair get(const double* x, std::uint64_t i) { return {x[2 * i], x[2 * i + 1]}; }
};

using steps::CxStep;
using steps::FloatStep;
using steps::IntStep;

// Output and scratch places of the accumulator: complex values are pairs of doubles.
template <class A>
struct Slots {
  static void put(A* d, std::uint64_t i, A v) { d[i] = v; }
};
template <>
struct Slots<Pair> {
  static void put(double* d, std::uint64_t i, Pair v) {
    d[2 * i] = v.re;
    d[2 * i + 1] = v.im;
  }
};

// The windows start .. start + len - 1 of x[0 .. items - 1], window w at out[w - start].
// The scratch holds 3n accumulators (prefix, suffix, previous suffix).
template <class R, class E, class A, class Op>
bool range(const E* x, std::uint64_t items, std::uint64_t n, std::uint64_t start, A* out, std::uint64_t len,
           typename R::Acc* scratch, Op op) {
  using V = typename R::Acc;
  if (len == 0) return true;
  const std::uint64_t g = start - start % n, last = start + len + n - 2;
  if (g >= items || g > last) return true;
  V* p = scratch;
  V* s = scratch + n;
  V* prev = scratch + 2 * n;
  std::uint64_t bad = 0;
  const std::uint64_t first_end = start + n - 1, stop = start + len + n - 1;
  for (std::uint64_t o = g;;) {
    const std::uint64_t e = o + n < items ? o + n : items, m = e - o;
    // The prefix and the suffix are independent chains: run them side by side.
    p[0] = R::get(x, o);
    s[m - 1] = R::get(x, e - 1);
    for (std::uint64_t j = 1; j < m; ++j) {
      p[j] = op(p[j - 1], R::get(x, o + j), bad);
      const std::uint64_t k = m - 1 - j;
      s[k] = op(R::get(x, o + k), s[k + 1], bad);
    }
    const std::uint64_t lo = o > first_end ? o : first_end, hi = e < stop ? e : stop;
    for (std::uint64_t u = lo; u < hi; ++u) {
      const std::uint64_t w = u + 1 - n;
      if (w == o)
        Slots<V>::put(out, w - start, p[n - 1]);
      else
        Slots<V>::put(out, w - start, op(prev[u + 1 - o], p[u - o], bad));
    }
    if (o + n >= items) break;
    V* t = s;
    s = prev;
    prev = t;
    o += n;
    if (o > last) break;
  }
  return bad == 0;
}

template <template <FoldOp> class S, class F>
bool with_op(FoldOp op, F&& f) {
  switch (op) {
    case FoldOp::Add: return f(S<FoldOp::Add>{});
    case FoldOp::Mul: return f(S<FoldOp::Mul>{});
    case FoldOp::Min: return f(S<FoldOp::Min>{});
    case FoldOp::Max: return f(S<FoldOp::Max>{});
    default: return false;  // minus is no windowed fold
  }
}

}  // namespace

bool window_fold_range_bool_i64(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t n,
                                std::uint64_t start, std::int64_t* out, std::uint64_t len, std::int64_t* scratch) {
  return with_op<IntStep>(op, [&](auto s) {
    return range<Read<std::uint8_t, std::int64_t>>(x, items, n, start, out, len, scratch, s);
  });
}

bool window_fold_range_bool_f64(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t n,
                                std::uint64_t start, double* out, std::uint64_t len, double* scratch) {
  return with_op<FloatStep>(
      op, [&](auto s) { return range<Read<std::uint8_t, double>>(x, items, n, start, out, len, scratch, s); });
}

bool window_fold_range_i64(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t n,
                           std::uint64_t start, std::int64_t* out, std::uint64_t len, std::int64_t* scratch) {
  return with_op<IntStep>(op, [&](auto s) {
    return range<Read<std::int64_t, std::int64_t>>(x, items, n, start, out, len, scratch, s);
  });
}

bool window_fold_range_i64_f64(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t n,
                               std::uint64_t start, double* out, std::uint64_t len, double* scratch) {
  return with_op<FloatStep>(
      op, [&](auto s) { return range<Read<std::int64_t, double>>(x, items, n, start, out, len, scratch, s); });
}

bool window_fold_range_f64(FoldOp op, const double* x, std::uint64_t items, std::uint64_t n, std::uint64_t start,
                           double* out, std::uint64_t len, double* scratch) {
  return with_op<FloatStep>(
      op, [&](auto s) { return range<Read<double, double>>(x, items, n, start, out, len, scratch, s); });
}

bool window_fold_range_cx(FoldOp op, const double* x, std::uint64_t items, std::uint64_t n, std::uint64_t start,
                          double* out, std::uint64_t len, double* scratch) {
  auto scr = reinterpret_cast<Pair*>(scratch);
  switch (op) {
    case FoldOp::Add: (void)range<ReadPairs>(x, items, n, start, out, len, scr, CxStep<FoldOp::Add>{}); return true;
    case FoldOp::Mul: (void)range<ReadPairs>(x, items, n, start, out, len, scr, CxStep<FoldOp::Mul>{}); return true;
    default: return false;  // complex data has no order
  }
}

}  // namespace vorn::simd::VORN_SIMD_NS
