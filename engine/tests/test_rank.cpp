/*
 * Applies verbs to the cells of small arrays, mostly through Apply, and compares the resulting
 * arrays and errors with literal expected ones. The tests follow an application from inside out:
 * frames are made to agree, cell results are padded and joined, and empty frames learn their cell
 * shape from a probe on fill cells. Later tests cover linking, opening, reshaping and catenating,
 * and last the spreading of cells over a thread pool, where results and the reported error must
 * not depend on the number of workers. J and APL rules differ in several places, so the language
 * given to Apply is part of what is tested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "par/pool.hpp"
#include "tree_helpers.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/fill.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::array {
// Readable failures; kept out of any shared header so no other test file can clash with it.
[[maybe_unused]] static std::ostream& operator<<(std::ostream& os, const Array& a) { return os << a.debug(); }
}  // namespace vorn::array

namespace vorn::testing {
namespace {

using namespace vorn::verb::form;
using rules::Lang;
using verb::box;
using verb::Env;
using verb::FillAtom;

// Holds what an application needs, for one language. env stands before ctx because members are
// initialised in order of declaration and ctx is built from env; swapping them would hand ctx an
// object that does not exist yet.
struct Apply {
  Env env;
  verb::Ctx ctx;
  explicit Apply(Lang lang = Lang::J)
      : ctx(verb::EvalCfg::of(rules::Rules::plain(lang), lang == Lang::J ? fmt::DisplayOptions::j()
                                                                             : fmt::DisplayOptions::apl()),
            verb::Ctx::discard(), env) {}
  // Failures come back inside the Result. The span defaults to an empty one, so a test that checks
  // where an error points has to pass its own.
  Result<Array> mon(const Verb& v, const Array& y, Span s = {}) { return v.monad(y, ctx, s); }
  Result<Array> dy(const Verb& v, const Array& x, const Array& y, Span s = {}) { return v.dyad(x, y, ctx, s); }
};

// The three numbers are the ranks for the monad, the left argument and the right argument. INF
// takes an argument whole, and 0 takes it atom by atom.
Verb comma() { return prim(",", MonadOp::of(MonadOp::Ravel), DyadOp::of(DyadOp::AppendLeading), {INF, INF, INF}); }
Verb link() { return prim(";", MonadOp::of(MonadOp::Raze), DyadOp::of(DyadOp::Link), {INF, INF, INF}); }
Verb open() { return prim(">", MonadOp::of(MonadOp::Open), DyadOp::of_scalar(ScalarDyad::Gt), {0, 0, 0}); }
// The monad boxes its whole argument, even a simple scalar, because of BoxRule::Always, while the
// dyad is an ordinary comparison of atoms.
Verb box_verb() {
  return prim("<", MonadOp{.code = MonadOp::Enclose, .box = verb::BoxRule::Always}, DyadOp::of_scalar(ScalarDyad::Lt),
              {INF, 0, 0});
}
Verb iota() { return prim("i.", MonadOp::of(MonadOp::IotaJ), DyadOp::of(DyadOp::IndexOf), {1, INF, INF}); }
Verb drop() { return prim("}.", MonadOp::of(MonadOp::Behead), DyadOp::of(DyadOp::Drop), {INF, 1, INF}); }
Verb fetch() { return prim("{::", MonadOp::of(MonadOp::MapPaths), DyadOp::of(DyadOp::Fetch), {INF, 1, INF}); }
// A primitive whose dyad is not built: its probes fail.
Verb unbuilt() { return prim("q", MonadOp::of(MonadOp::None), DyadOp::not_yet("x q y"), {INF, INF, INF}); }
Verb at_rank(Verb u, std::int64_t r) { return rank(std::move(u), {r, r, r}); }
// Sets separate left and right ranks and leaves the monad at INF, as tests need when a left atom
// is paired with a row on the right.
Verb at_ranks(Verb u, std::int64_t l, std::int64_t r) { return rank(std::move(u), {INF, l, r}, 2); }

// The shape and the values are given separately, so the number of values must equal the product of
// the shape; an empty shape takes one value.
Array ints(Shape s, std::vector<std::int64_t> v) { return Array(std::move(s), Data(std::move(v))); }
Array floats(Shape s, std::vector<double> v) { return Array(std::move(s), Data(std::move(v))); }
Array text(const std::u32string& t) { return Array::from_chars(std::vector<char32_t>(t.begin(), t.end())); }
Array boxes(Shape s, std::vector<Array> v) { return Array(std::move(s), Data(std::move(v))); }
// The shape needs an axis of length 0, since there is no data behind it. Its other axes still
// matter: 0 3 is no rows of three items, and a probe can learn from that 3.
Array none(Shape s, DataKind k) { return Array(std::move(s), Data::empty(k)); }
// Counts up from 0 with the last axis moving fastest, so shape 2 3 holds 0 1 2 and 3 4 5. An empty
// shape leaves n at 1 and gives the scalar 0, and an axis of length 0 gives no values.
Array iota_of(Shape s) {
  std::uint64_t n = 1;
  for (auto d : s) n *= d;
  std::vector<std::int64_t> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = std::int64_t(i);
  return ints(std::move(s), std::move(v));
}

// ---- agreement ----

TEST(Agreement, AppendByCellsThatDoNotAgree) {
  Apply a;
  // At rank 0 the frames are the whole shapes, 2 and 3, so the arguments fail to agree before a
  // cell is run. The span 4 9 passed in must come back in the error.
  auto r = a.dy(at_rank(comma(), 0), Array::from_i64({1, 2}), Array::from_i64({1, 2, 3}), {4, 9});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), make_error(ErrorKind::Length, "arguments do not agree: left shape 2, right shape 3", Span{4, 9})
                           .note("frames first differ at axis 0: 2 vs 3"));
  EXPECT_TRUE(r.error().render("(1 2) ,\"0 (1 2 3)")
                  .starts_with("length error: arguments do not agree: left shape 2, right shape 3\n"));
}

TEST(Agreement, FramesAndRepeats) {
  using verb::Agreement;
  // An expected Agreement lists the common frame, the number of cells in it, and for how many
  // consecutive cells one left and one right cell are reused. Frame 2 3 against 2 gives 6 cells; a
  // left cell serves 1 and a right cell 3.
  const Shape s23{2, 3}, s2{2}, s3{3}, s32{3, 2}, s11{1, 1}, s20{2, 0}, none_{};
  // J: the shorter frame repeats over the surplus axes.
  EXPECT_EQ(*verb::agree(s23, s2, s23, s2, false, {}), (Agreement{{2, 3}, 6, 1, 3}));
  EXPECT_EQ(*verb::agree(s2, s23, s2, s23, false, {}), (Agreement{{2, 3}, 6, 3, 1}));
  EXPECT_EQ(*verb::agree(none_, s23, none_, s23, false, {}), (Agreement{{2, 3}, 6, 6, 1}));
  // A surplus axis of length 0 repeats once, never zero times.
  EXPECT_EQ(*verb::agree(s20, s2, s20, s2, false, {}), (Agreement{{2, 0}, 0, 1, 1}));
  // The first two arguments are the frames that are compared, the next two the full shapes, which
  // are what the message quotes. Frames 2 3 and 3 clash at axis 0 although the trailing shapes 3 4
  // look alike.
  auto e = verb::agree(s23, s3, Shape{2, 3, 4}, Shape{3, 4}, false, {});
  EXPECT_EQ(e.error(), make_error(ErrorKind::Shape, "arguments do not agree: left shape 2 3 4, right shape 3 4", Span{})
                           .note("frames first differ at axis 0: 2 vs 3"));
  // APL: scalar extension only.
  EXPECT_EQ(*verb::agree(s11, s23, s11, s23, true, {}), (Agreement{{2, 3}, 6, 6, 1}));
  EXPECT_EQ(*verb::agree(none_, s23, none_, s23, true, {}), (Agreement{{2, 3}, 6, 6, 1}));
  // A frame holding one element extends whatever its number of axes, so 1 1 stretches over 2 3 and
  // its single cell is reused 6 times.
  EXPECT_EQ(*verb::agree(s23, s11, s23, s11, true, {}), (Agreement{{2, 3}, 6, 1, 6}));
  EXPECT_EQ(*verb::agree(s23, s23, s23, s23, true, {}), (Agreement{{2, 3}, 6, 1, 1}));
  EXPECT_EQ(verb::agree(s23, s32, s23, s32, true, {}).error().notes,
            std::vector<std::string>{"frames first differ at axis 0: 2 vs 3"});
  // Under J rules this pair agreed above, by repeating the shorter frame. APL has no such prefix
  // rule, and the note names axis 1 because the frames are equal up to there.
  auto prefix = verb::agree(s2, s23, s2, s23, true, {});
  EXPECT_EQ(prefix.error().kind, ErrorKind::Shape);
  EXPECT_EQ(prefix.error().notes,
            std::vector<std::string>{"frames have different numbers of axes: 1 vs 2, diverging at axis 1"});
  // A stride is the product of the lengths after its axis: 3 times 4, then 4, then 1. A scalar has
  // no axes and so no strides.
  EXPECT_EQ(verb::strides({2, 3, 4}), (std::vector<std::uint64_t>{12, 4, 1}));
  EXPECT_TRUE(verb::strides({}).empty());
}

TEST(Agreement, CellsPairByRepeats) {
  Apply a;
  // (2 3 $ i. 6) ,"0 (10 20): each atom of a row meets that row's number.
  const Verb reshape_ = shape_of();
  auto table = a.dy(reshape_, Array::from_i64({2, 3}), *a.mon(iota(), Array::scalar_i64(6)));
  ASSERT_TRUE(table);
  auto r = a.dy(at_rank(comma(), 0), *table, Array::from_i64({10, 20}));
  ASSERT_TRUE(r);
  // The result shape is the frame 2 3 followed by the shape of one cell's result, here a list of
  // 2.
  EXPECT_EQ(*a.mon(shape_of(), *r), Array::from_i64({2, 3, 2}));
  EXPECT_EQ(*r, ints({2, 3, 2}, {0, 10, 1, 10, 2, 10, 3, 20, 4, 20, 5, 20}));
  // Left cells of rank 0 against right cells of rank 1, and a rank verb with a negative rank.
  EXPECT_EQ(*a.dy(at_ranks(comma(), 0, 1), Array::from_i64({1, 2}), ints({2, 2}, {10, 11, 20, 21})),
            ints({2, 3}, {1, 10, 11, 2, 20, 21}));
  // A negative rank counts the axes left to the frame. With -1 on shape 2 2 2 the frame is 2 and
  // the cells are 2 2 tables, each ravelled to 4 items.
  EXPECT_EQ(*a.mon(at_rank(comma(), -1), iota_of({2, 2, 2})), ints({2, 4}, {0, 1, 2, 3, 4, 5, 6, 7}));
}

// ---- assembly ----

TEST(Assembly, FillsCellsOfDifferentShapes) {
  // Results in order, padded to the largest cell with the kind's own fill.
  EXPECT_EQ(*verb::assemble({2}, {Array::from_i64({1, 2, 3}), Array::scalar_f64(2.5)}, {}),
            floats({2, 3}, {1, 2, 3, 2.5, 0, 0}));
  // An empty numeric result does not clash with characters. The kind comes from the result that
  // has items, so the empty row is filled with blanks rather than zeros.
  EXPECT_EQ(*verb::assemble({2}, {text(U"ab"), none({0}, DataKind::I64)}, {}), Array({2, 2}, Data(std::vector<char32_t>{U'a', U'b', U' ', U' '})));
  // Each axis of the common cell takes the longest length found there: 0 3 and 2 0 give 2 3. Two
  // cells of that shape are 12 items, pure fill although neither result had data.
  EXPECT_EQ(*verb::assemble({2}, {none({0, 3}, DataKind::I64), none({2, 0}, DataKind::I64)}, {}),
            ints({2, 2, 3}, std::vector<std::int64_t>(12, 0)));
  // With no results there is no cell shape to append and no kind to take, so the frame stands
  // alone as integers.
  EXPECT_EQ(*verb::assemble({0, 3}, {}, {}), none({0, 3}, DataKind::I64));
  // Boxes pad with empty boxes; ranks are raised by leading axes.
  EXPECT_EQ(*verb::assemble({2}, {boxes({1}, {Array::scalar_i64(1)}), boxes({}, {Array::scalar_i64(2)})}, {}),
            boxes({2, 1}, {Array::scalar_i64(1), Array::scalar_i64(2)}));
  EXPECT_EQ(*verb::assemble({2}, {boxes({2}, {Array::scalar_i64(1), Array::scalar_i64(3)}), boxes({}, {Array::scalar_i64(2)})}, {}),
            boxes({2, 2}, {Array::scalar_i64(1), Array::scalar_i64(3), Array::scalar_i64(2), Array::box_fill()}));
  // The cells 2 1, 2 and a scalar become 2 1, 1 2 and 1 1, whose common shape is 2 2. The column 1
  // 2 therefore becomes 1 0 over 2 0, and the list 3 4 becomes 3 4 over 0 0. The boolean joins as
  // the integer 1.
  EXPECT_EQ(*verb::assemble({3}, {ints({2, 1}, {1, 2}), Array::from_i64({3, 4}), Array::scalar_bool(true)}, {}),
            ints({3, 2, 2}, {1, 0, 2, 0, 3, 4, 0, 0, 1, 0, 0, 0}));
  // Only empty results: the kind comes from all of them.
  EXPECT_EQ(verb::assemble({2}, {none({0}, DataKind::Symbol), none({0}, DataKind::I64)}, {})->kind(), DataKind::Char);
  EXPECT_EQ(verb::assemble({2}, {none({0}, DataKind::Box), none({0}, DataKind::Char)}, {})->kind(), DataKind::Box);
}

TEST(Assembly, MixedKindsAreRefused) {
  const Span at{3, 5};
  EXPECT_EQ(verb::assemble({2}, {text(U"ab"), Array::from_i64({1, 2})}, at).error(),
            make_error(ErrorKind::Type, "cannot frame character and numeric results into one array", at));
  EXPECT_EQ(verb::assemble({2}, {Array::boxed(Array::scalar_i64(1)), Array::scalar_i64(2)}, at).error(),
            make_error(ErrorKind::Type, "cannot frame boxed and unboxed results into one array", at));
  // A symbol beside a number is refused with the same words as a character beside a number.
  EXPECT_EQ(verb::assemble({2}, {Array::scalar_i64(1), Array({}, Data(std::vector<std::uint32_t>{1}))}, at).error().msg,
            "cannot frame character and numeric results into one array");
  // Each boxes the simple result whole; items box it element by element.
  EXPECT_EQ(*verb::assemble_each({2}, {Array::boxed(Array::scalar_i64(1)), Array::from_i64({2, 3})}, at),
            boxes({2}, {Array::scalar_i64(1), Array::from_i64({2, 3})}));
  // The list 2 3 turns into two boxes, so the cell length is 2 and the single box of the first
  // result is padded with an empty box.
  EXPECT_EQ(*verb::assemble_items({2}, {Array::boxed(Array::scalar_i64(1)), Array::from_i64({2, 3})}, at),
            boxes({2, 2}, {Array::scalar_i64(1), Array::box_fill(), Array::scalar_i64(2), Array::scalar_i64(3)}));
  // A verb whose cells give characters and numbers fails the same way.
  Apply a;
  // Opening works on one box at a time, so this clash is found when the opened contents are put
  // together, by the same check as above.
  const Array mixed = boxes({2}, {text(U"ab"), Array::from_i64({1, 2})});
  EXPECT_EQ(a.mon(open(), mixed, at).error().msg, "cannot frame character and numeric results into one array");
}

TEST(Assembly, BoxHelpers) {
  const Array five = Array::scalar_i64(5);
  // Enclosing a simple scalar depends on the rule: ExceptSimpleScalar returns the 5 as it is,
  // Always puts it in a box.
  EXPECT_EQ(verb::enclose(five, verb::BoxRule::ExceptSimpleScalar), five);
  EXPECT_EQ(verb::enclose(five, verb::BoxRule::Always), Array::boxed(five));
  EXPECT_EQ(verb::open_cell(none({0}, DataKind::Box)), none({0}, DataKind::Box));
  EXPECT_EQ(verb::boxed_elements(Array::from_i64({1, 2})), boxes({2}, {Array::scalar_i64(1), Array::scalar_i64(2)}));
  // Narrowing: joinable scalars become simple; anything else stays boxed.
  EXPECT_EQ(verb::tightened_mixed(boxes({3}, {Array::scalar_i64(1), Array::scalar_f64(2.5), Array::scalar_i64(3)})),
            Array::from_f64({1, 2.5, 3}));
  // A number and a character have no common simple kind, so narrowing must hand the boxes back
  // unchanged.
  const Array one_a = boxes({2}, {Array::scalar_i64(1), Array({}, Data(std::vector<char32_t>{U'a'}))});
  EXPECT_EQ(verb::tightened_mixed(one_a), one_a);
  // With the last argument true, the simple side is boxed element by element to match the mixed
  // one; with false it stays simple.
  auto [x, y] = verb::align_mixed(one_a, Array::from_i64({1, 2}), true);
  EXPECT_EQ(y, boxes({2}, {Array::scalar_i64(1), Array::scalar_i64(2)}));
  EXPECT_EQ(verb::align_mixed(one_a, Array::from_i64({1, 2}), false).second, Array::from_i64({1, 2}));
}

// ---- fill ----

TEST(Fill, FittingByKind) {
  const FillAtom chr{U'a'}, flt{2.5}, one{std::int64_t(1)}, yes{true};
  // A character fill for integers names both kinds.
  EXPECT_EQ(verb::fitted_fill(Array::from_i64({1}), chr, {1, 2}).error(),
            make_error(ErrorKind::Type, "a fill of type character does not fit integer data", Span{1, 2}));
  EXPECT_EQ(verb::fitted_fill(Array({}, Data(std::vector<std::uint32_t>{1})), one, {}).error().msg,
            "a fill of type integer does not fit symbol data");
  EXPECT_EQ(verb::fitted_fill(Array::boxed(Array::scalar_i64(1)), flt, {}).error().msg,
            "a fill of type float does not fit boxed data");
  // The result pairs the data with the fill, both in a kind that holds the two. A float fill turns
  // integer data into floats, so padding needs no further conversion.
  auto f = verb::fitted_fill(Array::from_i64({1, 2}), flt, {});
  EXPECT_EQ(f->first, Array::from_f64({1, 2}));
  EXPECT_EQ(f->second, Array::scalar_f64(2.5));
  auto b = verb::fitted_fill(Array({1}, Data(std::vector<std::uint8_t>{1})), one, {});
  EXPECT_EQ(b->first, Array::from_i64({1}));
  // Here the fill is the narrower of the two, and the integer data keeps its kind.
  EXPECT_EQ(verb::fitted_fill(Array::from_i64({1}), yes, {})->first, Array::from_i64({1}));
  // An empty array of a kind that cannot take the fill takes the fill's kind instead.
  auto e = verb::fitted_fill(none({0, 2}, DataKind::Char), one, {});
  EXPECT_EQ(e->first, none({0, 2}, DataKind::I64));
  EXPECT_EQ(verb::fitted_fill(text(U"ab"), chr, {})->second, Array({}, Data(std::vector<char32_t>{U'a'})));
}

TEST(Fill, CellsAndRefusals) {
  // A frame with cells gives its first cell; an empty one a cell of the kind's fill.
  EXPECT_EQ(*verb::fill_cell(iota_of({2, 3}), 1, true), Array::from_i64({0, 1, 2}));
  // The second argument is the number of leading axes that form the frame. Taking 1 from shape 0 2
  // leaves a cell of length 2, filled with blanks for characters.
  EXPECT_EQ(*verb::fill_cell(none({0, 2}, DataKind::Char), 1, true), text(U"  "));
  EXPECT_EQ(*verb::fill_cell(none({0, 2}, DataKind::Box), 1, true), boxes({2}, {Array::box_fill(), Array::box_fill()}));
  EXPECT_EQ(*verb::fill_cell(none({0}, DataKind::F64), 1, true), Array::scalar_f64(0));
  // A prototype fills every box of the cell.
  const Array proto = Array::from_i64({0, 0});
  EXPECT_EQ(*verb::fill_cell(Array({0, 1}, Data::empty(DataKind::Box)).with_proto(proto), 1, true),
            boxes({1}, {proto}));
  // With the last argument false no fill cell is given, whatever the shape.
  EXPECT_FALSE(verb::fill_cell(none({0, 2}, DataKind::I64), 1, false));
  // A fill cell may hold up to 2^20 items, 1048576. One item more yields no cell, and the next
  // line checks that the limit itself is still allowed.
  EXPECT_FALSE(verb::fill_cell(none({0, (1u << 20) + 1}, DataKind::I64), 1, true));
  EXPECT_EQ(verb::fill_cell(none({0, 1u << 20}, DataKind::I64), 1, true)->count(), 1u << 20);
  EXPECT_EQ(verb::numeric_like({2}), Array({2}, Data(std::vector<std::uint8_t>{0, 0})));
  // Two flags choose which errors count as a refusal of the shape: the first admits length errors,
  // the second index errors. A domain error passes only when its text reports an index out of
  // range, so another message that also begins with "index" is rejected.
  EXPECT_TRUE(verb::shape_refusal(make_error(ErrorKind::Length, "x"), true, false));
  EXPECT_FALSE(verb::shape_refusal(make_error(ErrorKind::Length, "x"), false, true));
  EXPECT_TRUE(verb::shape_refusal(make_error(ErrorKind::Domain, "index 3 is out of range: axis 0 has 2 items"), false, true));
  EXPECT_FALSE(verb::shape_refusal(make_error(ErrorKind::Domain, "index generator needs integer lengths"), false, true));
  EXPECT_FALSE(verb::shape_refusal(make_error(ErrorKind::Domain, "index 3 is out of range"), false, false));
}

TEST(Fill, FillFormsPad) {
  Apply a;
  // The left rows have 2 items and the right rows 3, so the left ones need one more each. The fill
  // supplies 9 there, where the plain verb on the next line supplies 0.
  const Verb fill9 = Fill{box(comma()), FillAtom{std::int64_t(9)}};
  EXPECT_EQ(*a.dy(fill9, iota_of({2, 2}), iota_of({2, 3})), ints({4, 3}, {0, 1, 9, 2, 3, 9, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(*a.dy(comma(), iota_of({2, 2}), iota_of({2, 3})), ints({4, 3}, {0, 1, 0, 2, 3, 0, 0, 1, 2, 3, 4, 5}));
  // Open under a fill pads the opened items with it.
  const Verb open9 = Fill{box(open()), FillAtom{std::int64_t(9)}};
  EXPECT_EQ(*a.mon(open9, boxes({2}, {Array::from_i64({1}), Array::from_i64({2, 3})})), ints({2, 2}, {1, 9, 2, 3}));
  // The fill is checked against the opened contents, which are integers, and not against the boxes
  // that hold them.
  EXPECT_EQ(a.mon(Fill{box(open()), FillAtom{U'a'}}, boxes({2}, {Array::from_i64({1}), Array::from_i64({2, 3})}))
                .error()
                .msg,
            "a fill of type character does not fit integer data");
  // Reshape takes the fill in place of reuse.
  EXPECT_EQ(*a.dy(Fill{box(shape_of()), FillAtom{std::int64_t(9)}}, Array::scalar_i64(5), iota_of({3})),
            Array::from_i64({0, 1, 2, 9, 9}));
}

// ---- empty frames ----

TEST(EmptyFrames, MonadsLearnTheCellFromAFillCell) {
  Apply a, apl(Lang::Apl);
  // $"1 over 0 3: the probe on a row of zeros gives the list 3.
  EXPECT_EQ(*a.mon(at_rank(shape_of(), 1), none({0, 3}, DataKind::F64)), none({0, 1}, DataKind::I64));
  // Boxing a row gives a scalar box, so the cell adds no axes and the result is the frame 0 alone,
  // of boxed kind.
  EXPECT_EQ(*a.mon(at_rank(box_verb(), 1), none({0, 3}, DataKind::I64)), none({0}, DataKind::Box));
  // A cell too large to make, or an impure verb: the frame alone, of the argument's kind.
  EXPECT_EQ(*a.mon(at_rank(shape_of(), 1), none({0, (1u << 20) + 1}, DataKind::F64)), none({0}, DataKind::F64));
  // A cell of exactly 2^20 items is still probed: its shape is a list of one number, which adds
  // the axis of length 1 missing from the line above.
  EXPECT_EQ(*a.mon(at_rank(shape_of(), 1), none({0, 1u << 20}, DataKind::F64)), none({0, 1}, DataKind::I64));
  EXPECT_EQ(*a.mon(at_rank(Verb(Named{"f"}), 1), none({0, 3}, DataKind::Char)), none({0}, DataKind::Char));
  // A failing probe: an empty boolean frame, J and APL alike when the error is no index error.
  const Verb missing = prim("m", MonadOp::not_yet("m"), DyadOp::not_yet("m"), {INF, INF, INF});
  // The probe fails because this monad is not built, yet no error may surface: there are no cells,
  // so the application itself has nothing to fail on.
  EXPECT_EQ(*a.mon(at_rank(missing, 1), none({0, 3}, DataKind::I64)), none({0}, DataKind::Bool));
  EXPECT_EQ(*apl.mon(at_rank(missing, 1), none({0, 3}, DataKind::I64)), none({0}, DataKind::Bool));
  // The verb's own rank covers the cells: applied once, whole.
  EXPECT_EQ(*a.mon(at_rank(minus(), 1), iota_of({2, 2})), ints({2, 2}, {0, -1, -2, -3}));
}

TEST(EmptyFrames, PrimitiveMonads) {
  Apply a, apl(Lang::Apl);
  const Verb parts = prim("+.", MonadOp{.code = MonadOp::ComplexParts}, DyadOp::not_yet("+."), {0, 0, 0});
  const Verb polar = prim("*.", MonadOp{.code = MonadOp::ComplexParts, .polar = true}, DyadOp::not_yet("*."), {0, 0, 0});
  // One number yields two parts, hence the trailing axis of 2 even with no numbers at all. The
  // polar flag changes the kind of the result to float but not its shape.
  EXPECT_EQ(*a.mon(parts, none({0}, DataKind::I64)), none({0, 2}, DataKind::Bool));
  EXPECT_EQ(*a.mon(polar, none({0}, DataKind::I64)), none({0, 2}, DataKind::F64));
  // J probes a character cell again on zeros; the result keeps the argument's kind.
  const Verb iota0 = prim("i.", MonadOp::of(MonadOp::IotaJ), DyadOp::of(DyadOp::IndexOf), {0, INF, INF});
  // The first probe cell is a blank, which is no length. On the retry with 0 the result is an
  // empty list, so its length 0 joins the frame 0 to make 0 0. APL does not retry and falls back
  // to an empty boolean frame.
  EXPECT_EQ(*a.mon(iota0, none({0}, DataKind::Char)), none({0, 0}, DataKind::Char));
  EXPECT_EQ(*apl.mon(iota0, none({0}, DataKind::Char)), none({0}, DataKind::Bool));
  // J open of an empty boxed list is the list itself.
  EXPECT_EQ(*a.mon(open(), none({0}, DataKind::Box)), none({0}, DataKind::Box));
  EXPECT_EQ(*a.mon(at_rank(open(), 1), none({0}, DataKind::Box)), none({0}, DataKind::Box));
}

TEST(EmptyFrames, Dyads) {
  Apply a, apl(Lang::Apl);
  // The probe of , on two zeros gives a list of 2.
  EXPECT_EQ(*a.dy(at_rank(comma(), 0), none({0}, DataKind::I64), none({0}, DataKind::I64)), none({0, 2}, DataKind::I64));
  // , takes the kind that catenation gives empty arguments.
  EXPECT_EQ(*a.dy(at_rank(comma(), 0), none({0}, DataKind::Char), none({0}, DataKind::F64)), none({0, 2}, DataKind::F64));
  // A frame with a surplus axis of length 0.
  EXPECT_EQ(*a.dy(at_rank(comma(), 0), none({2, 0}, DataKind::I64), Array::from_i64({1, 2})),
            none({2, 0, 2}, DataKind::I64));
  // A scalar primitive's length error on the fill cells stands in J; APL gives an empty boolean frame.
  const Verb plus1 = at_rank(plus(), 1);
  // Neither argument has a row, so the error can come only from the probe, which adds a list of 3
  // zeros to a list of 4.
  auto j = a.dy(plus1, none({0, 3}, DataKind::I64), none({0, 4}, DataKind::I64), {1, 2});
  EXPECT_EQ(j.error().kind, ErrorKind::Length);
  EXPECT_EQ(*apl.dy(plus1, none({0, 3}, DataKind::I64), none({0, 4}, DataKind::I64)), none({0}, DataKind::Bool));
  // Without the length error the probe's cell shape is learned.
  EXPECT_EQ(*a.dy(plus1, none({0, 2, 3}, DataKind::I64), none({0, 3}, DataKind::I64)), none({0, 2, 3}, DataKind::I64));
  // Other failures of the probe are absorbed.
  EXPECT_EQ(*a.dy(at_rank(unbuilt(), 0), none({0}, DataKind::I64), none({0}, DataKind::I64)), none({0}, DataKind::Bool));
  // A probe that succeeds gives its cell shape: 0 }. 0 is a one-item list.
  EXPECT_EQ(*a.dy(at_rank(drop(), 0), none({0}, DataKind::I64), none({0}, DataKind::I64)), none({0, 1}, DataKind::I64));
  // Without fill cells (an impure verb) the frame takes y's kind.
  EXPECT_EQ(*a.dy(at_rank(Verb(Named{"f"}), 0), none({0}, DataKind::I64), none({0}, DataKind::Char)),
            none({0}, DataKind::Char));
}

// ---- cells ----

TEST(Cells, ResultsFrameInOrder) {
  Apply a;
  // i."0 (1 2 3): rows of different lengths, in order, padded.
  EXPECT_EQ(*a.mon(at_rank(iota(), 0), Array::from_i64({1, 2, 3})), ints({3, 3}, {0, 0, 0, 0, 1, 0, 0, 1, 2}));
  // A box is a scalar whatever it holds, so three rows of 2 become a list of 3 and nothing is
  // padded.
  EXPECT_EQ(*a.mon(at_rank(box_verb(), 1), iota_of({3, 2})),
            boxes({3}, {Array::from_i64({0, 1}), Array::from_i64({2, 3}), Array::from_i64({4, 5})}));
  // A cycle takes its verbs in turn.
  const Verb cyc = Cycle{{box(box_verb()), box(right())}};
  // The first cell is boxed and the second is returned as it is, so two single results clash when
  // they are framed.
  EXPECT_EQ(a.mon(at_rank(cyc, 0), Array::from_i64({1, 2})).error().msg,
            "cannot frame boxed and unboxed results into one array");
  // With two verbs and three cells the cycle starts again: 1 is negated, 2 is kept and 3 is
  // negated. Which verb a cell gets depends on its place, so the order of application is part of
  // the result.
  const Verb cyc2 = Cycle{{box(minus()), box(right())}};
  EXPECT_EQ(*a.mon(at_rank(cyc2, 0), Array::from_i64({1, 2, 3})), Array::from_i64({-1, 2, -3}));
  // The first failing cell stops the loop.
  const Verb shape0 = at_ranks(shape_of(), 0, 1);
  // Both 2.5 and -1 are bad lengths, but with different messages. Getting the one about integers
  // shows that the cell holding 2.5 is the one reported.
  EXPECT_EQ(a.dy(shape0, floats({3}, {1, 2.5, -1}), iota_of({3, 2})).error().msg, "reshape needs integer lengths");
}

TEST(Cells, DispatcherCodes) {
  Apply a;
  const Span at{0, 3};
  EXPECT_EQ(*a.dy(fetch(), Array::scalar_i64(1), iota_of({3}), at), Array::scalar_i64(1));
  EXPECT_EQ(a.dy(unbuilt(), Array::scalar_i64(1), iota_of({3}), at).error(),
            make_error(ErrorKind::NotYet, "x q y is not supported yet", at));
  // A dyad that does not exist is a domain error, while one that is known but not built, as just
  // above, is a NotYet error.
  const Verb monad_only = prim("-.", MonadOp::of_scalar(ScalarMonad::Not), DyadOp::of(DyadOp::None), {0, INF, INF});
  EXPECT_EQ(a.dy(monad_only, Array::scalar_i64(1), Array::scalar_i64(1), at).error(),
            make_error(ErrorKind::Domain, "-. has no dyadic meaning", at));
  const Verb match = prim("-:", MonadOp::not_yet("-:"), DyadOp::of(DyadOp::Match), {INF, INF, INF});
  EXPECT_EQ(*a.dy(match, iota_of({3}), Array::from_i64({0, 1, 2})), Array::scalar_bool(true));
  // Every code gives an array or an error, never a crash.
  for (int c = 0; c < DyadOp::COUNT; ++c) {
    // Only the code is set and the other fields keep their defaults. The loop runs up to COUNT, so
    // a code added below it is covered without changing this test. An error is an accepted outcome
    // here unless its kind is Internal.
    const Verb p = prim("p", MonadOp::of(MonadOp::None), DyadOp{.code = DyadOp::Code(c)}, {INF, INF, INF});
    auto r = a.dy(p, Array::scalar_i64(1), Array::scalar_i64(2));
    if (!r) {
      EXPECT_NE(r.error().kind, ErrorKind::Internal) << verb::code_name(DyadOp::Code(c));
    }
  }
}

// ---- link and open ----

TEST(LinkAndOpen, LinkBoxes) {
  Apply a;
  const Array one = Array::scalar_i64(1), two = Array::scalar_i64(2), three = Array::scalar_i64(3);
  auto l23 = a.dy(link(), two, three);
  // The right side is already a list of boxes, so 1 is boxed and put in front of it, which makes a
  // flat list of 3 rather than a nested pair.
  EXPECT_EQ(*a.dy(link(), one, *l23), boxes({3}, {one, two, three}));
  EXPECT_EQ(*a.dy(link(), one, Array::boxed(two)), boxes({2}, {one, two}));
  EXPECT_EQ(*a.dy(link(), one, Array::boxed(Array::boxed(two))), boxes({2}, {one, Array::boxed(two)}));
  // An empty boxed list counts as a value to link, not as a list to extend: it is boxed itself and
  // the result has 2 items. Extending it would give a list of 1.
  EXPECT_EQ(*a.dy(link(), one, none({0}, DataKind::Box)), boxes({2}, {one, none({0}, DataKind::Box)}));
  // Against a table the left box is repeated to fill a whole new row, so shape 2 2 becomes 3 2.
  EXPECT_EQ(*a.dy(link(), one, boxes({2, 2}, {two, two, three, three})),
            boxes({3, 2}, {one, one, two, two, three, three}));
}

TEST(LinkAndOpen, OpenOfNumbersOfTwoKinds) {
  Apply a;
  // > 1 ; 2.5 is the list 1 2.5, not the boxed list.
  auto pair = a.dy(link(), Array::scalar_i64(1), Array::scalar_f64(2.5));
  ASSERT_TRUE(pair);
  // An integer and a float share a kind, so this pair does not count as mixed and opening it gives
  // a simple list.
  EXPECT_FALSE(verb::is_mixed_simple(*pair));
  EXPECT_EQ(*a.mon(open(), *pair), Array::from_f64({1, 2.5}));
  // A list of a number and a character has no common kind: J, which has no mixed arrays,
  // refuses to open it as it refuses any such open (APL leaves it alone).
  auto mixed = a.dy(link(), Array::scalar_i64(1), Array({}, Data(std::vector<char32_t>{U'a'})));
  EXPECT_TRUE(verb::is_mixed_simple(*mixed));
  auto opened = a.mon(open(), *mixed);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::Type);
  // Contents of different shapes are padded.
  EXPECT_EQ(*a.mon(open(), boxes({2}, {Array::from_i64({1, 2}), Array::scalar_i64(3)})), ints({2, 2}, {1, 2, 3, 0}));
}

TEST(LinkAndOpen, AplOpenOfMixedContents) {
  Apply apl(Lang::Apl);
  const Verb mix = prim("\u2191", MonadOp::of(MonadOp::Open), DyadOp::not_yet("take"), {0, 0, 0});
  const Array chars_a = Array({}, Data(std::vector<char32_t>{U'a'})), chars_b = Array({}, Data(std::vector<char32_t>{U'b'}));
  const Array blank = Array({}, Data(std::vector<char32_t>{U' '}));
  // J refuses such contents, but APL keeps them as boxed items. The rows are padded to length 3
  // before they are joined, so the characters get a blank and not a zero.
  EXPECT_EQ(*apl.mon(mix, boxes({2}, {text(U"ab"), Array::from_i64({1, 2, 3})})),
            boxes({2, 3}, {chars_a, chars_b, blank, Array::scalar_i64(1), Array::scalar_i64(2), Array::scalar_i64(3)}));
  // Integers and floats frame plainly, with promotion.
  EXPECT_EQ(*apl.mon(mix, boxes({2}, {Array::from_i64({1, 2}), Array::scalar_f64(0.5)})), floats({2, 2}, {1, 2, 0.5, 0}));
}

// ---- structural primitives the cells use ----

TEST(Structural, ReshapeAndIota) {
  Apply a;
  // The left argument arranges the items of the right one, not its atoms: the items of a 4 5 table
  // are rows of 5, so the lengths 2 3 give shape 2 3 5.
  EXPECT_EQ(a.mon(shape_of(), *a.dy(shape_of(), Array::from_i64({2, 3}), iota_of({4, 5}))).value(),
            Array::from_i64({2, 3, 5}));
  // An infinite length is worked out from the rest: 6 items over the other length 2 give 3. With 4
  // in place of 2 the division leaves a remainder and is refused.
  EXPECT_EQ(*a.dy(shape_of(), Array::from_f64({INFINITY, 2}), iota_of({6})), ints({3, 2}, {0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(a.dy(shape_of(), Array::from_f64({INFINITY, 4}), iota_of({6})).error().msg,
            "an infinite reshape length needs the other 4 to divide 6");
  EXPECT_EQ(a.dy(shape_of(), Array::from_f64({-INFINITY}), iota_of({6})).error().msg,
            "a reshape takes one infinite length, and only the positive one");
  // A reshape to length 3 has to reuse items, and an empty array offers none, so this is a length
  // error without a fill.
  EXPECT_EQ(a.dy(shape_of(), Array::scalar_i64(3), none({0}, DataKind::I64)).error(),
            make_error(ErrorKind::Length, "reshape of an empty array", Span{}));
  EXPECT_EQ(a.dy(shape_of(), Array::scalar_i64(-1), iota_of({3})).error().msg, "reshape lengths must be nonnegative");
  EXPECT_EQ(a.dy(shape_of(), Array::scalar_f64(2.5), iota_of({3})).error().msg, "reshape needs integer lengths");
  EXPECT_EQ(*a.dy(shape_of(), Array::from_i64({5}), iota_of({2})), Array::from_i64({0, 1, 0, 1, 0}));
  // A negative length counts by its size and reverses that axis: -3 turns the rows 0 1 2 and 3 4 5
  // into 2 1 0 and 5 4 3.
  EXPECT_EQ(*a.mon(iota(), Array::from_i64({2, -3})), ints({2, 3}, {2, 1, 0, 5, 4, 3}));
  // An empty list of lengths describes a scalar, so one item, 0, is made. The character kind does
  // no harm because there is no character to read as a length.
  EXPECT_EQ(*a.mon(iota(), none({0}, DataKind::Char)), Array::scalar_i64(0));
  EXPECT_EQ(a.mon(iota(), Array::scalar_f64(2.5)).error().msg, "index generator needs integer lengths");
  // The two lengths multiply to 4295032832 items. The request must be refused with a note that
  // names the shape.
  EXPECT_EQ(a.mon(iota(), Array::from_i64({65536, 65537})).error().notes,
            std::vector<std::string>{"the shape asked for is 65536 65537"});
}

TEST(Structural, CatenateAndLaminate) {
  Apply a;
  EXPECT_EQ(*a.dy(comma(), Array::from_i64({1, 2, 3}), iota_of({2, 3})), ints({3, 3}, {1, 2, 3, 0, 1, 2, 3, 4, 5}));
  // A scalar is repeated to a full row, unlike a short list, which is padded with the fill.
  EXPECT_EQ(*a.dy(comma(), Array::scalar_i64(5), iota_of({2, 3})), ints({3, 3}, {5, 5, 5, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(a.dy(comma(), text(U"ab"), Array::from_i64({1, 2})).error().msg, "cannot catenate character and numeric data");
  EXPECT_EQ(a.dy(comma(), Array::boxed(Array::scalar_i64(1)), Array::scalar_i64(2)).error().msg,
            "cannot catenate boxed and unboxed data; box the other side first");
  EXPECT_EQ(*a.dy(comma(), none({0}, DataKind::Char), Array::from_i64({1, 2})), Array::from_i64({1, 2}));
  // With both sides empty there is no data to decide the kind, yet the result still has one:
  // extended wins over boxed.
  EXPECT_EQ(a.dy(comma(), none({0}, DataKind::Box), none({0}, DataKind::Ext))->kind(), DataKind::Ext);
  // The list 0 1 2 becomes one table beside the 2 2 one, and both grow to 2 3. The list gains a
  // row of zeros and the table a column of zeros.
  EXPECT_EQ(*a.dy(comma(), iota_of({3}), iota_of({1, 2, 2})), ints({2, 2, 3}, {0, 1, 2, 0, 0, 0, 0, 1, 0, 2, 3, 0}));
  Apply apl(Lang::Apl);
  const Verb cat_last = prim(",", MonadOp::of(MonadOp::Ravel), DyadOp::of(DyadOp::AppendLast), {INF, INF, INF});
  // Joining along the last axis needs the other axes to be equal, and here they are 2 and 3. The
  // APL form refuses where the leading join pads.
  EXPECT_EQ(apl.dy(cat_last, ints({2, 3}, {1, 1, 1, 1, 1, 1}), ints({3, 4}, std::vector<std::int64_t>(12))).error().msg,
            "cannot catenate: left shape 2 3, right shape 3 4");
  EXPECT_EQ(*apl.dy(cat_last, ints({2, 1}, {1, 2}), Array::scalar_i64(9)), ints({2, 2}, {1, 9, 2, 9}));
  // The ranks may not lie two apart: a list cannot be joined to an array with three axes.
  EXPECT_EQ(apl.dy(cat_last, ints({2, 2, 2}, std::vector<std::int64_t>(8)), Array::from_i64({1, 2})).error().msg,
            "cannot catenate rank 1 with rank 3");
  const Verb lam = prim(",:", MonadOp::of(MonadOp::Itemize), DyadOp::of(DyadOp::Laminate), {INF, INF, INF});
  // Laminating adds a new leading axis of 2. Scalars are first raised to lists of one item, which
  // gives 2 1 and not a plain list of 2.
  EXPECT_EQ(*a.dy(lam, Array::scalar_i64(1), Array::scalar_i64(2)), ints({2, 1}, {1, 2}));
  EXPECT_EQ(*a.dy(lam, Array::from_i64({1, 2}), Array::from_i64({3, 4, 5})), ints({2, 3}, {1, 2, 0, 3, 4, 5}));
  // The empty character list turns into a row of zeros, since the numeric side sets both the kind
  // and the fill.
  EXPECT_EQ(*a.dy(lam, none({0}, DataKind::Char), Array::from_i64({1, 2})), ints({2, 2}, {0, 0, 1, 2}));
}

// ---- threads ----

TEST(CellThreads, PoolCellsGetTheirOwnContext) {
  Apply a;
  const ir::OutSink mine = [](std::string_view) {};
  a.ctx.out = &mine;
  // Runs 64 cells and returns how many were given a context, environment and output sink that all
  // differ from the caller's. The counters are atomic because cells may run on several threads.
  // each_cell is not handed the pool; the call has to be made inside pool.run for the worker count
  // to have an effect.
  auto run = [&](std::uint64_t workers, std::uint64_t atoms, bool pure) {
    par::Pool pool(workers);
    std::atomic<std::uint64_t> own{0}, calls{0};
    Result<std::vector<Array>> out = std::vector<Array>{};
    pool.run([&] {
      out = verb::each_cell(64, atoms, pure, a.ctx, [&](std::uint64_t i, verb::Ctx& c) -> Result<Array> {
        ++calls;
        if (&c != &a.ctx && &c.env != &a.env && c.out != a.ctx.out) ++own;
        return Array::scalar_i64(std::int64_t(i));
      });
    });
    // The count of 64 together with the values checked below shows that no cell is skipped, run
    // twice or stored in another cell's place.
    EXPECT_EQ(calls.load(), 64u);
    EXPECT_EQ(out->size(), 64u);
    for (std::uint64_t i = 0; i < out->size(); ++i) EXPECT_EQ((*out)[i], Array::scalar_i64(std::int64_t(i)));
    return own.load();
  };
  // Separate contexts appear when three conditions hold: at least 65536 atoms, a pure verb and
  // more than one worker. The next three lines each break one of them, and the cells then run in
  // the caller's own context.
  EXPECT_EQ(run(4, 65536, true), 64u);
  EXPECT_EQ(run(4, 65535, true), 0u);
  EXPECT_EQ(run(4, 65536, false), 0u);
  EXPECT_EQ(run(1, 65536, true), 0u);
}

TEST(CellThreads, LowestFailingCellWins) {
  Apply a;
  for (std::uint64_t workers : {1, 4}) {
    par::Pool pool(workers);
    Result<std::vector<Array>> out = std::vector<Array>{};
    pool.run([&] {
      // The stated 100000 atoms are above the 65536 needed for spreading the work, so with 4
      // workers the cells do run on the pool.
      out = verb::each_cell(5000, 100000, true, a.ctx, [&](std::uint64_t i, verb::Ctx&) -> Result<Array> {
        if (i == 700 || i == 4000) return fail(ErrorKind::Domain, "cell " + std::to_string(i));
        return Array::scalar_i64(1);
      });
    });
    EXPECT_EQ(out.error().msg, "cell 700") << workers;
  }
}

TEST(CellThreads, LowestFailingCellWinsWhenItFailsLast) {
  // The lowest failing cell waits until a higher one has failed (or a while, should both run
  // on one thread): the error kept must still be its own, not the first one recorded.
  struct Case {
    std::uint64_t low;
    std::vector<std::uint64_t> higher;
  };
  // The failing cells are chosen by place: far apart, side by side at the middle of the 5000 cells
  // with others at the last quarter and the very end, and next to each other from cell 0 on.
  const std::vector<Case> cases = {{10, {4000}}, {2499, {2500, 3750, 4999}}, {0, {1, 2, 3, 4999}}};
  for (const Case& k : cases) {
    Apply a;
    par::Pool pool(4);
    std::atomic<bool> higher_failed{false};
    Result<std::vector<Array>> out = std::vector<Array>{};
    pool.run([&] {
      out = verb::each_cell(5000, 100000, true, a.ctx, [&](std::uint64_t i, verb::Ctx&) -> Result<Array> {
        if (i == k.low) {
          // The wait is bounded at 2000 sleeps of a millisecond. Without a bound the test would
          // hang if the higher cell were queued behind this one on the same thread.
          for (int t = 0; t < 2000 && !higher_failed.load(); ++t)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return fail(ErrorKind::Domain, "cell " + std::to_string(i));
        }
        if (std::find(k.higher.begin(), k.higher.end(), i) != k.higher.end()) {
          higher_failed = true;
          // The higher cells fail with another kind of error, so the checks below can tell from
          // the kind as well as the text whose error was kept.
          return fail(ErrorKind::Length, "cell " + std::to_string(i));
        }
        return Array::scalar_i64(std::int64_t(i));
      });
    });
    ASSERT_FALSE(out.has_value()) << k.low;
    EXPECT_EQ(out.error().kind, ErrorKind::Domain) << k.low;
    EXPECT_EQ(out.error().msg, "cell " + std::to_string(k.low));
  }
}

TEST(CellThreads, SameResultWhateverTheThreadCount) {
  // With 70000 cells the work passes the 65536 atoms at which cells are spread over the pool, so
  // the runs with 3 and 8 workers take another path than the run with 1.
  const std::uint64_t n = 70000;
  const Array x = iota_of({n}), y = iota_of({n, 2});
  // Two failing cells with different errors: the lower one's is the application's.
  std::vector<double> bad(n, 1);
  bad[1000] = 2.5;
  bad[60000] = -1;
  std::vector<Array> seen;
  std::vector<Error> errors;
  for (std::uint64_t workers : {1, 3, 8}) {
    par::Pool pool(workers);
    Apply a;
    pool.run([&] {
      auto r1 = a.dy(at_ranks(comma(), 0, 1), x, y);
      auto r2 = a.mon(at_rank(box_verb(), 1), y);
      auto r3 = a.dy(at_ranks(shape_of(), 0, 1), Array::from_f64(bad), y);
      // A failed assertion inside the lambda leaves only the lambda. The check for 6 results after
      // the loop then ends the test before a missing entry is read.
      ASSERT_TRUE(r1 && r2);
      seen.push_back(*r1);
      seen.push_back(*r2);
      errors.push_back(r3.error());
    });
  }
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].shape, (Shape{n, 3}));
  // Row i of y holds 2i and 2i+1, so cell 12345 is its own number followed by 24690 and 24691. A
  // result stored in the wrong place would show here.
  EXPECT_EQ(seen[0].cell_at(1, 12345), Array::from_i64({12345, 24690, 24691}));
  EXPECT_EQ(seen[1].shape, (Shape{n}));
  EXPECT_EQ(verb::open_cell(seen[1].cell_at(1, 69999)), Array::from_i64({139998, 139999}));
  // Each run adds the appended table and then the boxed rows, so even entries compare with entry 0
  // and odd ones with entry 1.
  for (std::size_t k = 2; k < 6; ++k) EXPECT_EQ(seen[k], seen[k % 2]);
  // The -1 in cell 60000 would complain about negative lengths instead. The message about integers
  // shows that cell 1000 was reported for each number of workers.
  for (const Error& e : errors) EXPECT_EQ(e, make_error(ErrorKind::Domain, "reshape needs integer lengths", Span{}));
}

}  // namespace
}  // namespace vorn::testing
