// The element-wise dyad kernels of every CPU level, the element rules of the float and
// integer paths, and the parallel tasks: values and failures must not depend on the level,
// the loop shape, the chunking or the thread count.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "array/array.hpp"
#include "par/pool.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"
#include "verb/scalar/dyad_tasks.hpp"
#include "verb/scalar/elementwise.hpp"
#include "verb/scalar/gamma.hpp"
#include "verb/scalar/scalar.hpp"

namespace vorn {
namespace {

using simd::Elem;
using simd::Operand;
using verb::ScalarDyad;
using D = ScalarDyad;

constexpr double INF = std::numeric_limits<double>::infinity();
const double NaN = std::nan("");
constexpr Span SPAN{1, 2};
const rules::Tol J_TOL{5.684341886080802e-14, true, 0};
const rules::Tol APL_TOL{1e-13, false, 0};

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

std::vector<std::uint8_t> runnable_levels() {
  std::vector<std::uint8_t> out;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) out.push_back(l);
  return out;
}

const simd::Kernels& table(std::uint8_t level) {
  switch (level) {
    case simd::V2: return simd::v2::TABLE;
    case simd::V3: return simd::v3::TABLE;
    case simd::V4: return simd::v4::TABLE;
    default: return simd::baseline::TABLE;
  }
}

// Operand data of each representation, with the values that stress each operation.
struct Sides {
  std::vector<std::uint8_t> b;
  std::vector<std::int64_t> i;
  std::vector<double> f;

  Operand of(Elem e, std::uint64_t offset, std::uint64_t repeat) const {
    switch (e) {
      case Elem::Bool: return {b.data(), b.size(), offset, repeat, e};
      case Elem::I64: return {i.data(), i.size(), offset, repeat, e};
      default: return {f.data(), f.size(), offset, repeat, e};
    }
  }
  double as_f64(Elem e, std::uint64_t k) const {
    return e == Elem::Bool ? b[k] : e == Elem::I64 ? static_cast<double>(i[k]) : f[k];
  }
  std::int64_t as_i64(Elem e, std::uint64_t k) const { return e == Elem::Bool ? b[k] : i[k]; }
};

Sides random_sides(std::uint64_t n, std::mt19937_64& gen, bool small_ints) {
  Sides s;
  const double specials[] = {0.0, -0.0, INF, -INF, NaN, 1.0, -1.0, 1e308, 5e-324};
  const std::int64_t int_specials[] = {0, 1, -1, INT64_MAX, INT64_MIN, 9007199254740993, 4294967296, -4294967296};
  for (std::uint64_t k = 0; k < n; ++k) {
    s.b.push_back(gen() & 1);
    const std::uint64_t g = gen();
    if (small_ints) s.i.push_back(static_cast<std::int64_t>(g % 2001) - 1000);
    else s.i.push_back(g % 7 == 0 ? int_specials[g % 8] : static_cast<std::int64_t>(g));
    s.f.push_back(g % 5 == 0 ? specials[g % 9] : std::ldexp(static_cast<double>(static_cast<std::int64_t>(g >> 11)) , -20));
  }
  return s;
}

// The loop shapes: equal frames, either side fixed over a chunk or changing inside it, both
// repeated, with offsets.
struct Shape {
  std::uint64_t lo, lr, rr, start, count;
};
const Shape SHAPES[] = {
    {0, 1, 1, 0, 37}, {2, 1, 1, 5, 30},  {0, 40, 1, 0, 40}, {1, 1, 50, 3, 40}, {0, 3, 1, 3, 3},
    {0, 3, 1, 2, 3},  {0, 2, 2, 0, 2},   {4, 4, 3, 9, 29},  {0, 7, 1, 4, 33},  {0, 1, 5, 1, 31},
    {5, 4, 1, 9, 1},  {0, 1, 1, 11, 0},
};

double f64_ref(ScalarDyad op, double x, double y) {
  switch (op) {
    case D::Add: return x + y;
    case D::Sub: return x - y;
    case D::Mul: return x * y;
    case D::DivJ: return *verb::f64_op(op, APL_TOL, SPAN, x, y);  // the APL rules keep every NaN
    case D::DivApl: return y == 0 ? (x == 0 ? 1.0 : NaN) : x / y;  // NaN marks the element
    case D::Min: return std::isnan(x) || y < x ? y : x;
    default: return std::isnan(x) || y > x ? y : x;
  }
}

const Elem ELEMS[] = {Elem::Bool, Elem::I64, Elem::F64};

TEST(DyadKernels, FloatResultsFollowTheIndexRuleAtEveryLevel) {
  std::mt19937_64 gen(7);
  const Sides left = random_sides(64, gen, false), right = random_sides(64, gen, false);
  for (std::uint8_t level : runnable_levels()) {
    for (Elem le : ELEMS)
      for (Elem re : ELEMS)
        for (D op : {D::Add, D::Sub, D::Mul, D::DivJ, D::DivApl, D::Min, D::Max})
          for (const Shape& s : SHAPES) {
            std::vector<double> out(s.count + 1, 42.0);
            const Operand l = left.of(le, s.lo, s.lr), r = right.of(re, 0, s.rr);
            const bool nan = table(level).zip_f64(static_cast<simd::ZipOp>(op), l, r, s.start, out.data(), s.count);
            bool want_nan = false;
            for (std::uint64_t k = 0; k < s.count; ++k) {
              const std::uint64_t p = s.start + k;
              const double want = f64_ref(op, left.as_f64(le, s.lo + p / s.lr), right.as_f64(re, p / s.rr));
              want_nan = want_nan || std::isnan(want);
              ASSERT_EQ(bits(out[k]), bits(want)) << "level " << int(level) << " op " << int(op) << " pair "
                                                  << int(le) << int(re) << " k " << k << " start " << s.start;
            }
            EXPECT_EQ(out[s.count], 42.0);  // nothing past the chunk
            EXPECT_EQ(nan, want_nan);
          }
  }
}

// Two float lists run a block of vectors at a time: a NaN made at any place of a block, or
// of the rest after the last block, is reported, and lists with none are not.
TEST(DyadKernels, FloatListsReportANaNMadeAnywhere) {
  constexpr std::uint64_t N = 75;  // several blocks at every level, and a rest
  for (std::uint8_t level : runnable_levels())
    for (D op : {D::Add, D::Sub, D::Mul})
      for (std::uint64_t at = 0; at <= N; ++at) {  // N: no NaN anywhere
        std::vector<double> x(N), y(N), out(N);
        for (std::uint64_t k = 0; k < N; ++k) x[k] = 0.5 + static_cast<double>(k);
        for (std::uint64_t k = 0; k < N; ++k) y[k] = k % 3 == 0 ? -1e308 : 0.25 * static_cast<double>(k);
        if (at < N) {
          // A NaN out of two numbers: inf - inf, inf + -inf, 0 * inf.
          x[at] = op == D::Mul ? 0.0 : INF;
          y[at] = op == D::Add ? -INF : INF;
        }
        const Operand l{x.data(), N, 0, 1, Elem::F64}, r{y.data(), N, 0, 1, Elem::F64};
        const bool nan = table(level).zip_f64(static_cast<simd::ZipOp>(op), l, r, 0, out.data(), N);
        EXPECT_EQ(nan, at < N) << "level " << int(level) << " op " << int(op) << " at " << at;
        for (std::uint64_t k = 0; k < N; ++k)
          ASSERT_EQ(bits(out[k]), bits(f64_ref(op, x[k], y[k]))) << "level " << int(level) << " k " << k;
      }
}

TEST(DyadKernels, IntegerResultsAndOverflowAtEveryLevel) {
  std::mt19937_64 gen(11);
  for (bool small : {true, false}) {
    const Sides left = random_sides(64, gen, small), right = random_sides(64, gen, small);
    for (std::uint8_t level : runnable_levels())
      for (Elem le : {Elem::Bool, Elem::I64})
        for (Elem re : {Elem::Bool, Elem::I64})
          for (D op : {D::Add, D::Sub, D::Mul, D::Min, D::Max, D::Residue})
            for (const Shape& s : SHAPES) {
              std::vector<std::int64_t> out(s.count);
              const Operand l = left.of(le, s.lo, s.lr), r = right.of(re, 0, s.rr);
              const bool ok = table(level).zip_i64(static_cast<simd::ZipOp>(op), l, r, s.start, out.data(), s.count);
              bool want_ok = true;
              for (std::uint64_t k = 0; k < s.count; ++k) {
                const std::uint64_t p = s.start + k;
                const std::int64_t x = left.as_i64(le, s.lo + p / s.lr), y = right.as_i64(re, p / s.rr);
                std::int64_t want;
                bool over = false;
                switch (op) {
                  case D::Add: over = __builtin_add_overflow(x, y, &want); break;
                  case D::Sub: over = __builtin_sub_overflow(x, y, &want); break;
                  case D::Mul: over = __builtin_mul_overflow(x, y, &want); break;
                  case D::Min: want = std::min(x, y); break;
                  case D::Max: want = std::max(x, y); break;
                  default: want = *verb::i64_op(op, x, y); break;
                }
                want_ok = want_ok && !over;
                ASSERT_EQ(out[k], want) << "level " << int(level) << " op " << int(op) << " k " << k;  // wrapped
              }
              EXPECT_EQ(ok, want_ok) << "level " << int(level) << " op " << int(op);
            }
  }
}

TEST(DyadKernels, ComparisonsAtEveryLevel) {
  std::mt19937_64 gen(13);
  Sides left = random_sides(64, gen, true), right = random_sides(64, gen, true);
  // Close pairs, so the tolerance decides some of them.
  for (std::size_t k = 0; k < 64; k += 3) right.f[k] = left.f[k] * (1 + 1e-15);
  for (std::size_t k = 1; k < 64; k += 5) right.i[k] = left.i[k];
  for (std::uint8_t level : runnable_levels())
    for (Elem le : ELEMS)
      for (Elem re : ELEMS)
        for (D op : {D::Eq, D::Ne, D::Lt, D::Le, D::Gt, D::Ge})
          for (const rules::Tol& t : {J_TOL, APL_TOL, rules::Tol{0, true, 0}})
            for (const Shape& s : SHAPES) {
              std::vector<std::uint8_t> out(s.count, 7);
              const Operand l = left.of(le, s.lo, s.lr), r = right.of(re, 0, s.rr);
              table(level).compare(static_cast<simd::CmpOp>(op), l, r, s.start, out.data(), s.count, t.ct,
                                   t.by_smaller, false);
              for (std::uint64_t k = 0; k < s.count; ++k) {
                const std::uint64_t p = s.start + k, li = s.lo + p / s.lr, ri = p / s.rr;
                int c;
                if (le != Elem::F64 && re != Elem::F64) {
                  const std::int64_t x = left.as_i64(le, li), y = right.as_i64(re, ri);
                  c = x < y ? -1 : x > y ? 1 : 0;
                } else {
                  const double x = left.as_f64(le, li), y = right.as_f64(re, ri);
                  const double m = t.by_smaller ? std::fmin(std::fabs(x), std::fabs(y)) : std::fmax(std::fabs(x), std::fabs(y));
                  const bool eq = x == y || std::fabs(x - y) < t.ct * m;
                  c = eq ? 0 : x < y ? -1 : x > y ? 1 : 2;  // 2: unordered
                }
                const bool want = op == D::Eq ? c == 0
                                  : op == D::Ne ? c != 0
                                  : op == D::Lt ? c == -1
                                  : op == D::Le ? (c == -1 || c == 0)
                                  : op == D::Gt ? c == 1
                                                : (c == 1 || c == 0);
                ASSERT_EQ(out[k], want) << "level " << int(level) << " op " << int(op) << " k " << k;
              }
            }
}

// Tolerant = and ~: of one value against a long list skip blocks with nothing near that value:
// a match, a zero of either sign or a value just within the tolerance at any place of lists of
// several blocks and a rest, and fixed infinities and NaNs, answer as the element rule does.
TEST(DyadKernels, TolerantEqualityAgainstOneValueAtEveryLevel) {
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> spread(-1000, 1000);
  const double fixed[] = {0.0, -0.0, 123.456, -5e-300, INF, -INF, NaN};
  for (std::uint64_t n : {1, 63, 64, 65, 128, 200}) {
    std::vector<double> base(n);
    for (auto& v : base) v = spread(gen);
    for (double x : fixed)
      for (std::uint64_t at = 0; at <= n; at += (n > 70 ? 7 : 1)) {
        std::vector<double> y = base;
        if (at < n) {
          y[at] = x == 0 ? -x : x * (1 + 1e-15);  // equal within the tolerance
          if (at + 1 < n) y[at + 1] = x * (1 + 1e-9);   // near, but not equal
          if (at + 2 < n) y[at + 2] = NaN;
        }
        for (std::uint8_t level : runnable_levels())
          for (D op : {D::Eq, D::Ne})
            for (const rules::Tol& t : {J_TOL, APL_TOL})
              for (bool fixed_left : {true, false}) {
                std::vector<std::uint8_t> out(n + 1, 7);
                const Operand one{&x, 1, 0, n, Elem::F64}, list{y.data(), n, 0, 1, Elem::F64};
                table(level).compare(static_cast<simd::CmpOp>(op), fixed_left ? one : list, fixed_left ? list : one, 0,
                                     out.data(), n, t.ct, t.by_smaller, false);
                ASSERT_EQ(out[n], 7) << "level " << int(level);  // nothing past the chunk
                for (std::uint64_t k = 0; k < n; ++k) {
                  const double m = t.by_smaller ? std::fmin(std::fabs(x), std::fabs(y[k]))
                                                : std::fmax(std::fabs(x), std::fabs(y[k]));
                  const bool eq = x == y[k] || std::fabs(x - y[k]) < t.ct * m;
                  ASSERT_EQ(out[k], eq != (op == D::Ne))
                      << "level " << int(level) << " n " << n << " x " << x << " k " << k << " at " << at;
                }
              }
      }
  }
}

TEST(DyadKernels, IntegerEdgeCases) {
  const auto add = [](std::int64_t x, std::uint8_t y) {
    std::int64_t out = 0;
    const std::vector<std::int64_t> xs{x};
    const std::vector<std::uint8_t> ys{y};
    const bool ok = simd::kernels().zip_i64(simd::ZipOp::Add, {xs.data(), 1, 0, 1, Elem::I64},
                                            {ys.data(), 1, 0, 1, Elem::Bool}, 0, &out, 1);
    return std::pair(ok, out);
  };
  EXPECT_EQ(add(INT64_MAX, 1), std::pair(false, INT64_MIN));
  EXPECT_EQ(add(INT64_MAX, 0), std::pair(true, INT64_MAX));
  const auto i64 = [](D op, std::int64_t x, std::int64_t y) {
    std::int64_t out = 0;
    const bool ok = simd::kernels().zip_i64(static_cast<simd::ZipOp>(op), {&x, 1, 0, 1, Elem::I64},
                                            {&y, 1, 0, 1, Elem::I64}, 0, &out, 1);
    return ok;
  };
  EXPECT_FALSE(i64(D::Sub, INT64_MIN, 1));
  EXPECT_FALSE(i64(D::Sub, 0, INT64_MIN));
  EXPECT_FALSE(i64(D::Mul, INT64_MIN, -1));
  EXPECT_FALSE(i64(D::Mul, std::int64_t{1} << 32, std::int64_t{1} << 31));
  EXPECT_TRUE(i64(D::Mul, -(std::int64_t{1} << 32), std::int64_t{1} << 31));
  EXPECT_TRUE(i64(D::Mul, std::int64_t{1} << 40, 3));  // a wide factor, no overflow
  EXPECT_TRUE(i64(D::Residue, -1, INT64_MIN));
  // Booleans are 0 and 1, never 255.
  const std::uint8_t zero = 0, one = 1;
  std::int64_t out = 0;
  simd::kernels().zip_i64(simd::ZipOp::Sub, {&zero, 1, 0, 1, Elem::Bool}, {&one, 1, 0, 1, Elem::Bool}, 0, &out, 1);
  EXPECT_EQ(out, -1);
}

TEST(DyadKernels, GeneralIntegerKernel) {
  const auto run = [](D op, std::vector<std::int64_t> x, std::vector<std::int64_t> y) {
    std::vector<std::int64_t> out(x.size(), 99);
    const bool ok = verb::i64_general(op, {x.data(), x.size(), 0, 1, Elem::I64}, {y.data(), y.size(), 0, 1, Elem::I64},
                                      0, out.data(), out.size());
    return std::pair(ok, out);
  };
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(run(D::Pow, {0, 7, 3}, {0, 1, 0}), std::pair(true, V{1, 7, 1}));
  EXPECT_EQ(run(D::Pow, {2, 2}, {1, 2}), std::pair(false, V{2, 99}));  // stops at the failing position
  EXPECT_EQ(run(D::Pow, {2}, {-1}).first, false);
  EXPECT_EQ(run(D::Residue, {0, -1, 5, 3, INT64_MIN}, {-5, INT64_MIN, 10, -7, 5}),
            std::pair(true, V{-5, 0, 0, 2, INT64_MIN + 5}));
  EXPECT_EQ(run(D::Binomial, {2, 5000}, {5, 5001}), std::pair(false, V{10, 99}));
  EXPECT_EQ(run(D::DivJ, {1}, {1}), std::pair(false, V{99}));  // no position written
  EXPECT_EQ(run(D::Eq, {1}, {1}).first, false);
  EXPECT_EQ(run(D::Lcm, {1}, {1}).first, false);
  EXPECT_EQ(run(D::MakeComplex, {1}, {1}).first, false);
  EXPECT_EQ(run(D::Add, {1, 2, 3, INT64_MAX, 5}, {1, 1, 1, 1, 1}), std::pair(false, V{2, 3, 4, 99, 99}));
  EXPECT_TRUE(run(D::MakeComplex, {}, {}).first);  // an empty chunk is always whole
  // Boolean moduli: 1 gives 0, 0 gives the right element.
  const std::vector<std::uint8_t> m{1, 0};
  const std::vector<std::int64_t> y{7, 7};
  std::vector<std::int64_t> out(2);
  EXPECT_TRUE(verb::i64_general(D::Residue, {m.data(), 2, 0, 1, Elem::Bool}, {y.data(), 2, 0, 1, Elem::I64}, 0,
                                out.data(), 2));
  EXPECT_EQ(out, (V{0, 7}));
}

TEST(Binomial, IntegerCoefficients) {
  struct Row {
    std::int64_t x, y;
    std::optional<std::int64_t> want;
  };
  const Row rows[] = {{2, 5, 10},  {3, 2, 0},   {0, -7, 1},         {2, -3, 6},         {-2, -1, -1},
                      {-3, -1, 1}, {-1, 0, 0},  {-1, -3, 0},        {5000, 10000, {}},  {30, 100, {}},
                      {4096, 4096, {}}, {62, 62, 1}, {33, 66, 7219428434016265740}, {-4, -2, 3}};
  for (const Row& r : rows) EXPECT_EQ(verb::binomial_i64(r.x, r.y), r.want) << r.x << " ! " << r.y;
}

// ---- the per-element float operation ----

std::string outcome(const Result<double>& r) {
  if (!r) return std::string(label(r.error().kind)) + ": " + r.error().msg;
  if (std::isnan(*r)) return "NaN";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", *r);
  return buf;
}

TEST(FloatOp, RulesOfBothDialects) {
  struct Row {
    D op;
    double x, y;
    const char* j;
    const char* apl;
  };
  const Row rows[] = {
      {D::Mul, 0, INF, "0", "NaN"},
      {D::Mul, -INF, 0, "0", "NaN"},
      {D::Mul, NaN, -0.0, "0", "NaN"},
      {D::DivJ, 0, 0, "0", "0"},
      {D::DivJ, -0.0, 0, "0", "0"},
      {D::DivJ, 5, -0.0, "-inf", "-inf"},
      {D::DivJ, -NaN, 0, "-inf", "-inf"},
      {D::DivApl, 0, 0, "1", "1"},
      {D::DivApl, 5, 0, "domain error: division by zero", "domain error: division by zero"},
      {D::DivApl, NaN, 0, "domain error: division by zero", "domain error: division by zero"},
      {D::Sub, INF, INF, "NaN error: `_ - _` has no value", "NaN"},
      {D::Add, NaN, 1, "NaN", "NaN"},
      {D::Pow, 0, 0, "1", "1"},
      {D::Pow, 0, -1, "inf", "domain error: zero has no negative power"},
      {D::Pow, -0.0, -1, "-inf", "domain error: zero has no negative power"},
      {D::Pow, -0.5, INF, "0", "0"},
      {D::Pow, -2, -INF, "0", "0"},
      {D::Pow, -2, INF, "domain error: a negative base has no infinite power: the sign alternates",
       "domain error: a negative base has no infinite power: the sign alternates"},
      {D::Pow, -1, -INF, "domain error: a negative base has no infinite power: the sign alternates",
       "domain error: a negative base has no infinite power: the sign alternates"},
      {D::Pow, -INF, -3, "0", "0"},
      {D::Pow, -8, 0.5, "NaN error: `-8 ^ 0.5` has no value", "NaN"},
      {D::Pow, NaN, 0, "1", "1"},
      {D::Pow, 3, NaN, "NaN", "NaN"},
      {D::Log, 1, 1, "0", "1"},
      {D::Log, 1, 2, "inf", "domain error: this logarithm has no value"},
      {D::Log, 2, 0, "-inf", "domain error: this logarithm has no value"},
      {D::Log, 0, 0, "NaN error: `0 ^. 0` has no value", "1"},
      {D::Log, INF, INF, "NaN error: `_ ^. _` has no value", "1"},
      {D::Log, NaN, 8, "NaN", "NaN"},
      {D::Log, -2, 8, "not supported yet: complex numbers is not supported yet",
       "not supported yet: complex numbers is not supported yet"},
      {D::Log, 2, 8, "3", "3"},
      {D::Root, 0, -0.5, "0", "0"},
      {D::Root, 0, -1, "domain error: a zeroth root of a negative value has no value",
       "domain error: a zeroth root of a negative value has no value"},
      {D::Root, 0, 4, "inf", "inf"},
      {D::Root, 0, 0.25, "0", "0"},
      {D::Root, 3, -8, "not supported yet: complex numbers is not supported yet",
       "not supported yet: complex numbers is not supported yet"},
      {D::Circle, 1.5, 1, "domain error: the circle function needs an integer left argument",
       "domain error: the circle function needs an integer left argument"},
      {D::Circle, INF, 1, "domain error: the circle function needs an integer left argument",
       "domain error: the circle function needs an integer left argument"},
      {D::Circle, 13, 1, "domain error: the circle functions run from _12 to 12",
       "domain error: the circle functions run from _12 to 12"},
      {D::Circle, 0, 2, "internal error: a circle function left the reals on the real path",
       "internal error: a circle function left the reals on the real path"},
      {D::Circle, 8, 0, "internal error: a circle function left the reals on the real path",
       "internal error: a circle function left the reals on the real path"},
      {D::Circle, 5, 1000, "inf", "domain error: this circle function has no value"},
      {D::Circle, 5, INF, "inf", "inf"},
      {D::Circle, 1, 1e9,
       "limit error: 1000000000 is too large an angle: a circle function needs one under 596313653.7295804",
       "limit error: 1000000000 is too large an angle: a circle function needs one under 596313653.7295804"},
      {D::Circle, 12, -3, "3.1415926535897931", "3.1415926535897931"},
      {D::Circle, 12, -0.0, "0", "0"},
      {D::Circle, 11, 7, "0", "0"},
      {D::Circle, 0, 0.6, "0.80000000000000004", "0.80000000000000004"},
      {D::Circle, -4, -2, "-1.7320508075688772", "-1.7320508075688772"},
      {D::Circle, -5, -0.0, "-0", "-0"},
      {D::Circle, 0, NaN, "0", "0"},
      {D::Min, NaN, 3, "3", "3"},
      {D::Max, 3, NaN, "3", "3"},
      {D::Residue, 3, INF, "NaN error: `3 | _` has no value", "NaN"},
      {D::Residue, 0, -INF, "-inf", "-inf"},
      {D::Eq, 1, 1, "internal error: non-arithmetic op in the float path",
       "internal error: non-arithmetic op in the float path"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(outcome(verb::f64_op(r.op, J_TOL, SPAN, r.x, r.y)), r.j) << verb::code_name(r.op) << " " << r.x << " " << r.y;
    EXPECT_EQ(outcome(verb::f64_op(r.op, APL_TOL, SPAN, r.x, r.y)), r.apl)
        << verb::code_name(r.op) << " " << r.x << " " << r.y;
  }
  // Errors carry the span, except the internal ones.
  EXPECT_EQ(verb::f64_op(D::DivApl, APL_TOL, SPAN, 1, 0).error().span, SPAN);
  EXPECT_EQ(verb::f64_op(D::Sub, J_TOL, SPAN, INF, INF).error().span, SPAN);
  EXPECT_FALSE(verb::f64_op(D::Eq, J_TOL, SPAN, 1, 1).error().span);
  EXPECT_EQ(verb::nan_error(D::DivApl, SPAN, -INF, NaN).msg, "`__ % _.` has no value");
}

// ---- the tasks ----

TEST(DyadTasks, FloatChunkRescanUnderJ) {
  const std::vector<double> x{1, INF, 0, 5}, y{1, -INF, INF, 0};
  const Operand l{x.data(), 4, 0, 1, Elem::F64}, r{y.data(), 4, 0, 1, Elem::F64};
  std::vector<double> out(4);
  auto e = verb::dyad_f64_chunk(D::Add, l, r, 0, out, J_TOL, SPAN);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->msg, "`_ + __` has no value");
  EXPECT_FALSE(verb::dyad_f64_chunk(D::Add, l, r, 0, out, APL_TOL, SPAN));
  EXPECT_TRUE(std::isnan(out[1]));
  // A NaN at the last element sends the whole chunk to the general path: 0 * _ is 0 in J.
  EXPECT_FALSE(verb::dyad_f64_chunk(D::Mul, l, r, 0, out, J_TOL, SPAN));
  EXPECT_EQ(out, (std::vector<double>{1, -INF, 0, 0}));
  EXPECT_FALSE(verb::dyad_f64_chunk(D::Max, l, r, 0, out, J_TOL, SPAN));  // no rescan
  EXPECT_FALSE(verb::dyad_f64_chunk(D::Sub, l, r, 0, std::span<double>(), J_TOL, SPAN));
  EXPECT_TRUE(verb::dyad_i64_chunk(D::MakeComplex, {x.data(), 4, 0, 1, Elem::I64}, {x.data(), 4, 0, 1, Elem::I64}, 0,
                                   std::span<std::int64_t>()));
}

// A long chunk stores from a 64-byte boundary of its output after a few elements of its own:
// at every alignment of the output, values, overflow flags and errors are those of the same
// elements taken one at a time, with the odd value placed before the boundary or after it.
template <class T>
std::span<T> at_offset(std::vector<T>& v, std::uint64_t m, std::uint64_t n) {
  const auto base = (reinterpret_cast<std::uintptr_t>(v.data()) + 63) & ~std::uintptr_t{63};
  return {reinterpret_cast<T*>(base) + m, static_cast<std::size_t>(n)};
}

TEST(DyadTasks, LongChunksAtEveryOutputAlignment) {
  constexpr std::uint64_t N = 1500;
  struct Loop {
    std::uint64_t lo, lr, rr, start;
  };
  const Loop loops[] = {{2, 1, 1, 3}, {0, 1, N + 16, 0}};  // two lists; a list and one repeated element
  std::vector<std::int64_t> ibuf(N + 16);
  std::vector<double> fbuf(N + 16);
  const std::uint8_t saved = simd::LEVEL.load();
  for (std::uint8_t level : runnable_levels()) {
    simd::LEVEL.store(level);
    for (const Loop& s : loops)
      for (std::uint64_t odd : {std::uint64_t{0}, std::uint64_t{2}, N - 5}) {  // 0: none
        std::mt19937_64 gen(5);
        Sides left = random_sides(N + 8, gen, true), right = random_sides(N + 8, gen, true);
        for (Sides* side : {&left, &right})
          for (double& v : side->f) v = std::isfinite(v) ? v : 1.5;  // the one NaN is the placed one
        if (odd != 0) {
          const std::uint64_t at = s.lo + (s.start + odd) / s.lr;
          left.i[at] = INT64_MAX;
          left.f[at] = INF;
          right.i[(s.start + odd) / s.rr] = 2;
          right.f[(s.start + odd) / s.rr] = -INF;
        }
        const Operand li = left.of(Elem::I64, s.lo, s.lr), ri = right.of(Elem::I64, 0, s.rr);
        const Operand lf = left.of(Elem::F64, s.lo, s.lr), rf = right.of(Elem::F64, 0, s.rr);
        for (std::uint64_t m = 0; m < 8; ++m) {
          for (D op : {D::Add, D::Mul, D::Max, D::Residue}) {
            const std::span<std::int64_t> out = at_offset(ibuf, m, N);
            const bool ok = verb::dyad_i64_chunk(op, li, ri, s.start, out);
            bool want_ok = true;
            for (std::uint64_t k = 0; k < N; ++k) {
              std::int64_t one = 0;
              want_ok = verb::dyad_i64_chunk(op, li, ri, s.start + k, std::span<std::int64_t>(&one, 1)) && want_ok;
              ASSERT_EQ(out[k], one) << "level " << int(level) << " op " << int(op) << " m " << m << " k " << k;
            }
            EXPECT_EQ(ok, want_ok) << "level " << int(level) << " op " << int(op) << " m " << m;
            if (odd != 0 && op == D::Mul) {
              EXPECT_FALSE(ok);
            }
          }
          for (D op : {D::Add, D::Mul, D::DivJ, D::Min})
            for (const rules::Tol& tol : {J_TOL, APL_TOL}) {
              const std::span<double> out = at_offset(fbuf, m, N);
              const auto e = verb::dyad_f64_chunk(op, lf, rf, s.start, out, tol, SPAN);
              std::optional<Error> want;
              for (std::uint64_t k = 0; k < N && !want; ++k) {
                double one = 0;
                want = verb::dyad_f64_chunk(op, lf, rf, s.start + k, std::span<double>(&one, 1), tol, SPAN);
                if (!want && !e) {
                  ASSERT_EQ(bits(out[k]), bits(one)) << "level " << int(level) << " k " << k;
                }
              }
              ASSERT_EQ(e.has_value(), want.has_value()) << "level " << int(level) << " op " << int(op) << " m " << m;
              if (e) {
                EXPECT_EQ(e->msg, want->msg);
              }
              if (odd != 0 && op == D::Add) {
                EXPECT_EQ(e.has_value(), tol.by_smaller);  // _ + __: an error in J only
              }
            }
        }
      }
  }
  simd::LEVEL.store(saved);
}

TEST(DyadTasks, ReadingOutsideAnOperandIsAnInvariant) {
  const std::vector<double> x{1, 2};
  const Operand l{x.data(), 2, 1, 1, Elem::F64}, r{x.data(), 2, 0, 1, Elem::F64};
  std::vector<double> out(2);
  EXPECT_THROW(verb::dyad_f64_chunk(D::Add, l, r, 0, out, J_TOL, SPAN), Invariant);
  const Operand zero{x.data(), 2, 0, 0, Elem::F64};
  EXPECT_THROW(verb::dyad_f64_chunk(D::Add, zero, r, 0, out, J_TOL, SPAN), Invariant);
}

// ---- whole operations: thread counts and levels ----

struct Case {
  D op;
  Array x, y;
};

Array big_ints(std::uint64_t n, std::mt19937_64& gen, std::int64_t span) {
  std::vector<std::int64_t> v(n);
  for (auto& e : v) e = static_cast<std::int64_t>(gen() % static_cast<std::uint64_t>(2 * span)) - span;
  return Array::from_i64(std::move(v));
}
Array big_floats(std::uint64_t n, std::mt19937_64& gen) {
  std::vector<double> v(n);
  std::uniform_real_distribution<double> d(-1e3, 1e3);
  for (auto& e : v) e = d(gen);
  for (std::uint64_t k = 0; k < n; k += 997) v[k] = v[(k * 31) % n];  // exact ties now and then
  return Array::from_f64(std::move(v));
}

// The result's kind and raw bytes, or its error.
std::string fingerprint(const Result<Array>& r) {
  if (!r) return "error: " + r.error().msg;
  std::string out = std::to_string(static_cast<int>(r->kind())) + ":";
  r->data.visit([&](const auto& buf) {
    using T = typename std::decay_t<decltype(buf)>::Vec::value_type;
    if constexpr (std::is_trivially_copyable_v<T>) {
      auto v = buf.as_slice();
      out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    }
  });
  return out;
}

TEST(DyadTasks, SameBitsAtEveryThreadCountAndLevel) {
  constexpr std::uint64_t N = 300001;  // above the parallel threshold, not a multiple of a chunk
  std::mt19937_64 gen(99);
  const Array ia = big_ints(N, gen, 1 << 30), ib = big_ints(N, gen, 1 << 30);
  const Array fa = big_floats(N, gen), fb = big_floats(N, gen);
  std::vector<std::int64_t> edge(N, 1);
  edge[N - 3] = INT64_MAX;  // one overflow near the end
  const Array over = Array::from_i64(edge);
  const Array table = [&] {
    Array t = big_floats(N - 1, gen);
    t.shape = {(N - 1) / 4, 4};
    return t;
  }();
  const Array col = big_ints((N - 1) / 4, gen, 100);
  std::vector<double> zs(N, 2.0);
  zs[N / 2] = 0;
  const Array with_zero = Array::from_f64(zs);
  const std::vector<Case> cases = {
      {D::Add, fa, fb},          {D::Sub, fa, ib},      {D::Mul, ia, fb},        {D::Mul, ia, ib},
      {D::Add, over, Array::scalar_i64(1)},             {D::Min, fa, fb},        {D::Max, ia, fb},
      {D::DivJ, fa, fb},         {D::DivJ, fa, with_zero},                       {D::Residue, ia, ib},
      {D::Lt, fa, fb},           {D::Eq, fa, fb},       {D::Ge, ia, fb},         {D::Ne, ia, ib},
      {D::Add, col, table},      {D::Lt, table, col},   {D::Sub, Array::scalar_f64(0.5), fa},
      {D::Pow, fa, Array::scalar_i64(2)},
  };
  const auto rules_j = verb::DyadRules::for_j(), rules_apl = verb::DyadRules::for_apl();
  const auto run_all = [&] {
    std::vector<std::string> out;
    for (const Case& c : cases) {
      out.push_back(fingerprint(verb::scalar_dyad(c.op, c.x, c.y, rules_j, SPAN)));
      out.push_back(fingerprint(verb::scalar_dyad(c.op, c.x, c.y, rules_apl, SPAN)));
    }
    return out;
  };
  const std::uint8_t saved = simd::LEVEL.load();
  simd::LEVEL.store(simd::BASELINE);
  std::vector<std::string> reference;
  {
    par::Pool one(1);
    one.run([&] { reference = run_all(); });
  }
  // The overflowing sum came back as floats.
  EXPECT_EQ(reference[8][0], '4');
  for (std::uint8_t level : runnable_levels()) {
    simd::LEVEL.store(level);
    for (std::uint64_t t : {1, 2, 3, 8}) {
      par::Pool pool(t);
      std::vector<std::string> got;
      pool.run([&] { got = run_all(); });
      ASSERT_EQ(got.size(), reference.size());
      for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_TRUE(got[k] == reference[k]) << "case " << k / 2 << (k % 2 ? " apl" : " j") << " level " << int(level)
                                            << " threads " << t;
    }
  }
  simd::LEVEL.store(saved);
}

}  // namespace
}  // namespace vorn
