// Block steps of fused kernels. Every loop is a plain pass over contiguous slices with
// branch-free bodies, so each level's build may widen it to its vectors without changing any
// value: the builds agree bit for bit.
#include "simd/kernels/build.hpp"
#include "simd/kernels/exp.hpp"
#include "simd/kernels/lanes.hpp"
#include "rules/tol.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

// The largest finite double, written out so that the finite test is a single comparison.
constexpr double MAXF = 1.7976931348623157e308;
constexpr double INF = __builtin_inf();

// Codes of the two-operand operations. The one-operand codes below reuse the same small numbers (0
// is both Add and Conj, 8 both Residue and Ceil), so a code has meaning only together with the
// entry point it is passed to. A code that an entry point's switch does not name takes its default
// and reports failure.
enum : std::uint8_t { Add = 0, Sub = 1, Mul = 2, DivJ = 3, Min = 5, Max = 6, Residue = 8 };
enum : std::uint8_t { Eq = 9, Ne = 10, Lt = 11, Le = 12, Gt = 13, Ge = 14 };
enum : std::uint8_t {
  Conj = 0, Neg = 1, Signum = 2, Recip = 3, Sqrt = 4, Exp = 5, Abs = 6, Floor = 7, Ceil = 8, OneMinus = 10,
  Inc = 11, Dec = 12, Double = 13, Halve = 14, Square = 15
};

// False for both infinities and for a NaN, since every comparison with a NaN is false.
inline bool finite(double x) { return __builtin_fabs(x) <= MAXF; }

// x op a for the block folds: the left operand x lies before the accumulated a.
template <std::uint8_t Op>
inline double fstep(double x, double a, std::uint64_t& bad) {
  // The operands are tested, not the result: a sum that overflows to infinity raises the flag only
  // when it becomes the operand of a later step. Using & instead of && keeps the body free of
  // branches.
  if constexpr (Op == Add) {
    bad |= static_cast<std::uint64_t>(!(finite(x) & finite(a)));
    return x + a;
  } else if constexpr (Op == Mul) {
    bad |= static_cast<std::uint64_t>(!(finite(x) & finite(a)));
    return x * a;
  } else if constexpr (Op == Min) {
    // A NaN x gives way to a, and a NaN a loses because a < x is then false, so the answer is NaN
    // only when both are. Of equal values x is kept. The flag is never raised here.
    return x != x ? a : (a < x ? a : x);
  } else {
    return x != x ? a : (a > x ? a : x);
  }
}

template <std::uint8_t Op>
inline std::int64_t istep(std::int64_t x, std::int64_t a, std::uint64_t& bad) {
  // The overflow builtins store the wrapped result and report the overflow, so a loop can run on
  // without a branch and have its flag read once at the end.
  std::int64_t r;
  if constexpr (Op == Add) {
    bad |= static_cast<std::uint64_t>(__builtin_add_overflow(x, a, &r));
    return r;
  } else if constexpr (Op == Mul) {
    bad |= static_cast<std::uint64_t>(__builtin_mul_overflow(x, a, &r));
    return r;
  } else if constexpr (Op == Min) {
    return a < x ? a : x;
  } else {
    return a > x ? a : x;
  }
}

// Runs shorter than SHORT_RUN are folded one element at a time. The threshold also guarantees the
// two full blocks, 16 elements, that the lane walks start from.
constexpr std::uint64_t LANES = 8, SHORT_RUN = 64;

// Folds from the right and sets ok to false if any step raised its flag; the value returned then
// is no answer. It needs n >= 1, because x[n - 1] is read unconditionally, and the callers answer
// n == 0 themselves.
template <class T, std::uint8_t Op, class Step>
T fold(const T* x, std::uint64_t n, bool& ok, Step step) {
  std::uint64_t bad = 0;
  T a;
  if (n == 1) {
    a = x[0];
  } else if (n < SHORT_RUN) {
    // The strict order, x[0] op (x[1] op (... op x[n - 1])).
    a = x[n - 1];
    for (std::uint64_t i = n - 1; i-- > 0;) a = step(x[i], a, bad);
  } else {
    // The r elements that fill no whole block are the first ones and are folded last. With n = 70,
    // r is 6: the lanes are seeded from 62..69, blocks start at 54, 46, and so on down to 6, and
    // elements 5..0 follow.
    const std::uint64_t r = n % LANES;
    T lane[LANES];
    // Each lane has a flag of its own, so no lane's step depends on another's within a block.
    std::uint64_t lane_bad[LANES] = {};
    for (std::uint64_t j = 0; j < LANES; ++j) lane[j] = x[n - LANES + j];
    // The start n - 16 leaves the same remainder by 8 as n, so s meets r exactly. The test stands
    // before the subtraction because s is unsigned and would wrap below zero when r is less than
    // 8.
    for (std::uint64_t s = n - 2 * LANES;; s -= LANES) {
      for (std::uint64_t j = 0; j < LANES; ++j) lane[j] = step(x[s + j], lane[j], lane_bad[j]);
      if (s == r) break;
    }
    for (std::uint64_t j = 0; j < LANES; ++j) bad |= lane_bad[j];
    // The lanes are joined from the right, L0 op (L1 op (... op L7)). Elements eight apart are
    // thus grouped first, so a floating sum may round differently from the strict order; changing
    // LANES or SHORT_RUN can change result bits.
    a = lane[LANES - 1];
    for (std::uint64_t j = LANES - 1; j-- > 0;) a = step(lane[j], a, bad);
    for (std::uint64_t i = r; i-- > 0;) a = step(x[i], a, bad);
  }
  ok = bad == 0;
  return a;
}

// Wraps the step as an object whose type fixes the operation, so the folds can inline it.
template <std::uint8_t Op>
struct F {
  double operator()(double x, double a, std::uint64_t& b) const { return fstep<Op>(x, a, b); }
};
template <std::uint8_t Op>
struct I {
  std::int64_t operator()(std::int64_t x, std::int64_t a, std::uint64_t& b) const { return istep<Op>(x, a, b); }
};

// Tolerant equality: |a - b| strictly below ct times the smaller (by_smaller) or larger
// magnitude; a NaN makes the difference NaN and the test false.
inline bool tol_eq(double a, double b, double ct, bool by_smaller) {
  // With ct = 0.01, 100 and 101 differ by 1: the smaller magnitude gives a bound of 1, which is
  // not strictly above 1, so they are unequal, while the larger gives 1.01 and they are equal.
  const double fa = __builtin_fabs(a), fb = __builtin_fabs(b);
  const double m = a != a ? fb : by_smaller ? (fb < fa ? fb : fa) : (fb > fa ? fb : fa);
  // The exact test is needed beside the tolerant one: two equal infinities have a NaN difference,
  // and two zeros or a ct of 0 give a bound of 0, which is never strictly above the difference.
  return (a == b) | (ct * m > __builtin_fabs(a - b));
}

// Which operands of a dyad are one value held in a register rather than a block.
enum : std::uint8_t { BOTH_BLOCKS = 0, LEFT_ONE = 1, RIGHT_ONE = 2 };

// out[i] = fn(l[i], r[i]) with the NaN test in the same pass; an operand given as one value is
// read once. False when any result is a NaN.
template <class Fn>
inline bool zip(std::uint8_t ones, const double* __restrict l, const double* __restrict r, double* __restrict out,
                std::uint64_t n, Fn fn) {
  // The flag is gathered over the whole block and read after it, so out is fully written even when
  // the answer is false. An infinity does not count as failure.
  std::uint64_t bad = 0;
  auto put = [&](std::uint64_t i, double v) {
    bad |= static_cast<std::uint64_t>(v != v);
    out[i] = v;
  };
  if (ones == BOTH_BLOCKS) {
    for (std::uint64_t i = 0; i < n; ++i) put(i, fn(l[i], r[i]));
  } else if (ones == LEFT_ONE) {
    const double a = l[0];
    for (std::uint64_t i = 0; i < n; ++i) put(i, fn(a, r[i]));
  } else if (ones == RIGHT_ONE) {
    const double b = r[0];
    for (std::uint64_t i = 0; i < n; ++i) put(i, fn(l[i], b));
  } else {
    // Both operands are single values, so fn runs once and its result fills the block.
    const double v = fn(l[0], r[0]);
    for (std::uint64_t i = 0; i < n; ++i) put(i, v);
  }
  return bad == 0;
}

// The one-operand form of zip, with the same NaN test. __restrict promises that out does not
// overlap x, so it must not be called in place.
template <class Fn>
inline bool each(const double* __restrict x, double* __restrict out, std::uint64_t n, Fn fn) {
  std::uint64_t bad = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double v = fn(x[i]);
    bad |= static_cast<std::uint64_t>(v != v);
    out[i] = v;
  }
  return bad == 0;
}

// Integers have no NaN to test for, so fn itself raises the flag it is handed.
template <class Fn>
inline bool ieach(const std::int64_t* __restrict x, std::int64_t* __restrict out, std::uint64_t n, Fn fn) {
  std::uint64_t bad = 0;
  for (std::uint64_t i = 0; i < n; ++i) out[i] = fn(x[i], bad);
  return bad == 0;
}

// The integer form of zip: fn reports overflow through its third argument. When both operands are
// single values, it is called and can raise the flag once for the whole block.
template <class Fn>
inline bool izip(std::uint8_t ones, const std::int64_t* __restrict l, const std::int64_t* __restrict r,
                 std::int64_t* __restrict out, std::uint64_t n, Fn fn) {
  std::uint64_t bad = 0;
  if (ones == BOTH_BLOCKS) {
    for (std::uint64_t i = 0; i < n; ++i) out[i] = fn(l[i], r[i], bad);
  } else if (ones == LEFT_ONE) {
    const std::int64_t a = l[0];
    for (std::uint64_t i = 0; i < n; ++i) out[i] = fn(a, r[i], bad);
  } else if (ones == RIGHT_ONE) {
    const std::int64_t b = r[0];
    for (std::uint64_t i = 0; i < n; ++i) out[i] = fn(l[i], b, bad);
  } else {
    const std::int64_t v = fn(l[0], r[0], bad);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = v;
  }
  return bad == 0;
}

// Runs from left to right, with the accumulated value as the step's left operand, the reverse of
// the folds. The last value is returned so that it can be the carry of the next block: adding 1,
// 2, 3 to a carry of 10 writes 11, 13, 16 and returns 16.
template <class T, class Step>
T scan(const T* x, std::uint64_t n, bool has_carry, T carry, T* out, std::uint64_t& bad, Step step) {
  if (n == 0) return carry;
  std::uint64_t i = 0;
  T r = carry;
  // Without a carry the first element starts the run. It is copied without a step, so it raises no
  // flag by itself.
  if (!has_carry) {
    r = x[0];
    out[0] = r;
    i = 1;
  }
  for (; i < n; ++i) {
    // x[i] is read before out[i] is written, so out may be the same array as x.
    r = step(r, x[i], bad);
    out[i] = r;
  }
  return r;
}

}  // namespace

FoldF64 block_fold_f64(std::uint8_t op, const double* x, std::uint64_t n) {
  bool ok = false;
  double v = 0;
  // An empty block has no value here, not even the identity of the operation; it is reported as a
  // failure.
  if (n == 0) return {0, false};
  // A single element is returned as it is, before op is looked at, so neither the finite test nor
  // an unknown code makes it fail.
  if (n == 1) return {x[0], true};
  if (n >= SHORT_RUN) {
    using lanes::F8;
    switch (op) {
      // The elements of a braced list are evaluated from left to right, so ok is read only after
      // the fold has set it. The scalar step passed in joins the lanes and folds the leading
      // elements.
      case Add: return {lanes::fold<F8, double, lanes::FiniteArith<false>>(x, n, ok, F<Add>{}), ok};
      case Mul: return {lanes::fold<F8, double, lanes::FiniteArith<true>>(x, n, ok, F<Mul>{}), ok};
      case Min: return {lanes::fold<F8, double, lanes::FloatMin>(x, n, ok, F<Min>{}), ok};
      case Max: return {lanes::fold<F8, double, lanes::FloatMax>(x, n, ok, F<Max>{}), ok};
      default: return {0, false};
    }
  }
  // Only runs below SHORT_RUN arrive here, so these folds take the strict order.
  switch (op) {
    case Add: v = fold<double, Add>(x, n, ok, F<Add>{}); break;
    case Mul: v = fold<double, Mul>(x, n, ok, F<Mul>{}); break;
    case Min: v = fold<double, Min>(x, n, ok, F<Min>{}); break;
    case Max: v = fold<double, Max>(x, n, ok, F<Max>{}); break;
    default: return {0, false};
  }
  return {v, ok};
}

FoldI64 block_fold_i64(std::uint8_t op, const std::int64_t* x, std::uint64_t n) {
  bool ok = false;
  std::int64_t v = 0;
  if (n == 0) return {0, false};
  if (n == 1) return {x[0], true};
  // This path is stricter than 64-bit overflow: it fails once a lane reaches 2^59 in size. A last
  // element of 2^59 followed by no other nonzero value fails at n = 64, but passes at n = 63,
  // where only true overflow counts. False therefore does not prove that the sum leaves 64 bits.
  if (op == Add && n >= SHORT_RUN)
    return {lanes::fold<lanes::I8, std::int64_t, lanes::IntSumRoom>(x, n, ok, lanes::SumRoomStep{}), ok};
  // Products, minima and maxima of any length use the fold above, with its lanes from SHORT_RUN
  // elements on.
  switch (op) {
    case Add: v = fold<std::int64_t, Add>(x, n, ok, I<Add>{}); break;
    case Mul: v = fold<std::int64_t, Mul>(x, n, ok, I<Mul>{}); break;
    case Min: v = fold<std::int64_t, Min>(x, n, ok, I<Min>{}); break;
    case Max: v = fold<std::int64_t, Max>(x, n, ok, I<Max>{}); break;
    default: return {0, false};
  }
  return {v, ok};
}

bool block_dyad_f64(std::uint8_t op, const double* l, const double* r, double* out, std::uint64_t n,
                    const rules::Tol& tol, std::uint8_t ones) {
  // Copied out of tol so that the comparison lambdas hold them by value.
  const double ct = tol.ct;
  const bool bs = tol.by_smaller;
  switch (op) {
    case Add: return zip(ones, l, r, out, n, [](double a, double b) { return a + b; });
    case Sub: return zip(ones, l, r, out, n, [](double a, double b) { return a - b; });
    case Mul: return zip(ones, l, r, out, n, [](double a, double b) { return a * b; });
    case DivJ:
      return zip(ones, l, r, out, n, [](double a, double b) {
        // Zero over zero is 0 rather than a NaN, so it does not fail the block. A nonzero number
        // over a zero is an infinity signed by both operands, the zero's sign included: 3 over
        // -0.0 gives -INF.
        if (b != 0) return a / b;
        if (a == 0) return 0.0;
        return __builtin_signbit(a) != __builtin_signbit(b) ? -INF : INF;
      });
    // A NaN on one side yields the other operand, so the block fails only where both are NaN.
    case Min: return zip(ones, l, r, out, n, [](double a, double b) { return a != a ? b : (b < a ? b : a); });
    case Max: return zip(ones, l, r, out, n, [](double a, double b) { return a != a ? b : (b > a ? b : a); });
    case Residue: return zip(ones, l, r, out, n, [&](double a, double b) { return tol.residue(a, b); });
    // The comparisons write 1.0 or 0.0, so their NaN test never fails. A NaN operand gives 1 for
    // Ne and 0 for the other five.
    case Eq: return zip(ones, l, r, out, n, [=](double a, double b) { return tol_eq(a, b, ct, bs) ? 1.0 : 0.0; });
    case Ne: return zip(ones, l, r, out, n, [=](double a, double b) { return tol_eq(a, b, ct, bs) ? 0.0 : 1.0; });
    // The strict orders exclude tolerantly equal pairs and Le and Ge include them, so for numbers
    // exactly one of Lt, Eq and Gt holds. With ct = 0.01, 100 and 100.5 give Lt 0 and Eq, Le and
    // Ge 1.
    case Lt:
      return zip(ones, l, r, out, n, [=](double a, double b) { return (a < b) & !tol_eq(a, b, ct, bs) ? 1.0 : 0.0; });
    case Le:
      return zip(ones, l, r, out, n, [=](double a, double b) { return (a <= b) | tol_eq(a, b, ct, bs) ? 1.0 : 0.0; });
    case Gt:
      return zip(ones, l, r, out, n, [=](double a, double b) { return (a > b) & !tol_eq(a, b, ct, bs) ? 1.0 : 0.0; });
    case Ge:
      return zip(ones, l, r, out, n, [=](double a, double b) { return (a >= b) | tol_eq(a, b, ct, bs) ? 1.0 : 0.0; });
    default: return false;
  }
}

bool block_monad_f64(std::uint8_t op, const double* x, std::uint64_t xlen, double* out, std::uint64_t n, double ct,
                     bool by_smaller) {
  switch (op) {
    // Copies the values, yet still returns false if one is a NaN.
    case Conj: return each(x, out, n, [](double v) { return v; });
    case Neg: return each(x, out, n, [](double v) { return -v; });
    case Signum:
      return each(x, out, n, [=](double v) {
        // Under by_smaller, values nearer to zero than ct count as zero: with ct = 1e-10, -1e-12
        // gives 0 and not -1.
        if (by_smaller && ct > __builtin_fabs(v)) return 0.0;
        return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0;
      });
    case Recip: {
      // Without by_smaller a zero of either sign among the xlen inputs refuses the block before
      // out is touched. With it, 1 / 0 gives an infinity, which passes the NaN test.
      if (!by_smaller) {
        std::uint64_t zero = 0;
        for (std::uint64_t i = 0; i < xlen; ++i) zero |= static_cast<std::uint64_t>(x[i] == 0);
        if (zero) return false;
      }
      return each(x, out, n, [](double v) { return 1.0 / v; });
    }
    // A negative input gives a NaN and so fails the block; -0.0 does not.
    case Sqrt: return each(x, out, n, [](double v) { return __builtin_sqrt(v); });
    case Exp:
      // The vector exponential pays from four lanes and a fused multiply-add up; on two lanes or
      // one it is slower than the library's own loop, which gives the same bits.
#if defined(__AVX2__) && defined(__FMA__)
      return exp_each(x, out, n);
#else
      return each(x, out, n, [](double v) { return __builtin_exp(v); });
#endif
    case Abs: return each(x, out, n, [](double v) { return __builtin_fabs(v); });
    case Floor: return each(x, out, n, [](double v) { return __builtin_floor(v); });
    case Ceil: return each(x, out, n, [](double v) { return __builtin_ceil(v); });
    case OneMinus: return each(x, out, n, [](double v) { return 1.0 - v; });
    case Inc: return each(x, out, n, [](double v) { return v + 1.0; });
    case Dec: return each(x, out, n, [](double v) { return v + -1.0; });
    case Double: return each(x, out, n, [](double v) { return v + v; });
    case Halve: return each(x, out, n, [](double v) { return v * 0.5; });
    case Square: return each(x, out, n, [](double v) { return v * v; });
    default: return false;
  }
}

bool block_monad_i64(std::uint8_t op, const std::int64_t* x, std::int64_t* out, std::uint64_t n) {
  // The one value whose negation does not fit. It is built by subtraction because its magnitude is
  // no valid signed literal.
  constexpr std::int64_t LOW = -9223372036854775807LL - 1;
  switch (op) {
    // Integers are their own floor and ceiling. Recip, Sqrt, Exp and Halve are left to the
    // default, as their results need not be integers.
    case Conj:
    case Floor:
    case Ceil: return ieach(x, out, n, [](std::int64_t v, std::uint64_t&) { return v; });
    case Neg:
      return ieach(x, out, n, [](std::int64_t v, std::uint64_t& b) {
        b |= static_cast<std::uint64_t>(v == LOW);
        // Negating in unsigned arithmetic is defined for LOW too, which wraps to itself and is
        // flagged.
        return static_cast<std::int64_t>(0ULL - static_cast<std::uint64_t>(v));
      });
    case Signum: return ieach(x, out, n, [](std::int64_t v, std::uint64_t&) { return std::int64_t{(v > 0) - (v < 0)}; });
    case Abs:
      return ieach(x, out, n, [](std::int64_t v, std::uint64_t& b) {
        b |= static_cast<std::uint64_t>(v == LOW);
        return v < 0 ? static_cast<std::int64_t>(0ULL - static_cast<std::uint64_t>(v)) : v;
      });
    case OneMinus:
      return ieach(x, out, n, [](std::int64_t v, std::uint64_t& b) {
        std::int64_t r;
        // Fails for the two lowest values: 1 - (-2^63 + 1) is already 2^63.
        b |= static_cast<std::uint64_t>(__builtin_sub_overflow(std::int64_t{1}, v, &r));
        return r;
      });
    case Inc:
      return ieach(x, out, n, [](std::int64_t v, std::uint64_t& b) {
        std::int64_t r;
        b |= static_cast<std::uint64_t>(__builtin_add_overflow(v, std::int64_t{1}, &r));
        return r;
      });
    case Dec:
      return ieach(x, out, n, [](std::int64_t v, std::uint64_t& b) {
        std::int64_t r;
        b |= static_cast<std::uint64_t>(__builtin_sub_overflow(v, std::int64_t{1}, &r));
        return r;
      });
    case Double:
      return ieach(x, out, n, [](std::int64_t v, std::uint64_t& b) {
        std::int64_t r;
        // Fits for v from -2^62 to 2^62 - 1.
        b |= static_cast<std::uint64_t>(__builtin_add_overflow(v, v, &r));
        return r;
      });
    case Square:
      return ieach(x, out, n, [](std::int64_t v, std::uint64_t& b) {
        std::int64_t r;
        // Fits up to a magnitude of 3037000499.
        b |= static_cast<std::uint64_t>(__builtin_mul_overflow(v, v, &r));
        return r;
      });
    default: return false;
  }
}

bool block_dyad_i64(std::uint8_t op, const std::int64_t* l, const std::int64_t* r, std::int64_t* out,
                    std::uint64_t n, std::uint8_t ones) {
  using V = std::int64_t;
  // DivJ has no case, since a quotient need not be an integer, so it returns false with out
  // untouched. In the lambdas c is the right operand and b the flag.
  switch (op) {
    case Add:
      return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t& b) {
        V s;
        b |= static_cast<std::uint64_t>(__builtin_add_overflow(a, c, &s));
        return s;
      });
    case Sub:
      return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t& b) {
        V s;
        b |= static_cast<std::uint64_t>(__builtin_sub_overflow(a, c, &s));
        return s;
      });
    case Mul:
      return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t& b) {
        V s;
        b |= static_cast<std::uint64_t>(__builtin_mul_overflow(a, c, &s));
        return s;
      });
    case Min: return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t&) { return c < a ? c : a; });
    case Max: return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t&) { return c > a ? c : a; });
    case Residue:
      return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t&) { return rules::int_residue(a, c); });
    // Integer comparisons are exact, with no tolerance, and give the integers 0 or 1.
    case Eq: return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t&) { return V{a == c}; });
    case Ne: return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t&) { return V{a != c}; });
    case Lt: return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t&) { return V{a < c}; });
    case Le: return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t&) { return V{a <= c}; });
    case Gt: return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t&) { return V{a > c}; });
    case Ge: return izip(ones, l, r, out, n, [](V a, V c, std::uint64_t&) { return V{a >= c}; });
    default: return false;
  }
}

FoldF64 block_scan_f64(std::uint8_t op, const double* x, std::uint64_t n, bool has_carry, double carry,
                       double* out) {
  std::uint64_t bad = 0;
  double r;
  switch (op) {
    case Add:
      r = scan(x, n, has_carry, carry, out, bad, [](double a, double v, std::uint64_t& b) {
        const double s = a + v;
        // Only a NaN result fails, unlike the fold's test for finite operands: infinity followed
        // by 1 scans successfully but fails as a fold.
        b |= static_cast<std::uint64_t>(s != s);
        return s;
      });
      break;
    case Mul:
      r = scan(x, n, has_carry, carry, out, bad, [](double a, double v, std::uint64_t& b) {
        const double s = a * v;
        b |= static_cast<std::uint64_t>(s != s);
        return s;
      });
      break;
    // A NaN accumulator is replaced by the next element and a NaN element is passed over, so NaN,
    // 3, 1 writes NaN, 3, 1 and does not fail.
    case Min:
      r = scan(x, n, has_carry, carry, out, bad,
               [](double a, double v, std::uint64_t&) { return (a != a) | (a > v) ? v : a; });
      break;
    case Max:
      r = scan(x, n, has_carry, carry, out, bad,
               [](double a, double v, std::uint64_t&) { return (a != a) | (a < v) ? v : a; });
      break;
    default: return {0, false};
  }
  return {r, bad == 0};
}

FoldI64 block_scan_i64(std::uint8_t op, const std::int64_t* x, std::uint64_t n, bool has_carry, std::int64_t carry,
                       std::int64_t* out) {
  using V = std::int64_t;
  // After an overflow the scan runs on with wrapped values, so on false neither out nor the
  // returned value is an answer.
  std::uint64_t bad = 0;
  V r;
  switch (op) {
    case Add:
      r = scan(x, n, has_carry, carry, out, bad, [](V a, V v, std::uint64_t& b) {
        V s;
        b |= static_cast<std::uint64_t>(__builtin_add_overflow(a, v, &s));
        return s;
      });
      break;
    case Mul:
      r = scan(x, n, has_carry, carry, out, bad, [](V a, V v, std::uint64_t& b) {
        V s;
        b |= static_cast<std::uint64_t>(__builtin_mul_overflow(a, v, &s));
        return s;
      });
      break;
    case Min: r = scan(x, n, has_carry, carry, out, bad, [](V a, V v, std::uint64_t&) { return v < a ? v : a; }); break;
    case Max: r = scan(x, n, has_carry, carry, out, bad, [](V a, V v, std::uint64_t&) { return v > a ? v : a; }); break;
    default: return {0, false};
  }
  return {r, bad == 0};
}

}  // namespace vorn::simd::VORN_SIMD_NS
