/*
 * Checks running folds over rows of atoms, first in the simd kernels and then in the typed verb
 * scans built on them. For real and integer kernels, a slow step-by-step reference gives the
 * expected cells and a flag for NaN or overflow, and each level that can run here must match both.
 * The verb scans return an optional, so a declined scan shows as an absent value. The last group
 * cuts scans into blocks that carry a row onward and compares them with one uncut call, then stops
 * long scans midway. One test changes the process-wide simd::LEVEL and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "limits/interrupt.hpp"
#include "par/pool.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"
#include "verb/scan/blocks.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::testing {
namespace {

// The typed scans hand back shared buffers; the tests compare plain vectors.
template <class T>
std::optional<std::vector<T>> as_vec(std::optional<array::Buf<T>> b) {
  // An absent result stays absent, so callers can tell a declined scan from one that is present
  // but has no elements.
  if (!b) return std::nullopt;
  const auto s = b->as_slice();
  return std::vector<T>(s.begin(), s.end());
}

using simd::FoldOp;
using verb::ScalarDyad;
using Cx = std::complex<double>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

const FoldOp OPS[] = {FoldOp::Add, FoldOp::Sub, FoldOp::Mul, FoldOp::Min, FoldOp::Max};
// Widths just below, at and just above 16 and 32, so a row can fill groups of 16 exactly or leave
// a tail: 47 is two groups and 15 over, 100 is six groups and 4 over.
const std::uint64_t WIDTHS[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 100};

// The bits, every NaN alike: which NaN an operation on two NaNs keeps is the instruction's choice.
std::uint64_t bits(double d) { return std::isnan(d) ? 0x7FF8000000000000u : std::bit_cast<std::uint64_t>(d); }

// Collects the levels from BASELINE to V4 whose build can run with the features found at run time.
// A level left out here is simply not exercised on that machine, and no test reports the gap.
std::vector<std::uint8_t> levels() {
  std::vector<std::uint8_t> out;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) out.push_back(l);
  return out;
}

// The scan by its definition: one position at a time, items in scan order.
template <class A, class E, class Step>
std::vector<A> reference(const std::vector<E>& x, std::uint64_t items, std::uint64_t atoms, bool suffix, Step step) {
  // Atom j of item i sits at i * atoms + j, and each column j is folded alone. The first item in
  // scan order is stored without a step, so items must be at least 1 when there are atoms.
  std::vector<A> out(items * atoms);
  for (std::uint64_t j = 0; j < atoms; ++j) {
    if (!suffix) {
      A r = static_cast<A>(x[j]);
      out[j] = r;
      // Going forward the running value is the left operand: 5 3 1 under Sub gives 5, 5-3=2,
      // 2-1=1.
      for (std::uint64_t i = 1; i < items; ++i) out[i * atoms + j] = r = step(r, static_cast<A>(x[i * atoms + j]));
    } else {
      A r = static_cast<A>(x[(items - 1) * atoms + j]);
      out[(items - 1) * atoms + j] = r;
      // Going backward the running value is the right operand, which matters for Sub: 5 3 1 gives
      // 1, 3-1=2, 5-2=3, stored as 3 2 1. The test i-- > 0 compares before it decrements, so the
      // unsigned index still visits 0 and the loop ends there.
      for (std::uint64_t i = items - 1; i-- > 0;) out[i * atoms + j] = r = step(static_cast<A>(x[i * atoms + j]), r);
    }
  }
  return out;
}

double float_op(FoldOp op, double l, double r) {
  switch (op) {
    case FoldOp::Add: return l + r;
    case FoldOp::Sub: return l - r;
    case FoldOp::Mul: return l * r;
    case FoldOp::Min: return l != l || r < l ? r : l;
    case FoldOp::Max: return l != l || r > l ? r : l;
  }
  return 0;
}

TEST(ScanKernels, FloatLevelsAgreeWithTheDefinition) {
  // A fixed seed repeats the same draws on each run, so a failure can be reproduced.
  std::mt19937_64 g(3);
  std::uniform_int_distribution<int> pick(0, 29);
  const double specials[] = {NaN, Inf, -Inf, 0.0, -0.0, 1e308};
  for (std::uint64_t atoms : WIDTHS) {
    const std::uint64_t items = 7;
    std::vector<double> x(items * atoms), clean(items * atoms);
    for (std::uint64_t i = 0; i < x.size(); ++i) {
      const int k = pick(g);
      // About one value in five (6 of 30) is a special, which makes NaN steps likely. The clean
      // copy replaces those with values from -4.5 to 3, so its seven-item folds stay finite and
      // the success flag is exercised too.
      x[i] = k < 6 ? specials[k] : (k - 15) * 0.37;
      clean[i] = k < 6 ? (k - 3) * 1.5 : (k - 15) * 0.37;
    }
    for (const auto* data : {&x, &clean})
      for (FoldOp op : OPS)
        for (bool suffix : {false, true}) {
          bool nan = false;
          auto want = reference<double>(*data, items, atoms, suffix, [&](double l, double r) {
            const double v = float_op(op, l, r);
            // Only a NaN made by Add, Sub or Mul counts as a failure. Min and Max step over a NaN,
            // and may still leave one in the output without reporting it.
            if (op != FoldOp::Min && op != FoldOp::Max && v != v) nan = true;
            return v;
          });
          for (std::uint8_t l : levels()) {
            std::vector<double> out(items * atoms);
            // The null argument is the carried row: with none, the scan starts from its own first
            // item. The cells are compared below even when the flag is false, so a float kernel
            // must fill the whole output and may not stop at the first NaN.
            EXPECT_EQ(simd::kernels_at(l).scan_f64(op, data->data(), items, atoms, suffix, nullptr, out.data()), !nan);
            for (std::uint64_t i = 0; i < out.size(); ++i)
              ASSERT_EQ(bits(out[i]), bits(want[i]))
                  << "level " << int(l) << " op " << int(op) << " atoms " << atoms << " suffix " << suffix << " at " << i;
          }
        }
  }
}

TEST(ScanKernels, IntegerLevelsAgreeAndReportOverflow) {
  std::mt19937_64 g(4);
  // Six factors of at most 1000 multiply to at most 10^18, which is below 2^63, so x itself cannot
  // overflow under any of the five operations.
  std::uniform_int_distribution<std::int64_t> small(-1000, 1000);
  for (std::uint64_t atoms : WIDTHS) {
    const std::uint64_t items = 6;
    std::vector<std::int64_t> x(items * atoms);
    std::vector<std::uint8_t> b(items * atoms);
    for (std::uint64_t i = 0; i < x.size(); ++i) {
      x[i] = small(g);
      b[i] = static_cast<std::uint8_t>(x[i] & 1);
    }
    std::vector<std::int64_t> wild = x;
    // Item 2 of 6 has neighbours on both sides, so steps follow it in either direction. The
    // reference works out whether a given operation really overflows there.
    wild[atoms * 2 + atoms / 2] = MAX;  // overflows + - * in one position only
    for (FoldOp op : OPS)
      for (bool suffix : {false, true})
        for (const auto* data : {&x, &wild}) {
          bool over = false;
          auto want = reference<std::int64_t>(*data, items, atoms, suffix, [&](std::int64_t l, std::int64_t r) {
            std::int64_t v = 0;
            switch (op) {
              // The builtin stores the wrapped value and reports the overflow, so the reference
              // can carry on with defined behaviour. The flag is only ever set, never cleared, so
              // a sum that comes back into range still counts as failed.
              case FoldOp::Add: over |= __builtin_add_overflow(l, r, &v); break;
              case FoldOp::Sub: over |= __builtin_sub_overflow(l, r, &v); break;
              case FoldOp::Mul: over |= __builtin_mul_overflow(l, r, &v); break;
              case FoldOp::Min: v = std::min(l, r); break;
              case FoldOp::Max: v = std::max(l, r); break;
            }
            return v;
          });
          // Six values of 0 or 1 stay tiny under each operation, so no overflow flag is kept and
          // the boolean kernel must report success. The results are 64-bit integers because a sum
          // such as 1 1 1 reaches 3.
          auto bwant = reference<std::int64_t>(b, items, atoms, suffix, [&](std::int64_t l, std::int64_t r) {
            switch (op) {
              case FoldOp::Add: return l + r;
              case FoldOp::Sub: return l - r;
              case FoldOp::Mul: return l * r;
              case FoldOp::Min: return std::min(l, r);
              default: return std::max(l, r);
            }
          });
          for (std::uint8_t l : levels()) {
            std::vector<std::int64_t> out(items * atoms), bout(items * atoms);
            const bool ok = simd::kernels_at(l).scan_i64(op, data->data(), items, atoms, suffix, nullptr, out.data());
            EXPECT_EQ(ok, !over) << "level " << int(l) << " op " << int(op) << " atoms " << atoms;
            // After an overflow only the flag is compared; the cells an integer kernel leaves
            // behind are not checked.
            if (!over) {
              EXPECT_EQ(out, want);
            }
            EXPECT_TRUE(simd::kernels_at(l).scan_bool(op, b.data(), items, atoms, suffix, nullptr, bout.data()));
            EXPECT_EQ(bout, bwant);
          }
        }
  }
}

TEST(ScanKernels, RescanLevelsAgree) {
  std::mt19937_64 g(6);
  std::uniform_int_distribution<std::int64_t> any(MIN, MAX);
  for (std::uint64_t atoms : WIDTHS) {
    const std::uint64_t items = 5;
    std::vector<std::int64_t> x(items * atoms);
    // The random shift spreads the magnitudes from full 64-bit values down to 0 and -1, since a
    // right shift keeps the sign. Many values lie beyond 2^53 and must round on their way to
    // double.
    for (auto& v : x) v = any(g) >> (any(g) & 63);
    for (FoldOp op : OPS)
      for (bool suffix : {false, true}) {
        bool nan = false;
        // The reference converts each integer to double before the step, so it rounds where the
        // kernel has to round. Five factors of at most 2^63 give at most 2^315, so neither
        // infinity nor NaN arises and the flag expected is true.
        auto want = reference<double>(x, items, atoms, suffix, [&](double l, double r) {
          const double v = float_op(op, l, r);
          nan |= v != v;
          return v;
        });
        for (std::uint8_t l : levels()) {
          std::vector<double> out(items * atoms);
          EXPECT_EQ(simd::kernels_at(l).rescan_i64(op, x.data(), items, atoms, suffix, nullptr, out.data()), !nan);
          for (std::uint64_t i = 0; i < out.size(); ++i) ASSERT_EQ(bits(out[i]), bits(want[i]));
        }
      }
  }
}

TEST(ScanKernels, ComplexLevelsAgree) {
  std::mt19937_64 g(5);
  std::uniform_int_distribution<int> pick(0, 19);
  const double specials[] = {NaN, Inf, -Inf, 0.0, -0.0};
  for (std::uint64_t atoms : WIDTHS) {
    const std::uint64_t items = 5;
    std::vector<Cx> x(items * atoms);
    for (auto& c : x) {
      // The real and imaginary parts are drawn separately, so a special value can meet an ordinary
      // one inside the same number.
      const int k = pick(g), m = pick(g);
      c = {k < 5 ? specials[k] : (k - 10) * 0.5, m < 5 ? specials[m] : (m - 10) * 0.25};
    }
    // std::complex<double> is laid out as its real part followed by its imaginary part, which is
    // the form the kernel reads and writes.
    const auto* src = reinterpret_cast<const double*>(x.data());
    for (FoldOp op : {FoldOp::Add, FoldOp::Sub, FoldOp::Mul})
      for (bool suffix : {false, true}) {
        std::vector<Cx> base(items * atoms);
        // The baseline kernel supplies the expected values, so this test shows agreement between
        // levels and the next one pins actual values. Success is required although the data holds
        // NaN: unlike scan_f64, the complex kernel does not report one as a failure.
        ASSERT_TRUE(simd::kernels_at(simd::BASELINE)
                        .scan_cx(op, src, items, atoms, suffix, nullptr, reinterpret_cast<double*>(base.data())));
        for (std::uint8_t l : levels()) {
          std::vector<Cx> out(items * atoms);
          simd::kernels_at(l).scan_cx(op, src, items, atoms, suffix, nullptr, reinterpret_cast<double*>(out.data()));
          for (std::uint64_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(bits(out[i].real()), bits(base[i].real())) << "level " << int(l) << " atoms " << atoms;
            ASSERT_EQ(bits(out[i].imag()), bits(base[i].imag()));
          }
        }
      }
  }
}

TEST(ScanKernels, ComplexProductCountsZeroTimesInfinityAsZero) {
  // The first step is 1 times Inf, whose imaginary part is 1*0 + 0*Inf. Plain IEEE arithmetic
  // would make that NaN; here it has to be 0. The next step multiplies by 0 and has to give 0 in
  // both parts.
  const std::vector<Cx> x = {{1, 0}, {Inf, 0}, {0, 0}};
  auto r = as_vec(verb::scan_cx(ScalarDyad::Mul, x, 3, 1, false));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[1], Cx(Inf, 0));
  // Comparing the bits also fixes the sign of the zero, which == on complex numbers would ignore.
  EXPECT_EQ(bits((*r)[1].imag()), bits(0.0));
  EXPECT_EQ((*r)[2], Cx(0, 0));
  const std::vector<Cx> y = {{Inf, 0}, {Inf, 0}};
  EXPECT_EQ((*as_vec(verb::scan_cx(ScalarDyad::Mul, y, 2, 1, false)))[1], Cx(Inf, 0));
  const std::vector<Cx> s = {{1, 0}, {2, 0}, {3, 0}};
  // Backward: 3, then 2-3=-1, then 1-(-1)=2. Min below has no complex form, so that scan is
  // declined.
  EXPECT_EQ(*as_vec(verb::scan_cx(ScalarDyad::Sub, s, 3, 1, true)), (std::vector<Cx>{{2, 0}, {-1, 0}, {3, 0}}));
  EXPECT_FALSE(as_vec(verb::scan_cx(ScalarDyad::Min, s, 3, 1, true)));
}

TEST(IntegerScan, OverflowCases) {
  using V = std::vector<std::int64_t>;
  // The item count is derived from the length, so x must hold a whole number of items of the given
  // width.
  auto scan = [](ScalarDyad op, const V& x, std::uint64_t atoms, bool suffix) {
    return as_vec(verb::scan_i64(op, std::span<const std::int64_t>(x), x.size() / atoms, atoms, suffix));
  };
  EXPECT_FALSE(scan(ScalarDyad::Add, {MAX, 1}, 1, false));
  EXPECT_FALSE(scan(ScalarDyad::Add, {1, MAX}, 1, true));
  EXPECT_FALSE(scan(ScalarDyad::Add, {MAX, 1, -1}, 1, false));  // back in range at the end
  // MIN-1 falls below the range, and in the next case MIN times -1 would be 2^63, one more than
  // MAX.
  EXPECT_FALSE(scan(ScalarDyad::Sub, {MIN, 1}, 1, true));
  EXPECT_FALSE(scan(ScalarDyad::Mul, {MIN, -1}, 1, false));
  EXPECT_EQ(*scan(ScalarDyad::Mul, {MIN, 1}, 1, false), (V{MIN, MIN}));
  // 2^32 times 2^31 is 2^63, one past MAX. With the sign flipped the product is exactly MIN and
  // must be accepted, so a check on magnitude alone would be wrong.
  EXPECT_FALSE(scan(ScalarDyad::Mul, {4294967296, 2147483648}, 1, false));
  EXPECT_EQ(*scan(ScalarDyad::Mul, {-4294967296, 2147483648}, 1, false), (V{-4294967296, MIN}));
  EXPECT_EQ(*scan(ScalarDyad::Min, {MIN, MAX}, 1, false), (V{MIN, MIN}));
  EXPECT_EQ(*scan(ScalarDyad::Max, {MIN, MAX}, 1, true), (V{MAX, MAX}));
  EXPECT_EQ(*scan(ScalarDyad::Sub, {5, 3, 1}, 1, true), (V{3, 2, 1}));
  // Two atoms per item, each column on its own: 3-1=2 and 4-2=2, then 5-2=3 and 6-2=4.
  EXPECT_EQ(*scan(ScalarDyad::Sub, {5, 6, 3, 4, 1, 2}, 2, true), (V{3, 4, 2, 2, 1, 2}));
  EXPECT_FALSE(scan(ScalarDyad::DivJ, {1, 2}, 1, false));
  // One position of 16 that overflows, in a vector lane or in the last one.
  for (std::uint64_t at : {0, 15}) {
    V x(32, 1);
    // The value is 2^62, and its double 2^63 does not fit. The other fifteen columns only reach 2,
    // so a single lane must be enough to fail the scan.
    x[at] = x[16 + at] = 4611686018427387904;
    EXPECT_FALSE(scan(ScalarDyad::Add, x, 16, false));
    EXPECT_FALSE(scan(ScalarDyad::Add, x, 16, true));
  }
  V one(16, 7);
  one[3] = MAX;
  EXPECT_EQ(*scan(ScalarDyad::Mul, one, 16, false), one);  // one item: no step
  // Bytes holding 0 or 1 go through the same verb and come back as 64-bit counts: forward sums 1 1
  // 2 3, backward sums 3 2 2 1.
  const std::vector<std::uint8_t> b = {1, 0, 1, 1};
  auto bs = [&](ScalarDyad op, bool suffix) {
    return *as_vec(verb::scan_i64(op, std::span<const std::uint8_t>(b), 4, 1, suffix));
  };
  EXPECT_EQ(bs(ScalarDyad::Add, false), (V{1, 1, 2, 3}));
  EXPECT_EQ(bs(ScalarDyad::Add, true), (V{3, 2, 2, 1}));
  EXPECT_EQ(bs(ScalarDyad::Mul, false), (V{1, 0, 0, 0}));
  EXPECT_EQ(bs(ScalarDyad::Max, false), (V{1, 1, 1, 1}));
  EXPECT_EQ(bs(ScalarDyad::Min, true), (V{0, 0, 1, 1}));
}

TEST(FloatRescan, RoundsEveryStepAndDeclinesOnNaN) {
  using V = std::vector<std::int64_t>;
  constexpr std::int64_t P62 = 4611686018427387904, P53 = 9007199254740992;
  auto rescan = [](ScalarDyad op, const V& x, std::uint64_t atoms, bool suffix) {
    return as_vec(verb::scan_f64(op, std::span<const std::int64_t>(x), x.size() / atoms, atoms, suffix));
  };
  for (std::uint64_t atoms : {1, 16, 17}) {
    // Three times 2^62 is too large for a 64-bit integer, but it and the partial sum 2^63 are
    // exact as doubles.
    const V x(3 * atoms, P62);
    auto p = rescan(ScalarDyad::Add, x, atoms, false);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[2 * atoms], 3.0 * 0x1p62);
    EXPECT_EQ((*p)[atoms], 0x1p63);
    V r(3 * atoms, 1);
    // Direction decides the rounding. Forward, 2^53+1 ties back to 2^53 at both steps; backward,
    // 1+1=2 comes first and 2^53+2 is exact. Adding as integers and converting at the end would
    // give 2^53+2 both ways.
    for (std::uint64_t j = 0; j < atoms; ++j) r[j] = P53;
    EXPECT_EQ((*rescan(ScalarDyad::Add, r, atoms, false))[2 * atoms], 0x1p53);
    EXPECT_EQ((*rescan(ScalarDyad::Add, r, atoms, true))[0], 0x1p53 + 2);
    V s(3 * atoms);
    for (std::uint64_t j = 0; j < atoms; ++j) s[j] = 5, s[atoms + j] = 3, s[2 * atoms + j] = 1;
    EXPECT_EQ((*rescan(ScalarDyad::Sub, s, atoms, true))[0], 3.0);
    V t(3 * atoms);
    // MAX becomes 2^63 as a double, and taking away -1 leaves it there. Then 1-2^63 rounds to
    // -2^63, although the exact integer result 1-2^63 is one above it.
    for (std::uint64_t j = 0; j < atoms; ++j) t[j] = 1, t[atoms + j] = MAX, t[2 * atoms + j] = -1;
    auto ts = rescan(ScalarDyad::Sub, t, atoms, true);
    EXPECT_EQ((*ts)[0], -0x1p63);
    EXPECT_EQ((*ts)[atoms], 0x1p63);
  }
  // 2^62 seventeen times reaches infinity; a 0 after it is NaN and the re-scan declines.
  V prod(17, P62);
  // Sixteen factors make 2^992, still finite; the seventeenth would make 2^1054, past the range of
  // double. Infinity alone is an accepted result.
  EXPECT_EQ(rescan(ScalarDyad::Mul, prod, 1, false)->back(), Inf);
  prod.push_back(0);
  EXPECT_FALSE(rescan(ScalarDyad::Mul, prod, 1, false));
  V signs = {-3, 0, -5};
  // Doubles keep the sign of zero: -3 times 0 is -0.0, and times -5 it turns back to 0.0.
  auto z = *rescan(ScalarDyad::Mul, signs, 1, false);
  EXPECT_EQ(bits(z[1]), bits(-0.0));
  EXPECT_EQ(bits(z[2]), bits(0.0));
  EXPECT_FALSE(as_vec(verb::scan_f64(ScalarDyad::DivJ, std::span<const std::int64_t>(signs), 3, 1, false)));
}

TEST(FloatScan, EdgeCases) {
  using V = std::vector<double>;
  auto scan = [](ScalarDyad op, const V& x, bool suffix) {
    return as_vec(verb::scan_f64(op, std::span<const double>(x), x.size(), 1, suffix));
  };
  // Overflow to infinity is a valid float result. The three scans after it are declined because a
  // step yields NaN, and zero times infinity is NaN here, unlike in the complex product.
  EXPECT_EQ(*scan(ScalarDyad::Add, {1e308, 1e308}, false), (V{1e308, Inf}));
  EXPECT_FALSE(scan(ScalarDyad::Add, {Inf, -Inf}, false));
  EXPECT_FALSE(scan(ScalarDyad::Mul, {0, Inf}, false));
  EXPECT_FALSE(scan(ScalarDyad::Add, {NaN, 1}, false));
  EXPECT_TRUE(std::isnan((*scan(ScalarDyad::Add, {NaN}, false))[0]));  // one item: no step
  // The leading NaN is copied to the first cell, and then the step Min(NaN, 3) takes the 3. Min
  // never fails on a NaN, so the result is present.
  auto m = *scan(ScalarDyad::Min, {NaN, 3, 1}, false);
  EXPECT_TRUE(std::isnan(m[0]));
  EXPECT_EQ(m[1], 3);
  EXPECT_EQ(*scan(ScalarDyad::Min, {3, NaN, 1}, true), (V{1, 1, 1}));
  // The zeros compare equal, so each step keeps its left operand. That is the running value going
  // forward and the new item going backward, which is why the cases below expect different signs.
  auto z = *scan(ScalarDyad::Min, {0.0, -0.0}, false);
  EXPECT_EQ(bits(z[1]), bits(0.0));
  z = *scan(ScalarDyad::Min, {0.0, -0.0}, true);
  EXPECT_EQ(bits(z[0]), bits(0.0));
  EXPECT_EQ(bits(z[1]), bits(-0.0));
  z = *scan(ScalarDyad::Max, {-0.0, 0.0}, false);
  EXPECT_EQ(bits(z[1]), bits(-0.0));
  EXPECT_EQ(*scan(ScalarDyad::Sub, {1, 2, 3}, true), (V{2, -1, 3}));
  // A 3 x 0 argument: present and empty.
  EXPECT_TRUE(as_vec(verb::scan_f64(ScalarDyad::Add, std::span<const double>(), 3, 0, false))->empty());
}

TEST(ScanLevel, WideItemsChooseTheLevelNarrowOnesDoNot) {
  // The level is process-wide state, so the old value is saved and put back at the end. The checks
  // in between are EXPECT, not ASSERT, so a failure still reaches the restoring line.
  const std::uint8_t before = simd::LEVEL.load();
  simd::LEVEL.store(simd::UNSET);
  // Two items of 15 atoms must leave the level unset, and two items of 16 must get one chosen. The
  // narrow scan has to run first, since the wide one sets the level.
  const std::vector<std::int64_t> narrow(30, 1), wide(32, 1);
  as_vec(verb::scan_i64(ScalarDyad::Add, std::span<const std::int64_t>(narrow), 2, 15, false));
  EXPECT_EQ(simd::LEVEL.load(), simd::UNSET);
  as_vec(verb::scan_i64(ScalarDyad::Add, std::span<const std::int64_t>(wide), 2, 16, false));
  EXPECT_NE(simd::LEVEL.load(), simd::UNSET);
  if (before != simd::UNSET) simd::LEVEL.store(before);
}

// A scan cut into blocks that carry the row before them makes the steps of one call: the same
// bits, the same failure, at every level, in both directions, with items cut into slices when
// one is wider than a block.
TEST(ScanBlocks, BlocksGiveTheBitsOfOneCall) {
  std::mt19937_64 g(7);
  std::uniform_int_distribution<int> pick(0, 39);
  const double specials[] = {NaN, Inf, -Inf, 0.0, -0.0};
  const std::uint64_t items = 13;
  for (std::uint64_t atoms : {1, 3, 17, 40}) {
    const std::uint64_t n = items * atoms;
    std::vector<double> f(n);
    std::vector<std::int64_t> i(n);
    std::vector<std::uint8_t> b(n);
    std::vector<Cx> c(n);
    for (std::uint64_t k = 0; k < n; ++k) {
      const int p = pick(g), q = pick(g);
      f[k] = p < 5 ? specials[p] : (p - 20) * 0.37;
      // The draws 0 and 1 put MIN and MAX among multiples of 1000003, so some scans overflow and
      // others do not, and both outcomes of the flag get compared.
      i[k] = p < 2 ? (p ? MAX : MIN) : (p - 20) * 1000003;
      b[k] = p & 1;
      c[k] = {p < 5 ? specials[p] : (p - 20) * 0.5, (q - 20) * 0.25};
    }
    for (std::uint8_t l : levels()) {
      const simd::Kernels& k = simd::kernels_at(l);
      for (FoldOp op : OPS)
        for (bool suffix : {false, true})
          for (std::uint64_t block : {1, 2, 5, 16, 33, 1000}) {
            // Runs the kernel once, then in blocks, and compares flags and (when ok) the bits.
            auto same = [&]<class A, class E>(const E* x, auto kernel, const char* what) {
              // Cells of cut start at -7, so a cell that no block writes is likely to differ from
              // the uncut result.
              std::vector<A> one(n), cut(n, A(-7));
              const bool ok = kernel(x, items, atoms, nullptr, one.data());
              // The callback gets the block's offset in atoms, its item count and its width, plus
              // the offset of the finished row it continues from. That row is read out of cut
              // itself, so blocks must run in scan order. Without an offset the block starts
              // afresh.
              const bool cut_ok = verb::scan_in_blocks(
                  items, atoms, suffix,
                  [&](std::uint64_t at, std::uint64_t count, std::uint64_t w, std::optional<std::uint64_t> from) {
                    return kernel(x + at, count, w, from ? cut.data() + *from : nullptr, cut.data() + at);
                  },
                  block);
              ASSERT_EQ(ok, cut_ok) << what << " level " << int(l) << " op " << int(op) << " atoms " << atoms
                                    << " block " << block << " suffix " << suffix;
              // A failed scan only has to fail both ways; its cells are not compared.
              if (!ok) return;
              for (std::uint64_t m = 0; m < n; ++m) {
                if constexpr (std::is_same_v<A, Cx>) {
                  ASSERT_EQ(bits(one[m].real()), bits(cut[m].real())) << what << " at " << m;
                  ASSERT_EQ(bits(one[m].imag()), bits(cut[m].imag())) << what << " at " << m;
                } else if constexpr (std::is_same_v<A, double>) {
                  ASSERT_EQ(bits(one[m]), bits(cut[m])) << what << " at " << m;
                } else {
                  ASSERT_EQ(one[m], cut[m]) << what << " at " << m;
                }
              }
            };
            // The result type cannot be deduced from the arguments, so it is named at each call,
            // while the element type follows from the pointer.
            same.template operator()<double>(
                f.data(), [&](auto x, auto c, auto w, auto carry, auto out) {
                  return k.scan_f64(op, x, c, w, suffix, carry, out);
                }, "float");
            same.template operator()<std::int64_t>(
                i.data(), [&](auto x, auto c, auto w, auto carry, auto out) {
                  return k.scan_i64(op, x, c, w, suffix, carry, out);
                }, "integer");
            same.template operator()<std::int64_t>(
                b.data(), [&](auto x, auto c, auto w, auto carry, auto out) {
                  return k.scan_bool(op, x, c, w, suffix, carry, out);
                }, "boolean");
            same.template operator()<double>(
                i.data(), [&](auto x, auto c, auto w, auto carry, auto out) {
                  return k.rescan_i64(op, x, c, w, suffix, carry, out);
                }, "integer re-scan");
            same.template operator()<double>(
                b.data(), [&](auto x, auto c, auto w, auto carry, auto out) {
                  return k.rescan_bool(op, x, c, w, suffix, carry, out);
                }, "boolean re-scan");
            // Only these three operations have a complex scan.
            if (op == FoldOp::Add || op == FoldOp::Sub || op == FoldOp::Mul)
              same.template operator()<Cx>(
                  c.data(), [&](const Cx* x, auto cnt, auto w, const Cx* carry, Cx* out) {
                    // Casting a null carry keeps it null, so the first block still starts from its
                    // own first item.
                    return k.scan_cx(op, reinterpret_cast<const double*>(x), cnt, w, suffix,
                                     reinterpret_cast<const double*>(carry), reinterpret_cast<double*>(out));
                  }, "complex");
          }
    }
  }
}

// At the real block size: an overflow on the first item of the second block (in scan order)
// still sends the whole scan to the float re-scan, and a NaN there still declines it.
TEST(ScanBlocks, AFailureAtABlockEdgeFailsTheWholeScan) {
  auto check = [] {
    for (std::uint64_t atoms : {1, 3})
      for (bool suffix : {false, true}) {
        // One full block plus five items makes the scan need a second block. Backward, the first
        // block covers the last per items, so the second begins at index items-1-per, which is 4.
        const std::uint64_t per = limits::POLL_BLOCK / atoms, items = per + 5;
        const std::uint64_t edge = suffix ? items - 1 - per : per;
        std::vector<std::int64_t> x(items * atoms, 1);
        x[edge * atoms + atoms - 1] = MAX;
        const std::span<const std::int64_t> xs(x);
        EXPECT_FALSE(as_vec(verb::scan_i64(ScalarDyad::Add, xs, items, atoms, suffix)));
        auto f = as_vec(verb::scan_f64(ScalarDyad::Add, xs, items, atoms, suffix));
        ASSERT_TRUE(f);
        EXPECT_EQ(*f, reference<double>(x, items, atoms, suffix, [](double l, double r) { return l + r; }));

        std::vector<double> y(items * atoms, 1.0);
        // The infinity is the last item of the first block and -Inf the first of the second. The
        // NaN arises only if the running value is carried over the edge; with 2.0 in its place the
        // infinity must reach the final cell.
        y[(suffix ? edge + 1 : edge - 1) * atoms] = Inf;
        y[edge * atoms] = -Inf;
        EXPECT_FALSE(as_vec(verb::scan_f64(ScalarDyad::Add, std::span<const double>(y), items, atoms, suffix)));
        y[edge * atoms] = 2.0;
        auto ok = as_vec(verb::scan_f64(ScalarDyad::Add, std::span<const double>(y), items, atoms, suffix));
        ASSERT_TRUE(ok);
        EXPECT_EQ((*ok)[suffix ? 0 : (items - 1) * atoms], Inf);
      }
  };
  check();
  par::Pool one(1);  // the one-thread path, where an integer sum is not split over the pool
  one.run(check);
}

bool stop_now() { return true; }

// Every typed scan asks the check between its blocks: one block runs, then the stop ends it.
TEST(ScanBlocks, ALongScanStopsFromInside) {
  // The two arrays of 2^26 eight-byte elements take 512 MiB each and the complex one 128 MiB, so
  // this test needs over 1 GiB.
  const std::uint64_t n = std::uint64_t{1} << 26;
  std::vector<std::int64_t> x(n, 3);
  x[0] = MAX;  // the integer scan fails at once; the re-scan still runs block by block
  const std::vector<double> f(n, 0.5);
  const std::vector<Cx> c(n / 8, Cx(0.5, 1));
  limits::StopCheckScope scope(&stop_now);
  const std::span<const std::int64_t> xs(x);
  for (bool suffix : {false, true}) {
    EXPECT_THROW((void)verb::scan_f64(ScalarDyad::Add, xs, n, 1, suffix), limits::Interrupted);
    EXPECT_THROW((void)verb::scan_f64(ScalarDyad::Max, xs, n / 64, 64, suffix), limits::Interrupted);
    // Two items of 2^25 atoms: here the length lies in the width of an item, not in the number of
    // items.
    EXPECT_THROW((void)verb::scan_i64(ScalarDyad::Min, xs, 2, n / 2, suffix), limits::Interrupted);
    EXPECT_THROW((void)verb::scan_f64(ScalarDyad::Mul, std::span<const double>(f), n, 1, suffix),
                 limits::Interrupted);
    EXPECT_THROW((void)verb::scan_cx(ScalarDyad::Add, std::span<const Cx>(c), c.size(), 1, suffix),
                 limits::Interrupted);
  }
}

}  // namespace
}  // namespace vorn::testing
