// Scalar monads, exact numbers, complex arithmetic and number theory: J programs run end to end,
// and the APL rules through the scalar-monad entry under APL settings.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "rules/rules.hpp"
#include "j_parse_helpers.hpp"
#include "par/pool.hpp"
#include "verb/core/ctx.hpp"
#include "verb/scalar/gamma.hpp"
#include "verb/scalar/scalar.hpp"

namespace vorn::frontend::j {
using namespace vorn::rules;
namespace {

using testing::run_j;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Each pair is a J program and the exact text it must give. EXPECT_EQ lets later rows run after a
// mismatch, and the streamed source names the row that failed.
void expect_runs(const Rows& rows, const Dialect& dialect = {}) {
  for (const auto& [src, want] : rows) EXPECT_EQ(run_j(src, dialect), want) << src;
}

// The integer rows straddle the int64 edge: 3037000499 squared still fits, while 3037000500
// squared is 9223372037000250000, past 9223372036854775807, so the answer becomes a float. Floor
// is tolerant beside 3 but not beside zero, where _1e_20 gives _1.
TEST(JScalarMonads, RealPath) {
  expect_runs({
      {"%: _4 4", "0j2 2"},
      {"^. 0", "__"},
      {"^. _1", "0j3.14159"},
      {"% _0.0", "__"},
      {"- 1 0 1", "_1 0 _1"},
      {"- _9223372036854775808", "9.22337e18"},
      {">: 9223372036854775807", "9.22337e18"},
      {"*: 3037000499", "9223372030926249001"},
      {"*: 3037000500", "9.22337e18"},
      {"<. 1.5 1e300", "1 1e300"},
      {"<. 1.5 2.5", "1 2"},
      {"<. 2.9999999999999996", "3"},
      {">. 3.0000000000000004", "3"},
      {"<. _1e_20", "_1"},
      {"* 1e_14 _2.5 0", "0 _1 0"},
      {"| _3 4", "3 4"},
      {"-: 3", "1.5"},
      {"+: _2 3", "_4 6"},
      {"o. 1", "3.14159"},
      {"^ 0", "1"},
      {"-. 2", "_1"},
      {"3 4 $ 0", "0 0 0 0\n0 0 0 0\n0 0 0 0"},
  });
}

// 170 is the last whole argument whose factorial fits a double; 171! is about 1.24e309 and gives
// infinity. The negative integers are poles of gamma, where the sign of the infinity alternates.
// Extended integers stay exact, but 1r2 falls back to the float answer of 0.5.
TEST(JScalarMonads, FactorialTable) {
  expect_runs({
      {"! 0 1 5", "1 1 120"},
      {"! 170 171", "7.25742e306 _"},
      {"! _1 _2 _3", "_ __ _"},
      {"! 0.5", "0.886227"},
      {"! __", "NaN error: `! __` has no value @0-4"},
      {"! 25x", "15511210043330985984000000"},
      {"! 10x ^ 100", "limit error: this factorial needs more than 2^64 bytes of digits, past the 2147483648-byte budget of exact numbers; use floats for a value this large @0-11"},
      {"! 1r2", "0.886227"},
      {"! 3j0", "6"},
  });
}

// Complex floor looks at both fractional parts: for 1.6j1.6 they sum to 1.2, at least 1, so the
// corner 1j1 moves to 2j1. The angle limit of the exponential does not apply once the magnitude
// underflows, so ^ _800j1e9 is 0 while ^ 0j1e9 is refused.
TEST(JScalarMonads, ComplexMonads) {
  expect_runs({
      {"*: 1j1", "0j2"},
      {"| 3j4", "5"},
      {"* 3j4", "0.6j0.8"},
      {"<. 1.6j1.6 0.5j0.5", "2j1 1"},
      {"% 0j0", "_"},
      {"j. 2", "0j2"},
      {"r. 0", "1"},
      {"^ _800j1e9", "0"},
      {"^ 0j1e9", "limit error: 1000000000 is too large an angle: a circle function needs one under 596313653.7295804 @0-7"},
      {"r. 600000000", "limit error: 600000000 is too large an angle: a circle function needs one under 596313653.7295804 @0-12"},
      {"-. 1j0", "0"},
      {"j. 'a'", "type error: cannot do arithmetic on characters @0-6"},
  });
}

// A result stays rational where one exists, as the root of 4r9 is 2r3, and turns to floating point
// otherwise, as for the root of 2x.
TEST(JScalarMonads, ExactMonads) {
  expect_runs({
      {"% 2x", "1r2"},
      {"-: 3x 4x", "3r2 2"},
      {"-: 4x", "2"},
      {"% 0x", "_"},
      {"<. 7r2", "3"},
      {"* _7r3", "_1"},
      {"%: 4r9", "2r3"},
      {"%: 2x", "1.41421"},
      {"%: _4x", "0j2"},
      {"^. 1x 1x", "0 0"},
      {"^. 1x 2x", "0 0.693147"},
      {"o. 1x", "3.14159"},
      {">: 1r2", "3r2"},
      {"- 5x", "_5"},
  });
}

// The refused power shows how its size is counted: 2 to the 20000000000 has 20000000001 bits,
// which round up to 2500000001 bytes. Residues take the sign of the left argument, so 3 | _7r2 is
// _7r2 + 6, or 5r2.
TEST(JScalarMonads, ExactDyads) {
  expect_runs({
      {"1x + 2x", "3"},
      {"1x % 3x", "1r3"},
      {"6x % 1r2", "12"},
      {"3x % 0x", "_"},
      {"_3x % 0x", "__"},
      {"0x % 0x", "0"},
      {"2x ^ _1", "1r2"},
      {"0x ^ _1", "_"},
      {"2x ^ 0", "1"},
      {"2x ^ 1r2", "1.41421"},
      {"4x ^ 0.5", "2"},
      {"1r4 ^ 0.5", "1r2"},
      {"2x ^ 20000000000", "limit error: the exact power needs 2500000001 bytes of digits, past the 2147483648-byte budget of exact numbers; use floats for a value this large @0-16"},
      {"3 | _7r2", "5r2"},
      {"3x | _7x", "2"},
      {"1r2 | 7r4", "1r4"},
      {"2r3 +. 4r9", "2r9"},
      {"1r2 +. 1r3", "1r6"},
      {"_4x *. 6x", "_12"},
      {"3x %: 27x", "3"},
      {"3x %: _8x", "_2"},
      {"2x %: 2x", "1.41421"},
      {"2x ! 5x", "10"},
      {"7x ! 5x", "0"},
      {"2x <. 1r2", "1r2"},
      {"1x + 0.5", "1.5"},
  });
}

// The numbers after @ are a half-open range of source characters, here the whole sentence: "1.5 o.
// 1j0" is ten characters, hence 0-10.
TEST(JScalarMonads, ComplexDyads) {
  expect_runs({
      {"1 % 1j1", "0.5j_0.5"},
      {"3j4 * 1j2", "_5j10"},
      {"3 % 0j0", "_"},
      {"0j0 % 0j0", "0"},
      {"2 %: _4", "0j2"},
      {"2j1 + 1", "3j1"},
      {"3 j. 4", "3j4"},
      {"1 j. _", "1j_"},
      {"1.5 o. 1j0", "domain error: the circle function needs an integer left argument @0-10"},
      {"13 o. 1j1", "domain error: the circle functions run from _12 to 12 @0-9"},
      {"1j1 <. 2", "domain error: complex numbers have no order; only equality (=, ~:) applies to them @0-8"},
      {"_ | 5j1", "NaN error: a residue of an infinity has no value @0-7"},
      {"2j0 +. _j1", "NaN error: a greatest common divisor of an infinity has no value @0-10"},
  });
}

// The LCM is the product over the GCD and keeps the product's sign: _4 *. 6 is _24 % 2, or _12.
// The magnitude of the smallest int64 has no int64 form, so its GCD with 0 is a float.
TEST(JScalarMonads, LcmGcdOfReals) {
  expect_runs({
      {"12 +. 18", "6"},
      {"12 *. 18", "36"},
      {"_4 +. 6", "2"},
      {"_4 *. 6", "_12"},
      {"0 +. _6", "6"},
      {"0 1 +. 1 1", "1 1"},
      {"_9223372036854775808 +. 0", "9.22337e18"},
      {"6.0 +. 4.0", "2"},
      {"0.1 +. 0.25", "0.05"},
      {"0.1 *. 0.25", "0.5"},
      {"_ +. 3", "domain error: LCM/GCD needs finite values @0-6"},
      {"_. +. 3", "_."},
  });
}

// Fractional arguments go through the gamma form: 3 ! 2.5 is 2.5 * 1.5 * 0.5 % 6, or 0.3125.
TEST(JScalarMonads, Binomials) {
  expect_runs({
      {"2 ! 5", "10"},
      {"3 ! 2.5", "0.3125"},
      {"0.5 ! 1", "1.27324"},
      {"2 ! _", "_"},
      {"3 ! __", "__"},
      {"__ ! _", "0"},
      {"_ ! 3", "0"},
      {"5.5 ! 200", "1.47689e10"},
      {"30 ! 100", "2.93723e25"},
      {"5000 ! 10000", "_"},
  });
}

// Form 2 appends an axis holding numerator and denominator, so an empty list gives shape 0 2. Form
// _2 removes the last axis by inserting division from the right: 1 2 3 is 1 % (2 % 3), or 1.5, and
// an empty row gives 1, the identity.
TEST(JScalarMonads, ExactConversions) {
  expect_runs({
      {"x: 0.1", "1r10"},
      {"x: 0.30000000000000004", "3r10"},
      {"x: 3.141592653589793", "5419351r1725033"},
      {"x: 1e_20", "1r100000000000000005484"},
      {"x: 1e20", "100000000000000000000"},
      {"x: 3.0 2.5", "3 5r2"},
      {"x: _", "_"},
      {"x: _.", "domain error: a NaN has no exact value @0-5"},
      {"x: 1j1", "domain error: x: needs real numbers, not complex data @0-6"},
      {"x: 'a'", "domain error: x: needs real numbers, not character data @0-6"},
      {"$ 2 x: ''", "0 2"},
      {"1 x: 0.5", "1r2"},
      {"2 x: 0.75", "3 4"},
      {"2 x: 1r3 _2r5", " 1 3\n_2 5"},
      {"2 x: _", "1 0"},
      {"_1 x: 7x", "7"},
      {"_1 x: 18446744073709551616x", "1.84467e19"},
      {"_1 x: 1r3", "0.333333"},
      {"_2 x: 3x 4x", "3r4"},
      {"_2 x: 1 2 3", "1.5"},
      {"_2 x: 5", "5"},
      {"_2 x: 3 0 $ 0", "1 1 1"},
      {"3 x: 1", "domain error: x: converts to form 1, 2, _1 or _2, not 3 @0-6"},
      {"_3 x: 1", "domain error: x: converts to form 1, 2, _1 or _2, not -3 @0-7"},
      {"1 2 x: 1", "rank error: the form x: converts to must be one number @0-8"},
      {"1.5 x: 1", "domain error: the form x: converts to must be a whole number @0-8"},
  });
}

// Rows of unequal length are padded with 1, not 0, so the product along each row is still its
// number.
TEST(JScalarMonads, PrimeFactors) {
  expect_runs({
      {"q: 360", "2 2 2 3 3 5"},
      {"q: 12 7", "2 2 3\n7 1 1"},
      {"q: 1", ""},
      {"q: 18446744073709551617x", "274177 67280421310721"},
      {"*/ q: 1000000007 * 1000000009", "1000000016000000063"},
      {"q: 0", "domain error: prime factors need a positive integer @0-4"},
      {"q: 2.5", "domain error: prime factors need an integer @0-6"},
  });
}

// The APL rules, through the scalar-monad entry under APL settings.
struct AplMonads : ::testing::Test {
  // GoogleTest builds a new fixture for each test, so a test may change cfg.tol without affecting
  // the others.
  verb::EvalCfg cfg = verb::EvalCfg::of(*Dialect{}.rules(Lang::Apl), {});
  Result<Array> run(verb::ScalarMonad op, Array y) { return verb::scalar_monad(op, y, cfg, Span{0, 1}); }
  static std::string msg(const Result<Array>& r) { return r ? "ok" : r.error().msg; }
};

TEST_F(AplMonads, DomainMessages) {
  using M = verb::ScalarMonad;
  EXPECT_EQ(msg(run(M::Ln, Array::scalar_i64(0))), "zero has no logarithm");
  // Negative zero counts as zero, and one such element fails the whole array.
  EXPECT_EQ(msg(run(M::Recip, Array::from_f64({1.0, -0.0}))), "zero has no reciprocal");
  EXPECT_EQ(msg(run(M::Factorial, Array::scalar_i64(-1))), "this factorial has no value");
  EXPECT_EQ(msg(run(M::Not, Array::scalar_i64(2))), "logical negation needs values of 0 or 1");
  // Signum is exact under these settings; the J table above expects 0 for the same 1e-14.
  auto s = run(M::Signum, Array::scalar_f64(1e-14));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind(), DataKind::F64);
  EXPECT_EQ(s->data.view<double>()[0], 1.0);
}

TEST_F(AplMonads, TolerantFloorPerSetting) {
  using M = verb::ScalarMonad;
  auto floor_of = [&](double x) { return run(M::Floor, Array::scalar_f64(x))->to_f64_vec()->at(0); };
  // 2.95 lies 0.05 below 3, inside the tolerance of 0.1, so it floors up to 3.
  cfg.tol.ct = 0.1;
  cfg.tol.floor_rule = 0;  // shift
  EXPECT_EQ(floor_of(2.95), 3.0);
  cfg.tol.ct = 1e-13;
  cfg.tol.floor_rule = 1;  // scaled
  // Under this rule a tiny negative floors to 0, where the J table expects _1.
  EXPECT_EQ(floor_of(-1e-20), 0.0);
  EXPECT_EQ(floor_of(2.5), 2.0);
}

TEST_F(AplMonads, PervadesBoxesLastFirst) {
  using M = verb::ScalarMonad;
  // Both items fail, the first as a reciprocal of zero and the second as a character. The message
  // shows which one was visited first: the last.
  const Array nested = Array(Shape{2}, Data(std::vector<Array>{Array::scalar_i64(0), Array::from_chars(std::vector<char32_t>{U'a'})}));
  EXPECT_EQ(msg(run(M::Recip, nested)), "cannot do arithmetic on characters");
  const Array deep = Array(Shape{2}, Data(std::vector<Array>{Array::scalar_i64(1), Array::from_i64({2, 3})}));
  auto r = run(M::Neg, deep);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->kind(), DataKind::Box);
  EXPECT_EQ(r->data.view<Array>()[1].data.view<std::int64_t>()[1], -3);
}

TEST_F(AplMonads, LayoutAndEmptyBoxes) {
  using M = verb::ScalarMonad;
  // Storage order 1 3 2 4 of the column-major matrix 1 2, 3 4.
  const Array cols(Shape{2, 2}, Data(std::vector<std::int64_t>{1, 3, 2, 4}), Layout::ColMajor);
  auto r = run(M::Neg, cols);
  ASSERT_TRUE(r);
  // The verb keeps the storage order of its argument. Element 1 is therefore -2 only after
  // conversion to row-major; in storage it is -3.
  EXPECT_EQ(r->layout, Layout::ColMajor);
  EXPECT_EQ(r->to_row_major().data.view<std::int64_t>()[1], -2);
  auto e = run(M::Neg, Array(Shape{0}, Data::empty(DataKind::Box)));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), DataKind::Box);
  // With no characters to reject, an empty character array is accepted and comes back as integers,
  // while empty boxes stay boxes.
  auto c = run(M::Neg, Array(Shape{0}, Data::empty(DataKind::Char)));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind(), DataKind::I64);
}

TEST(Gamma, Values) {
  EXPECT_NEAR(verb::gamma(5), 24, 1e-12);
  EXPECT_NEAR(verb::gamma(0.5), 1.7724538509055159, 1e-14);
  EXPECT_TRUE(std::isinf(verb::gamma(0)));
  // Gamma at -0.5 is about -3.545; its logarithm is taken of the magnitude, so the sign is
  // returned separately.
  EXPECT_NEAR(verb::log_gamma(-0.5).value, 1.2655121234846451, 1e-13);
  EXPECT_EQ(verb::log_gamma(-0.5).sign, -1.0);
  EXPECT_TRUE(std::isinf(verb::binomial(0.5, -2)));
  EXPECT_TRUE(std::isnan(verb::binomial(INFINITY, -3)));
}

}  // namespace
}  // namespace vorn::frontend::j
