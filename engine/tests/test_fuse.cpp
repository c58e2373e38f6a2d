// Fused kernels: recognition and assembly from J source, the pass, the block interpreter and
// the per-level block kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>

#include "frontend/mod/driver.hpp"
#include "fuse/eval.hpp"
#include "fuse/fuse.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"

namespace vorn::fuse {
namespace {

using rules::Lang;

// A failed compile marks the test as failed but does not stop it. The empty list then makes
// fused_at return null, so an EXPECT_FALSE on that null cannot hide a source that did not compile.
std::vector<ir::Expr> statements(std::string_view src) {
  auto p = frontend::compile(Lang::J, src, {});
  if (!p) ADD_FAILURE() << p.error().msg;
  return p ? p->statements : std::vector<ir::Expr>{};
}

// Keeps every compiled list alive for the test binary's life, so the node stays valid.
const ir::ex::Fused* fused_at(std::vector<ir::Expr> s, std::size_t i) {
  // push_back on a deque leaves the existing elements where they are, so pointers handed out
  // earlier stay valid as more lists are added.
  static std::deque<std::vector<ir::Expr>> kept;
  kept.push_back(std::move(s));
  const auto& k = kept.back();
  // Null covers both an index past the end and a statement that is not a fused node.
  return i < k.size() ? k[i].as<ir::ex::Fused>() : nullptr;
}

std::string code_of(const FusedKernel& k) {
  std::string t;
  for (const Instr& i : k.code) t += (t.empty() ? "" : " ") + debug(i);
  return t;
}

// J reads from the right, so this is (x + y) * (x + y), and the repeated sum is computed once.
TEST(FuseRecognise, RepeatedSubtreeGetsALetSlot) {
  auto s = statements("(x + y) * x + y");
  const auto* f = fused_at(s, 0);
  ASSERT_TRUE(f);
  // Inputs are numbered from the right, so 0 is y and 1 is x, yet the left operand is loaded
  // first.
  EXPECT_EQ(code_of(f->kernel), "Load(1) Load(0) Dyad(Add) Store(0) Let(0) Let(0) Dyad(Mul)");
  EXPECT_EQ(f->kernel.slots, 2u);
  // leaves has an entry for each place a name is read, repeats included, although the code loads
  // each input once.
  EXPECT_EQ(f->kernel.leaves, (std::vector<std::uint64_t>{0, 1, 0, 1}));
  EXPECT_EQ(f->kernel.let_doms, (std::vector<Dom>{Dom::Result}));
  ASSERT_EQ(f->inputs.size(), 2u);
  EXPECT_EQ(f->inputs[0].as<ir::ex::Name>()->name, "y");
}

TEST(FuseRecognise, DistinctSubtreesNeedThreeRegisters) {
  auto s = statements("(x - y) * x + y");
  const auto* f = fused_at(s, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(code_of(f->kernel), "Load(1) Load(0) Dyad(Sub) Load(1) Load(0) Dyad(Add) Dyad(Mul)");
  // The difference x - y holds one register while x and y are loaded again for the sum, which
  // makes three.
  EXPECT_EQ(f->kernel.slots, 3u);
  EXPECT_TRUE(f->kernel.let_doms.empty());
}

// A single step gives no kernel on its own, but one step under a sum, a tally or over a scan does.
// Windows of different widths, here 2 and 3, do not share a kernel either.
TEST(FuseRecognise, RootsAndRefusals) {
  EXPECT_FALSE(fused_at(statements("- y"), 0));
  EXPECT_FALSE(fused_at(statements("-/ y + z"), 0));
  EXPECT_FALSE(fused_at(statements("y ^ 2 + z"), 0));
  EXPECT_FALSE(fused_at(statements("(2 +/\\ y) + 3 +/\\ z"), 0));
  const auto* r = fused_at(statements("+/ - y"), 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(debug(r->kernel.yields), "Reduce(Add)");
  const auto* t = fused_at(statements("# y + z"), 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kernel.yields.kind, Yield::Tally);
  EXPECT_FALSE(fused_at(statements("#\"1 y + z"), 0));
  const auto* sc = fused_at(statements("- +/\\ y"), 0);
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->kernel.scans, 1u);
  EXPECT_FALSE(fused_at(statements("+/ +/\\ y"), 0));
  // The square root stays a leaf outside the kernel.
  auto s = statements("(y ^ 2) + z * 3");
  const auto* p = fused_at(s, 0);
  ASSERT_TRUE(p);
  // The inputs from the right are the constant 3, then z, then the whole power y ^ 2 as one value
  // computed beforehand.
  ASSERT_EQ(p->inputs.size(), 3u);
  EXPECT_TRUE(p->inputs[0].as<ir::ex::Const>());
  EXPECT_EQ(p->inputs[1].as<ir::ex::Name>()->name, "z");
  EXPECT_TRUE(p->inputs[2].as<ir::ex::Dyad>());
}

// A window of 3 over n items gives n - 2 results, so y is longer than the result. Its leaf is
// marked Wide, while the constant 2 follows the result.
TEST(FuseRecognise, WindowsAreAbsorbedWithWideLeaves) {
  const auto* f = fused_at(statements("(3 +/\\ y) * 2"), 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kernel.window, std::optional<std::uint64_t>(3));
  ASSERT_EQ(f->inputs.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const bool y = f->inputs[k].as<ir::ex::Name>() != nullptr;
    EXPECT_EQ(f->kernel.doms[k], y ? Dom::Wide : Dom::Result);
  }
  // Widths of 0 and 1025, a fraction and a list are not absorbed. The kernel may be missing or may
  // exist without a window, and the check accepts both.
  for (const char* src : {"(0 +/\\ y) * 2", "(1025 +/\\ y) * 2", "(2.5 +/\\ y) * 2", "(1 2 +/\\ y) * 2"}) {
    const auto* g = fused_at(statements(src), 0);
    EXPECT_TRUE(!g || !g->kernel.window) << src;
  }
  // The two windows use different verbs but the same width, so one kernel holds both.
  const auto* two = fused_at(statements("(2 +/\\ y) + 2 >./\\ z"), 0);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->kernel.window, std::optional<std::uint64_t>(2));
}

// Two statements become three: the assignment is elided in place, a temporary takes a tally, and
// the final sum computes (x + 1) * 2 directly.
TEST(FusePass, InlinesAnAssignedChain) {
  auto s = statements("t =. x + 1\n+/ t * 2");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(s[0].as<ir::ex::Elided>());
  const auto* a = s[1].as<ir::ex::Assign>();
  ASSERT_TRUE(a);
  // A middle dot cannot appear in a J name, so a temporary cannot clash with a name from the
  // source.
  EXPECT_EQ(a->name, "\u00B70");
  ASSERT_TRUE(a->value->as<ir::ex::Fused>());
  EXPECT_EQ(a->value->as<ir::ex::Fused>()->kernel.yields.kind, Yield::Tally);
  const auto* r = fused_at(s, 2);
  ASSERT_TRUE(r);
  // Input 0 is the 2, input 1 is the 1 and input 2 is x, numbered from the right of the inlined
  // expression.
  EXPECT_EQ(code_of(r->kernel), "Load(2) Load(1) Dyad(Add) Load(0) Dyad(Mul)");
  EXPECT_EQ(inlined_names(s), std::vector<std::string>{"t"});
}

TEST(FusePass, KeepsAssignmentsThatCannotBeInlined) {
  // In turn: t is read bare, t is assigned again later, t is built from its own earlier value, and
  // t is not read at all.
  for (const char* src : {"t =. x + 1\nt", "t =. x + 1\n+/ t * 2\nt =. 3", "t =. t + 1\n- t * 2", "t =. x + 1"}) {
    auto s = statements(src);
    ASSERT_FALSE(s.empty());
    EXPECT_FALSE(s[0].as<ir::ex::Elided>()) << src;
  }
  // A costly leaf is computed once, into a temporary.
  auto s = statements("t =. (%: y) + 1\n- t * 2");
  // Two temporaries come before the final kernel, so two statements become four.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[1].as<ir::ex::Assign>()->name, "\u00B70");
  EXPECT_EQ(s[2].as<ir::ex::Assign>()->name, "\u00B71");
  EXPECT_TRUE(fused_at(s, 3));
}

TEST(FuseSummary, Text) {
  // The repeated x + y counts as one operation, so the text says 2 ops and one let slot.
  const auto* f = fused_at(statements("+/ (x + y) * x + y"), 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(summary(f->kernel).text(), "2 ops: + *; +/ absorbed; 1 let slot; block 8192");
  const auto* w = fused_at(statements("- 3 +/\\ y"), 0);
  ASSERT_TRUE(w);
  EXPECT_EQ(summary(w->kernel).text(), "2 ops: 3 +/\\ -; window 3; block 8192");
  EXPECT_EQ(summary(FusedKernel{}).text(), "0 ops; block 8192");
}

// ---- the block interpreter ----

FusedKernel kernel_of(std::vector<Instr> code, std::uint64_t slots, std::uint64_t inputs) {
  // Other fields keep their defaults, so a test whose code uses lets or scans must fill in
  // let_doms or scans itself.
  FusedKernel k;
  k.code = std::move(code);
  k.slots = slots;
  k.doms.assign(inputs, Dom::Result);
  k.tol.ct = std::ldexp(1.0, -44);
  k.tol.by_smaller = true;
  return k;
}

// No value means that either the sources could not be made or the pass refused. The output length
// is taken from the first input, so ins must not be empty.
std::optional<std::vector<double>> run_f64(const FusedKernel& k, std::vector<std::vector<double>> ins) {
  std::vector<Array> arrays;
  for (auto& v : ins) arrays.push_back(Array::from_f64(v));
  auto src = make_sources<double>(k, arrays, 8192);
  if (!src) return std::nullopt;
  std::vector<double> out(arrays[0].shape[0]);
  if (!map_pass<double>(k, *src, 0, k.tol, std::span<double>(out))) return std::nullopt;
  return out;
}

TEST(FuseBlock, RegistersAndLets) {
  using D = ScalarDyad;
  // (a + b) * (a - b): the product needs a third register.
  auto k = kernel_of({Instr::load(0), Instr::load(1), Instr::dyad(D::Add), Instr::load(0), Instr::load(1),
                      Instr::dyad(D::Sub), Instr::dyad(D::Mul)},
                     3, 2);
  // The first column is (1 + 4) * (1 - 4) = -15.
  auto v = run_f64(k, {{1, 2, 3}, {4, 5, 7}});
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::vector<double>{-15, -21, -40}));
  // With one register declared for code that needs three, the run must refuse.
  k.slots = 1;
  EXPECT_FALSE(run_f64(k, {{1, 2, 3}, {4, 5, 7}}));
  // A let slot's register stays held after its value is read.
  auto l = kernel_of({Instr::load(0), Instr::load(1), Instr::dyad(D::Add), Instr::store(0), Instr::let(0),
                      Instr::let(0), Instr::dyad(D::Mul)},
                     2, 2);
  // let_doms needs an entry for the one stored value. The sums are 3 and 5, squared to 9 and 25.
  l.let_doms = {Dom::Result};
  EXPECT_EQ(*run_f64(l, {{1, 2}, {2, 3}}), (std::vector<double>{9, 25}));
  // Code that ends in a load writes nothing.
  EXPECT_FALSE(run_f64(kernel_of({Instr::load(0)}, 1, 1), {{1}}));
}

TEST(FuseBlock, FloatFailuresAndScanCarries) {
  using D = ScalarDyad;
  const double inf = std::numeric_limits<double>::infinity();
  auto sub = kernel_of({Instr::load(0), Instr::load(0), Instr::dyad(D::Sub)}, 1, 1);
  // The second item is inf - inf, which is NaN, and that fails the whole pass.
  EXPECT_FALSE(run_f64(sub, {{1, inf}}));
  auto div = kernel_of({Instr::load(0), Instr::load(1), Instr::dyad(D::DivJ)}, 1, 2);
  // J division gives 0 for 0 % 0, and -3 over minus zero gives plain infinity because the sign of
  // a zero divisor is ignored.
  EXPECT_EQ(*run_f64(div, {{1, 0, -3}, {0, 0, -0.0}}), (std::vector<double>{inf, 0, inf}));
  auto scan = kernel_of({Instr::load(0), Instr::scan(D::Add)}, 1, 1);
  scan.scans = 1;
  // With blocks of 8192, 20000 items cross two block edges. The running total must carry over
  // each: item 8192 has to be 8193, not 1.
  std::vector<double> ones(20000, 1.0);
  auto v = run_f64(scan, {ones});
  ASSERT_TRUE(v);
  for (std::size_t i = 0; i < v->size(); ++i) ASSERT_EQ((*v)[i], double(i + 1));
}

TEST(FuseBlock, BlockRangesCoverWholeWindowBlocks) {
  // Ten results from 5 with a window of 4 read items 5 to 17. Widened to whole blocks of 4 that is
  // 4 up to 20, so 16 items. When the input ends at 18, the range is cut to 14.
  auto r = block_ranges(5, 10, 4, 100);
  EXPECT_EQ(r.wide_start, 4u);
  EXPECT_EQ(r.wide_len, 16u);
  EXPECT_EQ(block_ranges(5, 10, 4, 18).wide_len, 14u);
  EXPECT_EQ(block_ranges(0, 10, 4, 100).wide_start, 0u);
}

TEST(FuseBlock, WorkingTypes) {
  auto k = kernel_of({Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Lt)}, 1, 2);
  auto f = Array::from_f64({1, 2});
  auto i = Array::from_i64({1, 2});
  // The first of the pair is the type the steps compute in, the second the type of the result: a
  // comparison works on floats or integers but yields booleans.
  EXPECT_EQ(working_type(k, {f, f}), std::optional(std::pair{Work::F64, DataKind::Bool}));
  EXPECT_EQ(working_type(k, {i, i}), std::optional(std::pair{Work::I64, DataKind::Bool}));
  auto fl = kernel_of({Instr::load(0), Instr::monad(ScalarMonad::Floor)}, 1, 1);
  EXPECT_FALSE(working_type(fl, {f}));
  EXPECT_TRUE(working_type(fl, {i}));
  // An integer sum beside a float step has no single working type.
  auto mix = kernel_of({Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Add), Instr::load(2),
                        Instr::monad(ScalarMonad::Recip), Instr::dyad(ScalarDyad::Mul)},
                       2, 3);
  EXPECT_FALSE(working_type(mix, {i, i, i}));
  // 1e300 does not fit an integer, so the conversion stops at the largest one.
  EXPECT_EQ(float_result({2.9, -2.9, 1e300, NAN}, DataKind::I64).view<std::int64_t>()[2],
            std::numeric_limits<std::int64_t>::max());
}

// ---- per-level block kernels ----

std::vector<double> float_samples(std::size_t n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-100, 100);
  // 1 + 2^-50 lies within the 2^-44 tolerance of 1, so tolerant and exact comparison disagree on
  // that pair.
  const double specials[] = {0.0, -0.0, 1.0, -1.0, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), NAN, 1e308, 1 + std::ldexp(1.0, -50), 3.0};
  std::vector<double> v(n);
  // About one value in five is a special. The rest are rounded down to quarters, which are exact
  // in a double and give frequent ties.
  for (std::size_t i = 0; i < n; ++i) v[i] = g() % 5 == 0 ? specials[g() % 10] : std::floor(u(g) * 4) / 4;
  return v;
}

std::vector<std::int64_t> int_samples(std::size_t n, unsigned seed) {
  std::mt19937_64 g(seed);
  // 3037000499 is the largest integer whose square fits in 64 bits and the next one overflows.
  // 2^62 overflows when doubled.
  const std::int64_t specials[] = {0, 1, -1, INT64_MIN, INT64_MAX, 3037000499, 3037000500, (std::int64_t{1} << 62)};
  std::vector<std::int64_t> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = g() % 6 == 0 ? specials[g() % 8] : static_cast<std::int64_t>(g() % 2001) - 1000;
  return v;
}

// Comparing bytes tells 0.0 from -0.0 and lets equal NaN patterns match, which == would not. The
// size test comes first because an empty vector's data() may be null.
bool same_bits(const void* a, const void* b, std::size_t bytes) { return bytes == 0 || std::memcmp(a, b, bytes) == 0; }

// Level 0 is the reference. The lengths sit around 8 and 64, where whole lanes leave a remainder
// and where the fold changes its grouping.
TEST(FuseKernels, EveryLevelGivesTheSameBits) {
  rules::Tol tol{std::ldexp(1.0, -44), true, 0};
  const simd::Kernels& base = simd::kernels_at(0);
  for (std::size_t n : {0u, 1u, 3u, 7u, 8u, 63u, 64u, 65u, 71u, 1000u}) {
    const auto a = float_samples(n, 1 + n), b = float_samples(n, 2 + n);
    const auto x = int_samples(n, 3 + n), y = int_samples(n, 4 + n);
    for (std::uint8_t level = 1; level <= 3; ++level) {
      const simd::Kernels& k = simd::kernels_at(level);
      for (std::uint8_t op = 0; op < 24; ++op) {
        // Both buffers start with the same filler, so after a failed call the parts written and
        // the parts left alone must match as well.
        std::vector<double> o1(n, 7), o2(n, 7);
        std::vector<std::int64_t> i1(n, 7), i2(n, 7);
        EXPECT_EQ(base.block_dyad_f64(op, a.data(), b.data(), o1.data(), n, tol, 0),
                  k.block_dyad_f64(op, a.data(), b.data(), o2.data(), n, tol, 0));
        EXPECT_TRUE(same_bits(o1.data(), o2.data(), n * 8)) << int(op) << " " << n;
        EXPECT_EQ(base.block_monad_f64(op, a.data(), n, o1.data(), n, tol.ct, op % 2),
                  k.block_monad_f64(op, a.data(), n, o2.data(), n, tol.ct, op % 2));
        EXPECT_TRUE(same_bits(o1.data(), o2.data(), n * 8)) << int(op) << " " << n;
        EXPECT_EQ(base.block_monad_i64(op, x.data(), i1.data(), n), k.block_monad_i64(op, x.data(), i2.data(), n));
        EXPECT_EQ(i1, i2) << int(op);
        EXPECT_EQ(base.block_dyad_i64(op, x.data(), y.data(), i1.data(), n, 0),
                  k.block_dyad_i64(op, x.data(), y.data(), i2.data(), n, 0));
        EXPECT_EQ(i1, i2) << int(op);
        // A fold starts from an existing value, so the folds and the scan are run only on
        // non-empty input.
        if (n == 0) continue;
        auto f1 = base.block_fold_f64(op, a.data(), n), f2 = k.block_fold_f64(op, a.data(), n);
        EXPECT_EQ(f1.ok, f2.ok);
        // The accumulator is compared only after success, since a failed fold leaves no agreed
        // value.
        if (f1.ok) {
          EXPECT_TRUE(same_bits(&f1.acc, &f2.acc, 8));
        }
        auto g1 = base.block_fold_i64(op, x.data(), n), g2 = k.block_fold_i64(op, x.data(), n);
        EXPECT_EQ(g1.ok, g2.ok);
        if (g1.ok) {
          EXPECT_EQ(g1.acc, g2.acc);
        }
        auto s1 = base.block_scan_f64(op, a.data(), n, false, 0, o1.data());
        auto s2 = k.block_scan_f64(op, a.data(), n, false, 0, o2.data());
        EXPECT_EQ(s1.ok, s2.ok);
        EXPECT_TRUE(same_bits(o1.data(), o2.data(), n * 8));
      }
    }
  }
}

// The grouping every build must compute: below 64 strictly from the right, else eight lanes
// over end-aligned blocks, combined from lane 7 down, then the head from the right.
template <class T, class Step>
std::pair<bool, T> lane_reference(const std::vector<T>& x, Step step) {
  const std::size_t n = x.size();
  bool ok = true;
  // A failed step clears ok for good, but the fold runs on to the end.
  auto st = [&](T u, T v) {
    auto [good, r] = step(u, v);
    ok = ok && good;
    return r;
  };
  // x must not be empty, because the fold starts from its last value.
  T a = x[n - 1];
  if (n < 64) {
    for (std::size_t i = n - 1; i-- > 0;) a = st(x[i], a);
    return {ok, a};
  }
  // For n = 71, r is 7: the lanes start from items 63 to 70, then take blocks at 55, 47 and so on
  // down to 7, where s equals r. The test for s == r comes before the subtraction, so s cannot
  // wrap below zero when r is 0.
  const std::size_t r = n % 8;
  T lane[8];
  for (std::size_t j = 0; j < 8; ++j) lane[j] = x[n - 8 + j];
  for (std::size_t s = n - 16;; s -= 8) {
    for (std::size_t j = 0; j < 8; ++j) lane[j] = st(x[s + j], lane[j]);
    if (s == r) break;
  }
  a = lane[7];
  for (std::size_t j = 7; j-- > 0;) a = st(lane[j], a);
  for (std::size_t i = r; i-- > 0;) a = st(x[i], a);
  return {ok, a};
}

TEST(FuseKernels, FoldsFollowTheLaneGrouping) {
  const double inf = std::numeric_limits<double>::infinity();
  for (std::uint8_t level = 0; level <= 3; ++level) {
    // A level this machine cannot run is skipped, since calling its kernels could hit an illegal
    // instruction.
    if (!simd::build_runs(level, simd::features())) continue;
    const simd::Kernels& k = simd::kernels_at(level);
    // 63 is the last length folded strictly from the right and 64 the first in lanes. 65 and 71
    // leave heads of 1 and 7 values, while 200 leaves none.
    for (std::size_t n : {63u, 64u, 65u, 71u, 200u}) {
      for (std::size_t bad_at : {n, std::size_t{0}, n / 2, n - 1}) {  // n: no infinity
        std::vector<double> a(n);
        std::mt19937_64 g(n + bad_at);
        // The values are whole numbers up to 1000 in size, scaled by 2^-20 to 2^19. Long products
        // need more than the 53 bits of a double, so they round, and another grouping can change
        // the bits.
        for (double& v : a) v = std::ldexp(static_cast<double>(g() % 2001) - 1000, static_cast<int>(g() % 40) - 20);
        if (bad_at < n) a[bad_at] = -inf;
        for (ScalarDyad op : {ScalarDyad::Add, ScalarDyad::Mul, ScalarDyad::Min, ScalarDyad::Max}) {
          const auto want = lane_reference(a, [&](double u, double v) { return step_f64(op, u, v); });
          const auto got = k.block_fold_f64(static_cast<std::uint8_t>(op), a.data(), n);
          ASSERT_EQ(got.ok, want.first) << int(level) << " " << n << " " << bad_at << " " << int(op);
          if (want.first) {
            EXPECT_TRUE(same_bits(&got.acc, &want.second, 8)) << int(level) << " " << n << " " << int(op);
          }
        }
        std::vector<std::int64_t> x(n, 1);
        // Among ones, INT64_MAX overflows as soon as anything is added to it, so every grouping
        // fails. Without it the sum is n.
        if (bad_at < n) x[bad_at] = INT64_MAX;
        const auto want = lane_reference(x, [](std::int64_t u, std::int64_t v) { return step_i64(ScalarDyad::Add, u, v); });
        const auto got = k.block_fold_i64(0, x.data(), n);
        ASSERT_EQ(got.ok, want.first) << int(level) << " " << n << " " << bad_at;
        if (want.first) {
          EXPECT_EQ(got.acc, want.second);
        }
      }
    }
  }
}

TEST(FuseKernels, FoldsAndSteps) {
  const simd::Kernels& k = simd::kernels();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::int64_t> ints(1000);
  for (std::size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<std::int64_t>(i * 7919 % 1013) - 500;
  std::int64_t want = 0;
  for (std::int64_t v : ints) want += v;
  EXPECT_EQ(k.block_fold_i64(0, ints.data(), ints.size()).acc, want);
  const double one[] = {inf};
  // A single infinity passes because no step is taken. In the next case it becomes an operand of
  // an addition, which fails.
  EXPECT_TRUE(k.block_fold_f64(0, one, 1).ok);
  const double two[] = {1, inf};
  EXPECT_FALSE(k.block_fold_f64(0, two, 2).ok);
  const double big[] = {1e308, 1e308};
  // The sum overflows to infinity, but both operands are finite, so the step still succeeds.
  EXPECT_TRUE(k.block_fold_f64(0, big, 2).ok);
  const double nan_min[] = {NAN, 3, NAN};
  // A NaN on either side of the 3 is passed over and does not fail the fold.
  auto m = k.block_fold_f64(5, nan_min, 3);
  EXPECT_TRUE(m.ok);
  EXPECT_EQ(m.acc, 3);
  EXPECT_FALSE(k.block_fold_f64(1, two, 2).ok);
  EXPECT_EQ(step_f64(ScalarDyad::Min, NAN, 3).second, 3);
  EXPECT_EQ(step_f64(ScalarDyad::Min, 3, NAN).second, 3);
  EXPECT_FALSE(step_f64(ScalarDyad::Add, inf, 1).first);
  // Residue, divisor first.
  const std::int64_t l[] = {3, -3, 3, -3, 0, 5, -1}, r[] = {-7, 7, 7, -7, 5, 0, INT64_MIN};
  std::int64_t out[7];
  EXPECT_TRUE(k.block_dyad_i64(8, l, r, out, 7, 0));
  // The result takes the divisor's sign: 3 into -7 leaves 2 and -3 into 7 leaves -2. A zero
  // divisor returns the other argument. INT64_MIN by -1 must give 0 without a plain division,
  // whose quotient does not fit.
  EXPECT_EQ(std::vector<std::int64_t>(out, out + 7), (std::vector<std::int64_t>{2, -2, 1, -1, 5, 0, 0}));
  const std::int64_t sq[] = {3037000499};
  EXPECT_TRUE(k.block_monad_i64(15, sq, out, 1));
  const std::int64_t sq2[] = {3037000500};
  EXPECT_FALSE(k.block_monad_i64(15, sq2, out, 1));
  const double zs[] = {2, 0};
  double fo[2];
  // The last argument decides what a zero input does: with false the call fails, with true it
  // writes infinity.
  EXPECT_FALSE(k.block_monad_f64(3, zs, 2, fo, 2, 0, false));
  EXPECT_TRUE(k.block_monad_f64(3, zs, 2, fo, 2, 0, true));
  EXPECT_EQ(fo[1], inf);
}

TEST(FuseWindow, MatchesDirectFolds) {
  std::vector<std::int64_t> x(50);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<std::int64_t>(i * i % 17) - 8;
  for (std::uint64_t w : {1u, 2u, 3u, 7u}) {
    // The start runs through every position below w, so windows begin at each place within a block
    // of w items.
    for (std::uint64_t off = 0; off < w; ++off) {
      // For w = 7 and off = 2 this is 42, and the last window covers items 43 to 49.
      const std::uint64_t m = x.size() - off - w + 1;
      std::vector<std::int64_t> out(m);
      ASSERT_TRUE(window_pass_i64(ScalarDyad::Max, w, x, off, out));
      for (std::uint64_t i = 0; i < m; ++i)
        EXPECT_EQ(out[i], *std::max_element(x.begin() + off + i, x.begin() + off + i + w));
    }
  }
}

// A fused float reduction is computed in short steps but folded in blocks of 8192 values: each
// block in lanes, the blocks combined from the right. The bits pin that grouping down.
TEST(FuseBlock, ReduceKeepsTheBlockGrouping) {
  using D = ScalarDyad;
  // (y * y) - 2 * y, the constant read as one value
  auto k = kernel_of({Instr::load(0), Instr::load(0), Instr::dyad(D::Mul), Instr::load(1), Instr::load(0),
                      Instr::dyad(D::Mul), Instr::dyad(D::Sub)},
                     3, 2);
  std::mt19937_64 g(5);
  // These lengths give a short block, exactly one full block, a full block followed by a single
  // value, and three blocks with 3617 values in the last.
  for (std::size_t n : {1000u, 8192u, 8193u, 20001u}) {
    std::vector<double> y(n);
    // Each value is a whole number up to 50000 in size over 128, so y * y - 2 * y is exact in a
    // double and rounding cannot make vals differ from the kernel's steps.
    for (double& v : y) v = std::ldexp(static_cast<double>(g() % 100001) - 50000, -7);
    const std::vector<Array> arrays{Array::from_f64(y), Array::scalar_f64(2)};
    auto src = make_sources<double>(k, arrays, std::min<std::size_t>(n, BLOCK));
    ASSERT_TRUE(src);
    const auto [ok, got] = fold_range<double>(k, *src, 0, n, 0, k.tol, D::Add);
    ASSERT_TRUE(ok);
    std::vector<double> vals(n);
    for (std::size_t i = 0; i < n; ++i) vals[i] = y[i] * y[i] - 2 * y[i];
    auto add = [](double u, double v) { return step_f64(ScalarDyad::Add, u, v); };
    double want = 0;
    for (std::size_t b = (n + BLOCK - 1) / BLOCK; b-- > 0;) {
      const std::vector<double> part(vals.begin() + b * BLOCK, vals.begin() + std::min(n, (b + 1) * BLOCK));
      const double p = lane_reference(part, add).second;
      // The last block is visited first and ends at n. It is taken as it stands, because adding it
      // to the initial 0 would be an extra step. Each earlier block then becomes the left operand.
      want = b * BLOCK + part.size() == n ? p : p + want;
    }
    EXPECT_TRUE(same_bits(&got, &want, 8)) << n;
  }
  // Code that ends in a load takes each fold block whole.
  auto plain = kernel_of({Instr::load(0), Instr::load(0), Instr::dyad(D::Mul), Instr::store(0), Instr::let(0)}, 2, 1);
  plain.let_doms = {Dom::Result};
  std::vector<double> y(9000, 0.5);
  const std::vector<Array> one{Array::from_f64(y)};
  auto src = make_sources<double>(plain, one, BLOCK);
  ASSERT_TRUE(src);
  const auto [ok, got] = fold_range<double>(plain, *src, 0, y.size(), 0, plain.tol, D::Add);
  EXPECT_TRUE(ok);
  // The blocks hold 8192 and 808 squares of 0.5, so the sum is 2048 + 202.
  EXPECT_EQ(got, 2250.0);
}

}  // namespace
}  // namespace vorn::fuse
