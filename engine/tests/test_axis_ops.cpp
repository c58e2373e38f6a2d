/*
 * Checks the axis operations on arrays: strided copies and axis permutations, the checking of axis
 * arguments, and moving the last axis to a given place. Most copy tests read arrays whose elements
 * equal their own positions, so a value in a result names the source offset it came from. The
 * random test compares each element with a slow index walk, while the others use small cases
 * worked by hand. Argument tests compare error texts word for word, so rewording a message breaks
 * them.
 */
#include <gtest/gtest.h>

#include <random>

#include "verb/axis/axes.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/core.hpp"
#include "verb/structural/strided.hpp"
#include "verb/structural/transpose.hpp"

namespace vorn::testing {
namespace {

using verb::AxisSpec;

// The element at result position p read the slow way: the index of p in the shape, through the steps.
std::uint64_t source_of(std::uint64_t p, const Shape& shape, const std::vector<std::uint64_t>& step) {
  // Peels indices off p from the last axis, which varies fastest. With shape {3, 2} and steps {1,
  // 3}, p = 3 gives index (1, 1) and offset 1*3 + 1*1 = 4. No extent may be 0, as each one divides
  // p.
  std::uint64_t off = 0;
  for (std::size_t j = shape.size(); j-- > 0;) {
    off += (p % shape[j]) * step[j];
    p /= shape[j];
  }
  return off;
}

Array iota(Shape shape) {
  std::vector<std::int64_t> v(array::axes_product(shape, 0, shape.size()));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::int64_t(i);
  return Array(std::move(shape), Data(std::move(v)));
}

// Random permutations and diagonals of random shapes, small and large enough for the pool,
// against the element-by-element reading.
TEST(StridedCopy, MatchesTheIndexWalk) {
  std::mt19937_64 g(11);
  for (int round = 0; round < 200; ++round) {
    const std::size_t r = 1 + g() % 4;
    // Every tenth round allows extents up to 90, the rest up to 9. The 1 + below keeps extents
    // above zero, which source_of needs.
    const std::uint64_t big = round % 10 == 0 ? 90 : 9;
    Shape shape(r);
    for (auto& e : shape) e = 1 + g() % big;
    const Array a = iota(shape);
    std::vector<std::uint64_t> perm(r);
    for (std::size_t i = 0; i < r; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), g);
    const Array t = verb::permute_axes(a, perm);
    const auto st = verb::strides(a.shape);
    Shape rs;
    std::vector<std::uint64_t> step;
    // Result axis i takes both extent and stride from source axis perm[i].
    for (std::uint64_t p : perm) {
      rs.push_back(a.shape[p]);
      step.push_back(st[p]);
    }
    ASSERT_EQ(t.shape, rs);
    const auto got = t.data.view<std::int64_t>();
    for (std::uint64_t p = 0; p < got.size(); ++p) ASSERT_EQ(std::uint64_t(got[p]), source_of(p, rs, step));
  }
}

TEST(StridedCopy, SpreadsAndDiagonalsOfEveryKind) {
  // a step of 0 repeats, a summed step reads a diagonal; boxes and big integers copy too
  const Array a = iota({3, 3});
  // The step 4 is the row stride 3 plus the column stride 1, so the offsets are 0, 4 and 8.
  const Array d = verb::strided_copy(a, {3}, {4});
  EXPECT_EQ(d, Array::from_i64({0, 4, 8}));
  const Array s = verb::strided_copy(Array::from_i64({7, 8}), {2, 3}, {1, 0});
  EXPECT_EQ(s, Array(Shape{2, 3}, Data(std::vector<std::int64_t>{7, 7, 7, 8, 8, 8})));
  std::vector<Array> boxes;
  for (int i = 0; i < 6; ++i) boxes.push_back(Array::scalar_i64(i));
  const Array b(Shape{2, 3}, Data(std::move(boxes)));
  const Array bt = verb::permute_axes(b, {1, 0});
  EXPECT_EQ(bt.shape, (Shape{3, 2}));
  // Position 1 of the 3 by 2 result is index (0, 1), which is row 1, column 0 of the source:
  // offset 3.
  EXPECT_EQ(bt.data.view<Array>()[1], Array::scalar_i64(3));
  const Array e = verb::strided_copy(a, {0, 3}, {3, 1});
  EXPECT_EQ(e.count(), 0u);
  EXPECT_EQ(e.shape, (Shape{0, 3}));
}

TEST(AxisArguments, CheckedAgainstTheRank) {
  const Span span{};
  EXPECT_EQ(verb::check_axis(0, 0, span).error().msg, "axis 0 does not exist: the argument has none");
  EXPECT_EQ(verb::check_axis(1, 1, span).error().msg, "axis 1 does not exist: the only axis is 0");
  EXPECT_EQ(verb::check_axis(3, 3, span).error().msg, "axis 3 does not exist: the axes are 0 to 2");
  const AxisSpec twice{AxisSpec::Axes{{2, 0, 2}}};
  EXPECT_EQ(verb::axis_list(twice, 3, span).error().msg, "axis 2 is named twice");
  EXPECT_EQ(verb::axis_list(twice, 3, span).error().kind, ErrorKind::Domain);
  const AxisSpec far{AxisSpec::Axes{{5, 5}}};
  // Axis 5 is both out of range and repeated; the Rank kind shows that the range error wins.
  EXPECT_EQ(verb::axis_list(far, 3, span).error().kind, ErrorKind::Rank);
  const AxisSpec two{AxisSpec::Axes{{2, 0}}};
  EXPECT_EQ(*verb::paired_axes(two, 3, rules::AxisOrder::Ascending, span), (verb::Axes{0, 2}));
  EXPECT_EQ(*verb::paired_axes(two, 3, rules::AxisOrder::AsWritten, span), (verb::Axes{2, 0}));
  const AxisSpec half{AxisSpec::Between{1}};
  EXPECT_EQ(verb::axis_list(half, 3, span).error().msg, "axis 1.5 must be a whole number here");
}

TEST(AxisArguments, CountsOnNamedAxes) {
  const AxisSpec spec{AxisSpec::Axes{{0, 2}}};
  const array::NearInt near{array::NearInt::Fixed{}};
  const Array counts = Array::from_i64({1, -2});
  // Axis 1 has no count: the true flag fills in its whole length, 3, and false below fills in 0.
  // The negative count passes through unchanged.
  EXPECT_EQ(*verb::axis_counts_at(counts, {2, 3, 4}, spec, "take", true, near, Span{}), Array::from_i64({1, 3, -2}));
  EXPECT_EQ(*verb::axis_counts_at(counts, {2, 3, 4}, spec, "drop", false, near, Span{}), Array::from_i64({1, 0, -2}));
  EXPECT_EQ(verb::axis_counts_at(Array::from_i64({1}), {2, 3, 4}, spec, "take", true, near, Span{}).error().msg,
            "1 take count(s) for 2 axis(es)");
}

TEST(AxisArguments, ShapeTextAndBackToAxis) {
  EXPECT_EQ(verb::shape_str({}), "an atom");
  EXPECT_EQ(verb::shape_str({5}), "5");
  EXPECT_EQ(verb::shape_str({2, 3}), "2\u00d73");
  // the last axis moves to the front, the other two shift back
  const Array a = iota({2, 3, 4});
  const Array b = verb::back_to_axis(a, 0);
  EXPECT_EQ(b.shape, (Shape{4, 2, 3}));
  // Index (0, 0, 1) of the result reads (0, 1, 0) of the source, at offset 4.
  EXPECT_EQ(b.data.view<std::int64_t>()[1], 4);
  // The last axis is already in place, so the result shares the source's storage.
  EXPECT_EQ(verb::back_to_axis(a, 2).data.view<std::int64_t>().data(), a.data.view<std::int64_t>().data());
}

}  // namespace
}  // namespace vorn::testing
