/*
 * Checks the typed fold and reduction code against a plain right-to-left fold written here, on
 * data whose right answer is known or can be rebuilt by hand. Most cases build an array from
 * seeded random or chosen values, run a fold on a pool with a fixed number of workers, and compare
 * values, or raw bits where rounding order matters. An empty optional from a fold means it
 * declined, which the tests expect on overflow, on some non-finite floats and for unserved ops.
 * Later groups cover the SIMD kernel levels, identities for empty input, folds along runs,
 * item-by-item folds and column-major arrays.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "par/pool.hpp"
#include "simd/fold.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"
#include "tree_helpers.hpp"
#include "verb/core/assemble.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/fold/reduce_fold.hpp"

namespace vorn::array {
// Sits in the namespace of Array so that argument-dependent lookup finds it when gtest prints a
// failed comparison of two arrays.
[[maybe_unused]] static std::ostream& operator<<(std::ostream& os, const Array& a) { return os << a.debug(); }
}  // namespace vorn::array

namespace vorn::testing {
namespace {

using rules::Lang;
using simd::FoldOp;
using verb::Cx;
using verb::Env;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();

// Bundles an environment with the context that verbs need to run. env is declared before ctx
// because members are built in declaration order and the initializer of ctx takes env as an
// argument.
struct Apply {
  Env env;
  verb::Ctx ctx;
  explicit Apply(Lang lang = Lang::J)
      : ctx(verb::EvalCfg::of(rules::Rules::plain(lang), lang == Lang::J ? fmt::DisplayOptions::j()
                                                                             : fmt::DisplayOptions::apl()),
            verb::Ctx::discard(), env) {}
};

// Wraps a scalar dyad as a primitive named "op", a name that later turns up in an expected error
// message. The monadic half is filler, as the tests here reach these verbs through reductions.
Verb op_verb(ScalarDyad s) {
  return prim("op", MonadOp::of_scalar(ScalarMonad::Conj), DyadOp::of_scalar(s), {0, 0, 0});
}
Verb insert_of(Verb u) { return verb::form::Reduce{verb::box(std::move(u))}; }

// These are the ops that strict() is run with and that integer input is expected to be served for.
// DivJ is kept out because reduce_typed declines it.
const ScalarDyad OPS[] = {ScalarDyad::Add, ScalarDyad::Sub, ScalarDyad::Mul, ScalarDyad::Min, ScalarDyad::Max};

// Comparing bits tells +0 from -0, which == treats as equal, and lets a NaN equal itself.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }
// The bits, every NaN alike: which NaN an operation on two NaNs keeps is the instruction's choice.
std::uint64_t value_bits(double d) { return std::isnan(d) ? 0x7FF8000000000000u : bits(d); }

// The strict right-to-left fold of column c, with the ok rule of the kind.
template <class E>
std::optional<verb::AccOf<E>> strict(ScalarDyad s, const std::vector<E>& x, std::uint64_t items, std::uint64_t width,
                                     std::uint64_t c) {
  using A = verb::AccOf<E>;
  // The fold starts from the last item, so items must be at least 1; zero would wrap to a huge
  // index.
  A a = static_cast<A>(x[(items - 1) * width + c]);
  bool ok = true;
  // The test reads i before the decrement, so the body sees items-2 down to 0, and a single item
  // skips the loop and is returned as it is.
  for (std::uint64_t i = items - 1; i-- > 0;) {
    // The item is the left operand and the accumulator the right one. For 7 2 3 under minus this
    // gives 2-3 = -1, then 7-(-1) = 8.
    auto r = verb::step(verb::fold_op(s), static_cast<A>(x[i * width + c]), a);
    // A failed step leaves the accumulator alone and clears ok for good, so a later step that
    // succeeds can't hide the failure.
    if (r)
      a = *r;
    else
      ok = false;
  }
  if (!ok) return std::nullopt;
  return a;
}

// Takes the atoms by value and moves them into the array, so a caller that passes a named vector
// keeps its own copy for computing the expected result.
template <class E>
Array array_of(Shape s, std::vector<E> v) { return Array(std::move(s), Data(std::move(v))); }

// Runs f on a pool of t workers, so that the drivers plan with t threads.
template <class F>
void on_threads(std::uint64_t t, F&& f) {
  // Callers capture locals by reference and read the results straight afterwards, so they depend
  // on f having finished when run returns. The pool lasts for this one call.
  par::Pool pool(t);
  pool.run(f);
}

// Both bounds are inclusive. The seed makes a run repeatable, but the standard doesn't fix how a
// distribution maps generator output to values, so expected results must be computed from the data
// and not written down as constants.
std::vector<std::int64_t> random_ints(std::uint64_t n, std::int64_t lo, std::int64_t hi, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_int_distribution<std::int64_t> d(lo, hi);
  std::vector<std::int64_t> v(n);
  for (auto& e : v) e = d(g);
  return v;
}
std::vector<double> random_floats(std::uint64_t n, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> d(-1.5, 1.5);
  std::vector<double> v(n);
  for (auto& e : v) e = d(g);
  return v;
}

// ---- typed insert along the leading axis ----

// Every plan gives the strict column folds for integers (items x width: serial row loop,
// narrow and wide inline rows, column blocks at and above 256 atoms).
TEST(ReduceTyped, IntegerPlansMatchTheStrictFold) {
  // The pairs sit on both sides of the width limits: 15 and 16 atoms, then 255 and 256. A change
  // to those limits in the planner needs matching shapes here, or one of the plans goes untested.
  const std::pair<std::uint64_t, std::uint64_t> shapes[] = {{2, 3}, {7, 15}, {7, 16}, {2, 255}, {2, 256}, {5, 300}, {3, 1}, {70, 1}};
  for (auto [items, width] : shapes) {
    const auto x = random_ints(items * width, -20, 20, items * 131 + width);
    const Array y = array_of(Shape{items, width}, x);
    for (ScalarDyad s : OPS) {
      // This drops just the 70-item shape. The longest one left has 7 items, whose product is at
      // most 20^7 = 1,280,000,000 in size and fits easily.
      if (s == ScalarDyad::Mul && items > 20) continue;  // products of many items overflow
      auto d = verb::reduce_typed(s, y, items, width);
      // ASSERT leaves the test at once, which matters because the next line dereferences d.
      ASSERT_TRUE(d) << items << "x" << width << " op " << int(s);
      auto got = d->view<std::int64_t>();
      ASSERT_EQ(got.size(), width);
      for (std::uint64_t c = 0; c < width; ++c) {
        auto want = strict<std::int64_t>(s, x, items, width, c);
        ASSERT_TRUE(want);
        EXPECT_EQ(got[c], *want) << items << "x" << width << " op " << int(s) << " column " << c;
      }
    }
  }
}

TEST(ReduceTyped, MinusIsTheAlternatingFoldOnEveryPlan) {
  auto minus_of = [](std::vector<std::int64_t> x) {
    // The length is read before x is moved from; reading it inside the call would depend on the
    // order in which arguments are evaluated.
    const std::uint64_t n = x.size();
    return verb::reduce_typed(ScalarDyad::Sub, array_of(Shape{n}, std::move(x)), n, 1);
  };
  // From the right: 3-4 = -1, 2-(-1) = 3, 1-3 = -2. A left-to-right fold would give -8.
  EXPECT_EQ(minus_of({1, 2, 3, 4})->view<std::int64_t>()[0], -2);
  // Long vectors with many threads still fold strictly: the sum 1 - 2 + 3 - 4 ... is -n/2.
  on_threads(4, [&] {
    std::vector<std::int64_t> x(200000);
    for (std::uint64_t i = 0; i < x.size(); ++i) x[i] = std::int64_t(i + 1);
    EXPECT_EQ(minus_of(x)->view<std::int64_t>()[0], -100000);
    // Floats: the strict fold of alternating magnitudes differs from any regrouping.
    std::vector<double> f = random_floats(100000, 5);
    // The expected value is folded in place here and compared by bits, so a plan that regroups the
    // subtraction, even with a result close by, fails.
    double a = f.back();
    for (std::uint64_t i = f.size() - 1; i-- > 0;) a = f[i] - a;
    auto d = verb::reduce_typed(ScalarDyad::Sub, array_of(Shape{f.size()}, f), f.size(), 1);
    EXPECT_EQ(bits(d->view<double>()[0]), bits(a));
    // Rows of 4 atoms over 100,000 items take the serial row loop for minus.
    std::vector<std::int64_t> m(400000);
    // Row r holds r+1 in all four atoms, so each column is 1-2+3-...-100000, which is 50,000 pairs
    // of -1.
    for (std::uint64_t i = 0; i < m.size(); ++i) m[i] = std::int64_t(i / 4 + 1);
    auto r = verb::reduce_typed(ScalarDyad::Sub, array_of(Shape{100000, 4}, m), 100000, 4);
    for (std::int64_t v : r->view<std::int64_t>()) EXPECT_EQ(v, -50000);
  });
}

// Chunked and row-chunk plans agree with the serial plans where results do not depend on
// the grouping (integers, minimum, maximum), and float sums repeat their bits.
TEST(ReduceTyped, ChunkedPlansAgreeWithSerial) {
  // With atoms of at most 1000 in size, no partial sum can pass 300,000,000. No grouping
  // overflows, so a decline on any thread count would be a real difference.
  const auto flat = random_ints(300000, -1000, 1000, 1);
  const auto rows = random_ints(200000 * 3, -1000, 1000, 2);
  const auto fl = random_floats(300000, 3);
  // These hold one entry per op, in the order Add, Min, Max. The threaded loops below use the same
  // op order and index with k, so the two op lists must change together.
  std::vector<std::vector<std::int64_t>> serial_flat, serial_rows;
  std::vector<double> serial_fmax;
  on_threads(1, [&] {
    for (ScalarDyad s : {ScalarDyad::Add, ScalarDyad::Min, ScalarDyad::Max}) {
      auto f = verb::reduce_typed(s, array_of(Shape{300000}, flat), 300000, 1);
      auto r = verb::reduce_typed(s, array_of(Shape{200000, 3}, rows), 200000, 3);
      serial_flat.emplace_back(f->view<std::int64_t>().begin(), f->view<std::int64_t>().end());
      serial_rows.emplace_back(r->view<std::int64_t>().begin(), r->view<std::int64_t>().end());
      // The Add pass stores a float sum in slot 0 that is not compared later; it keeps the Min and
      // Max entries at indexes 1 and 2.
      serial_fmax.push_back(verb::reduce_typed(s, array_of(Shape{300000}, fl), 300000, 1)->view<double>()[0]);
    }
  });
  // Ties the one-thread result to the independent fold. Without this the plans would be compared
  // just with one another and could all be wrong together.
  EXPECT_EQ(serial_flat[0][0], strict<std::int64_t>(ScalarDyad::Add, flat, 300000, 1, 0));
  for (std::uint64_t t : {2, 3, 8}) {
    on_threads(t, [&] {
      int k = 0;
      for (ScalarDyad s : {ScalarDyad::Add, ScalarDyad::Min, ScalarDyad::Max}) {
        auto f = verb::reduce_typed(s, array_of(Shape{300000}, flat), 300000, 1);
        auto r = verb::reduce_typed(s, array_of(Shape{200000, 3}, rows), 200000, 3);
        EXPECT_EQ(f->view<std::int64_t>()[0], serial_flat[k][0]) << t;
        EXPECT_EQ(std::vector<std::int64_t>(r->view<std::int64_t>().begin(), r->view<std::int64_t>().end()),
                  serial_rows[k]) << t;
        // Float addition rounds differently when regrouped, so the sum may differ from the
        // one-thread value. Minimum and maximum don't round and must match it.
        if (s != ScalarDyad::Add) {
          EXPECT_EQ(verb::reduce_typed(s, array_of(Shape{300000}, fl), 300000, 1)->view<double>()[0], serial_fmax[k]);
        }
        ++k;
      }
      // For the float sum the promise is weaker: the same input on the same number of threads
      // gives the same bits twice.
      auto a = verb::reduce_typed(ScalarDyad::Add, array_of(Shape{300000}, fl), 300000, 1);
      auto b = verb::reduce_typed(ScalarDyad::Add, array_of(Shape{300000}, fl), 300000, 1);
      EXPECT_EQ(bits(a->view<double>()[0]), bits(b->view<double>()[0]));
    });
  }
}

// The grouping of each plan, rebuilt by hand: with four threads a long float vector is cut
// into 16 chunks of 6,250 folded in lanes, and 100,000 items of 3 atoms into 16 bands of
// 6,250 rows folded strictly; both combine from the right. Wide items are never regrouped.
TEST(ReduceTyped, PlansGroupAsPlanned) {
  const std::uint64_t n = 100000, c = 6250;
  const auto x = random_floats(n, 11);
  const auto rows = random_floats(n * 3, 12);
  // Starts with the rightmost chunk, the 6,250 atoms from index 93,750.
  double flat = *simd::fold_lanes(FoldOp::Add, x.data() + (n - c), c);
  // k runs from 14 down to 0, and each chunk's partial is added as the left operand. Another order
  // of combining would round differently and break the bit comparison.
  for (std::uint64_t k = n / c - 1; k-- > 0;) flat = *simd::fold_lanes(FoldOp::Add, x.data() + k * c, c) + flat;
  std::vector<double> band(3);
  // Bands go from 15 down to 0, so band[j] already holds the combined total of the rows below when
  // a band is added.
  for (std::uint64_t k = n / c; k-- > 0;)
    for (std::uint64_t j = 0; j < 3; ++j) {
      double a = rows[(k * c + c - 1) * 3 + j];
      // Starts from the band's last row and stops at its first, k*c, since the bound is tested
      // before the decrement.
      for (std::uint64_t i = k * c + c - 1; i-- > k * c;) a = rows[i * 3 + j] + a;
      // The last band has nothing to its right and is stored as it is. Adding it to the initial
      // 0.0 instead could turn a -0 into +0.
      band[j] = k == n / c - 1 ? a : a + band[j];
    }
  on_threads(4, [&] {
    EXPECT_EQ(bits(verb::reduce_typed(ScalarDyad::Add, array_of(Shape{n}, x), n, 1)->view<double>()[0]), bits(flat));
    auto r = verb::reduce_typed(ScalarDyad::Add, array_of(Shape{n, 3}, rows), n, 3);
    for (std::uint64_t j = 0; j < 3; ++j) EXPECT_EQ(bits(r->view<double>()[j]), bits(band[j])) << j;
    // 400 atoms per item: columns folded whole, the same bits as one thread.
    auto w = verb::reduce_typed(ScalarDyad::Add, array_of(Shape{750, 400}, rows), 750, 400);
    // 750 x 400 is the same 300,000 atoms under another shape. The step of 37 samples 11 columns,
    // 0 to 370.
    for (std::uint64_t j = 0; j < 400; j += 37)
      EXPECT_EQ(bits(w->view<double>()[j]), bits(*strict<double>(ScalarDyad::Add, rows, 750, 400, j)));
  });
  // One thread: the lanes over the whole run, and the strict fold of every column.
  on_threads(1, [&] {
    // The same data as above must now match a different grouping, which shows that the bits of a
    // float sum depend on the number of threads.
    EXPECT_EQ(bits(verb::reduce_typed(ScalarDyad::Add, array_of(Shape{n}, x), n, 1)->view<double>()[0]),
              bits(*simd::fold_lanes(FoldOp::Add, x.data(), n)));
    auto r1 = verb::reduce_typed(ScalarDyad::Add, array_of(Shape{n, 3}, rows), n, 3);
    EXPECT_EQ(bits(r1->view<double>()[1]), bits(*strict<double>(ScalarDyad::Add, rows, n, 3, 1)));
  });
}

TEST(ReduceTyped, OverflowAndNaNDecline) {
  // A sum that overflows only inside one chunk's partial, and comes back in range later.
  on_threads(4, [] {
    std::vector<std::int64_t> x(100000, 0);
    x[99998] = MAX;
    x[99999] = 1;
    // From the right the first step is MAX+1, which overflows, though the exact total MAX+1-5
    // would fit. The fold must decline on the partial and not judge by the final value.
    x[0] = -5;
    EXPECT_FALSE(verb::reduce_typed(ScalarDyad::Add, array_of(Shape{100000}, x), 100000, 1));
    std::vector<std::int64_t> rows(100000 * 4, 1);
    // One bad column is enough: 1+MAX overflows in column 2 and the whole result is refused,
    // although the other three columns sum to 100,000.
    rows[4 * 99999 + 2] = MAX;
    EXPECT_FALSE(verb::reduce_typed(ScalarDyad::Add, array_of(Shape{100000, 4}, rows), 100000, 4));
  });
  // 2^62 * 4 overflows before the 0 on the left is reached, so the zero doesn't rescue the
  // product.
  EXPECT_FALSE(verb::reduce_typed(ScalarDyad::Mul, array_of(Shape{3}, std::vector<std::int64_t>{0, 1LL << 62, 4}), 3, 1));
  // INT64_MIN-0 is fine, but 0-INT64_MIN would be 2^63, one above the largest value.
  EXPECT_FALSE(verb::reduce_typed(ScalarDyad::Sub, array_of(Shape{3}, std::vector<std::int64_t>{0, INT64_MIN, 0}), 3, 1));
  std::vector<std::int64_t> wide(2 * 300, 1);
  wide[300 + 17] = MAX;
  EXPECT_FALSE(verb::reduce_typed(ScalarDyad::Add, array_of(Shape{2, 300}, wide), 2, 300));
  EXPECT_FALSE(verb::reduce_typed(ScalarDyad::Add, array_of(Shape{3}, std::vector<double>{1, NaN, 3}), 3, 1));
  // 0 times infinity is NaN for plain floats, so this declines; the complex product test below
  // expects zero for the like case.
  EXPECT_FALSE(verb::reduce_typed(ScalarDyad::Mul, array_of(Shape{2}, std::vector<double>{0, Inf}), 2, 1));
  // Minimum and maximum pass over a NaN when there is a number to keep, and give NaN when there is
  // none, as the next line shows.
  EXPECT_EQ(verb::reduce_typed(ScalarDyad::Max, array_of(Shape{3}, std::vector<double>{1, NaN, 3}), 3, 1)->view<double>()[0], 3);
  EXPECT_TRUE(std::isnan(verb::reduce_typed(ScalarDyad::Min, array_of(Shape{2}, std::vector<double>{NaN, NaN}), 2, 1)->view<double>()[0]));
  // Unserved ops and kinds.
  EXPECT_FALSE(verb::reduce_typed(ScalarDyad::DivJ, array_of(Shape{2}, std::vector<double>{1, 2}), 2, 1));
  EXPECT_FALSE(verb::reduce_typed(ScalarDyad::Min, array_of(Shape{2}, std::vector<Cx>{{1, 0}, {2, 0}}), 2, 1));
  EXPECT_FALSE(verb::reduce_typed(ScalarDyad::Add, Array::from_chars({U'a', U'b'}), 2, 1));
}

// A long float sum that meets a NaN answers it on every plan where the strict sum from the right
// would: when the last element that is not finite is a NaN. An infinity after the NaN (so met
// first), or infinities of both signs and no NaN, leave the sum to the strict path.
TEST(ReduceTyped, LongFloatSumsMeetingANaN) {
  const std::uint64_t n = (std::uint64_t{5} << 20) + 77;  // several blocks of one thread's fold
  // The optional answer has two meanings to keep apart: a value that is NaN is a real answer, and
  // an empty one hands the sum to the strict path.
  auto sum = [&](const std::vector<double>& x) { return verb::fold_list<double>(ScalarDyad::Add, array_of(Shape{n}, x), n); };
  for (std::uint64_t t : {1, 4}) {
    on_threads(t, [&] {
      // The positions put the NaN at the far left, on a power-of-two index, in the middle and at
      // the far right, where the fold starts.
      for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1} << 20, n / 2, n - 1}) {
        std::vector<double> x = random_floats(n, at);
        x[at] = NaN;
        const auto v = sum(x);
        ASSERT_TRUE(v && std::isnan(*v)) << "threads " << t << " at " << at;
        // With the NaN in the last slot, writing the infinity there would erase it, so that
        // position is skipped.
        if (at != n - 1) {
          x[n - 1] = Inf;  // met before the NaN: the strict path decides
          EXPECT_FALSE(sum(x)) << "threads " << t << " at " << at;
          // Takes the infinity away again, or the next check would still meet it before the NaN.
          x[n - 1] = 1;
        }
        if (at != 0) {
          x[0] = Inf;  // met after the NaN: the NaN stands
          // Infinities of both signs to the left of the NaN must not change the answer. The index
          // falls back to 0 so that a NaN at index 1 would not be overwritten.
          x[at > 1 ? 1 : 0] = -Inf;
          const auto w = sum(x);
          EXPECT_TRUE(w && std::isnan(*w)) << "threads " << t << " at " << at;
        }
      }
      std::vector<double> x = random_floats(n, 3);
      x[10] = Inf;
      x[n - 10] = -Inf;
      EXPECT_FALSE(sum(x)) << "threads " << t;  // no NaN in the data: the strict path's error
      x[10] = 1.5;
      // Without the +Inf, the -Inf alone is a valid sum and is returned, so an infinity by itself
      // doesn't make the fold decline.
      const auto w = sum(x);
      EXPECT_TRUE(w && *w == -Inf) << "threads " << t;
    });
  }
}

TEST(ReduceTyped, KindsOfResults) {
  const std::vector<std::uint8_t> b{1, 0, 1, 1, 1, 1};
  for (ScalarDyad s : OPS) {
    auto d = verb::reduce_typed(s, array_of(Shape{3, 2}, b), 3, 2);
    ASSERT_TRUE(d);
    // Products, minima and maxima of 0 and 1 stay 0 or 1 and keep the Bool kind. Sums and
    // differences can leave that range, as 1-(0-1) = 2 below does, and widen to I64.
    const bool narrow = s == ScalarDyad::Mul || s == ScalarDyad::Min || s == ScalarDyad::Max;
    EXPECT_EQ(d->kind(), narrow ? DataKind::Bool : DataKind::I64) << int(s);
  }
  EXPECT_EQ(verb::reduce_typed(ScalarDyad::Sub, array_of(Shape{3}, std::vector<std::uint8_t>{1, 0, 1}), 3, 1)->view<std::int64_t>()[0], 2);
  // With no columns there is nothing to fold, but the result must still carry the kind a sum would
  // have, not that of the input.
  auto empty = verb::reduce_typed(ScalarDyad::Add, array_of(Shape{5, 0}, std::vector<std::uint8_t>{}), 5, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kind(), DataKind::I64);
  EXPECT_EQ(empty->len(), 0u);
}

TEST(ReduceTyped, ComplexProductCountsZeroTimesInfinityAsZero) {
  const std::vector<Cx> x{{0, 0}, {Inf, 0}, {2, 1}};
  auto d = verb::reduce_typed(ScalarDyad::Mul, array_of(Shape{3}, x), 3, 1);
  ASSERT_TRUE(d);
  // From the right, infinity times (2+1i) comes first, and the zero then meets an infinite value.
  // Ordinary float rules would make that NaN.
  EXPECT_EQ(d->view<Cx>()[0], Cx(0, 0));
  // Wide items: the column-block plan gives the same.
  std::vector<Cx> w(3 * 300, Cx{1, 1});
  w[5] = {0, 0};
  w[300 + 5] = {Inf, 0};
  auto wd = verb::reduce_typed(ScalarDyad::Mul, array_of(Shape{3, 300}, w), 3, 300);
  EXPECT_EQ(wd->view<Cx>()[5], Cx(0, 0));
  // An untouched column is (1+1i) cubed: the square is 2i, and 2i*(1+1i) = -2+2i.
  EXPECT_EQ(wd->view<Cx>()[6], Cx(-2, 2));
  // fold_flat reports success as a separate flag beside the value, where reduce_typed returns an
  // optional.
  auto [ok, v] = verb::fold_flat(x.data(), x.size(), 3, false, ScalarDyad::Mul);
  EXPECT_TRUE(ok);
  EXPECT_EQ(v, Cx(0, 0));
}

// ---- the builds of the row and run kernels ----

TEST(FoldKernels, EveryLevelGivesTheSameBits) {
  std::vector<std::uint8_t> levels;
  // Gathers the levels that build_runs accepts for the features of this machine, so how many
  // builds are compared depends on where the test runs.
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  std::mt19937_64 g(9);
  std::uniform_int_distribution<int> pick(0, 19);
  // A width of 37 is no multiple of 2, 4 or 8, so vector loops of those widths leave a tail to be
  // checked as well.
  const std::uint64_t items = 9, width = 37;
  std::vector<double> f(items * width);
  std::vector<std::int64_t> n(items * width);
  std::vector<Cx> c(items * width);
  const double specials[] = {NaN, Inf, -Inf, 0.0, -0.0, 1e308};
  for (std::uint64_t i = 0; i < f.size(); ++i) {
    // One draw sets the float, the integer and the complex atom. Draws 0 to 5 of 20 give special
    // floats, 0 and 1 give the integer extremes, and the rest give small values, so failing and
    // ordinary columns are mixed.
    const int k = pick(g);
    f[i] = k < 6 ? specials[k] : (k - 10) * 0.37;
    n[i] = k == 0 ? MAX : k == 1 ? INT64_MIN : k - 10;
    c[i] = {k < 6 ? specials[k] : k * 0.5, k % 3 == 0 ? specials[k % 6] : 1.0};
  }
  for (FoldOp op : {FoldOp::Add, FoldOp::Sub, FoldOp::Mul, FoldOp::Min, FoldOp::Max}) {
    std::vector<double> fb(width);
    std::vector<std::int64_t> nb(width);
    std::vector<Cx> cb(width);
    const auto& base = simd::kernels_at(simd::BASELINE);
    // The baseline build is the reference. The fold covers rows 1 to 8 and leaves out row 0, so a
    // kernel that ignores the start row shows up.
    const bool fok = verb::fold_range_at<double>(base, op, f, width, 1, items, 0, std::span<double>(fb));
    const bool nok = verb::fold_range_at<std::int64_t>(base, op, n, width, 1, items, 0, std::span<std::int64_t>(nb));
    for (std::uint8_t l : levels) {
      const auto& k = simd::kernels_at(l);
      std::vector<double> fl(width);
      std::vector<std::int64_t> nl(width);
      EXPECT_EQ(verb::fold_range_at<double>(k, op, f, width, 1, items, 0, std::span<double>(fl)), fok);
      EXPECT_EQ(verb::fold_range_at<std::int64_t>(k, op, n, width, 1, items, 0, std::span<std::int64_t>(nl)), nok);
      for (std::uint64_t j = 0; j < width; ++j) {
        EXPECT_EQ(value_bits(fl[j]), value_bits(fb[j])) << "level " << int(l) << " op " << int(op) << " column " << j;
        // Compared even when the fold reports overflow, so the builds must agree on what they
        // leave in the output after a failure, not just on the flag.
        EXPECT_EQ(nl[j], nb[j]);
      }
      // Runs: every run of width atoms.
      std::vector<double> rb(items), rl(items);
      EXPECT_EQ(verb::fold_runs_at<double>(base, op, f, 0, width, std::span<double>(rb)),
                verb::fold_runs_at<double>(k, op, f, 0, width, std::span<double>(rl)));
      for (std::uint64_t j = 0; j < items; ++j) EXPECT_EQ(value_bits(rl[j]), value_bits(rb[j]));
      // Complex numbers have no order, so the complex kernels are not run for minimum and maximum.
      if (op == FoldOp::Min || op == FoldOp::Max) continue;
      std::vector<Cx> cl(width);
      verb::fold_range_at<Cx>(base, op, c, width, 0, items, 0, std::span<Cx>(cb));
      verb::fold_range_at<Cx>(k, op, c, width, 0, items, 0, std::span<Cx>(cl));
      for (std::uint64_t j = 0; j < width; ++j) {
        EXPECT_EQ(value_bits(cl[j].real()), value_bits(cb[j].real()));
        EXPECT_EQ(value_bits(cl[j].imag()), value_bits(cb[j].imag()));
      }
      // Folding in lanes regroups the atoms, which changes the result of a subtraction, so the
      // lane kernels are compared for Add and Mul alone.
      if (op == FoldOp::Sub) continue;
      // The pointer is to doubles, but the length stays c.size(), the number of complex atoms and
      // not of doubles.
      const simd::FoldCx lb = base.fold_lanes_cx(op, reinterpret_cast<const double*>(c.data()), c.size());
      const simd::FoldCx ll = k.fold_lanes_cx(op, reinterpret_cast<const double*>(c.data()), c.size());
      EXPECT_EQ(value_bits(lb.re), value_bits(ll.re));
      EXPECT_EQ(value_bits(lb.im), value_bits(ll.im));
    }
  }
}

TEST(FoldKernels, StrictOrderWithinColumnsAndRuns) {
  // A column 10 20 30 under minus is 10 - (20 - 30); the first row is never read past.
  std::vector<std::int64_t> x{99, 10, 20, 30};
  std::int64_t d = 0;
  // Width 1 and rows 1 up to, but not including, 4 leave out the 99: 20-30 = -10, then 10-(-10) =
  // 20.
  EXPECT_TRUE(verb::fold_range_vectorised<std::int64_t>(FoldOp::Sub, x, 1, 1, 4, 0, std::span<std::int64_t>(&d, 1)));
  EXPECT_EQ(d, 20);
  // -1, MAX, 1 under + overflows at its first step; 1, MAX, -1 does not.
  EXPECT_FALSE(verb::fold_serial<std::int64_t>(FoldOp::Add, std::vector<std::int64_t>{-1, MAX, 1}.data(), 3));
  // MAX-1 is reached first and adding 1 brings it back to MAX, so no step leaves the range. The
  // temporary vector lives until the end of the full expression, which keeps data() valid during
  // the call.
  EXPECT_EQ(verb::fold_serial<std::int64_t>(FoldOp::Add, std::vector<std::int64_t>{1, MAX, -1}.data(), 3), MAX);
  // Float minimum of +0 then -0 keeps the left one.
  EXPECT_EQ(bits(*verb::fold_serial<double>(FoldOp::Min, std::vector<double>{0.0, -0.0}.data(), 2)), bits(0.0));
  // Complex (0 + 1i) x (inf + 0i) is (+0, +inf).
  const std::vector<Cx> z{{0, 1}, {Inf, 0}};
  auto p = verb::fold_serial<Cx>(FoldOp::Mul, z.data(), 2);
  // The real part is 0*inf - 1*0 with the first product counted as zero. Comparing bits also rules
  // out -0.
  EXPECT_EQ(bits(p->real()), bits(0.0));
  EXPECT_EQ(p->imag(), Inf);
}

// ---- identities ----

TEST(ReduceIdentity, Table) {
  struct Case {
    ScalarDyad s;
    std::optional<int> boolean;
  };
  // The expected values are neutral on one side, at least for 0 and 1: 1 = b gives b, and b > 0
  // gives b. They are stored as booleans even for arithmetic ops such as Add.
  const Case cases[] = {{ScalarDyad::Add, 0}, {ScalarDyad::Sub, 0}, {ScalarDyad::Mul, 1}, {ScalarDyad::DivJ, 1},
                        {ScalarDyad::DivApl, 1}, {ScalarDyad::Pow, 1}, {ScalarDyad::Residue, 0}, {ScalarDyad::Eq, 1},
                        {ScalarDyad::Ne, 0}, {ScalarDyad::Lt, 0}, {ScalarDyad::Le, 1}, {ScalarDyad::Gt, 0},
                        {ScalarDyad::Ge, 1}, {ScalarDyad::Lcm, 1}, {ScalarDyad::Gcd, 0}, {ScalarDyad::Root, 1},
                        {ScalarDyad::Binomial, 1}, {ScalarDyad::MakeComplex, 0}, {ScalarDyad::PolarBy, 0}};
  for (const Case& c : cases) {
    auto d = verb::reduce_identity(op_verb(c.s), 3, false);
    ASSERT_TRUE(d) << int(c.s);
    EXPECT_EQ(*d, Data(std::vector<std::uint8_t>(3, std::uint8_t(*c.boolean)))) << int(c.s);
  }
  EXPECT_EQ(*verb::reduce_identity(op_verb(ScalarDyad::Min), 2, false), Data(std::vector<double>{Inf, Inf}));
  EXPECT_EQ(*verb::reduce_identity(op_verb(ScalarDyad::Max), 1, false), Data(std::vector<double>{-Inf}));
  // With the last argument true, the identity of Min is a large finite number and no longer
  // infinity. It is checked by bits so that a neighbouring value fails, and Max must give its
  // exact negative.
  const auto apl_min = verb::reduce_identity(op_verb(ScalarDyad::Min), 1, true)->view<double>()[0];
  EXPECT_EQ(bits(apl_min), 0x7FEFFF9359CC8104u);
  EXPECT_EQ(verb::reduce_identity(op_verb(ScalarDyad::Max), 1, true)->view<double>()[0], -apl_min);
  // Log, Circle and a verb that is not one of the scalar dyads have no identity and decline. A
  // count of zero, in contrast, succeeds with empty data.
  EXPECT_FALSE(verb::reduce_identity(op_verb(ScalarDyad::Log), 1, false));
  EXPECT_FALSE(verb::reduce_identity(op_verb(ScalarDyad::Circle), 1, false));
  EXPECT_FALSE(verb::reduce_identity(tally(), 1, false));
  EXPECT_EQ(verb::reduce_identity(plus(), 0, false)->len(), 0u);
}

TEST(ReduceIdentity, EmptyInsertThroughTheVerb) {
  Apply a;
  // Zero items of three atoms give one identity per atom. The result is Bool although the input is
  // integer, because it comes from the identity and not from the data.
  auto r = insert_of(plus()).monad(Array(Shape{0, 3}, Data(std::vector<std::int64_t>{})), a.ctx, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Array(Shape{3}, Data(std::vector<std::uint8_t>{0, 0, 0})));
  // The span {2, 5} given to the call must come back inside the error, and the verb's name "op"
  // must appear in the message.
  auto e = insert_of(op_verb(ScalarDyad::Log)).monad(Array(Shape{0}, Data(std::vector<double>{})), a.ctx, {2, 5});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), make_error(ErrorKind::Domain, "empty reduction has no identity for op", Span{2, 5}));
}

// ---- last-axis runs ----

TEST(FoldRuns, RowsOfEveryKind) {
  auto sums = verb::fold_runs_data(ScalarDyad::Add, array_of(Shape{3, 4}, std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 3, 4);
  EXPECT_EQ(*sums, Data(std::vector<std::int64_t>{10, 26, 42}));
  EXPECT_EQ(*verb::fold_runs_data(ScalarDyad::Sub, array_of(Shape{1, 4}, std::vector<std::int64_t>{1, 2, 3, 4}), 1, 4),
            Data(std::vector<std::int64_t>{-2}));
  // Lengths 15 and 16 sit on the two sides of the narrow-row limit used above. Mul is left out
  // because a product of 40 atoms as large as 9 could overflow.
  for (std::uint64_t m : {15, 16, 40}) {
    const auto x = random_ints(50 * m, -9, 9, m);
    for (ScalarDyad s : {ScalarDyad::Add, ScalarDyad::Sub, ScalarDyad::Min, ScalarDyad::Max}) {
      auto d = verb::fold_runs_data(s, array_of(Shape{50, m}, x), 50, m);
      ASSERT_TRUE(d);
      for (std::uint64_t r = 0; r < 50; ++r) {
        // Each run is copied out and folded as a list of width 1, so the expected value doesn't
        // depend on how the rows are laid out.
        std::vector<std::int64_t> run(x.begin() + r * m, x.begin() + (r + 1) * m);
        EXPECT_EQ(d->view<std::int64_t>()[r], strict<std::int64_t>(s, run, m, 1, 0));
      }
    }
  }
  EXPECT_FALSE(verb::fold_runs_data(ScalarDyad::Mul, array_of(Shape{1, 2}, std::vector<double>{0, Inf}), 1, 2));
  EXPECT_EQ(*verb::fold_runs_data(ScalarDyad::Mul, array_of(Shape{1, 2}, std::vector<Cx>{{0, 0}, {Inf, 0}}), 1, 2),
            Data(std::vector<Cx>{{0, 0}}));
  // Works from the right: the minimum of 3 and 1 is 1, and the NaN met last does not replace it.
  EXPECT_EQ(*verb::fold_runs_data(ScalarDyad::Min, array_of(Shape{1, 3}, std::vector<double>{NaN, 3, 1}), 1, 3),
            Data(std::vector<double>{1}));
  EXPECT_EQ(verb::fold_runs_data(ScalarDyad::Max, array_of(Shape{2, 2}, std::vector<std::uint8_t>{0, 1, 0, 0}), 2, 2)->kind(), DataKind::Bool);
  EXPECT_EQ(verb::fold_runs_data(ScalarDyad::Add, array_of(Shape{0, 5}, std::vector<std::int64_t>{}), 0, 5)->len(), 0u);
  // One overflowing run among thousands discards them all, on the pool too.
  on_threads(4, [] {
    std::vector<std::int64_t> x(5000 * 20, 1);
    x[3000 * 20 + 7] = MAX;
    EXPECT_FALSE(verb::fold_runs_data(ScalarDyad::Add, array_of(Shape{5000, 20}, x), 5000, 20));
    // Putting the one atom back shows that the refusal came from it and not from the shape or the
    // number of threads.
    x[3000 * 20 + 7] = 1;
    auto d = verb::fold_runs_data(ScalarDyad::Add, array_of(Shape{5000, 20}, x), 5000, 20);
    for (std::int64_t v : d->view<std::int64_t>()) EXPECT_EQ(v, 20);
  });
}

// ---- APL item-by-item fold ----

TEST(ItemFold, CharactersJoinPerPosition) {
  Apply a(Lang::Apl);
  const Array y(Shape{2, 3}, Data(std::vector<char32_t>{U'a', U'b', U'c', U'd', U'e', U'f'}));
  Verb cat = prim(",", MonadOp::of(MonadOp::Ravel), DyadOp::of(DyadOp::AppendLeading), {INF, INF, INF});
  auto r = verb::item_fold(cat, y, a.ctx, {});
  ASSERT_TRUE(r) << r.error().msg;
  ASSERT_EQ(r->shape, Shape{3});
  ASSERT_EQ(r->kind(), DataKind::Box);
  // Position 1 of the rows abc and def joins b with e. A two-character list is no simple scalar,
  // so the results stay boxed.
  EXPECT_EQ(r->data.view<Array>()[1], Array::from_chars({U'b', U'e'}));
  // No atom positions: an empty integer result, u never applied.
  auto e = verb::item_fold(cat, Array(Shape{4, 0}, Data(std::vector<char32_t>{})), a.ctx, {});
  EXPECT_EQ(*e, Array(Shape{0}, Data(std::vector<std::int64_t>{})));
}

TEST(ItemFold, BoxesAreOpenedAndSimpleScalarsStayUnboxed) {
  Apply a(Lang::Apl);
  std::vector<Array> b{Array::boxed(Array::scalar_i64(2)), Array::boxed(Array::scalar_i64(3)),
                       Array::boxed(Array::scalar_i64(10)), Array::boxed(Array::scalar_i64(20))};
  auto r = verb::item_fold(plus(), Array(Shape{2, 2}, Data(std::move(b))), a.ctx, {});
  ASSERT_TRUE(r);
  // The boxes are opened before adding: 2+10 = 12 and 3+20 = 23. Since the results are simple
  // scalars, the answer is a plain integer array.
  EXPECT_EQ(*r, Array(Shape{2}, Data(std::vector<std::int64_t>{12, 23})));
}

TEST(ItemFold, ParallelAgreesWithSerial) {
  Apply a(Lang::Apl);
  Verb minus_at = minus();
  const auto x = random_ints(2 * 40000, -50, 50, 4);
  const Array y = array_of(Shape{2, 40000}, std::vector<std::int64_t>(x));
  // Declared outside the lambda so that the result outlives the one-thread pool; the four-thread
  // run is compared with it.
  Result<Array> serial = Array();
  on_threads(1, [&] { serial = verb::item_fold(minus_at, y, a.ctx, {}); });
  on_threads(4, [&] {
    Apply b(Lang::Apl);
    auto par = verb::item_fold(minus_at, y, b.ctx, {});
    ASSERT_TRUE(par);
    EXPECT_EQ(*par, *serial);
  });
  // Fixes the direction too: with two items the first is the left operand, so agreement between
  // the runs can't hide swapped operands.
  EXPECT_EQ(serial->data.view<std::int64_t>()[7], x[7] - x[40000 + 7]);
}

// ---- column layout ----

// A column-major matrix whose buffer is a lazy join of one buffer per column.
template <class E>
Array joined_columns(std::vector<std::vector<E>> cols) {
  // Needs at least one column, because the row count is read from the first part, and the columns
  // are expected to have equal lengths.
  std::vector<Data> parts;
  for (auto& c : cols) parts.emplace_back(std::move(c));
  const std::uint64_t n = parts[0].len();
  return Array(Shape{n, std::uint64_t(parts.size())}, *Data::join(parts, n), Layout::ColMajor);
}

TEST(ColumnLayout, InsertDownColumnsWithoutConversion) {
  Apply a;
  const Array y = joined_columns<std::int64_t>({{1, 2, 3}, {10, 20, 30}});
  // Both counters are read after y is built and compared after the folds. Unchanged values mean
  // the columns were folded where they lay.
  const auto joins = array::joins_made(), layouts = array::layouts_made();
  auto r = insert_of(plus()).monad(y, a.ctx, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Array::from_i64({6, 60}));
  auto m = insert_of(minus()).monad(joined_columns<std::int64_t>({{1, 2, 3, 4}}), a.ctx, {});
  EXPECT_EQ(*m, Array::from_i64({-2}));
  EXPECT_EQ(array::joins_made(), joins);
  EXPECT_EQ(array::layouts_made(), layouts);
  // Shape 2 3 4 in column layout gives 3 4 in column layout.
  std::vector<std::int64_t> flat(24);
  // In column layout the first axis moves fastest, so the two atoms summed for result p are
  // neighbours, 2p and 2p+1. For p = 5 these are 10 and 11.
  for (int i = 0; i < 24; ++i) flat[i] = i;
  auto c = verb::monad_columns(insert_of(plus()), Array(Shape{2, 3, 4}, Data(flat), Layout::ColMajor), a.ctx, {});
  // The outer optional says whether the column path took the case, and the inner result whether
  // the verb succeeded, so both are tested before use.
  ASSERT_TRUE(c && *c);
  EXPECT_EQ((*c)->shape, (Shape{3, 4}));
  EXPECT_EQ((*c)->layout, Layout::ColMajor);
  EXPECT_EQ((*c)->data.view<std::int64_t>()[5], 10 + 11);
}

TEST(ColumnLayout, CasesLeftToTheRowPath) {
  Apply a;
  // Just an empty outer optional counts as declining; an error returned by the column path would
  // not.
  auto declines = [&](const Verb& v, const Array& y) { return !verb::monad_columns(v, y, a.ctx, {}); };
  EXPECT_TRUE(declines(insert_of(plus()), Array(Shape{0, 3}, Data(std::vector<std::int64_t>{}), Layout::ColMajor)));
  EXPECT_TRUE(declines(insert_of(op_verb(ScalarDyad::DivJ)), joined_columns<double>({{1, 2}, {3, 4}})));
  EXPECT_TRUE(declines(insert_of(op_verb(ScalarDyad::Min)), joined_columns<Cx>({{1, 2}, {3, 4}})));
  // MAX+1 overflows in the first column, which sends the whole array to the row path although the
  // second column sums to 7.
  EXPECT_TRUE(declines(insert_of(plus()), joined_columns<std::int64_t>({{MAX, 1}, {3, 4}})));
  // A column whose sum meets infinities of both signs before anything else is left to the row
  // path, which decides; one that meets a NaN first answers it, as the row path does.
  EXPECT_TRUE(declines(insert_of(plus()), joined_columns<double>({{Inf, -Inf}, {3, 4}})));
  auto nan = verb::monad_columns(insert_of(plus()), joined_columns<double>({{NaN, 1}, {3, 4}}), a.ctx, {});
  ASSERT_TRUE(nan && *nan);
  EXPECT_TRUE(std::isnan((**nan).data.view<double>()[0]));
  EXPECT_EQ((**nan).data.view<double>()[1], 7);
  // One item: the data itself, for any scalar dyad.
  const Array one = joined_columns<std::int64_t>({{7}, {8}, {9}});
  auto r = verb::monad_columns(insert_of(op_verb(ScalarDyad::DivJ)), one, a.ctx, {});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, Array::from_i64({7, 8, 9}));
  // The row path still gives the right answer after conversion.
  const auto layouts = array::layouts_made();
  auto e = insert_of(plus()).monad(Array(Shape{0, 3}, Data(std::vector<std::int64_t>{}), Layout::ColMajor), a.ctx, {});
  EXPECT_EQ(*e, Array(Shape{3}, Data(std::vector<std::uint8_t>{0, 0, 0})));
  // The row path needs the other layout, and exactly one conversion is allowed for it.
  EXPECT_EQ(array::layouts_made(), layouts + 1);
}

TEST(ColumnLayout, RowFoldsAcrossColumns) {
  Apply a;
  const Array y = joined_columns<std::int64_t>({{1, 2, 3}, {10, 20, 30}});
  // For a matrix, rank 1 and rank -1 (one less than its own rank of 2) both pick out the rows, so
  // they must agree.
  for (std::int64_t r : {1, -1}) {
    auto s = rank(insert_of(plus()), {r, r, r}).monad(y, a.ctx, {});
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, Array::from_i64({11, 22, 33}));
  }
  EXPECT_EQ(*verb::fold_across_data(ScalarDyad::Sub, joined_columns<std::int64_t>({{1}, {2}, {3}, {4}}), 1, 4),
            Data(std::vector<std::int64_t>{-2}));
  EXPECT_EQ(*verb::fold_across_data(ScalarDyad::Min, joined_columns<double>({{NaN}, {3}, {1}}), 1, 3),
            Data(std::vector<double>{1}));
  // Row 0 sums to 2, but row 1 is MAX+1, and one overflowing row refuses the whole result.
  EXPECT_FALSE(verb::fold_across_data(ScalarDyad::Add, joined_columns<std::int64_t>({{1, MAX}, {1, 1}}), 2, 2));
  EXPECT_EQ(verb::fold_across_data(ScalarDyad::Mul, joined_columns<std::uint8_t>({{1, 0}, {1, 1}}), 2, 2)->kind(), DataKind::Bool);
  // Many rows on the pool give what one thread gives.
  std::vector<std::vector<double>> cols(3, random_floats(70000, 8));
  // Columns 0 and 2 stay equal, which separates the groupings: a-(b-a) is about 2a-b, while
  // (a-b)-a is about -b.
  cols[1] = random_floats(70000, 9);
  const Array big = joined_columns<double>(cols);
  std::optional<Data> serial;
  on_threads(1, [&] { serial = verb::fold_across_data(ScalarDyad::Sub, big, 70000, 3); });
  on_threads(4, [&] { EXPECT_EQ(*verb::fold_across_data(ScalarDyad::Sub, big, 70000, 3), *serial); });
  EXPECT_EQ(serial->view<double>()[5], cols[0][5] - (cols[1][5] - cols[2][5]));
}

TEST(ColumnLayout, ColumnFoldPlans) {
  // Long columns: column-serial, chunked on the pool; minus strictly in order.
  std::vector<std::vector<std::int64_t>> cols{random_ints(70000, -9, 9, 1), random_ints(70000, -9, 9, 2),
                                              random_ints(70000, -9, 9, 3)};
  // Builds the spans afresh on each call. They point into cols, so the MAX values written further
  // down are seen by the last fold.
  auto views = [&] {
    std::vector<std::span<const std::int64_t>> v;
    for (auto& c : cols) v.emplace_back(c);
    return v;
  };
  std::optional<std::vector<std::int64_t>> serial_add, serial_sub;
  on_threads(1, [&] {
    // The last argument is true for Add and Max and false for Sub, the op here whose result
    // changes with the grouping.
    serial_add = verb::fold_columns<std::int64_t>(ScalarDyad::Add, views(), 3, 70000, true);
    serial_sub = verb::fold_columns<std::int64_t>(ScalarDyad::Sub, views(), 3, 70000, false);
  });
  for (std::uint64_t j = 0; j < 3; ++j) {
    EXPECT_EQ((*serial_add)[j], strict<std::int64_t>(ScalarDyad::Add, cols[j], 70000, 1, 0));
    EXPECT_EQ((*serial_sub)[j], strict<std::int64_t>(ScalarDyad::Sub, cols[j], 70000, 1, 0));
  }
  on_threads(4, [&] {
    EXPECT_EQ(verb::fold_columns<std::int64_t>(ScalarDyad::Add, views(), 3, 70000, true), serial_add);
    EXPECT_EQ(verb::fold_columns<std::int64_t>(ScalarDyad::Sub, views(), 3, 70000, false), serial_sub);
    // Two are needed to be sure of overflow. The other atoms sum to at least -630,000, so a single
    // MAX might still fit, but 2*MAX less that amount can't, wherever the chunks are cut.
    cols[2][123] = MAX;
    cols[2][124] = MAX;
    EXPECT_FALSE(verb::fold_columns<std::int64_t>(ScalarDyad::Add, views(), 3, 70000, true));
  });
  // Many short columns spread over the pool whole.
  std::vector<std::vector<double>> many(1000, std::vector<double>(100));
  for (std::uint64_t j = 0; j < 1000; ++j)
    for (std::uint64_t i = 0; i < 100; ++i) many[j][i] = double(j) + double(i) * 0.25;
  // The spans borrow from many, which must not be resized while they are in use.
  std::vector<std::span<const double>> mv(many.begin(), many.end());
  std::optional<std::vector<double>> one;
  on_threads(1, [&] { one = verb::fold_columns<double>(ScalarDyad::Max, mv, 1000, 100, true); });
  on_threads(8, [&] { EXPECT_EQ(verb::fold_columns<double>(ScalarDyad::Max, mv, 1000, 100, true), one); });
  // Column j rises with i, so its maximum is the last atom: for j = 10, 10 + 99*0.25 = 34.75.
  EXPECT_EQ((*one)[10], 10 + 99 * 0.25);
}

}  // namespace
}  // namespace vorn::testing
