/*
 * Checks the two layers of array storage: Data, a typed sequence of elements, and Array, which
 * adds a shape, a layout and an optional prototype. Copies, slices and joins may share storage, so
 * the tests check both the elements and who is affected by a change. Joins and changes of layout
 * are counted by joins_made and layouts_made, and comparing the counters before and after shows
 * when work is really done. Operations on unsuitable data return an empty optional or false, while
 * a broken precondition throws Invariant.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "array/array.hpp"

using namespace vorn::array;
using vorn::Invariant;

namespace {

Data ints(std::vector<std::int64_t> v) { return Data(std::move(v)); }

// Copies the elements out of the view, so the result stays valid when the Data passed in is a
// temporary.
template <class T>
std::vector<T> elems(const Data& d) {
  auto s = d.view<T>();
  return {s.begin(), s.end()};
}

}  // namespace

TEST(Data, FillElementsPerKind) {
  // Covers each kind by its number, which relies on the enumerators running from 0 to KIND_COUNT -
  // 1 without gaps.
  for (int k = 0; k < KIND_COUNT; ++k) {
    Data d = Data::empty(DataKind(k));
    d.push_fill();
    ASSERT_EQ(d.len(), 1u);
    EXPECT_EQ(d.kind(), DataKind(k));
  }
  auto one = [](DataKind k) {
    Data d = Data::empty(k);
    d.push_fill();
    return d;
  };
  EXPECT_EQ(elems<std::uint8_t>(one(DataKind::Bool))[0], 0);
  EXPECT_EQ(elems<mpz_class>(one(DataKind::Ext))[0], 0);
  EXPECT_EQ(elems<Rat>(one(DataKind::Rat))[0], (Rat{0, 1}));
  double f = elems<double>(one(DataKind::F64))[0];
  // -0.0 compares equal to 0.0, so the sign bit is checked separately. The imaginary part below
  // gets the same check.
  EXPECT_TRUE(f == 0.0 && !std::signbit(f));
  Complex c = elems<Complex>(one(DataKind::Complex))[0];
  EXPECT_TRUE(c == Complex(0, 0) && !std::signbit(c.imag()));
  EXPECT_EQ(elems<char32_t>(one(DataKind::Char))[0], U' ');
  EXPECT_EQ(elems<std::uint32_t>(one(DataKind::Symbol))[0], 0u);
  EXPECT_EQ(elems<Array>(one(DataKind::Box))[0], Array::box_fill());
}

// Data of every kind, a few elements or many, keeps its kind and elements through copies, moves
// and assignments between kinds.
TEST(Data, CopiesAndMovesKeepEveryKind) {
  std::vector<Data> all;
  for (std::uint64_t n : {1u, 9u}) {
    for (int k = 0; k < KIND_COUNT; ++k) {
      Data d = Data::empty(DataKind(k));
      for (std::uint64_t i = 0; i < n; ++i) d.push_fill();
      all.push_back(std::move(d));
    }
  }
  // A slice is added so that data cut from a longer vector goes through the same copies and moves.
  all.push_back(ints({1, 2, 3, 4, 5, 6, 7}).slice(2, 6));
  for (const Data& d : all) {
    Data copy = d;
    EXPECT_EQ(copy.kind(), d.kind());
    EXPECT_EQ(copy, d);
    Data from = d;
    Data moved = std::move(from);
    EXPECT_EQ(moved, d);
    // A Data that has been moved from must accept a new value.
    from = ints({4});
    EXPECT_EQ(elems<std::int64_t>(from), (std::vector<std::int64_t>{4}));
    // Pairs each entry with each other one and with itself, so the target of an assignment often
    // holds another kind, whose elements must be released correctly first.
    for (const Data& e : all) {
      Data a = d;
      a = e;
      EXPECT_EQ(a, e);
      Data b = d, c = e;
      b = std::move(c);
      EXPECT_EQ(b, e);
    }
  }
}

TEST(Data, AppendingLeavesOtherHoldersAlone) {
  Data a = ints({1, 2, 3});
  // b copies a and s is cut from it, so all three may share elements. Appending must then give the
  // writer its own storage. s starts as 1 2, takes element 2 of a to become 1 2 3, and then takes
  // all of a.
  Data b = a;
  Data s = a.slice(0, 2);
  b.push_fill();
  s.push_from(a, 2);
  EXPECT_TRUE(s.extend_from(a));
  EXPECT_EQ(elems<std::int64_t>(a), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(elems<std::int64_t>(b), (std::vector<std::int64_t>{1, 2, 3, 0}));
  EXPECT_EQ(elems<std::int64_t>(s), (std::vector<std::int64_t>{1, 2, 3, 1, 2, 3}));

  Data f(std::vector<double>{1.0});
  // Elements of another kind are not converted. extend_from reports this by returning false, and
  // for push_from the unchanged length of 6 shows it.
  s.push_from(f, 0);
  EXPECT_FALSE(s.extend_from(f));
  EXPECT_EQ(s.len(), 6u);
  // Extending by nothing counts as success if the kinds agree, but an index past the end, here 3
  // of 3, throws.
  EXPECT_TRUE(s.extend_from(Data::empty(DataKind::I64)));
  EXPECT_THROW(s.push_from(a, 3), Invariant);
}

TEST(Data, Equality) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Data n(std::vector<double>{nan});
  // Comparing an object with itself must still look at the elements, so there can be no shortcut
  // for identical storage when NaN is possible.
  EXPECT_FALSE(n == n);
  EXPECT_TRUE(Data(std::vector<double>{-0.0}) == Data(std::vector<double>{0.0}));
  // The kind is part of the value: the integer 1 and the float 1.0 differ as Data.
  EXPECT_FALSE(ints({1}) == Data(std::vector<double>{1.0}));
  EXPECT_FALSE(Data(std::vector<Complex>{{1, 2}}) == Data(std::vector<Complex>{{1, 3}}));
  EXPECT_FALSE(ints({1, 2}) == ints({1, 2, 3}));
  Data joined = *Data::join({ints({1, 2}), ints({3, 4})}, 2);
  // How the elements are stored does not matter, so a join equals the flat vector with the same
  // elements.
  EXPECT_TRUE(joined == ints({1, 2, 3, 4}));
}

TEST(Data, Join) {
  // The second argument is how many elements to take from the front of each part. A join fails
  // with no parts, with mixed kinds, or when a part is shorter than that count. A count of 0 is
  // valid and gives empty data.
  EXPECT_FALSE(Data::join({}, 0));
  EXPECT_FALSE(Data::join({ints({1}), Data(std::vector<double>{1.0})}, 1));
  EXPECT_FALSE(Data::join({ints({1, 2}), ints({1})}, 2));
  EXPECT_EQ(Data::join({ints({1}), ints({2})}, 0)->len(), 0u);
  auto before = joins_made();
  Data j = *Data::join({ints({1, 2, 3}), ints({4, 5, 6, 7, 8})}, 3);
  EXPECT_EQ(j.len(), 6u);
  // Joining is lazy: making the join and asking its length copy nothing. The first read of the
  // elements does the work and raises the counter by one. Three elements from each part give 1 2 3
  // 4 5 6.
  EXPECT_EQ(joins_made(), before);
  EXPECT_EQ(elems<std::int64_t>(j), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(joins_made(), before + 1);
}

TEST(Data, AJoinOfOnePartIsThatPart) {
  // One box opened: its content is read where it lies, never copied into a join first.
  const Data part = ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  const auto before = joins_made();
  const Data whole = *Data::join({part}, 10), head = *Data::join({part}, 6);
  // Equal addresses show that the storage is shared, also when only the first 6 of 10 elements are
  // taken.
  EXPECT_EQ(whole.view<std::int64_t>().data(), part.view<std::int64_t>().data());
  EXPECT_EQ(head.view<std::int64_t>().data(), part.view<std::int64_t>().data());
  EXPECT_EQ(elems<std::int64_t>(head), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(joins_made(), before);
}

TEST(Data, AJoinOfJoinsHoldsNoJoins) {
  // Parts that are joins themselves are read first: copies of nested joins that share parts
  // would otherwise grow with every level.
  Data inner = *Data::join({ints({1, 2}), ints({3, 4})}, 2);
  Data outer = *Data::join({inner, inner, inner}, 3);
  // Alternative 3 of the representation is the unread join, and std::get throws if outer is held
  // in any other way. The loop therefore stands before the elements are read.
  for (const auto& part : std::get<3>(outer.get<std::int64_t>()->repr())->parts) EXPECT_NE(part.repr().index(), 3u);
  EXPECT_EQ(elems<std::int64_t>(outer), (std::vector<std::int64_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(Data, Interleave) {
  // Takes one element from each part in turn, row by row: element r of part k lands at r * n + k
  // for n parts. With two rows, 0 1 2 and 10 11 12 give 0 10 1 11, and the third elements are left
  // out.
  EXPECT_EQ(elems<std::int64_t>(*Data::interleave({ints({0, 1, 2}), ints({10, 11, 12})}, 2)),
            (std::vector<std::int64_t>{0, 10, 1, 11}));
  EXPECT_EQ(Data::interleave({ints({1})}, 0)->len(), 0u);
  EXPECT_EQ(elems<std::int64_t>(*Data::interleave({ints({4, 5, 6})}, 2)), (std::vector<std::int64_t>{4, 5}));
  EXPECT_FALSE(Data::interleave({ints({1}), Data(std::vector<double>{1})}, 1));
  // A part with fewer elements than rows is refused, and so is a call without parts, even for 0
  // rows.
  EXPECT_FALSE(Data::interleave({ints({1}), ints({})}, 1));
  EXPECT_FALSE(Data::interleave({}, 0));
  // Large outputs are cut into chunks that start inside rows; the weave is the same.
  const std::int64_t rows = 40000, n = 3;
  std::vector<Data> parts;
  for (std::int64_t k = 0; k < n; ++k) {
    std::vector<std::int64_t> v(rows);
    for (std::int64_t r = 0; r < rows; ++r) v[r] = r * 10 + k;
    parts.push_back(ints(std::move(v)));
  }
  auto out = elems<std::int64_t>(*Data::interleave(parts, rows));
  // Position p belongs to row p / 3 and part p % 3. Position 7, for example, is row 2 of part 1,
  // whose value was set to 2 * 10 + 1 = 21.
  for (std::int64_t p = 0; p < rows * n; ++p) ASSERT_EQ(out[p], (p / n) * 10 + p % n);
  Data big = *Data::interleave({Data(std::vector<mpz_class>{1, 2}), Data(std::vector<mpz_class>{3, 4})}, 2);
  EXPECT_EQ(elems<mpz_class>(big), (std::vector<mpz_class>{1, 3, 2, 4}));
}

TEST(Data, Cast) {
  // Casts go only towards wider numeric kinds. F64 to I64 is refused even for 1.0, whose value
  // would fit, and characters and numbers do not convert into each other.
  EXPECT_FALSE(Data(std::vector<double>{1.0}).cast(DataKind::I64));
  EXPECT_FALSE(Data(std::vector<char32_t>{U'a'}).cast(DataKind::I64));
  EXPECT_FALSE(ints({1}).cast(DataKind::Char));
  Data chars(std::vector<char32_t>(9, U'a'));  // more than a buffer holds in itself
  // A cast to the same kind shares the storage, which the equal addresses show.
  EXPECT_EQ(chars.cast(DataKind::Char)->view<char32_t>().data(), chars.view<char32_t>().data());
  Complex c = elems<Complex>(*Data(std::vector<std::uint8_t>{1}).cast(DataKind::Complex))[0];
  EXPECT_TRUE(c == Complex(1, 0) && !std::signbit(c.imag()));
  // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53. Widening to F64
  // may therefore lose the last digits of large integers.
  EXPECT_EQ(elems<double>(*ints({(1LL << 53) + 1}).cast(DataKind::F64))[0], 9007199254740992.0);
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(elems<mpz_class>(*ints({lo}).cast(DataKind::Ext))[0].get_str(), "-9223372036854775808");
  // 2^1024 is just beyond the largest double, so the cast gives an infinity with the right sign
  // and does not fail.
  mpz_class big = mpz_class(1) << 1024;
  Data e(std::vector<mpz_class>{big, -big});
  auto d = elems<double>(*e.cast(DataKind::F64));
  EXPECT_EQ(d[0], INFINITY);
  EXPECT_EQ(d[1], -INFINITY);
  Complex third = elems<Complex>(*Data(std::vector<Rat>{Rat{1, 3}}).cast(DataKind::Complex))[0];
  EXPECT_EQ(third.real(), 1.0 / 3.0);
  EXPECT_FALSE(std::signbit(third.imag()));
  EXPECT_EQ(elems<Rat>(*Data(std::vector<std::uint8_t>{0, 1}).cast(DataKind::Rat))[1], (Rat{1, 1}));
}

TEST(Array, CountsAndCells) {
  // A scalar has no axes and the empty product is 1, while one axis of length 0 makes the count 0.
  EXPECT_EQ(Array::scalar_i64(3).count(), 1u);
  EXPECT_EQ(Array({3, 0, 5}, Data::empty(DataKind::I64)).count(), 0u);
  Array t({3, 2}, ints({0, 1, 2, 3, 4, 5}));
  // The first argument is how many leading axes form the frame, the second the index of the cell
  // within it. With one axis, cell 2 of this 3 by 2 table is its last row, 4 5.
  Array c = t.cell_at(1, 2);
  EXPECT_EQ(c.shape, Shape{2});
  EXPECT_EQ(elems<std::int64_t>(c.data), (std::vector<std::int64_t>{4, 5}));
  Array withp = Array(t).with_proto(Array::scalar_i64(0));
  // A frame of no axes has one cell, the array itself, and that cell does not carry the prototype
  // over. A frame of both axes gives the six scalars.
  auto whole = withp.cells(0);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], t);
  EXPECT_FALSE(whole[0].proto);
  EXPECT_EQ(t.cells(2).size(), 6u);
  EXPECT_TRUE(Array({0, 4}, Data::empty(DataKind::I64)).cells(1).empty());
  // A frame of 3 axes exceeds rank 2, and cell 3 is past the last of three rows.
  EXPECT_THROW(t.cell_at(3, 0), Invariant);
  EXPECT_THROW(t.cell_at(1, 3), Invariant);
  // A frame of 32 axes of 100 holds 100^32 cells, a product that wraps to 0 in 64 bits: its
  // first cell is still there.
  Shape many(32, 100);
  many.push_back(0);
  const Array empty_cells(many, Data::empty(DataKind::I64));
  EXPECT_EQ(empty_cells.cell_at(32, 0).shape, Shape{0});
  // Here the frame is 100 by 0 and truly has no cells, so even index 0 throws. The wrapped product
  // above must not be mistaken for this case.
  EXPECT_THROW(Array({100, 0, 100}, Data::empty(DataKind::I64)).cell_at(2, 0), Invariant);
}

TEST(Array, ColumnMajorToRowMajor) {
  auto before = layouts_made();
  Array cm({2, 3}, ints({1, 4, 2, 5, 3, 6}), Layout::ColMajor);
  Array rm = cm.to_row_major();
  EXPECT_EQ(rm.layout, Layout::RowMajor);
  // The data lists the columns 1 4, 2 5 and 3 6, and reading across them gives the rows 1 2 3 and
  // 4 5 6.
  EXPECT_EQ(elems<std::int64_t>(rm.data), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(layouts_made(), before + 1);

  Array cube({2, 2, 2}, ints({0, 1, 2, 3, 4, 5, 6, 7}), Layout::ColMajor);
  // In column-major order element i, j, k lies at i + 2j + 4k. Going through the indices with k
  // fastest picks 0, 4, 2, 6 and then 1, 5, 3, 7.
  EXPECT_EQ(elems<std::int64_t>(cube.to_row_major().data), (std::vector<std::int64_t>{0, 4, 2, 6, 1, 5, 3, 7}));

  Array none({4, 0}, Data::empty(DataKind::F64), Layout::ColMajor);
  Array r = none.to_row_major();
  EXPECT_EQ(r.shape, (Shape{4, 0}));
  EXPECT_EQ(r.kind(), DataKind::F64);
  // The counter has risen by 3 for the table, the cube and the empty array, so an empty conversion
  // counts too.
  EXPECT_EQ(layouts_made(), before + 3);

  Array plain = Array(Array::from_i64({1, 2})).with_proto(Array::scalar_i64(0));
  auto again = layouts_made();
  // An array already in row-major order comes back with its prototype and without touching the
  // counter. A real conversion, as below, drops the prototype.
  EXPECT_TRUE(plain.to_row_major().proto);
  EXPECT_EQ(layouts_made(), again);
  EXPECT_FALSE(Array(cm).with_proto(Array::scalar_i64(0)).to_row_major().proto);
  // A scalar has no axes to reorder, so marking one as column-major breaks an invariant.
  EXPECT_THROW(Array({}, ints({1}), Layout::ColMajor).to_row_major(), Invariant);
}

TEST(Array, Equality) {
  Array a = Array::from_i64({1, 2});
  // The prototype takes no part in equality, but shape and element kind do. Layout does not: the
  // column-major table below equals its row-major form. Boxes are compared by their contents.
  EXPECT_EQ(Array(a).with_proto(Array::scalar_i64(7)), a);
  EXPECT_NE(Array({2, 3}, ints({1, 2, 3, 4, 5, 6})), Array({3, 2}, ints({1, 2, 3, 4, 5, 6})));
  EXPECT_NE(Array({2}, Data(std::vector<std::uint8_t>{1, 0})), Array::from_i64({1, 0}));
  EXPECT_EQ(Array({2, 3}, ints({1, 4, 2, 5, 3, 6}), Layout::ColMajor), Array({2, 3}, ints({1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(Array::boxed(a), Array::boxed(Array::from_i64({1, 2})));
  EXPECT_NE(Array::boxed(a), Array::boxed(Array::from_i64({1, 3})));
}

TEST(Array, Constructors) {
  Array bf = Array::box_fill();
  // The fill for a box is itself an array, an empty vector of kind Bool.
  EXPECT_EQ(bf.shape, Shape{0});
  EXPECT_EQ(bf.kind(), DataKind::Bool);
  Array ec = Array::empty(DataKind::Char);
  EXPECT_EQ(ec.shape, Shape{0});
  EXPECT_EQ(ec.kind(), DataKind::Char);
  Array x = Array::from_f64({1.5});
  Array b = Array::boxed(x);
  // Boxing any array gives a scalar, whose single element is that array.
  EXPECT_TRUE(b.shape.empty());
  EXPECT_EQ(b.data.view<Array>()[0], x);
  EXPECT_FALSE(Array::from_f64({1.5}).cast(DataKind::I64));
  EXPECT_EQ(Array::from_i64({2}).cast(DataKind::F64)->kind(), DataKind::F64);
}

// Dropping boxes: shallow nests go on the stack, deeper ones through the flat walk; contents a
// second holder shares stay whole, and an array moved from releases nothing of its new holder.
TEST(Array, ReleasingNestsOfEveryDepth) {
  const Array leaf = Array::from_i64({1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The depths include both neighbours of 16 and one nest so deep that releasing it by plain
  // recursion could exhaust the stack.
  for (std::size_t depth : {1u, 15u, 16u, 17u, 40u, 200000u}) {
    Array chain = leaf;
    for (std::size_t i = 0; i < depth; ++i) chain = Array::boxed(std::move(chain));
    Array kept = chain;  // a second holder of the whole nest
    // Shares the nest in three ways: directly, inside one more box, and next to a prototype.
    // Dropping chain and wide must then leave kept intact.
    Array wide({3}, Data(std::vector<Array>{chain, Array::boxed(kept), Array(chain).with_proto(leaf)}));
    chain = Array();
    wide = Array();
    // Goes down by pointer in a loop and compares just the leaf, so the check itself needs no
    // recursion and takes no extra hold on the contents. At the end of each round kept is the last
    // holder, so the whole nest is released there.
    const Array* at = &kept;
    for (std::size_t i = 0; i < depth; ++i) at = &at->data.view<Array>()[0];
    EXPECT_EQ(*at, leaf) << depth;
  }
  Array from = Array::boxed(Array::boxed(leaf));
  Array to = std::move(from);
  // Overwriting the array that was moved from must not release what now belongs to the new holder.
  from = Array();
  EXPECT_EQ(to.data.view<Array>()[0].data.view<Array>()[0], leaf);
}
