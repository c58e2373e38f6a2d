// Number bases (APL ⊥ ⊤, the J pair under APL's tolerance rule, the shared helpers) and the
// match rule's modes, called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exact/rat.hpp"
#include "verb/numbase/numbase.hpp"
#include "verb/structural/structural.hpp"
#include "verb/search/match.hpp"
#include "tree_helpers.hpp"

namespace vorn::testing {
namespace {

using verb::MatchMode;
using rules::Tol;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
const rules::Tol J_TOL{std::ldexp(1.0, -44), true, 0};
const rules::Tol APL_TOL{1e-13, false, 0};

Array il(std::vector<std::int64_t> v) { return Array::from_i64(std::move(v)); }
Array ints(Shape s, std::vector<std::int64_t> v) { return Array(std::move(s), Data(std::move(v))); }
Array i(std::int64_t v) { return Array::scalar_i64(v); }
Array f(double v) { return Array::scalar_f64(v); }
Array fl(std::vector<double> v) { return Array::from_f64(std::move(v)); }
Array cx(double re, double im) { return Array({}, Data(std::vector<array::Complex>{{re, im}})); }
Array cxl(std::vector<array::Complex> v) {
  Shape s{v.size()};
  return Array(std::move(s), Data(std::move(v)));
}
Array text(const std::u32string& t) { return Array::from_chars(std::vector<char32_t>(t.begin(), t.end())); }
Array none(Shape s, DataKind k) { return Array(std::move(s), Data::empty(k)); }
Array blist(std::vector<Array> v) {
  Shape s{v.size()};
  return Array(std::move(s), Data(std::move(v)));
}
Array rat(long n, long d) { return Array({}, Data(std::vector<array::Rat>{*array::Rat::make(mpz_class(n), mpz_class(d))})); }
Error err(ErrorKind k, std::string msg) { return make_error(k, std::move(msg), Span{}); }

// ---- match rule ----

TEST(MatchRule, NanByMode) {
  const Array a = fl({1, NaN}), b = fl({1, NaN});
  for (const rules::Tol& t : {J_TOL, APL_TOL}) {
    EXPECT_FALSE(verb::arrays_match_rule(a, b, t, MatchMode::Plain));
    EXPECT_TRUE(verb::arrays_match_rule(a, b, t, MatchMode::Primitive));
    EXPECT_FALSE(verb::arrays_match_rule(a, b, t, MatchMode::Search));
    EXPECT_FALSE(verb::arrays_match_rule(a, b, t, MatchMode::InBoxSearch));
    // One atom searched for: still not found.
    EXPECT_FALSE(verb::arrays_match_rule(f(NaN), f(NaN), t, MatchMode::Search));
    // A NaN against a number, never.
    EXPECT_FALSE(verb::arrays_match_rule(f(NaN), f(1), t, MatchMode::Primitive));
  }
}

TEST(MatchRule, BoxesTakeTheInnerMode) {
  // Plain and Primitive look inside with Primitive; the searches with InBoxSearch.
  const Array a = blist({i(1), f(NaN)}), b = blist({i(1), f(NaN)});
  EXPECT_TRUE(verb::arrays_match_rule(a, b, J_TOL, MatchMode::Plain));
  EXPECT_TRUE(verb::arrays_match_rule(a, b, J_TOL, MatchMode::Primitive));
  EXPECT_FALSE(verb::arrays_match_rule(a, b, J_TOL, MatchMode::Search));
  EXPECT_FALSE(verb::arrays_match_rule(a, b, J_TOL, MatchMode::InBoxSearch));
  // Nested two deep: the mode stays what the first level chose.
  const Array deep = blist({blist({f(NaN)})});
  EXPECT_TRUE(verb::arrays_match_rule(deep, deep, APL_TOL, MatchMode::Plain));
  EXPECT_FALSE(verb::arrays_match_rule(deep, deep, APL_TOL, MatchMode::Search));
  // Tolerance reaches inside boxes in every mode.
  const Array near = blist({f(1 + std::ldexp(1.0, -50))});
  for (std::uint8_t m = 0; m < 4; ++m) EXPECT_TRUE(verb::arrays_match_rule(blist({i(1)}), near, J_TOL, m));
}

TEST(MatchRule, ToleranceScale) {
  // J scales by the smaller magnitude, APL by the larger.
  EXPECT_TRUE(verb::arrays_match_rule(i(1), f(1 + std::ldexp(1.0, -45)), J_TOL, MatchMode::Primitive));
  EXPECT_FALSE(verb::arrays_match_rule(i(0), f(std::ldexp(1.0, -60)), J_TOL, MatchMode::Primitive));
  EXPECT_TRUE(verb::arrays_match_rule(i(1), f(1 + 1e-14), APL_TOL, MatchMode::Primitive));
  EXPECT_FALSE(verb::arrays_match_rule(i(1), f(1 + 1e-12), APL_TOL, MatchMode::Primitive));
  EXPECT_TRUE(verb::arrays_match_rule(f(Inf), f(Inf), J_TOL, MatchMode::Plain));
  EXPECT_FALSE(verb::arrays_match_rule(f(Inf), f(-Inf), J_TOL, MatchMode::Plain));
  EXPECT_TRUE(verb::arrays_match_rule(f(0.0), f(-0.0), rules::Tol{0, true, 0}, MatchMode::Plain));
}

TEST(MatchRule, ComplexNanNeverMatches) {
  for (std::uint8_t m = 0; m < 4; ++m) {
    EXPECT_FALSE(verb::arrays_match_rule(cx(NaN, 1), cx(NaN, 1), J_TOL, m));
    EXPECT_TRUE(verb::arrays_match_rule(cx(1, 1), cx(1 + 1e-15, 1), J_TOL, m));
  }
  EXPECT_TRUE(verb::arrays_match_rule(cx(2, 0), i(2), APL_TOL, MatchMode::Primitive));
}

TEST(MatchRule, KindsShapesAndLayouts) {
  EXPECT_FALSE(verb::arrays_match_rule(il({5}), i(5), J_TOL, MatchMode::Primitive));
  EXPECT_FALSE(verb::arrays_match_rule(text(U"a").cell_at(1, 0), i(97), J_TOL, MatchMode::Primitive));
  EXPECT_TRUE(verb::arrays_match_rule(none({0}, DataKind::Char), none({0}, DataKind::Box), J_TOL, MatchMode::Plain));
  EXPECT_FALSE(verb::arrays_match_rule(none({0, 2}, DataKind::I64), none({0, 3}, DataKind::I64), J_TOL, MatchMode::Plain));
  // A big integer meets an integer exactly, a rational exactly.
  const Array big({}, Data(std::vector<mpz_class>{mpz_class(7)}));
  EXPECT_TRUE(verb::arrays_match_rule(big, i(7), rules::Tol{}, MatchMode::Plain));
  EXPECT_FALSE(verb::arrays_match_rule(rat(1, 3), rat(2, 3), rules::Tol{}, MatchMode::Plain));
  // A rational against a float is compared as floats.
  EXPECT_TRUE(verb::arrays_match_rule(rat(1, 3), f(1.0 / 3), J_TOL, MatchMode::Plain));
  // A column-major matrix matches the row-major one with the same elements.
  const Array rows = ints({2, 3}, {1, 2, 3, 4, 5, 6});
  const Array cols(Shape{2, 3}, Data(std::vector<std::int64_t>{1, 4, 2, 5, 3, 6}), Layout::ColMajor);
  EXPECT_TRUE(verb::arrays_match_rule(rows, cols, J_TOL, MatchMode::Primitive));
}

// The APL match primitives tell an empty character array from an empty numeric one, both ways.
TEST(MatchRule, AplEmptyCharacterRule) {
  verb::Env env;
  ir::OutSink sink = [](std::string_view) {};
  verb::Ctx ctx(verb::EvalCfg::of(rules::Rules::plain(rules::Lang::Apl), fmt::DisplayOptions::apl()), sink, env,
                nullptr);
  const Verb match = prim("\u2261", MonadOp::of(MonadOp::Depth), DyadOp::of(DyadOp::Match), {INF, INF, INF});
  const Verb differ = prim("\u2262", MonadOp::of(MonadOp::Tally), DyadOp::of(DyadOp::NotMatch), {INF, INF, INF});
  const Array chars = none({0}, DataKind::Char), nums = none({0}, DataKind::I64), floats = none({0}, DataKind::F64);
  EXPECT_EQ(*match.dyad(chars, nums, ctx, {}), Array::scalar_bool(false));
  EXPECT_EQ(*differ.dyad(chars, nums, ctx, {}), Array::scalar_bool(true));
  EXPECT_EQ(*match.dyad(nums, floats, ctx, {}), Array::scalar_bool(true));
  EXPECT_EQ(*differ.dyad(nums, floats, ctx, {}), Array::scalar_bool(false));
  EXPECT_EQ(*differ.dyad(f(NaN), f(NaN), ctx, {}), Array::scalar_bool(false));
}

// ---- APL decode and encode ----

TEST(AplDecode, Values) {
  EXPECT_EQ(*verb::decode_apl(il({10, 10, 10}), il({1, 2, 3}), {}), i(123));
  EXPECT_EQ(*verb::decode_apl(i(2), il({1, 0, 1}), {}), i(5));
  EXPECT_EQ(*verb::decode_apl(il({10, 10, 10}), i(7), {}), i(777));
  EXPECT_EQ(*verb::decode_apl(il({10}), il({1, 2, 3}), {}), i(123));
  EXPECT_EQ(*verb::decode_apl(il({0, 10}), il({3, 4}), {}), i(34));
  // Rows of radices by columns of digits.
  const Array x = ints({2, 3}, {10, 10, 10, 2, 2, 2}), y = ints({3, 2}, {1, 0, 0, 1, 1, 1});
  EXPECT_EQ(*verb::decode_apl(x, y, {}), ints({2, 2}, {101, 11, 5, 3}));
  // Floats stay floats unless both kinds allow narrowing.
  EXPECT_EQ(*verb::decode_apl(f(1.5), il({1, 1}), {}), f(2.5));
  EXPECT_EQ(*verb::decode_apl(f(2.0), il({1, 1}), {}), f(3.0));
  // A radix axis of length 0 gives a zero for every row.
  EXPECT_EQ(*verb::decode_apl(none({3, 0}, DataKind::I64), il({1, 2}), {}), il({0, 0, 0}));
  // No digits: zeros in the result shape, x unread.
  EXPECT_EQ(*verb::decode_apl(text(U"ab"), none({0}, DataKind::I64), {}), i(0));
  EXPECT_EQ(*verb::decode_apl(ints({2, 3}, {1, 1, 1, 1, 1, 1}), none({0, 2}, DataKind::I64), {}), ints({2, 2}, {0, 0, 0, 0}));
}

TEST(AplDecode, Errors) {
  EXPECT_EQ(verb::decode_apl(il({10, 10}), il({1, 2, 3}), {}).error(), err(ErrorKind::Length, "2 radices for 3 digits"));
  EXPECT_EQ(verb::decode_apl(i(10), cxl({{1, 1}, {2, 0}}), {}).error(), err(ErrorKind::Domain, "decode needs numeric data"));
  EXPECT_EQ(verb::decode_apl(text(U"ab"), il({1, 2}), {}).error(), err(ErrorKind::Domain, "decode needs numeric data"));
}

TEST(AplEncode, Values) {
  EXPECT_EQ(*verb::encode_apl(il({24, 60, 60}), i(3725), APL_TOL, {}, 1e-13), il({1, 2, 5}));
  EXPECT_EQ(*verb::encode_apl(il({0, 10}), i(1234), APL_TOL, {}, 1e-13), il({123, 4}));
  EXPECT_EQ(*verb::encode_apl(i(10), i(123), APL_TOL, {}, 1e-13), i(3));
  EXPECT_EQ(*verb::encode_apl(il({2, 2}), i(-1), APL_TOL, {}, 1e-13), il({1, 1}));
  // Each column of a radix matrix encodes every number: shape 3 2 2.
  const Array x = ints({3, 2}, {10, 2, 10, 2, 10, 2});
  EXPECT_EQ(*verb::encode_apl(x, il({5, 7}), APL_TOL, {}, 1e-13),
            ints({3, 2, 2}, {0, 0, 1, 1, 0, 0, 0, 1, 5, 7, 1, 1}));
  // The chosen tolerance decides whether a digit snaps.
  EXPECT_EQ(*verb::encode_apl(i(10), f(9.99999999999999), APL_TOL, {}, 0), f(9.99999999999999));
  EXPECT_EQ(*verb::encode_apl(i(10), f(9.99999999999999), APL_TOL, {}, 1e-13), f(0));
  // No numbers: an empty result of x's shape then y's, x unread.
  EXPECT_EQ(*verb::encode_apl(text(U"ab"), none({0}, DataKind::F64), APL_TOL, {}, 1e-13), none({2, 0}, DataKind::I64));
}

TEST(AplEncode, Errors) {
  EXPECT_EQ(verb::encode_apl(i(2), cx(3, 1), APL_TOL, {}, 1e-13).error(), err(ErrorKind::Domain, "encode needs numeric data"));
  EXPECT_EQ(verb::encode_apl(text(U"a"), i(3), APL_TOL, {}, 1e-13).error(), err(ErrorKind::Domain, "encode needs numeric data"));
}

// ---- the J pair under the larger-magnitude rule, and the shared helpers ----

TEST(JBases, RulesWithByLargerScale) {
  // 0 times an infinity is not forgiven on the float path without the J flag.
  EXPECT_EQ(verb::decode(fl({Inf, 0}), il({1, 2}), APL_TOL, {}).error(),
            err(ErrorKind::Nan, "this weighted sum has no value"));
  EXPECT_EQ(*verb::decode(fl({Inf, 0}), il({1, 2}), J_TOL, {}), f(2));
  // It always is on the complex path.
  EXPECT_EQ(*verb::decode(cxl({{Inf, 0}, {0, 1}}), il({1, 2}), APL_TOL, {}), cx(2, 1));
  // An infinite number gets NaN digits instead of an error.
  auto r = verb::encode(i(10), f(Inf), APL_TOL, {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::isnan(r->data.view<double>()[0]));
  EXPECT_EQ(verb::encode(i(10), f(Inf), J_TOL, {}).error(), err(ErrorKind::Nan, "`_` has no digits in this base"));
}

TEST(JBases, DecodeNothingKinds) {
  auto refused = err(ErrorKind::Domain, "decode reads digits of a kind the radices cannot");
  // Scalars of each radix kind.
  const Array sym({}, Data(std::vector<std::uint32_t>{0}));
  const Array box({}, Data(std::vector<Array>{i(1)}));
  EXPECT_EQ(verb::decode_nothing(i(10), DataKind::Symbol, {}).error(), refused);
  EXPECT_EQ(verb::decode_nothing(i(10), DataKind::Box, {}).error(), refused);
  EXPECT_EQ(*verb::decode_nothing(i(10), DataKind::Char, {}), i(0));
  EXPECT_EQ(verb::decode_nothing(f(10), DataKind::Symbol, {}).error(), refused);
  EXPECT_EQ(*verb::decode_nothing(rat(1, 2), DataKind::Box, {}), i(0));
  EXPECT_EQ(verb::decode_nothing(text(U"a").cell_at(1, 0), DataKind::I64, {}).error(), refused);
  EXPECT_EQ(*verb::decode_nothing(text(U"a").cell_at(1, 0), DataKind::Bool, {}), i(0));
  EXPECT_EQ(verb::decode_nothing(sym, DataKind::F64, {}).error(), refused);
  EXPECT_EQ(*verb::decode_nothing(box, DataKind::I64, {}), i(0));
  EXPECT_EQ(verb::decode_nothing(box, DataKind::Complex, {}).error(), refused);
  // Radices of rank 1: empty ones pass unchecked, others are a length error.
  EXPECT_EQ(*verb::decode_nothing(none({0}, DataKind::Symbol), DataKind::F64, {}), i(0));
  EXPECT_EQ(verb::decode_nothing(il({2, 2}), DataKind::I64, {}).error(), err(ErrorKind::Length, "2 radices for 0 digits"));
  EXPECT_EQ(*verb::decode_nothing(std::nullopt, DataKind::Symbol, {}), i(0));
}

TEST(JBases, Helpers) {
  EXPECT_EQ(verb::narrow({1, -2, 3}, true), Data(std::vector<std::int64_t>{1, -2, 3}));
  EXPECT_EQ(verb::narrow({1, 2.5}, true), Data(std::vector<double>{1, 2.5}));
  EXPECT_EQ(verb::narrow({1, 2}, false), Data(std::vector<double>{1, 2}));
  EXPECT_EQ(verb::narrow({9223372036854775808.0}, true), Data(std::vector<double>{9223372036854775808.0}));
  EXPECT_EQ(verb::complex_shaped({2}, {{1, 0}, {2, 0}}), il({1, 2}));
  EXPECT_EQ(verb::complex_shaped({2}, {{1, 0}, {2.5, 0}}), fl({1, 2.5}));
  EXPECT_EQ(verb::complex_shaped({}, {{1, NaN}}).kind(), DataKind::Complex);
  EXPECT_EQ(verb::complex_shaped({}, {{Inf, 0}}), f(Inf));

  EXPECT_EQ(*verb::bit_width({}, {}), 0u);
  EXPECT_EQ(*verb::bit_width({0.5, -0.25}, {}), 1u);
  EXPECT_EQ(*verb::bit_width({4, -7.5}, {}), 3u);
  EXPECT_EQ(*verb::bit_width({1e300}, {}), 997u);
  EXPECT_EQ(verb::bit_width({1, NaN}, {}).error(), err(ErrorKind::Domain, "cannot encode an infinite value"));

  EXPECT_EQ(verb::bit_digit_dtype(il({5})), DataKind::Bool);
  EXPECT_EQ(verb::bit_digit_dtype(fl({2, 3})), DataKind::I64);
  EXPECT_EQ(verb::bit_digit_dtype(fl({1e16})), DataKind::F64);
  EXPECT_EQ(verb::bit_digit_dtype(cx(1, 1)), DataKind::I64);
  EXPECT_EQ(verb::bit_digit_dtype(cx(1e16, 0)), DataKind::F64);
  EXPECT_EQ(verb::bit_digit_dtype(rat(1, 2)), DataKind::I64);
  EXPECT_EQ(verb::bit_digit_dtype(none({0}, DataKind::Rat)), DataKind::Rat);

  auto w = verb::whole_i128_vec(cxl({{3, 0}, {-4, 0}}));
  ASSERT_TRUE(w);
  EXPECT_EQ(int((*w)[1]), -4);
  EXPECT_FALSE(verb::whole_i128_vec(cx(3, 1)));
  EXPECT_FALSE(verb::whole_i128_vec(rat(1, 2)));
  EXPECT_TRUE(verb::whole_i128_vec(rat(6, 2)));
  EXPECT_FALSE(verb::whole_i128_vec(f(2e38)));
  EXPECT_TRUE(verb::whole_i128_vec(none({0}, DataKind::Char)));
  EXPECT_FALSE(verb::whole_i128_vec(text(U"a")));

  EXPECT_EQ(verb::digits_of(text(U"a"), {}).error(), err(ErrorKind::Domain, "the obverse of ! needs numeric data"));
  EXPECT_EQ(verb::complex_digits_of(text(U"a"), {}).error(), err(ErrorKind::Domain, "the prime count needs numeric data"));
  EXPECT_EQ(*verb::complex_digits_of(il({2}), {}), (std::vector<array::Complex>{{2, 0}}));
}

}  // namespace
}  // namespace vorn::testing
