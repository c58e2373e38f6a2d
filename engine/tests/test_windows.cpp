#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "fuse/window_pass.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"
#include "verb/window/windows.hpp"

namespace vorn {
namespace {

using simd::FoldOp;
using verb::ScalarDyad;
using Cx = std::complex<double>;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();

std::vector<std::uint8_t> levels() {
  std::vector<std::uint8_t> out;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) out.push_back(l);
  return out;
}

// Bits, so that NaNs and signed zeros compare.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }
std::uint64_t bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }
template <class A>
bool same(const std::vector<A>& a, const std::vector<A>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if constexpr (std::is_same_v<A, Cx>) {
      if (bits(a[i].real()) != bits(b[i].real()) || bits(a[i].imag()) != bits(b[i].imag())) return false;
    } else if (bits(a[i]) != bits(b[i])) {
      return false;
    }
  }
  return true;
}

// One call over windows start .. start + len - 1 at `level`.
template <class E, class A>
std::pair<std::vector<A>, bool> run(std::uint8_t level, FoldOp op, const std::vector<E>& x, std::uint64_t n,
                                    std::uint64_t start, std::uint64_t len) {
  std::vector<A> out(len);
  const bool ok = verb::window_fold_range_at<E, A>(simd::kernels_at(level), op, std::span<const E>(x), x.size(), n,
                                                   start, std::span<A>(out));
  return {std::move(out), ok};
}

// The grouping every build must give, written out window by window.
double grouped_sum(const std::vector<double>& x, std::uint64_t n, std::uint64_t w) {
  const std::uint64_t o = (w + n - 1) / n * n;  // first item of the block the window ends in
  if (o == w) {
    double p = x[w];
    for (std::uint64_t i = w + 1; i < w + n; ++i) p = p + x[i];
    return p;
  }
  double s = x[o - 1];
  for (std::uint64_t i = o - 1; i-- > w;) s = x[i] + s;
  double p = x[o];
  for (std::uint64_t i = o + 1; i < w + n; ++i) p = p + x[i];
  return s + p;
}

TEST(WindowKernel, FloatSumsHaveTheBlockGrouping) {
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  std::vector<double> x(300);
  for (double& v : x) v = d(g) * std::pow(10.0, static_cast<int>(g() % 12) - 6);
  for (std::uint64_t n : {1u, 2u, 3u, 7u, 64u, 299u, 300u}) {
    const std::uint64_t windows = x.size() - n + 1;
    std::vector<double> want(windows);
    for (std::uint64_t w = 0; w < windows; ++w) want[w] = grouped_sum(x, n, w);
    for (std::uint8_t l : levels()) {
      auto [got, ok] = run<double, double>(l, FoldOp::Add, x, n, 0, windows);
      EXPECT_TRUE(ok);
      EXPECT_TRUE(same(got, want)) << "n " << n << " level " << int(l);
    }
  }
}

// Any cut of the windows into calls gives the same bits and, anded, the same flag.
template <class E, class A>
void check_splits(FoldOp op, const std::vector<E>& x, std::uint64_t n) {
  const std::uint64_t windows = x.size() - n + 1;
  auto [whole, whole_ok] = run<E, A>(simd::BASELINE, op, x, n, 0, windows);
  for (std::uint8_t l : levels()) {
    auto [at_level, ok] = run<E, A>(l, op, x, n, 0, windows);
    EXPECT_EQ(ok, whole_ok) << "level " << int(l);
    EXPECT_TRUE(same(at_level, whole)) << "level " << int(l);
    for (std::uint64_t cut : {1u, 5u, 17u, 64u}) {
      std::vector<A> pieces;
      bool all = true;
      for (std::uint64_t s = 0; s < windows; s += cut) {
        auto [part, part_ok] = run<E, A>(l, op, x, n, s, std::min(cut, windows - s));
        pieces.insert(pieces.end(), part.begin(), part.end());
        all = all && part_ok;
      }
      EXPECT_EQ(all, whole_ok) << "cut " << cut << " level " << int(l);
      EXPECT_TRUE(same(pieces, whole)) << "cut " << cut << " level " << int(l);
    }
  }
}

TEST(WindowKernel, SplitsAndLevelsAgree) {
  std::mt19937_64 g(11);
  std::vector<double> f(300);
  for (double& v : f) v = std::ldexp(static_cast<double>(g() % 2000) - 1000.0, static_cast<int>(g() % 40) - 20);
  f[123] = NaN;
  std::vector<std::int64_t> i(300);
  for (auto& v : i) v = static_cast<std::int64_t>(g() % 7) - 3;
  std::vector<std::uint8_t> b(300);
  for (auto& v : b) v = g() & 1;
  std::vector<Cx> c(300);
  for (auto& v : c) v = {static_cast<double>(g() % 9) * 0.3 - 1, static_cast<double>(g() % 5) * 0.7 - 1.2};
  for (std::uint64_t n : {1u, 3u, 8u, 40u}) {
    for (FoldOp op : {FoldOp::Add, FoldOp::Mul, FoldOp::Min, FoldOp::Max}) {
      check_splits<double, double>(op, f, n);
      check_splits<std::int64_t, std::int64_t>(op, i, n);
      check_splits<std::int64_t, double>(op, i, n);
      check_splits<std::uint8_t, std::int64_t>(op, b, n);
      check_splits<std::uint8_t, double>(op, b, n);
    }
    check_splits<Cx, Cx>(FoldOp::Add, c, n);
    check_splits<Cx, Cx>(FoldOp::Mul, c, n);
  }
}

TEST(WindowKernel, EdgeCases) {
  for (std::uint8_t l : levels()) {
    SCOPED_TRACE(int(l));
    {  // the block prefix overflows although the window's sum fits
      auto [out, ok] = run<std::int64_t, std::int64_t>(l, FoldOp::Add, {MAX, 1, -1}, 3, 0, 1);
      EXPECT_FALSE(ok);
      EXPECT_EQ(out[0], MAX);
    }
    {
      const std::int64_t t32 = std::int64_t{1} << 32;
      auto [out, ok] = run<std::int64_t, std::int64_t>(l, FoldOp::Mul, {t32, t32, 0}, 3, 0, 1);
      EXPECT_FALSE(ok);
      EXPECT_EQ(out[0], 0);
    }
    {  // an item outside the windows asked for still fails the call
      auto [out, ok] = run<double, double>(l, FoldOp::Add, {INF, -INF, 1.0}, 2, 1, 1);
      EXPECT_FALSE(ok);
      EXPECT_EQ(out[0], -INF);
    }
    {
      auto [out, ok] = run<double, double>(l, FoldOp::Mul, {0.0, INF, 2.0}, 2, 0, 2);
      EXPECT_FALSE(ok);
      EXPECT_TRUE(std::isnan(out[0]));
      EXPECT_EQ(out[1], INF);
    }
    {  // a zero times an infinity is 0 in a complex product
      auto [out, ok] = run<Cx, Cx>(l, FoldOp::Mul, {Cx(0, 0), Cx(INF, 0)}, 2, 0, 1);
      EXPECT_TRUE(ok);
      EXPECT_EQ(bits(out[0].real()), bits(0.0));
      EXPECT_EQ(bits(out[0].imag()), bits(0.0));
    }
    {  // of equal values the earlier wins, NaNs give way
      auto [lo, ok1] = run<double, double>(l, FoldOp::Min, {-0.0, 0.0, 0.0, -0.0}, 2, 0, 3);
      auto [hi, ok2] = run<double, double>(l, FoldOp::Max, {-0.0, 0.0, 0.0, -0.0}, 2, 0, 3);
      EXPECT_TRUE(ok1 && ok2);
      EXPECT_TRUE(same(lo, {-0.0, 0.0, 0.0}));
      EXPECT_TRUE(same(hi, {-0.0, 0.0, 0.0}));
      auto [nan, ok3] = run<double, double>(l, FoldOp::Min, {NaN, 1.0, NaN, NaN}, 2, 0, 3);
      EXPECT_TRUE(ok3);
      EXPECT_EQ(nan[0], 1.0);
      EXPECT_EQ(nan[1], 1.0);
      EXPECT_TRUE(std::isnan(nan[2]));
    }
    {  // n = 1 copies, NaN included, with no step
      auto [out, ok] = run<double, double>(l, FoldOp::Add, {NaN, 2.0}, 1, 0, 2);
      EXPECT_TRUE(ok);
      EXPECT_TRUE(std::isnan(out[0]));
    }
    {  // no windows: nothing written
      std::vector<double> out{42.0};
      const bool ok = verb::window_fold_range_at<double, double>(simd::kernels_at(l), FoldOp::Add,
                                                                 std::span<const double>(), 0, 3, 0,
                                                                 std::span<double>(out.data(), 0));
      EXPECT_TRUE(ok);
      EXPECT_EQ(out[0], 42.0);
    }
    {  // minus has no windowed fold; complex has no order
      auto [a, ok1] = run<double, double>(l, FoldOp::Sub, {1.0, 2.0}, 2, 0, 1);
      auto [b, ok2] = run<Cx, Cx>(l, FoldOp::Min, {Cx(1, 0), Cx(2, 0)}, 2, 0, 1);
      EXPECT_FALSE(ok1);
      EXPECT_FALSE(ok2);
    }
  }
}

// ---- strict windows ----

// Window w of x folded as the insert folds a short list: from its right end, or from its
// left when reversed; the flag of any step that failed.
template <class T, class Step>
T strict_window(const std::vector<T>& x, std::uint64_t w, std::uint64_t n, bool reversed, Step step, bool& bad) {
  T a = reversed ? x[w] : x[w + n - 1];
  for (std::uint64_t k = 1; k < n; ++k) a = step(reversed ? x[w + k] : x[w + n - 1 - k], a, bad);
  return a;
}

template <class T, class Step>
void check_strict(FoldOp op, const std::vector<T>& x, Step step) {
  for (std::uint64_t n : {2u, 3u, 10u, 31u}) {
    for (bool reversed : {false, true}) {
      const std::uint64_t windows = x.size() - n + 1;
      std::vector<T> want(windows);
      bool want_bad = false;
      for (std::uint64_t w = 0; w < windows; ++w) want[w] = strict_window(x, w, n, reversed, step, want_bad);
      for (std::uint8_t l : levels()) {
        const simd::Kernels& k = simd::kernels_at(l);
        // the windows in pieces that start anywhere, vectors and the rest alike
        for (std::uint64_t cut : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{33}, windows}) {
          std::vector<T> got(windows);
          bool ok = true;
          for (std::uint64_t s = 0; s < windows; s += cut) {
            const std::uint64_t len = std::min(cut, windows - s);
            if constexpr (std::is_same_v<T, double>)
              ok = k.window_strict_f64(op, x.data() + s, n, reversed, got.data() + s, len) && ok;
            else
              ok = k.window_strict_i64(op, x.data() + s, n, reversed, got.data() + s, len) && ok;
          }
          EXPECT_EQ(ok, !want_bad) << "n " << n << " level " << int(l) << " cut " << cut;
          EXPECT_TRUE(same(got, want)) << "n " << n << " reversed " << reversed << " level " << int(l) << " cut " << cut;
        }
      }
    }
  }
}

TEST(WindowStrict, EachWindowTakesTheInsertsSteps) {
  std::mt19937_64 g(17);
  std::vector<double> f(203);
  for (double& v : f) v = std::ldexp(static_cast<double>(g() % 2000) - 1000.0, static_cast<int>(g() % 60) - 30);
  f[5] = -0.0;
  f[6] = -0.0;
  f[40] = 0.0;
  f[41] = -0.0;
  std::vector<double> nan = f;
  nan[150] = NaN;
  nan[20] = INF;
  std::vector<std::int64_t> i(203);
  for (auto& v : i) v = static_cast<std::int64_t>(g() % 2001) - 1000;
  std::vector<std::int64_t> wide = i;
  wide[100] = MAX - 5;
  wide[103] = MAX - 7;
  wide[160] = -MAX;
  // longer than the kernel's blocks, with one block whose items are not all small
  std::vector<std::int64_t> long_ints(9000);
  for (auto& v : long_ints) v = static_cast<std::int64_t>(g() % 2001) - 1000;
  long_ints[6000] = std::int64_t{1} << 58;
  long_ints[6001] = MAX;
  // The scalar dyads' steps, x to the left of the accumulator a: a float + or * fails on NaN,
  // an integer one on leaving 64 bits; a NaN x gives way to a minimum or maximum, and of equal
  // values x wins.
  for (FoldOp op : {FoldOp::Add, FoldOp::Mul, FoldOp::Min, FoldOp::Max}) {
    auto fs = [op](double x, double a, bool& bad) {
      double r = op == FoldOp::Add   ? x + a
                 : op == FoldOp::Mul ? x * a
                 : x != x            ? a
                 : op == FoldOp::Min ? (a < x ? a : x)
                                     : (a > x ? a : x);
      if ((op == FoldOp::Add || op == FoldOp::Mul) && r != r) bad = true;
      return r;
    };
    auto is = [op](std::int64_t x, std::int64_t a, bool& bad) {
      std::int64_t r;
      if (op == FoldOp::Add) bad = __builtin_add_overflow(x, a, &r) || bad;
      else if (op == FoldOp::Mul) bad = __builtin_mul_overflow(x, a, &r) || bad;
      else r = op == FoldOp::Min ? (a < x ? a : x) : (a > x ? a : x);
      return r;
    };
    check_strict<double>(op, f, fs);
    check_strict<double>(op, nan, fs);
    check_strict<std::int64_t>(op, i, is);
    check_strict<std::int64_t>(op, wide, is);
    check_strict<std::int64_t>(op, long_ints, is);
  }
  double out[1];
  EXPECT_FALSE(simd::kernels().window_strict_f64(FoldOp::Sub, f.data(), 2, false, out, 1));
}

// ---- the typed driver ----

Data ints(std::vector<std::int64_t> v) { return Data(std::move(v)); }

TEST(WindowTyped, IntegerOverflowFoldsEachWindowAsTheInsert) {
  const std::int64_t t62 = std::int64_t{1} << 62;
  auto sum = [&](std::vector<std::int64_t> v, std::uint64_t n, bool reversed = false) {
    const std::uint64_t m = v.size();
    return verb::window_typed(ScalarDyad::Add, ints(std::move(v)), m, 1, n, reversed, true);
  };
  // the window's own steps from its right end stay within 64 bits
  auto a = sum({t62, t62, -t62}, 3);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->kind(), DataKind::I64);
  EXPECT_EQ(a->view<std::int64_t>()[0], t62);
  auto b = sum({-t62, t62, t62}, 3);  // t62 + t62 leaves them, and the steps go on in floats
  ASSERT_TRUE(b && b->kind() == DataKind::F64);
  EXPECT_EQ(b->view<double>()[0], std::ldexp(1.0, 62));
  auto r = sum({-t62, t62, t62}, 3, true);  // read backwards, the same items stay within
  ASSERT_TRUE(r && r->kind() == DataKind::I64);
  EXPECT_EQ(r->view<std::int64_t>()[0], t62);
  // a window that stays whole is read as the float nearest its sum
  auto c = sum({t62, t62, 600, 600}, 3);
  ASSERT_TRUE(c && c->kind() == DataKind::F64);
  EXPECT_EQ(c->view<double>()[0], std::ldexp(1.0, 63));
  EXPECT_EQ(c->view<double>()[1], std::ldexp(1.0, 62) + 1024);
  // min and max never overflow
  auto d = verb::window_typed(ScalarDyad::Min, ints({MAX, -MAX - 1, MAX}), 3, 1, 2, false, true);
  ASSERT_TRUE(d && d->kind() == DataKind::I64);
  // a product: from the right the zero comes first; read backwards the steps leave 64 bits and
  // meet infinity times zero, zero where a zero times an infinity is zero, else not handled
  std::vector<std::int64_t> e(17, t62);
  e.push_back(0);
  auto p = verb::window_typed(ScalarDyad::Mul, ints(e), 18, 1, 18, false, false);
  ASSERT_TRUE(p && p->kind() == DataKind::I64);
  EXPECT_EQ(p->view<std::int64_t>()[0], 0);
  auto q = verb::window_typed(ScalarDyad::Mul, ints(e), 18, 1, 18, true, true);
  ASSERT_TRUE(q && q->kind() == DataKind::F64);
  EXPECT_EQ(q->view<double>()[0], 0.0);
  EXPECT_FALSE(verb::window_typed(ScalarDyad::Mul, ints(e), 18, 1, 18, true, false));
  // itemised: short windows whose columns leave 64 bits are left to the insert of each window
  EXPECT_FALSE(verb::window_typed(ScalarDyad::Add, ints({t62, 1, t62, 2, 600, 3, 600, 4}), 4, 2, 3, false, true));
  auto f = verb::window_typed(ScalarDyad::Add, ints({t62, 1, -t62, 2, 600, 3, 600, 4}), 4, 2, 3, false, true);
  ASSERT_TRUE(f && f->kind() == DataKind::I64);
  EXPECT_EQ(f->view<std::int64_t>()[0], 600);
  EXPECT_EQ(f->view<std::int64_t>()[1], 6);
}

TEST(WindowTyped, KindsAndDeclines) {
  const Data b(std::vector<std::uint8_t>{1, 1, 0, 1});
  // booleans: sums are integers; least, greatest, product and windows of one stay booleans
  for (ScalarDyad op : {ScalarDyad::Add, ScalarDyad::Mul, ScalarDyad::Min, ScalarDyad::Max}) {
    for (std::uint64_t n : {1, 3}) {
      auto r = verb::window_typed(op, b, 4, 1, n, false, true);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->kind(), op == ScalarDyad::Add && n > 1 ? DataKind::I64 : DataKind::Bool);
    }
  }
  EXPECT_EQ(verb::window_typed(ScalarDyad::Add, b, 4, 1, 3, false, true)->view<std::int64_t>()[1], 2);
  EXPECT_EQ(verb::window_typed(ScalarDyad::Min, b, 4, 1, 3, false, true)->view<std::uint8_t>()[1], 0);
  EXPECT_EQ(verb::window_typed(ScalarDyad::Max, b, 4, 1, 3, false, true)->view<std::uint8_t>()[1], 1);
  EXPECT_FALSE(verb::window_typed(ScalarDyad::Sub, b, 4, 1, 3, false, true));
  EXPECT_FALSE(verb::window_typed(ScalarDyad::DivJ, b, 4, 1, 3, false, true));
  const Data c(std::vector<Cx>{Cx(1, 1), Cx(2, 0)});
  EXPECT_FALSE(verb::window_typed(ScalarDyad::Min, c, 2, 1, 2, false, true));
  EXPECT_TRUE(verb::window_typed(ScalarDyad::Mul, c, 2, 1, 2, false, true));
  // a NaN fails float + with n >= 2, not with n = 1
  const Data f(std::vector<double>{1.0, NaN, 2.0});
  EXPECT_FALSE(verb::window_typed(ScalarDyad::Add, f, 3, 1, 2, false, true));
  EXPECT_TRUE(verb::window_typed(ScalarDyad::Add, f, 3, 1, 1, false, true));
  EXPECT_TRUE(verb::window_typed(ScalarDyad::Max, f, 3, 1, 2, false, true));
  // the suffix of the one block is tested too: 0 * (1e200 * 1e200)
  const Data z(std::vector<double>{0.0, 1e200, 1e200});
  EXPECT_FALSE(verb::window_typed(ScalarDyad::Mul, z, 3, 1, 3, false, true));
  // items of no atoms
  auto e = verb::window_typed(ScalarDyad::Add, ints({}), 5, 0, 2, false, true);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), DataKind::I64);
  EXPECT_EQ(e->len(), 0u);
}

// Item-wise and flat folds agree column by column, over several chunks of the pool.
TEST(WindowTyped, ItemsMatchColumns) {
  std::mt19937_64 g(3);
  const std::uint64_t m = 70000, a = 3;
  std::vector<double> x(m * a);
  for (double& v : x) v = static_cast<double>(g() % 1000) / 7.0 - 50.0;
  for (std::uint64_t n : {1u, 5u, 700u}) {
    auto items = verb::window_typed(ScalarDyad::Add, Data(x), m, a, n, false, true);
    ASSERT_TRUE(items);
    for (std::uint64_t j = 0; j < a; ++j) {
      std::vector<double> col(m);
      for (std::uint64_t i = 0; i < m; ++i) col[i] = x[i * a + j];
      auto flat = verb::window_typed(ScalarDyad::Add, Data(col), m, 1, n, false, true);
      ASSERT_TRUE(flat);
      auto fv = flat->view<double>();
      auto iv = items->view<double>();
      for (std::uint64_t w = 0; w < m - n + 1; ++w) ASSERT_EQ(bits(iv[w * a + j]), bits(fv[w])) << w;
      // one kernel call over the whole vector
      std::vector<double> whole(m - n + 1);
      ASSERT_TRUE((verb::window_fold_range<double, double>(FoldOp::Add, col, m, n, 0, std::span<double>(whole))));
      EXPECT_TRUE(same(whole, std::vector<double>(fv.begin(), fv.end())));
    }
  }
}

// ---- fused window passes ----

TEST(WindowPass, OpsAndLevels) {
  std::vector<double> out(2, 7.0);
  EXPECT_FALSE(fuse::window_pass_f64(1, 2, std::vector<double>{1, 2, 3}, 0, out));
  EXPECT_FALSE(fuse::window_pass_f64(3, 2, std::vector<double>{1, 2, 3}, 0, out));
  EXPECT_EQ(out[0], 7.0);
  EXPECT_TRUE(fuse::window_pass_f64(0, 2, std::vector<double>{1, 2, 3}, 0, out));
  EXPECT_EQ(out[0], 3.0);
  EXPECT_EQ(out[1], 5.0);
  EXPECT_FALSE(fuse::window_pass_f64(0, 2, std::vector<double>{1, INF, -INF}, 0, out));
  EXPECT_EQ(out[0], INF);
  EXPECT_TRUE(std::isnan(out[1]));
  std::vector<std::int64_t> io(1);
  const std::int64_t t62 = std::int64_t{1} << 62, t40 = std::int64_t{1} << 40;
  EXPECT_FALSE(fuse::window_pass_i64(0, 2, std::vector<std::int64_t>{t62, t62}, 0, io));
  // a short window's product takes the insert's steps: from the right the zero comes first
  EXPECT_TRUE(fuse::window_pass_i64(2, 3, std::vector<std::int64_t>{t40, t40, 0}, 0, io));
  EXPECT_EQ(io[0], 0);
  EXPECT_FALSE(fuse::window_pass_i64(2, 3, std::vector<std::int64_t>{0, t40, t40}, 0, io));
  EXPECT_TRUE(fuse::window_pass_i64(6, 3, std::vector<std::int64_t>{4, 9, 2, 5}, 1, io));
  EXPECT_EQ(io[0], 9);
  EXPECT_TRUE(fuse::window_pass_i64(0, 3, std::vector<std::int64_t>{}, 0, std::span<std::int64_t>()));
}

}  // namespace
}  // namespace vorn
