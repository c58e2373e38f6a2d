/*
 * Exercises sparse arrays, which keep stored cells as a flat buffer of values beside their index
 * rows, a list of sparse axes and a fill. Arrays are built by make from hand-written parts or by
 * sparsify and store_under from dense ones, then read back through the parts or through densified.
 * The checks cover size limits, floating-point fills, empty arrays and changes of fill.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "fmt/format.hpp"
#include "sparse/sparse.hpp"

using namespace vorn;
using namespace vorn::sparse;

namespace {

const Span SPAN{0, 1};

template <class T>
std::vector<T> elems(const Data& d) {
  auto s = d.view<T>();
  return {s.begin(), s.end()};
}

Array ints(Shape s, std::vector<std::int64_t> v) { return Array(std::move(s), Data(std::move(v))); }

// 1000 entries, one per row, scattered over a 10^6 by 10^6 integer array.
Array huge() {
  // The parts are filled in by hand and handed to make with the values, so the test allocates 1000
  // values and 2000 indices instead of 10^12 elements.
  Sparse p;
  p.axes = {0, 1};
  p.fill = zero_of(DataKind::I64);
  std::vector<std::int64_t> values;
  for (std::uint64_t r = 0; r < 1000; ++r) {
    // Rows grow strictly up to 999 * 997 = 996003, so the index rows are sorted and inside the
    // axis; the column is reduced modulo 1000000 to stay inside too.
    p.indices.push_back(r * 997);
    p.indices.push_back((r * 7919) % 1000000);
    // Values start at 1, so none equals the zero fill and compress has nothing to remove.
    values.push_back(std::int64_t(r) + 1);
  }
  p.entries = 1000;
  return make(Shape{1000000, 1000000}, Data(std::move(values)), std::move(p));
}

}  // namespace

TEST(Sparse, HugeShapeStaysSmall) {
  const Array a = huge();
  EXPECT_EQ(a.data.len(), 1000u);
  EXPECT_EQ(a.sparse->indices.size(), 2000u);

  const Array v = values_of(a, *a.sparse);
  EXPECT_EQ(v.shape, (Shape{1000}));
  EXPECT_EQ(v.data.view<std::int64_t>().data(), a.data.view<std::int64_t>().data());  // shared, not copied
  EXPECT_EQ(indices_of(*a.sparse).shape, (Shape{1000, 2}));
  const Array c = compress(a, *a.sparse);
  EXPECT_EQ(c.sparse->entries, 1000u);
  EXPECT_EQ(c.sparse->indices, a.sparse->indices);

  const std::string shown = fmt::format_array(a, fmt::DisplayOptions{});
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 999);
  EXPECT_EQ(shown.substr(0, shown.find('\n')), "     0      0 |    1");
}

TEST(Sparse, DensePastTheCeilingIsALimitError) {
  const Array a = huge();
  // densified throws for 10^12 elements, while dense_form and store_under return the same limit as
  // an error value that carries the span.
  EXPECT_THROW((void)a.densified(), limits::PastCeiling);
  auto d = dense_form(a, SPAN);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, ErrorKind::Limit);
  EXPECT_EQ(d.error().msg, "a result of 1000000000000 elements is past the 4294967296-element ceiling");
  EXPECT_EQ(d.error().span, SPAN);
  auto s = store_under(a, Array::scalar_i64(0), SPAN);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, ErrorKind::Limit);
}

// Re-stored under every choice of sparse axes, a table comes back exactly as it was.
TEST(Sparse, EveryAxisChoiceDensifiesBack) {
  std::mt19937_64 rng(7);
  std::vector<std::int64_t> v(2 * 3 * 4);
  for (auto& x : v) x = rng() % 3 == 0 ? std::int64_t(rng() % 9) : 0;
  const Array t = ints({2, 3, 4}, v);
  // Bit j of mask puts axis j in the list: mask 5 gives axes 0 and 2, and mask 0 gives an empty
  // list, which still has to produce a sparse array.
  for (unsigned mask = 0; mask < 8; ++mask) {
    std::vector<std::int64_t> axes;
    for (std::int64_t j = 0; j < 3; ++j)
      if (mask & (1u << j)) axes.push_back(j);
    auto s = store_under(t, Array::from_i64(axes), SPAN);
    ASSERT_TRUE(s) << mask;
    ASSERT_TRUE(s->sparse);
    EXPECT_EQ(s->densified().data, t.data) << mask;
    EXPECT_TRUE(*s == t) << mask;
  }
}

TEST(Sparse, SparsifyFloats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto s = sparsify(Array::from_f64({0.0, -0.0, nan, 2.5}), SPAN);
  ASSERT_TRUE(s);
  // Both 0.0 and -0.0 equal the zero fill, so positions 2 and 3 are stored. Densifying writes the
  // fill at position 1, which loses the minus sign.
  EXPECT_EQ(s->sparse->indices, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(s->sparse->fill.kind(), DataKind::F64);
  // NaN never equals the fill, so compressing keeps it.
  EXPECT_EQ(compress(*s, *s->sparse).sparse->entries, 2u);
  const auto d = elems<double>(s->densified().data);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_FALSE(std::signbit(d[1]));
  EXPECT_TRUE(std::isnan(d[2]));
}

TEST(Sparse, NoSparseAxesOneCell) {
  Sparse p;
  p.fill = zero_of(DataKind::I64);
  // With no sparse axes the whole 2 by 3 array is one cell: one entry and an empty index list.
  p.entries = 1;
  const Array a = make(Shape{2, 3}, Data(std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}), std::move(p));
  EXPECT_EQ(elems<std::int64_t>(a.densified().data), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
}

TEST(Sparse, CellsUnderEmptyArrays) {
  const Data zero = zero_of(DataKind::I64);
  // No elements: no cells, however long the other axes.
  const Array wide = ints({0, std::uint64_t(1) << 62, std::uint64_t(1) << 62}, {});
  EXPECT_TRUE(cells_under(wide, {1, 2}, zero).rows.empty());
  EXPECT_TRUE(cells_under(wide, {}, zero).offsets.empty());
  EXPECT_TRUE(cells_under(ints({3, 0}, {}), {0}, zero).bases.empty());
  // Axis 1 is sparse, so the cells are columns. Column 0 is all zero and left out. Column 1 starts
  // at flat position 1, and the offsets 0 and 2 reach positions 1 and 3, where the 4 is.
  const CellScan s = cells_under(ints({2, 2}, {0, 0, 0, 4}), {1}, zero);
  EXPECT_EQ(s.rows, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(s.bases, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(s.offsets, (std::vector<std::uint64_t>{0, 2}));
}

TEST(Sparse, SameAsFill) {
  const Array f = Array::from_f64({-0.0, std::nan(""), 1.0});
  const Data zero = zero_of(DataKind::F64);
  EXPECT_TRUE(same_as_fill(f, 0, zero));
  EXPECT_FALSE(same_as_fill(f, 1, zero));
  EXPECT_FALSE(same_as_fill(f, 2, zero));
  EXPECT_FALSE(same_as_fill(ints({1}, {0}), 0, zero));  // kinds differ
}

TEST(Sparse, ZeroOfEveryKind) {
  for (int k = 0; k < array::KIND_COUNT; ++k) EXPECT_EQ(zero_of(DataKind(k)).len(), 1u);
  // The character zero is a blank and the boxed zero holds an empty list.
  EXPECT_EQ(zero_of(DataKind::Char).view<char32_t>()[0], U' ');
  EXPECT_EQ(zero_of(DataKind::Box).view<Array>()[0].shape, (Shape{0}));
}

TEST(Sparse, BoxedAndExactFillsDensify) {
  // store_element takes any fill of a shared kind; the dense form repeats it.
  auto s = sparsify(ints({3}, {0, 4, 0}), SPAN);
  ASSERT_TRUE(s);
  // The stored 4 is an integer and the new fill an extended 9, so the result is read back as
  // mpz_class throughout.
  auto e = store_element(*s, Array(Shape{}, Data(std::vector<mpz_class>{mpz_class(9)})), SPAN);
  ASSERT_TRUE(e);
  const auto d = elems<mpz_class>(e->densified().data);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], 9);
  EXPECT_EQ(d[1], 4);
  EXPECT_EQ(d[2], 9);
}
