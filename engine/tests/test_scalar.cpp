// Scalar dyads over whole arrays and flat data: kinds, the integer attempt and its float re-run,
// the float and comparison rules of both dialects, pervasion, empty results, numeric views,
// the stope and the residue.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "array/array.hpp"
#include "exact/rat.hpp"
#include "symbol/symbol.hpp"
#include "verb/scalar/compare.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/core/views.hpp"

namespace vorn {
namespace {

using array::Complex;
using verb::DyadRules;
using verb::ScalarDyad;
using D = ScalarDyad;

constexpr double INF = std::numeric_limits<double>::infinity();
// std::nan is not constexpr here, so this is a plain const while INF can be a constant expression.
const double NaN = std::nan("");
// The position handed to the calls below; DivisionByDialect checks that an error carries this same
// span back.
constexpr Span SPAN{3, 7};

Array ints(std::vector<std::int64_t> v) { return Array::from_i64(std::move(v)); }
Array floats(std::vector<double> v) { return Array::from_f64(std::move(v)); }
Array bools(std::vector<std::uint8_t> v) {
  // The count has to be read before the move, because the moved-from vector no longer holds it.
  const std::uint64_t n = v.size();
  return Array({n}, Data(std::move(v)));
}
Array cxs(std::vector<Complex> v) {
  // As in bools, the length is taken first, since the next line moves the vector away.
  const std::uint64_t n = v.size();
  return Array({n}, Data(std::move(v)));
}
Array chars(std::u32string s) { return Array::from_chars(std::vector<char32_t>(s.begin(), s.end())); }
Array i(std::int64_t v) { return Array::scalar_i64(v); }
Array f(double v) { return Array::scalar_f64(v); }
Array b(bool v) { return Array::scalar_bool(v); }
// An empty shape with one stored value makes a scalar; ext below and the symbol arrays in the
// tests are built the same way.
Array cx(double re, double im) { return Array({}, Data(std::vector<Complex>{{re, im}})); }
// The number comes as text so that it can exceed 64 bits, as 18446744073709551617 does in
// ExactNumbers.
Array ext(const char* digits) { return Array({}, Data(std::vector<mpz_class>{mpz_class(digits)})); }
// Replaces the shape alone and checks nothing, so the caller must pass as many elements as the
// axes multiply to: 2 3 needs six.
Array shaped(Shape s, Array a) {
  a.shape = std::move(s);
  return a;
}
// The data holds no elements, so a shape given here must have a zero axis, as {3, 0} has.
Array empty_of(DataKind k, Shape s = {0}) { return Array(std::move(s), Data::empty(k)); }

// j and apl differ only in the rule set they pass, so one dyad on the same operands can be
// compared between the dialects.
Result<Array> j(D op, const Array& x, const Array& y) { return verb::scalar_dyad(op, x, y, DyadRules::for_j(), SPAN); }
Result<Array> apl(D op, const Array& x, const Array& y) {
  return verb::scalar_dyad(op, x, y, DyadRules::for_apl(), SPAN);
}

// Copies the elements in storage order, so a column-major result must go through to_row_major
// before it is compared as rows. The same holds for i64s and u8s.
std::vector<double> f64s(const Array& a) {
  auto v = a.data.view<double>();
  return {v.begin(), v.end()};
}
std::vector<std::int64_t> i64s(const Array& a) {
  auto v = a.data.view<std::int64_t>();
  return {v.begin(), v.end()};
}
std::vector<std::uint8_t> u8s(const Array& a) {
  auto v = a.data.view<std::uint8_t>();
  return {v.begin(), v.end()};
}
// Comparing doubles with == treats 0.0 and -0.0 as equal; comparing their bit patterns tells them
// apart.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A success gives the text "no error", so a test that expects a failure reports a plain mismatch
// instead of reading an error that is not there.
std::string error_of(const Result<Array>& r) {
  if (r) return "no error";
  return std::string(label(r.error().kind)) + ": " + r.error().msg;
}

// ---- kinds and the integer attempt ----

TEST(ScalarDyad, ResultKindsAndIntegerFirst) {
  // The expected value is a double for every kind, so each integer answer in the table must be one
  // that a double holds exactly.
  struct Row {
    D op;
    Array x, y;
    DataKind kind;
    double value;
  };
  // The products pin the exact edge of 64 bits: 2^31 times 2^32 is 2^63, one too large, and
  // becomes a float, while -2^32 times 2^31 is -2^63 and still fits. INT64_MIN minus 1 leaves the
  // range and rounds back to -2^63 as a double. A residue takes the sign of its left operand: -7
  // is 3 times -3 plus 2, and 7 is -3 times -3 minus 2. The residue of INT64_MIN by -1 must be 0
  // although the matching C++ division overflows.
  const Row rows[] = {
      {D::Add, i(2), i(3), DataKind::I64, 5},
      {D::DivJ, i(2), i(4), DataKind::F64, 0.5},          // division never takes the integer path
      {D::Pow, i(2), i(3), DataKind::F64, 8},             // integer powers stop at 0 and 1
      {D::Pow, i(2), i(1), DataKind::I64, 2},
      {D::Pow, i(0), i(0), DataKind::I64, 1},
      {D::Add, i(INT64_MAX), i(1), DataKind::F64, 9223372036854775808.0},
      {D::Mul, i(2147483648), i(4294967296), DataKind::F64, 9223372036854775808.0},
      {D::Mul, i(-4294967296), i(2147483648), DataKind::I64, -9223372036854775808.0},
      {D::Sub, i(INT64_MIN), b(true), DataKind::F64, -9223372036854775808.0},
      {D::Residue, i(3), i(-7), DataKind::I64, 2},
      {D::Residue, i(-3), i(7), DataKind::I64, -2},
      {D::Residue, i(-1), i(INT64_MIN), DataKind::I64, 0},
      {D::Binomial, i(2), i(5), DataKind::I64, 10},
      {D::Min, i(-5), b(true), DataKind::I64, -5},
      {D::Max, b(false), i(-3), DataKind::I64, 0},
      {D::Add, b(true), b(true), DataKind::I64, 2},
      {D::Sub, b(false), b(true), DataKind::I64, -1},
      // J gives booleans back where two booleans can only make 0 and 1.
      {D::Mul, b(true), b(false), DataKind::Bool, 0},
      {D::Max, b(true), b(false), DataKind::Bool, 1},
      {D::Pow, b(false), b(false), DataKind::Bool, 1},
      {D::Residue, b(true), b(true), DataKind::Bool, 0},
      {D::Add, f(0.5), i(2), DataKind::F64, 2.5},
      {D::Add, ext("5"), f(0.5), DataKind::F64, 5.5},  // extended against float goes to floats
  };
  for (const Row& r : rows) {
    auto got = j(r.op, r.x, r.y);
    ASSERT_TRUE(got) << verb::code_name(r.op) << ": " << error_of(got);
    // The kind needs its own check, because the value is read back as a double below and a boolean
    // 1, an integer 1 and a float 1 would then look alike.
    EXPECT_EQ(got->kind(), r.kind) << verb::code_name(r.op) << " " << r.value;
    EXPECT_TRUE(got->shape.empty());
    auto v = got->data.kind() == DataKind::F64 ? got->to_f64_vec() : got->to_f64_vec();
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[0], r.value) << verb::code_name(r.op);
  }
  // APL keeps the integers.
  auto p = apl(D::Mul, b(true), b(true));
  ASSERT_TRUE(p);
  // The J table gives Bool for a product of two booleans; APL gives I64 for the same operands.
  EXPECT_EQ(p->kind(), DataKind::I64);
}

TEST(ScalarDyad, OneOverflowMakesTheWholeResultFloat) {
  // Below and above the parallel threshold, the overflow at the last element.
  for (std::uint64_t n : {100000ull, 1000ull}) {
    // With zeros everywhere but at the end, each sum is 1 except the last, so the integer attempt
    // goes well until its final element and then has to be given up as a whole.
    std::vector<std::int64_t> x(n, 0);
    x.back() = INT64_MAX;
    // The helper takes its vector by value, so x is copied here and can be changed and used again
    // for the run without overflow.
    auto r = j(D::Add, ints(x), i(1));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->kind(), DataKind::F64);
    auto v = f64s(*r);
    EXPECT_EQ(v[0], 1.0);
    // The neighbour of the overflowing element shows that the earlier sums were produced as floats
    // too and not left as integer bits.
    EXPECT_EQ(v[n - 2], 1.0);
    EXPECT_EQ(v.back(), 9223372036854775808.0);
    // The same without the overflow stays integer.
    x.back() = 5;
    auto s = j(D::Add, ints(x), i(1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind(), DataKind::I64);
    EXPECT_EQ(i64s(*s).back(), 6);
  }
  // A single power above 1 anywhere sends all of it to floats.
  auto p = j(D::Pow, i(3), ints({0, 1, 0, 1, 2}));
  ASSERT_TRUE(p);
  EXPECT_EQ(f64s(*p), (std::vector<double>{1, 3, 1, 3, 9}));
}

TEST(ScalarDyad, BooleanSquareRootSharesItsOperand) {
  const Array x = bools(std::vector<std::uint8_t>(40, 1));  // more than live in the array: a block to share
  // The square root of 0 is 0 and of 1 is 1, so a boolean array raised to 0.5 is its own answer
  // and can stay boolean.
  auto r = j(D::Pow, x, f(0.5));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->kind(), DataKind::Bool);
  // Equal addresses prove that the result shares the operand's block; equal values would also pass
  // for a copy.
  EXPECT_EQ(r->data.view<std::uint8_t>().data(), x.data.view<std::uint8_t>().data());
  auto v = j(D::Pow, x, floats(std::vector<double>(40, 0.5)));  // not a single 0.5: floats
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind(), DataKind::F64);
}

TEST(ScalarDyad, DivisionByDialect) {
  auto q = j(D::DivJ, i(1), i(0));
  ASSERT_TRUE(q);
  EXPECT_EQ(f64s(*q)[0], INF);
  q = j(D::DivJ, i(0), i(0));
  ASSERT_TRUE(q);
  // J gives zero for 0 divided by 0, and the bits are compared so that a negative zero would fail.
  EXPECT_EQ(bits(f64s(*q)[0]), bits(0.0));
  // Both the numerator and the zero are negative, so the quotient is plus infinity.
  q = j(D::DivJ, i(-5), f(-0.0));
  ASSERT_TRUE(q);
  EXPECT_EQ(f64s(*q)[0], INF);

  auto a = apl(D::DivApl, i(0), i(0));
  ASSERT_TRUE(a);
  // APL gives 1 for 0 divided by 0, and refuses any other numerator over zero, as the next line
  // shows with 5.
  EXPECT_EQ(f64s(*a)[0], 1.0);
  EXPECT_EQ(error_of(apl(D::DivApl, i(5), i(0))), "domain error: division by zero");
  EXPECT_EQ(apl(D::DivApl, i(5), i(0)).error().span, SPAN);
  // The error of a failing element in a long vector; nothing partial comes back.
  std::vector<double> y(200000, 2.0);
  y[150000] = 0;
  // The single 1 is divided by all 200000 elements, and only the zero at position 150000 fails.
  EXPECT_EQ(error_of(apl(D::DivApl, f(1), floats(y))), "domain error: division by zero");
}

TEST(ScalarDyad, NanRulesByDialect) {
  // J: a NaN from two operands that are not NaN is an error; a NaN operand passes.
  EXPECT_EQ(error_of(j(D::Sub, f(INF), f(INF))), "NaN error: `_ - _` has no value");
  // The first two pairs add up normally; the message must name the operands of the third pair, the
  // one that failed.
  EXPECT_EQ(error_of(j(D::Add, floats({1, 2, INF}), floats({1, 2, -INF}))), "NaN error: `_ + __` has no value");
  auto p = j(D::Add, f(NaN), f(1));
  ASSERT_TRUE(p);
  EXPECT_TRUE(std::isnan(f64s(*p)[0]));
  // J: zero times an infinity is zero, also when the fast kernel saw a NaN first.
  auto z = j(D::Mul, floats({0, 2, -INF}), floats({INF, 3, 0}));
  ASSERT_TRUE(z);
  EXPECT_EQ(f64s(*z), (std::vector<double>{0, 6, 0}));
  // APL keeps the NaN.
  auto a = apl(D::Sub, f(INF), f(INF));
  ASSERT_TRUE(a);
  EXPECT_TRUE(std::isnan(f64s(*a)[0]));
  // Minimum and maximum never fail: a NaN gives way to the other side.
  auto m = j(D::Min, floats({NaN, 3, NaN}), floats({3, NaN, NaN}));
  ASSERT_TRUE(m);
  auto mv = f64s(*m);
  EXPECT_EQ(mv[0], 3);
  EXPECT_EQ(mv[1], 3);
  EXPECT_TRUE(std::isnan(mv[2]));
  // The left operand wins a tie of zeros.
  auto s = j(D::Min, floats({0.0, -0.0}), floats({-0.0, 0.0}));
  ASSERT_TRUE(s);
  // Both zeros compare equal, so only the sign bit shows which operand was returned.
  EXPECT_FALSE(std::signbit(f64s(*s)[0]));
  EXPECT_TRUE(std::signbit(f64s(*s)[1]));
  // An APL logarithm with a NaN operand gives NaN.
  auto l = apl(D::Log, f(NaN), f(8));
  ASSERT_TRUE(l);
  EXPECT_TRUE(std::isnan(f64s(*l)[0]));
  l = apl(D::Log, f(2), f(NaN));
  ASSERT_TRUE(l);
  EXPECT_TRUE(std::isnan(f64s(*l)[0]));
}

TEST(ScalarDyad, TypeErrors) {
  // One character operand beside a number gets the mixing message, while two character operands
  // get the arithmetic message of the next line.
  EXPECT_EQ(error_of(j(D::Add, chars(U"a"), i(1))), "type error: cannot mix character and numeric data");
  EXPECT_EQ(error_of(j(D::Add, chars(U"a"), chars(U"b"))), "type error: cannot do arithmetic on characters");
  EXPECT_EQ(error_of(j(D::Add, Array::boxed(i(1)), i(1))),
            "type error: cannot do arithmetic on boxed values; open them first (J `>`, APL `⊃`)");
  // A symbol is stored as the 32-bit number that symbol::intern returns for its name.
  const Array sym({}, Data(std::vector<std::uint32_t>{symbol::intern("ab")}));
  EXPECT_EQ(error_of(j(D::Min, sym, i(1))),
            "type error: cannot do arithmetic on symbols; `5 s:` gives their names back");
  EXPECT_EQ(error_of(j(D::Add, sym, sym)), "type error: cannot do arithmetic on symbols; `5 s:` gives their names back");
}

TEST(ScalarDyad, RealLineAndComplexRoutes) {
  // A negative base under a fractional power, a logarithm of a negative value and an even
  // root of one leave the reals; 4 %: 16 and 0 %: _1 stay.
  EXPECT_EQ(j(D::Pow, f(-8), f(0.25))->kind(), DataKind::Complex);
  EXPECT_EQ(j(D::Log, i(2), i(-8))->kind(), DataKind::Complex);
  EXPECT_EQ(j(D::Root, i(2), i(-4))->kind(), DataKind::Complex);
  // The left operand is the degree: 2 to the fourth is 16, so the result is 2 and stays a float.
  auto r = j(D::Root, i(4), i(16));
  ASSERT_TRUE(r);
  EXPECT_EQ(f64s(*r)[0], 2.0);
  // A zeroth root of a negative value does not take the complex route of the even root above; it
  // ends in a domain error.
  EXPECT_EQ(error_of(j(D::Root, i(0), i(-1))), "domain error: a zeroth root of a negative value has no value");
  // Order dyads restart on floats when the imaginary parts are zero...
  auto lt = j(D::Lt, cx(3, 0), i(4));
  ASSERT_TRUE(lt);
  EXPECT_EQ(u8s(*lt), std::vector<std::uint8_t>{1});
  auto mx = j(D::Max, cx(3, 0), cx(4, 0));
  ASSERT_TRUE(mx);
  EXPECT_EQ(mx->kind(), DataKind::F64);
  EXPECT_EQ(f64s(*mx)[0], 4);
  // ... or tolerantly zero, ...
  auto tiny = j(D::Max, cx(3, 1e-20), i(4));
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->kind(), DataKind::F64);
  EXPECT_EQ(f64s(*tiny)[0], 4);
  // ... and have no order otherwise.
  EXPECT_EQ(error_of(j(D::Max, cx(3, 4), cx(5, 0))),
            "domain error: complex numbers have no order; only equality (=, ~:) applies to them");
}

// ---- shapes and agreement ----

TEST(ScalarDyad, FramesAndRepeats) {
  // J prefix agreement: frames 2 and 2 3 repeat each left element 3 times.
  auto r = j(D::Add, ints({10, 20}), shaped({2, 3}, ints({1, 2, 3, 4, 5, 6})));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->shape, (Shape{2, 3}));
  EXPECT_EQ(i64s(*r), (std::vector<std::int64_t>{11, 12, 13, 24, 25, 26}));
  // The shorter side may also be the right one: 1 is taken from the row 1 2 3 and 2 from the row 4
  // 5 6.
  r = j(D::Sub, shaped({2, 3}, ints({1, 2, 3, 4, 5, 6})), ints({1, 2}));
  ASSERT_TRUE(r);
  EXPECT_EQ(i64s(*r), (std::vector<std::int64_t>{0, 1, 2, 2, 3, 4}));
  r = j(D::Mul, i(2), shaped({2, 2}, ints({1, 2, 3, 4})));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->shape, (Shape{2, 2}));
  // A mismatch names both shapes.
  auto e = j(D::Add, shaped({2, 3}, ints({1, 2, 3, 4, 5, 6})), ints({1, 2, 3}));
  ASSERT_FALSE(e);
  EXPECT_EQ(error_of(e), "shape error: arguments do not agree: left shape 2 3, right shape 3");
  ASSERT_EQ(e.error().notes.size(), 1u);
  EXPECT_EQ(e.error().notes[0], "frames first differ at axis 0: 2 vs 3");
  // Two lists of unequal length are reported as a length error, whereas the operands of different
  // rank above gave a shape error.
  EXPECT_EQ(error_of(j(D::Add, ints({1, 2}), ints({1, 2, 3}))),
            "length error: arguments do not agree: left shape 2, right shape 3");
  // APL: a single element extends; other frames must be equal.
  auto a = apl(D::Add, ints({5}), shaped({2, 2}, ints({1, 2, 3, 4})));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->shape, (Shape{2, 2}));
  EXPECT_EQ(i64s(*a), (std::vector<std::int64_t>{6, 7, 8, 9}));
  // J would accept 2 against 2 2 by prefix agreement; APL refuses it, as neither side is a single
  // element.
  EXPECT_FALSE(apl(D::Add, ints({1, 2}), shaped({2, 2}, ints({1, 2, 3, 4}))));
}

TEST(ScalarDyad, ColumnMajorSidesKeepTheirLayout) {
  Array c = shaped({2, 3}, ints({1, 4, 2, 5, 3, 6}));  // the rows 1 2 3 and 4 5 6
  // Setting the layout moves no data; it only changes how the stored order 1 4 2 5 3 6 is read.
  c.layout = Layout::ColMajor;
  auto same = j(D::Add, c, c);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->layout, Layout::ColMajor);
  // The result is still stored by columns, so it is put in row order before it is compared with
  // the doubled rows 2 4 6 and 8 10 12.
  EXPECT_EQ(same->to_row_major().data, ints({2, 4, 6, 8, 10, 12}).data);
  // When the layouts differ, elements must be paired by position and not by storage order: the
  // rows 1 2 3 and 4 5 6 meet 0 0 0 and 10 10 10, and the result is row-major.
  auto mixed = j(D::Add, c, shaped({2, 3}, ints({0, 0, 0, 10, 10, 10})));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->layout, Layout::RowMajor);
  EXPECT_EQ(i64s(*mixed), (std::vector<std::int64_t>{1, 2, 3, 14, 15, 16}));
}

TEST(ScalarDyad, RealCopiesKeepTheElementOrder) {
  // A column-major complex matrix read as floats comes back row-major.
  Array c({2, 2}, Data(std::vector<Complex>{{1, 0}, {3, 0}, {2, 0}, {4, 0}}), Layout::ColMajor);
  auto r = verb::as_real(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->layout, Layout::RowMajor);
  EXPECT_EQ(f64s(*r), (std::vector<double>{1, 2, 3, 4}));
  // The rows 1 2 and 3 4 against 0 5 and 0 5 give 1 5 and 3 5. If the real copy kept the column
  // order under a row-major label, the second row would come out as 2 5.
  auto m = j(D::Max, c, shaped({2, 2}, ints({0, 5, 0, 5})));
  ASSERT_TRUE(m);
  EXPECT_EQ(f64s(*m), (std::vector<double>{1, 5, 3, 5}));
  // A NaN imaginary part is not zero, so the value has no real copy.
  EXPECT_FALSE(verb::as_real(cxs({{1, NaN}})));
}

// ---- pervasion (APL) ----

TEST(Pervasion, ReachesIntoBoxes) {
  auto r = apl(D::Add, Array::boxed(ints({1, 2})), i(10));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->kind(), DataKind::Box);
  EXPECT_TRUE(r->shape.empty());
  // The box is a scalar, so the 10 is added to each element of the list inside and the result is
  // again one scalar box.
  EXPECT_EQ(r->data.view<Array>()[0], ints({11, 12}));

  // The scalar box on the right extends to both elements on the left: 1 with 10 20 gives the first
  // box, 2 with 10 20 the second.
  auto s = apl(D::Add, ints({1, 2}), Array::boxed(ints({10, 20})));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->shape, (Shape{2}));
  EXPECT_EQ(s->data.view<Array>()[0], ints({11, 21}));
  EXPECT_EQ(s->data.view<Array>()[1], ints({12, 22}));

  auto five = apl(D::Add, Array::boxed(i(5)), i(1));  // a box holding a scalar disappears
  ASSERT_TRUE(five);
  EXPECT_EQ(five->kind(), DataKind::I64);
  EXPECT_EQ(*five, i(6));

  // With no boxes to open, the result keeps both the box kind and the empty shape.
  auto none = apl(D::Add, Array({0}, Data::empty(DataKind::Box)), i(1));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->kind(), DataKind::Box);
  EXPECT_EQ(none->shape, (Shape{0}));

  // Scalar answers of different kinds frame into one simple array.
  const Array mixed({2}, Data(std::vector<Array>{i(1), f(0.5)}));
  auto m = apl(D::Add, mixed, i(1));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind(), DataKind::F64);
  EXPECT_EQ(f64s(*m), (std::vector<double>{2, 1.5}));
}

TEST(Pervasion, ErrorOfTheLastFailingElement) {
  // Elements are done last first, so of two failing boxes the later one reports.
  const Array sym({}, Data(std::vector<std::uint32_t>{symbol::intern("s")}));
  // Position 0 would fail with the symbol message and position 2 fails inside its box with the
  // character message, so the text of the error tells which was reached first. Position 1 is
  // valid.
  const Array x({3}, Data(std::vector<Array>{sym, i(1), Array::boxed(chars(U"bc"))}));
  auto r = apl(D::Add, x, i(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "cannot mix character and numeric data");
  // Agreement inside a box is checked like any other.
  EXPECT_EQ(error_of(apl(D::Add, Array::boxed(ints({1, 2})), Array::boxed(ints({1, 2, 3})))),
            "length error: arguments do not agree: left shape 2, right shape 3");
}

// ---- empty results ----

TEST(EmptyResults, JKinds) {
  struct Row {
    D op;
    Array x, y;
    DataKind kind;
  };
  // With no elements to inspect, the kind can follow only from the operation and the operand
  // kinds, so it may differ from a filled result: 2 to the power 1 and the binomial of 2 and 5 are
  // integers above, yet both dyads give an empty float array here. Empty characters are accepted
  // and count as integers.
  const Row rows[] = {
      {D::Add, empty_of(DataKind::I64), empty_of(DataKind::I64), DataKind::I64},
      {D::DivJ, empty_of(DataKind::I64), empty_of(DataKind::I64), DataKind::F64},
      {D::Pow, empty_of(DataKind::I64), empty_of(DataKind::I64), DataKind::F64},
      {D::Log, empty_of(DataKind::I64), empty_of(DataKind::I64), DataKind::F64},
      {D::Mul, empty_of(DataKind::Bool), empty_of(DataKind::Bool), DataKind::Bool},
      {D::Add, empty_of(DataKind::Bool), empty_of(DataKind::Bool), DataKind::I64},
      {D::Add, empty_of(DataKind::Char), empty_of(DataKind::Char), DataKind::I64},
      {D::Residue, empty_of(DataKind::I64), empty_of(DataKind::F64), DataKind::I64},
      {D::Binomial, empty_of(DataKind::I64), empty_of(DataKind::I64), DataKind::F64},
      {D::Lt, empty_of(DataKind::F64), empty_of(DataKind::I64), DataKind::Bool},
      {D::MakeComplex, chars(U"abc"), empty_of(DataKind::I64, {3, 0}), DataKind::I64},
  };
  for (const Row& r : rows) {
    auto got = j(r.op, r.x, r.y);
    ASSERT_TRUE(got) << verb::code_name(r.op) << ": " << error_of(got);
    EXPECT_EQ(got->kind(), r.kind) << verb::code_name(r.op);
    EXPECT_EQ(got->count(), 0u);
  }
  // The list of three agrees by prefix with the shape 3 0, and the result takes the longer shape.
  EXPECT_EQ(j(D::MakeComplex, chars(U"abc"), empty_of(DataKind::I64, {3, 0}))->shape, (Shape{3, 0}));
  // No result element exists, but the left side does hold characters and the logarithm refuses
  // them. MakeComplex accepts characters on its left in the same position, and refuses them on its
  // right, as the next check shows.
  EXPECT_EQ(error_of(j(D::Log, chars(U"abc"), empty_of(DataKind::I64, {3, 0}))),
            "type error: cannot do arithmetic on characters");
  EXPECT_EQ(error_of(j(D::MakeComplex, empty_of(DataKind::I64, {3, 0}), chars(U"abc"))),
            "type error: cannot do arithmetic on characters");
}

TEST(EmptyResults, AplKinds) {
  auto r = apl(D::Add, empty_of(DataKind::Char), empty_of(DataKind::I64));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind(), DataKind::I64);
  r = apl(D::Add, empty_of(DataKind::F64), empty_of(DataKind::I64));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind(), DataKind::F64);
  // The logarithm of empty operands is integer in APL for characters, while the J table gives
  // float for empty integers.
  r = apl(D::Log, empty_of(DataKind::Char), empty_of(DataKind::Char));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind(), DataKind::I64);
}

// ---- tolerant comparison ----

std::vector<std::uint8_t> cmp_j(D op, const Array& x, const Array& y, double ct = 5.684341886080802e-14) {
  auto r = verb::scalar_dyad(op, x, y, DyadRules::for_j(ct), SPAN);
  EXPECT_TRUE(r) << error_of(r);
  if (!r) return {};
  EXPECT_EQ(r->kind(), DataKind::Bool);
  return u8s(*r);
}

using U8 = std::vector<std::uint8_t>;

TEST(Compare, ToleranceIsStrictAndRelative) {
  // A difference of 2^-45 from 1 lies inside the tolerance of 2^-44, and a difference of exactly
  // 2^-44 no longer does, so the bound itself is excluded.
  EXPECT_EQ(cmp_j(D::Eq, i(1), f(1 + std::ldexp(1.0, -45))), U8{1});
  EXPECT_EQ(cmp_j(D::Eq, i(1), f(1 + std::ldexp(1.0, -44))), U8{0});
  EXPECT_EQ(cmp_j(D::Eq, f(0.1 + 0.2), f(0.3)), U8{1});
  // With a tolerance of 0 the sum 0.30000000000000004 is no longer equal to 0.3.
  EXPECT_EQ(cmp_j(D::Eq, f(0.1 + 0.2), f(0.3), 0), U8{0});
  // The tolerance scales with the operands, so nothing but zero equals zero, however small it is.
  EXPECT_EQ(cmp_j(D::Eq, f(0), f(1e-300)), U8{0});
  EXPECT_EQ(cmp_j(D::Eq, f(-0.0), f(0)), U8{1});
  // Infinity minus infinity is a NaN, so a test on the difference alone could not find these
  // equal.
  EXPECT_EQ(cmp_j(D::Eq, f(INF), f(INF)), U8{1});
  // A tolerance scaled by infinity would take in every finite number, so an infinite operand must
  // not be compared that way.
  EXPECT_EQ(cmp_j(D::Eq, f(INF), f(1e308)), U8{0});
  EXPECT_EQ(cmp_j(D::Gt, f(INF), f(1e308)), U8{1});
  // x just below y but tolerantly equal.
  const Array x = f(1 - std::ldexp(1.0, -50)), y = f(1);
  EXPECT_EQ(cmp_j(D::Lt, x, y), U8{0});
  EXPECT_EQ(cmp_j(D::Le, x, y), U8{1});
  EXPECT_EQ(cmp_j(D::Gt, x, y), U8{0});
  EXPECT_EQ(cmp_j(D::Ge, x, y), U8{1});
  // A NaN equals nothing and orders with nothing.
  const Array n = floats({NaN, NaN, 1}), m = floats({1, NaN, NaN});
  EXPECT_EQ(cmp_j(D::Eq, n, m), (U8{0, 0, 0}));
  EXPECT_EQ(cmp_j(D::Ne, n, m), (U8{1, 1, 1}));
  for (D op : {D::Lt, D::Le, D::Gt, D::Ge}) EXPECT_EQ(cmp_j(op, n, m), (U8{0, 0, 0}));
  // Integers are exact; an integer meets a float as the nearest float.
  EXPECT_EQ(cmp_j(D::Eq, i(9007199254740993), i(9007199254740992)), U8{0});
  EXPECT_EQ(cmp_j(D::Eq, i(9007199254740993), f(9007199254740992.0)), U8{1});
  // APL scales with the larger magnitude.
  auto a = apl(D::Eq, f(1), f(1 + 1e-14));
  ASSERT_TRUE(a);
  EXPECT_EQ(u8s(*a), U8{1});
}

TEST(Compare, ExactNumbers) {
  // These are 2^64 and 2^64 + 1, which would be the same double, so the answers below come out
  // only if the comparison stays exact.
  const Array big = ext("18446744073709551616"), next = ext("18446744073709551617");
  EXPECT_EQ(cmp_j(D::Eq, big, next), U8{0});
  EXPECT_EQ(cmp_j(D::Lt, big, next), U8{1});
  EXPECT_EQ(cmp_j(D::Gt, next, i(INT64_MAX)), U8{1});
  const Array third({}, Data(std::vector<exact::Rat>{*exact::Rat::make(1, 3)}));
  EXPECT_EQ(cmp_j(D::Lt, third, b(true)), U8{1});
  EXPECT_EQ(cmp_j(D::Eq, third, f(1.0 / 3)), U8{1});  // against a float, as floats
}

TEST(Compare, KindsAndDialects) {
  const Array sym_ab({}, Data(std::vector<std::uint32_t>{symbol::intern("ab")}));
  const Array sym_b({}, Data(std::vector<std::uint32_t>{symbol::intern("b")}));
  EXPECT_EQ(cmp_j(D::Lt, sym_ab, sym_b), U8{1});
  // Equality between unlike kinds answers 0 instead of failing; the order dyads further down raise
  // a type error for the same pairs.
  EXPECT_EQ(cmp_j(D::Eq, sym_ab, i(1)), U8{0});
  // The character a has the code 97, yet a character and a number are never equal.
  EXPECT_EQ(cmp_j(D::Ne, chars(U"a"), i(97)), U8{1});
  EXPECT_EQ(cmp_j(D::Eq, Array::boxed(i(1)), i(1)), U8{0});
  EXPECT_EQ(error_of(j(D::Lt, chars(U"a"), chars(U"b"))), "type error: cannot order character data; only equality applies");
  EXPECT_EQ(error_of(j(D::Lt, chars(U"a"), i(97))), "type error: cannot compare character and numeric data");
  EXPECT_EQ(error_of(j(D::Lt, sym_ab, i(1))), "type error: cannot compare a symbol with data that is not a symbol");
  EXPECT_EQ(error_of(j(D::Lt, Array::boxed(i(1)), i(1))),
            "type error: cannot do arithmetic on boxed values; open them first (J `>`, APL `⊃`)");
  // APL orders characters before numbers, and complex numbers real part first.
  auto lt = [](const Array& x, const Array& y) {
    auto r = apl(D::Lt, x, y);
    EXPECT_TRUE(r) << error_of(r);
    return r ? u8s(*r) : U8{};
  };
  EXPECT_EQ(lt(chars(U"a"), i(97)), U8{1});
  EXPECT_EQ(lt(i(97), chars(U"a")), U8{0});
  EXPECT_EQ(lt(chars(U"a"), chars(U"b")), U8{1});
  // The real parts 3 and 4 decide here; on the next line they tie at 4 and the imaginary parts 1
  // and 2 decide.
  EXPECT_EQ(lt(cx(3, 1), i(4)), U8{1});
  EXPECT_EQ(lt(cx(4, 1), cx(4, 2)), U8{1});
  DyadRules numeric = DyadRules::for_apl();
  // This flag takes away the wider APL order, so two characters are refused with the same message
  // as in J.
  numeric.order_numeric = true;
  auto r = verb::scalar_dyad(D::Lt, chars(U"a"), chars(U"b"), numeric, SPAN);
  EXPECT_EQ(error_of(r), "type error: cannot order character data; only equality applies");
  // Equality of a box and a simple value without pervasion is for J alone.
  auto nested = verb::compare_data(D::Eq, Array::boxed(i(1)).data, 0, 1, i(1).data, 1, 1, DyadRules::for_apl(), SPAN);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().msg, "a scalar function inside a nested array is not supported yet");
}

TEST(Compare, ComplexNumbers) {
  EXPECT_EQ(cmp_j(D::Lt, cxs({{3, 1e-20}, {3, 0}}), i(4)), (U8{1, 1}));
  EXPECT_EQ(error_of(j(D::Lt, cx(3, 1), i(4))),
            "domain error: complex numbers have no order; only equality (=, ~:) applies to them");
  // Equality needs no order, so it takes the complex value that Lt has just refused.
  EXPECT_EQ(cmp_j(D::Eq, cx(3, 1), i(4)), U8{0});
  EXPECT_EQ(cmp_j(D::Eq, cx(3, 1), cx(3, 1 + 1e-15)), U8{1});
  // Beside an infinite real part a finite imaginary part is negligible, so this counts as real. A
  // NaN real part or an infinite imaginary part does not, and empty data passes because nothing in
  // it objects.
  EXPECT_TRUE(verb::tolerantly_real(cxs({{INF, 5}}).data, true, 1e-13));
  EXPECT_FALSE(verb::tolerantly_real(cxs({{NaN, 0}}).data, true, 1e-13));
  EXPECT_FALSE(verb::tolerantly_real(cxs({{1, INF}}).data, true, 1e-13));
  EXPECT_TRUE(verb::tolerantly_real(cxs({}).data, true, 1e-13));
  // The order of the ones that are real within the tolerance, on a J complex array.
  EXPECT_EQ(cmp_j(D::Ge, cxs({{2, 1e-30}, {5, 0}}), floats({2, 6})), (U8{1, 0}));
}

TEST(Compare, NoOutputsStillChecksKinds) {
  const Data c = Data::empty(DataKind::Char), n = Data::empty(DataKind::I64);
  // The last count before the rules is the number of outputs. It is zero here, and the kinds must
  // still be checked before the early end.
  auto r = verb::compare_data(D::Lt, c, 0, 1, n, 1, 0, DyadRules::for_j(), SPAN);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "cannot compare character and numeric data");
  auto ok = verb::compare_data(D::Eq, c, 0, 1, n, 1, 0, DyadRules::for_j(), SPAN);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->kind(), DataKind::Bool);
  // Through the entry too: the kinds refuse the comparison even with nothing to compare.
  auto e = j(D::Lt, empty_of(DataKind::Char), empty_of(DataKind::I64));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().msg, "cannot compare character and numeric data");
  // This local f hides the helper f for the rest of the test, so no float scalar can be built with
  // f(...) after this line.
  auto f = j(D::Eq, empty_of(DataKind::Char), empty_of(DataKind::I64));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind(), DataKind::Bool);
}

// ---- flat data with an offset ----

TEST(ScalarDyadData, LeftOffsetReadsOneRow) {
  // Rows of 3 elements; the second row against a scalar repeated.
  const Data rows = ints({1, 2, 3, 4, 5, 6}).data;
  // After the left data come its offset and its repeat count, then the right data, its repeat
  // count and the number of outputs. Offset 3 starts at the element 4, and the single 10 serves
  // all three outputs: 14 15 16.
  auto r = verb::scalar_dyad_data(D::Add, rows, 3, 1, i(10).data, 3, 3, DyadRules::for_j(), SPAN);
  ASSERT_TRUE(r);
  EXPECT_EQ(Array({3}, *r), ints({14, 15, 16}));
  // Comparisons go through the same entry: 4, 5 and 6 against 5 give 1 0 0.
  auto c = verb::scalar_dyad_data(D::Lt, rows, 3, 1, f(5).data, 3, 3, DyadRules::for_j(), SPAN);
  ASSERT_TRUE(c);
  EXPECT_EQ(Array({3}, *c), bools({1, 0, 0}));
}

TEST(ScalarDyadData, PreScans) {
  const Data x = floats({-8, 2}).data, y = floats({1, 0.5}).data;
  // Position 1 pairs 2 with 0.5, position 0 pairs -8 with 1: no fractional power of a negative.
  EXPECT_FALSE(verb::pass_leaves_reals(D::Pow, x, 0, 1, y, 1, 2));
  // Now -8 meets 0.5, a fractional power of a negative value, and one such pair is enough for the
  // whole pass.
  EXPECT_TRUE(verb::pass_leaves_reals(D::Pow, x, 0, 1, floats({0.5, 1}).data, 1, 2));
  // The left value is repeated for both right elements, and 0.5 is the one that leaves the reals;
  // the next line shows that 2 alone does not.
  EXPECT_TRUE(verb::pass_leaves_reals(D::Circle, i(-6).data, 0, 2, floats({2, 0.5}).data, 1, 2));
  EXPECT_FALSE(verb::pass_leaves_reals(D::Circle, i(-6).data, 0, 1, floats({2}).data, 1, 1));
  EXPECT_TRUE(verb::pass_leaves_reals(D::Root, f(NaN).data, 0, 1, f(-1).data, 1, 1));
  // Every left code that the pass covers must qualify: 9 and 12 do, and a count of 3 brings in the
  // 1 and turns the answer to false.
  EXPECT_TRUE(verb::circle_reads_a_part(ints({9, 12, 1}).data, 0, 1, 2));
  EXPECT_FALSE(verb::circle_reads_a_part(ints({9, 12, 1}).data, 0, 1, 3));
  EXPECT_TRUE(verb::data_holds_nan(floats({1, NaN}).data));
  // A NaN in the imaginary part counts as well, though the real part is an ordinary number.
  EXPECT_TRUE(verb::data_holds_nan(cxs({{1, NaN}}).data));
  EXPECT_FALSE(verb::data_holds_nan(ints({1}).data));
  const rules::Tol jt{5.684341886080802e-14, true, 0};
  auto re = verb::real_of(cxs({{3, 1e-20}, {INF, 2}}).data, jt);
  // 1e-20 vanishes beside 3, and 2 vanishes beside infinity, so both real parts come through.
  ASSERT_TRUE(re);
  EXPECT_EQ(Array({2}, *re), floats({3, INF}));
  EXPECT_FALSE(verb::real_of(cxs({{3, 1}}).data, jt));
  // With a tolerance of zero even 1e-20 is too much, and no real copy is given.
  EXPECT_FALSE(verb::real_of(cxs({{3, 1e-20}}).data, rules::Tol{0, true, 0}));
}

// ---- numeric views ----

TEST(Views, BorrowOrConvert) {
  // Scratch space that is filled only when a conversion is needed. A returned view points either
  // into the array or into this vector, so whichever it uses must outlive the view, and the next
  // conversion into the same scratch replaces its contents.
  std::vector<double> fs;
  const Array x = floats({1.5, 2});
  auto v = verb::borrow_f64(x.data, fs);
  // Float data is lent out as it is: the address is the array's own and the scratch stays empty.
  EXPECT_EQ(v.data(), x.data.view<double>().data());
  EXPECT_TRUE(fs.empty());
  // The temporary array is gone after this statement, but the view can still be read because the
  // converted value lives in fs.
  v = verb::borrow_f64(i(9007199254740993).data, fs);
  EXPECT_EQ(v[0], 9007199254740992.0);
  mpz_class huge = 1;
  // 2^1100 is beyond the largest double, so its negative has to become minus infinity.
  huge <<= 1100;
  v = verb::borrow_f64(Array({}, Data(std::vector<mpz_class>{-huge})).data, fs);
  EXPECT_EQ(v[0], -INF);
  mpz_class odd = 1;
  // Doubles near 2^54 are 4 apart, so 2^54 + 3 tells rounding to the nearest from cutting off,
  // which would give 2^54.
  odd <<= 54;
  v = verb::borrow_f64(Array({}, Data(std::vector<mpz_class>{odd + 3})).data, fs);
  EXPECT_EQ(v[0], 18014398509481988.0);  // 2^54 + 3 rounds to 2^54 + 4
  v = verb::borrow_f64(Array({}, Data(std::vector<exact::Rat>{*exact::Rat::make(1, 3)})).data, fs);
  EXPECT_EQ(v[0], 0.3333333333333333);
  v = verb::borrow_f64(cx(1, 0).data, fs);  // complex is not a float kind
  EXPECT_TRUE(v.empty());

  std::vector<Complex> cs;
  auto c = verb::borrow_cx(bools({1, 0}).data, cs);
  EXPECT_EQ(std::vector<Complex>(c.begin(), c.end()), (std::vector<Complex>{{1, 0}, {0, 0}}));
  c = verb::borrow_cx(floats({-0.0}).data, cs);
  // The negative zero keeps its sign in the real part, and the imaginary part that is filled in is
  // a positive zero.
  EXPECT_TRUE(std::signbit(c[0].real()));
  EXPECT_FALSE(std::signbit(c[0].imag()));

  std::vector<std::int64_t> is;
  // Floats are not turned into integers even when they are whole; the empty view says that the
  // kind cannot be borrowed.
  EXPECT_TRUE(verb::borrow_i64(floats({1}).data, is).empty());
  auto k = verb::borrow_i64(bools({1, 0, 1}).data, is);
  EXPECT_EQ(std::vector<std::int64_t>(k.begin(), k.end()), (std::vector<std::int64_t>{1, 0, 1}));
  // A second conversion replaces the first in the same scratch.
  k = verb::borrow_i64(bools({0}).data, is);
  EXPECT_EQ(is.size(), 1u);
  // Large data converts on the pool, in order.
  std::vector<std::int64_t> many(100000);
  for (std::size_t n = 0; n < many.size(); ++n) many[n] = static_cast<std::int64_t>(n) * 3;
  v = verb::borrow_f64(ints(many).data, fs);
  ASSERT_EQ(v.size(), many.size());
  // Element n holds 3n, so the last one, 3 times 99999, shows that the converted pieces ended up
  // in their places.
  EXPECT_EQ(v[99999], 299997.0);
}

// ---- residue and stope ----

TEST(Residue, JAndApl) {
  const rules::Tol jt{5.684341886080802e-14, true, 0}, at{1e-13, false, 0};
  struct Row {
    double x, y, want;
  };
  // Examples of the J rules: 7 less two times 2.5 leaves 2, and a left operand of 0 returns the
  // right one unchanged. 0.3 over 0.1 falls just short of 3 in floating point, but tolerantly it
  // is whole, so the residue is 0. With an infinite left operand, a right operand of the same sign
  // comes back as it is, and one of the opposite sign gives that infinity.
  const Row j_rows[] = {{3, 7, 1},      {3, -7, 2},     {-3, 7, -2},  {2.5, 7, 2},     {0, 5, 5},
                        {0.1, 0.3, 0},  {0, INF, INF},  {INF, 3, 3},  {INF, -3, INF},  {-INF, 3, -INF}};
  for (const Row& r : j_rows) EXPECT_EQ(jt.residue(r.x, r.y), r.want) << r.x << " | " << r.y;
  EXPECT_TRUE(std::isnan(jt.residue(3, INF)));
  EXPECT_TRUE(std::isnan(jt.residue(INF, INF)));
  // Infinity by infinity is infinity here, where J has a NaN, and 3 - 1e-14 is close enough to a
  // whole number to leave 0.
  const Row apl_rows[] = {{3, 7, 1}, {3, -7, 2}, {-3, 7, -2}, {INF, INF, INF}, {0, -4, -4}, {1, 3 - 1e-14, 0}};
  for (const Row& r : apl_rows) EXPECT_EQ(at.residue(r.x, r.y), r.want) << r.x << " | " << r.y;
  EXPECT_TRUE(std::isnan(at.residue(3, INF)));
  // Through the scalar dyad: floats take the tolerant rule.
  auto m = j(D::Residue, f(0.1), f(0.3));
  ASSERT_TRUE(m);
  EXPECT_EQ(f64s(*m)[0], 0);
  // The residue rule itself returns a NaN for a finite left operand and infinity; the dyad turns
  // it into an error because neither operand was a NaN.
  EXPECT_EQ(error_of(j(D::Residue, f(3), f(INF))), "NaN error: `3 | _` has no value");
}

TEST(Stope, ProductsOfTerms) {
  struct Row {
    double x, s, y, want;
  };
  // Each row multiplies y terms that start at x and change by s: 3·2·1 is 6, 1·2·3·4·5 is 120, ten
  // twos make 1024, no terms give 1, and 0.5·1.5 is 0.75.
  const Row rows[] = {{3, -1, 3, 6}, {1, 1, 5, 120}, {2, 0, 10, 1024}, {7, 2, 0, 1}, {0.5, 1, 2, 0.75}};
  for (const Row& r : rows) {
    auto got = verb::stope(f(r.x), f(r.y), false, r.s, SPAN);
    ASSERT_TRUE(got) << error_of(got);
    EXPECT_EQ(f64s(*got)[0], r.want);
  }
  // The count 2 serves each start in turn: 1·2, 2·3 and 3·4.
  auto list = verb::stope(ints({1, 2, 3}), i(2), false, 1, SPAN);
  ASSERT_TRUE(list);
  EXPECT_EQ(f64s(*list), (std::vector<double>{2, 6, 12}));
  EXPECT_EQ(error_of(verb::stope(i(1), f(-1), false, 1, SPAN)),
            "domain error: the stope counts whole terms, and -1 is not one");
  EXPECT_EQ(error_of(verb::stope(i(1), f(2.5), false, 1, SPAN)),
            "domain error: the stope counts whole terms, and 2.5 is not one");
  EXPECT_EQ(error_of(verb::stope(i(1), f(INF), false, 1, SPAN)),
            "domain error: the stope counts whole terms, and _ is not one");
  EXPECT_EQ(error_of(verb::stope(chars(U"a"), i(1), false, 1, SPAN)), "domain error: the stope needs numeric data");
  EXPECT_EQ(error_of(verb::stope(cx(1, 1), i(1), false, 1, SPAN)), "domain error: the stope needs numeric data");
  // Characters are refused above, but an empty character array is accepted and the result is an
  // empty float array.
  auto empty = verb::stope(empty_of(DataKind::Char), empty_of(DataKind::I64), false, 1, SPAN);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kind(), DataKind::F64);
  EXPECT_FALSE(verb::stope(ints({1, 2}), ints({1, 2, 3}), false, 1, SPAN));
  // 1e10 is a whole count and so no domain error; it is turned down for its size, with the Limit
  // kind.
  EXPECT_EQ(verb::stope(i(1), f(1e10), false, 1, SPAN).error().kind, ErrorKind::Limit);
}

}  // namespace
}  // namespace vorn
