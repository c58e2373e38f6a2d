/*
 * Compares Shape, a list of axes kept inside the object while short and on the heap past
 * Shape::INLINE, with std::vector put through the same edits. Lengths are picked on both sides of
 * that limit, because growing, copying, moving and swapping take different storage paths there.
 * Helpers build numbered axes, copy them out for comparison and tell where they are stored.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "array/shape.hpp"

using vorn::array::Shape;
using Vec = std::vector<std::uint64_t>;

namespace {

Vec vec(const Shape& s) { return Vec(s.begin(), s.end()); }

// The axes sit inside the object itself: no heap block.
bool held_inline(const Shape& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* o = reinterpret_cast<const unsigned char*>(&s);
  return p >= o && p < o + sizeof(Shape);
}

// Values start at 10 and differ from one another, so a misplaced axis shows up and none equals the
// 77 inserted below: iota(3) is 10 11 12.
Shape iota(std::uint64_t n) {
  Shape s;
  for (std::uint64_t i = 0; i < n; ++i) s.push_back(10 + i);
  return s;
}

}  // namespace

TEST(Shape, GrowsPastInlineAndShrinksBack) {
  Shape s;
  Vec v;
  for (std::uint64_t i = 0; i < 40; ++i) {
    s.push_back(i * 7);
    v.push_back(i * 7);
    ASSERT_EQ(vec(s), v);
    // After this push the shape holds i + 1 axes, so it must be inline exactly while that count is
    // at most INLINE.
    EXPECT_EQ(held_inline(s), i < Shape::INLINE) << i;
  }
  while (!s.empty()) {
    EXPECT_EQ(s.back(), v.back());
    s.pop_back();
    v.pop_back();
    ASSERT_EQ(vec(s), v);
  }
  s.resize(5, 9);
  EXPECT_EQ(vec(s), (Vec{9, 9, 9, 9, 9}));
  s.resize(1);
  EXPECT_EQ(vec(s), (Vec{9}));
  // The new axes are 0, not the 9s that stood there before the shape was cut to one.
  s.resize(3);
  EXPECT_EQ(vec(s), (Vec{9, 0, 0}));
  s.clear();
  EXPECT_TRUE(s.empty());
}

TEST(Shape, PushesItsOwnAxisWhileGrowing) {
  Shape s{1, 2, 3};
  s.push_back(s[0]);  // moves to the heap while the argument lives inline
  // This argument refers to the shape's own last axis, so its value must survive whatever the push
  // does to the storage.
  s.push_back(s.back());
  EXPECT_EQ(vec(s), (Vec{1, 2, 3, 1, 1}));
}

TEST(Shape, InsertAndEraseAtEdgesMatchVector) {
  for (std::uint64_t n : {0u, 1u, 2u, 3u, 4u, 6u}) {
    for (std::uint64_t k : {1u, 2u, 4u}) {
      for (std::uint64_t at = 0; at <= n; ++at) {
        Shape s = iota(n);
        Vec v = vec(s);
        // The returned iterator must point at the first inserted axis. With n=2, k=2 and at=1 the
        // axes become 10 77 77 11, and the erase below restores 10 11. Positions are taken from
        // begin() anew, since an insert may move the storage.
        auto si = s.insert(s.begin() + at, k, 77);
        auto vi = v.insert(v.begin() + at, k, 77);
        ASSERT_EQ(vec(s), v) << n << " " << k << " " << at;
        EXPECT_EQ(si - s.begin(), vi - v.begin());
        si = s.erase(s.begin() + at, s.begin() + at + k);
        vi = v.erase(v.begin() + at, v.begin() + at + k);
        ASSERT_EQ(vec(s), v);
        EXPECT_EQ(si - s.begin(), vi - v.begin());
      }
    }
  }
  Shape s{4, 5};
  s.insert(s.begin(), 3);
  s.insert(s.end(), 6);
  s.insert(s.begin() + 2, {40, 41});
  EXPECT_EQ(vec(s), (Vec{3, 4, 40, 41, 5, 6}));
  s.erase(s.begin());
  s.erase(s.end() - 1);
  EXPECT_EQ(vec(s), (Vec{4, 40, 41, 5}));
}

TEST(Shape, InsertsARangeOfItself) {
  for (std::uint64_t n : {1u, 2u, 3u, 5u}) {
    // std::vector does not allow inserting a range of itself, so the expected value is built from
    // a separate copy. For n=2, 10 11 becomes 10 10 11 11.
    const Vec axes = vec(iota(n));
    Shape s = iota(n);
    s.insert(s.begin() + 1, s.begin(), s.end());
    Vec v = axes;
    v.insert(v.begin() + 1, axes.begin(), axes.end());
    EXPECT_EQ(vec(s), v);
    Shape r = iota(n);
    r.insert(r.end(), r.rbegin(), r.rend());
    Vec w = axes;
    w.insert(w.end(), axes.rbegin(), axes.rend());
    EXPECT_EQ(vec(r), w);
    r.assign(r.begin() + 1, r.end());
    EXPECT_EQ(vec(r), Vec(w.begin() + 1, w.end()));
  }
}

TEST(Shape, SelfAssignmentKeepsTheAxes) {
  for (std::uint64_t n : {0u, 2u, 3u, 8u}) {
    Shape s = iota(n);
    const Vec v = vec(s);
    // The alias makes both sides one object. Keeping the axes on a self-move is a stronger promise
    // than std::vector gives.
    Shape& same = s;
    s = same;
    EXPECT_EQ(vec(s), v);
    s = std::move(same);
    EXPECT_EQ(vec(s), v);
    s.swap(same);
    EXPECT_EQ(vec(s), v);
  }
}

TEST(Shape, CopiesAndMovesBetweenInlineAndHeap) {
  for (std::uint64_t from : {0u, 1u, 3u, 4u, 9u}) {
    for (std::uint64_t to : {0u, 2u, 3u, 5u, 12u}) {
      const Shape src = iota(from);
      Shape dst = iota(to);
      dst = src;
      ASSERT_EQ(vec(dst), vec(src)) << from << " " << to;
      // Nothing is asserted about storage when either length is past the limit; only the axes must
      // match then.
      if (from <= Shape::INLINE && to <= Shape::INLINE) {
        EXPECT_TRUE(held_inline(dst));
      }

      Shape copy(src);
      EXPECT_EQ(copy, src);
      EXPECT_EQ(held_inline(copy), from <= Shape::INLINE);

      Shape moved(std::move(copy));
      EXPECT_EQ(moved, src);
      // A moved-from shape must be empty and inline, so it no longer refers to a block that its
      // new owner holds.
      EXPECT_TRUE(copy.empty());
      EXPECT_TRUE(held_inline(copy));
      copy.push_back(1);  // a moved-from shape is usable
      EXPECT_EQ(vec(copy), Vec{1});

      Shape target = iota(to);
      target = std::move(moved);
      EXPECT_EQ(target, src);
      EXPECT_TRUE(moved.empty());

      Shape a = iota(from), b = iota(to);
      swap(a, b);
      EXPECT_EQ(a, iota(to));
      EXPECT_EQ(b, iota(from));
    }
  }
  // std::vector moves its elements on growth only if the move cannot throw or no copy exists, so
  // these keep a vector of shapes from copying.
  static_assert(std::is_nothrow_move_constructible_v<Shape>);
  static_assert(std::is_nothrow_move_assignable_v<Shape>);
}

TEST(Shape, ConstructsAndComparesAsAVector) {
  EXPECT_TRUE(Shape{}.empty());
  // Braces list the axes, while parentheses give a count and an optional value: Shape(4, 2) is
  // four axes of 2.
  EXPECT_EQ(vec(Shape{0}), Vec{0});
  EXPECT_EQ(vec(Shape(4, 2)), (Vec{2, 2, 2, 2}));
  EXPECT_EQ(vec(Shape(2)), (Vec{0, 0}));
  const std::vector<std::int64_t> signed_axes{3, 1, 4, 1, 5};
  EXPECT_EQ(vec(Shape(signed_axes.begin(), signed_axes.end())), (Vec{3, 1, 4, 1, 5}));
  Shape s;
  s.assign(6, 1);
  EXPECT_EQ(vec(s), Vec(6, 1));
  s.assign({7, 8});
  EXPECT_EQ(vec(s), (Vec{7, 8}));

  // Includes prefixes and lengths on both sides of the inline limit; ordering is lexicographic, so
  // 1 2 comes before 1 2 3, and 1 2 3 0 before 1 3.
  const Shape cases[] = {{}, {0}, {1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 0}, {2}, {1, 3}};
  for (const Shape& a : cases) {
    for (const Shape& b : cases) {
      EXPECT_EQ(a == b, vec(a) == vec(b));
      EXPECT_EQ(a < b, vec(a) < vec(b));
    }
  }
  const Shape h{5, 6, 7, 8};
  const std::span<const std::uint64_t> view = h;
  EXPECT_EQ(Vec(view.begin(), view.end()), (Vec{5, 6, 7, 8}));
  EXPECT_EQ(Vec(h.rbegin(), h.rend()), (Vec{8, 7, 6, 5}));
  EXPECT_EQ(h.front(), 5u);
  EXPECT_EQ(h.back(), 8u);
}

TEST(Shape, RefusesARankPastItsCount) {
  Shape s;
  // Cut to 32 bits, 2^33 would be 0 and look like an empty request, so the full size has to be
  // refused and the shape left empty.
  EXPECT_THROW(s.reserve(std::size_t{1} << 33), std::bad_alloc);
  EXPECT_TRUE(s.empty());
  EXPECT_THROW(s.resize(std::size_t{1} << 33), std::bad_alloc);
}
