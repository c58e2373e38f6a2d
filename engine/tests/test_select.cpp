// Index specifications, cross products and the scatter of amendments, below what Python sees.
#include <gtest/gtest.h>

#include "limits/limits.hpp"
#include "array/fresh.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"

namespace vorn::testing {
namespace {

using verb::index_spec;

const array::NearInt FIXED{array::NearInt::Fixed{}};

Array boxes(Shape s, std::vector<Array> v) { return Array(std::move(s), Data(std::move(v))); }
Array ints(Shape s, std::vector<std::int64_t> v) { return Array(std::move(s), Data(std::move(v))); }

TEST(IndexSpec, BoxedEntriesGiveOffsetsFrameAndAxes) {
  // (<1;2 0) against 3 4: the cells at 1,2 and 1,0.
  auto s = index_spec(boxes({2}, {Array::scalar_i64(1), Array::from_i64({2, 0})}), {3, 4}, FIXED, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cells, (std::vector<std::uint64_t>{6, 4}));
  EXPECT_EQ(s->frame, (Shape{2}));
  EXPECT_EQ(s->axes, 2u);
  // A complement of -1 on an axis of 3, then a one-element list: the axis stays with extent 1.
  auto c = index_spec(boxes({2}, {Array::boxed(Array::from_i64({-1})), Array::from_i64({3})}), {3, 4}, FIXED, {});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->cells, (std::vector<std::uint64_t>{3, 7}));
  EXPECT_EQ(c->frame, (Shape{2, 1}));
}

TEST(IndexSpec, CoordinateRows) {
  // 0 2 and 3 0 against a 2 by 4 array: rows 0 3 and 1 0 (negative from the end).
  auto s = index_spec(ints({2, 2}, {0, 3, -1, 0}), {2, 4}, FIXED, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cells, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(s->frame, (Shape{2}));
  // Shapes 0 2 and 3 0: no tuples; three empty tuples selecting the whole array.
  auto none = index_spec(ints({0, 2}, {}), {2, 4}, FIXED, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->cells.empty());
  EXPECT_EQ(none->axes, 2u);
  auto whole = index_spec(ints({3, 0}, {}), {2, 4}, FIXED, {});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->cells, (std::vector<std::uint64_t>{0, 0, 0}));
  EXPECT_EQ(whole->axes, 0u);
}

TEST(IndexSpec, CrossProductPastTheCeilingIsRefusedUnbuilt) {
  std::vector<std::vector<std::uint64_t>> lists(3, std::vector<std::uint64_t>(2000, 0));
  auto r = verb::cross_offsets(lists, {1, 1, 1}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Limit);
  auto e = verb::cross_offsets({{0, 1}, {}}, {2, 2}, {});
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->empty());
}

TEST(Scatter, LaterCellsWinAndWritesStayInTheirCells) {
  std::vector<std::int64_t> dst(6, 0);
  const std::vector<std::int64_t> x{1, 2, 3, 4};
  const std::vector<std::uint64_t> at{4, 0};
  verb::scatter_cells(std::span(dst), x.data(), 2, 2, verb::Spread::PerCell, [&](std::uint64_t j) { return at[j]; });
  EXPECT_EQ(dst, (std::vector<std::int64_t>{3, 4, 0, 0, 1, 2}));
  const std::vector<std::uint64_t> twice{1, 1};
  verb::scatter_cells(std::span(dst), x.data(), 2, 1, verb::Spread::PerCell, [&](std::uint64_t j) { return twice[j]; });
  EXPECT_EQ(dst[1], 2);
}

TEST(Scatter, SharedBufferIsCopiedAndAnUnsharedOneWrittenInPlace) {
  const Data shared(std::vector<std::int64_t>{1, 2, 3, 4, 5});  // on the heap: a block to share
  Data copy = shared;
  Data out = verb::rewritten<std::int64_t>(std::move(copy), [](std::span<std::int64_t> d) { d[0] = 9; });
  EXPECT_EQ(out.view<std::int64_t>()[0], 9);
  EXPECT_EQ(shared.view<std::int64_t>()[0], 1);
  Data own(std::vector<std::int64_t>{1, 2, 3, 4, 5});
  const std::int64_t* before = own.view<std::int64_t>().data();
  Data same = verb::rewritten<std::int64_t>(std::move(own), [](std::span<std::int64_t> d) { d[2] = 7; });
  EXPECT_EQ(same.view<std::int64_t>().data(), before);
  EXPECT_EQ(same.view<std::int64_t>()[2], 7);
}

const std::int64_t* elems(const Array& a) { return a.data.view<std::int64_t>().data(); }

TEST(Amend, ATargetHeldAloneIsWrittenInPlaceAndKeptWhenTheAmendFails) {
  Array y = Array::from_i64({1, 2, 3, 4, 5});  // on the heap: a block to write in place
  const std::int64_t* before = elems(y);
  auto bad = verb::amend(Array::scalar_i64(5), Array::scalar_i64(9), std::move(y), FIXED, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(elems(y), before);
  EXPECT_EQ(y.data.view<std::int64_t>()[2], 3);
  auto r = verb::amend(Array::scalar_i64(-1), Array::scalar_i64(9), std::move(y), FIXED, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(elems(*r), before);
  EXPECT_EQ(r->data.view<std::int64_t>()[4], 9);
  // Shared, or widened to another kind: a new array, the other holder unchanged.
  Array other = *r;
  auto c = verb::amend(Array::scalar_i64(0), Array::scalar_i64(7), Array(other), FIXED, {});
  ASSERT_TRUE(c);
  EXPECT_NE(elems(*c), before);
  EXPECT_EQ(other.data.view<std::int64_t>()[0], 1);
  auto f = verb::amend(Array::scalar_i64(0), Array::scalar_f64(0.5), std::move(*r), FIXED, {});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind(), DataKind::F64);
  EXPECT_EQ(other.data.view<std::int64_t>()[0], 1);
}

TEST(Amend, OnlyEngineMadeBlocksHeldAloneAreWritable) {
  array::Fresh<std::int64_t> block(5);  // more than a buffer holds in itself
  for (auto& v : block.span()) v = 0;
  array::Buf<std::int64_t> made = std::move(block).into_buf();
  EXPECT_TRUE(made.sole());
  array::Buf<std::int64_t> second = made;
  EXPECT_FALSE(made.sole());
  static const std::int64_t outside[2] = {1, 2};
  auto lent = array::Buf<std::int64_t>::foreign(std::make_shared<int>(0), outside, 2);
  EXPECT_FALSE(lent.sole());
}

}  // namespace
}  // namespace vorn::testing
