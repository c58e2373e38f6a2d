#include <type_traits>

#include "simd/kernels/build.hpp"
#include "simd/kernels/lanes.hpp"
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

// Float sums and products whose failure is read once, at the end: a NaN accumulator stays
// NaN through every later + or *, so a window's fold is NaN exactly when one of its steps gave
// NaN, and the steps need not test.
template <bool MUL>
struct FloatLate {
  static constexpr bool LATE = true;
  [[gnu::always_inline]] static inline lanes::FP step(lanes::FP x, lanes::FP a, lanes::IP&) {
    if constexpr (MUL) return x * a;
    else return x + a;
  }
};

// Integer sums that cannot leave 64 bits: the caller has bounded every item.
struct IntAddWithin {
  [[gnu::always_inline]] static inline lanes::IP step(lanes::IP x, lanes::IP a, lanes::IP&) {
    return reinterpret_cast<lanes::IP>(reinterpret_cast<lanes::UP>(x) + reinterpret_cast<lanes::UP>(a));
  }
};

// Whether every item of x[0 .. count - 1] is within 2^57 in size, so that no sum of fewer than
// 32 of them, in any order, leaves 64 bits. x ^ (x >> 63) is x, or -x - 1 for negatives.
bool within_57_bits(const std::int64_t* x, std::uint64_t count) {
  std::uint64_t bits = 0;
  for (std::uint64_t i = 0; i < count; ++i) bits |= static_cast<std::uint64_t>(x[i] ^ (x[i] >> 63));
  return bits >> 57 == 0;
}

template <class VS>
constexpr bool late() {
  if constexpr (requires { VS::LATE; }) return VS::LATE;
  else return false;
}

// Rounds of U vectors of neighbouring windows: window i's accumulator takes x[i + first],
// then the items the other way, one step each, so every window keeps its own order.
template <class VS, bool REVERSED, class T>
std::uint64_t strict_rounds(const T* x, std::uint64_t n, T* out, std::uint64_t len, lanes::IP& vbad) {
  using V = std::conditional_t<std::is_same_v<T, double>, lanes::FP, lanes::IP>;
  constexpr std::uint64_t PER = lanes::PER, U = 4, W = U * PER;
  std::uint64_t i = 0;
  for (; i + W <= len; i += W) {
    const T* base = x + i;
    V a0, a1, a2, a3;
    const T* f = base + (REVERSED ? 0 : n - 1);
    a0 = lanes::load<V>(f);
    a1 = lanes::load<V>(f + PER);
    a2 = lanes::load<V>(f + 2 * PER);
    a3 = lanes::load<V>(f + 3 * PER);
    for (std::uint64_t j = 1; j < n; ++j) {
      const T* r = base + (REVERSED ? j : n - 1 - j);
      a0 = VS::step(lanes::load<V>(r), a0, vbad);
      a1 = VS::step(lanes::load<V>(r + PER), a1, vbad);
      a2 = VS::step(lanes::load<V>(r + 2 * PER), a2, vbad);
      a3 = VS::step(lanes::load<V>(r + 3 * PER), a3, vbad);
    }
    if constexpr (late<VS>()) vbad |= (a0 != a0) | (a1 != a1) | (a2 != a2) | (a3 != a3);
    __builtin_memcpy(out + i, &a0, sizeof a0);
    __builtin_memcpy(out + i + PER, &a1, sizeof a1);
    __builtin_memcpy(out + i + 2 * PER, &a2, sizeof a2);
    __builtin_memcpy(out + i + 3 * PER, &a3, sizeof a3);
  }
  return i;
}

// Windows of n >= 2 items folded the way the insert folds a short list, each from its right
// end: out[i] = x[i] op (x[i+1] op ... (x[i+n-2] op x[i+n-1])), or, `reversed`, the fold of the
// window's items in reverse order, x[i+n-1] op (... op (x[i+1] op x[i])). A vector holds
// neighbouring windows, each taking its own steps in its own order, so every level gives the
// same bits. VS is the op's vector step (a failing lane sets its sign bit), or void for an op
// with none (an integer product): then every window takes the scalar steps.
template <class VS, class T, class Op>
bool strict(const T* x, std::uint64_t n, bool reversed, T* out, std::uint64_t len, Op op) {
  std::uint64_t bad = 0, i = 0;
  if constexpr (!std::is_void_v<VS>) {
    lanes::IP vbad{};
    i = reversed ? strict_rounds<VS, true>(x, n, out, len, vbad) : strict_rounds<VS, false>(x, n, out, len, vbad);
    for (std::uint64_t j = 0; j < lanes::PER; ++j) bad |= static_cast<std::uint64_t>(vbad[j] < 0);
  }
  for (; i < len; ++i) {
    const T* w = x + i;
    T a = reversed ? w[0] : w[n - 1];
    if (reversed)
      for (std::uint64_t k = 1; k < n; ++k) a = op(w[k], a, bad);
    else
      for (std::uint64_t k = n - 1; k-- > 0;) a = op(w[k], a, bad);
    out[i] = a;
  }
  return bad == 0;
}

}  // namespace

bool window_strict_i64(FoldOp op, const std::int64_t* x, std::uint64_t n, bool reversed, std::int64_t* out,
                       std::uint64_t len) {
  switch (op) {
    case FoldOp::Add: {
      // In blocks whose items are bounded while they are in cache, then summed untested.
      constexpr std::uint64_t BLOCK = 4096;
      bool ok = true;
      for (std::uint64_t s = 0; s < len; s += BLOCK) {
        const std::uint64_t m = len - s < BLOCK ? len - s : BLOCK;
        if (n < 32 && within_57_bits(x + s, m + n - 1))
          ok = strict<IntAddWithin>(x + s, n, reversed, out + s, m, IntStep<FoldOp::Add>{}) && ok;
        else
          ok = strict<lanes::IntAdd>(x + s, n, reversed, out + s, m, IntStep<FoldOp::Add>{}) && ok;
      }
      return ok;
    }
    case FoldOp::Mul: return strict<void>(x, n, reversed, out, len, IntStep<FoldOp::Mul>{});
    case FoldOp::Min: return strict<lanes::IntMin>(x, n, reversed, out, len, IntStep<FoldOp::Min>{});
    case FoldOp::Max: return strict<lanes::IntMax>(x, n, reversed, out, len, IntStep<FoldOp::Max>{});
    default: return false;
  }
}

bool window_strict_f64(FoldOp op, const double* x, std::uint64_t n, bool reversed, double* out, std::uint64_t len) {
  switch (op) {
    case FoldOp::Add: return strict<FloatLate<false>>(x, n, reversed, out, len, FloatStep<FoldOp::Add>{});
    case FoldOp::Mul: return strict<FloatLate<true>>(x, n, reversed, out, len, FloatStep<FoldOp::Mul>{});
    case FoldOp::Min: return strict<lanes::FloatMin>(x, n, reversed, out, len, FloatStep<FoldOp::Min>{});
    case FoldOp::Max: return strict<lanes::FloatMax>(x, n, reversed, out, len, FloatStep<FoldOp::Max>{});
    default: return false;
  }
}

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
