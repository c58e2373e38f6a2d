// Boxes held as words: moves, searches, nubs, groups and grades keep them held (no box made),
// and answer what the same boxes made one by one give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verb/partition/key.hpp"
#include "verb/search/order.hpp"
#include "verb/search/words.hpp"
#include "verb/structural/structural.hpp"

using namespace vorn;
using namespace vorn::verb;

namespace {

// n words cycling through a few, some empty, some longer than a box holds in place, held as
// places into one text.
Array held_words(std::uint64_t n, std::uint64_t skip = 0) {
  const std::vector<std::u32string> few = {U"ab", U"", U"abcdefghijk", U"b", U"ab", U"zé", U"a"};
  std::vector<char32_t> text;
  std::vector<std::int64_t> places;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::u32string& w = few[(i * 5 + skip) % few.size()];
    places.push_back(array::word_place(text.size(), w.size()));
    text.insert(text.end(), w.begin(), w.end());
    text.push_back(U' ');
  }
  return Array(Shape{n}, Data::boxed_words(Data(std::move(text)), Data(std::move(places))));
}

const array::AtomBoxes<Array>* hold(const Array& a) { return a.data.held_boxes(); }

// The same boxes, made one by one.
Array made(const Array& a) { return Array(a.shape, Data(std::vector<Array>(a.data.view<Array>().begin(), a.data.view<Array>().end()))); }

}  // namespace

TEST(Words, MovesKeepThemHeldAndMakeNoBox) {
  const Array y = held_words(10000);
  ASSERT_TRUE(hold(y) && hold(y)->text);
  const Array r = reverse(y);
  ASSERT_TRUE(hold(r) && hold(r)->text);
  EXPECT_FALSE(hold(y)->made());
  EXPECT_FALSE(hold(r)->made());
  // A few words cut from the list are boxed alone; the list's boxes stay unmade.
  const Data few = y.data.slice(3, 5);
  EXPECT_EQ(few.held_boxes(), nullptr);
  EXPECT_FALSE(hold(y)->made());
  EXPECT_EQ(made(r), reverse(made(y)));
}

TEST(Words, JoinsOfTwoTextsStayHeld) {
  const Array x = held_words(5000), y = held_words(6000, 3);
  auto r = catenate_at(x, y, 0, true, std::nullopt, Span{});
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(hold(*r) && hold(*r)->text);
  auto general = catenate_at(made(x), made(y), 0, true, std::nullopt, Span{});
  ASSERT_TRUE(general.has_value());
  EXPECT_EQ(made(*r), *general);
}

TEST(Words, SearchesNubsGroupsAndGradesAgreeWithBoxesMadeOneByOne) {
  const Array y = held_words(9000), v = held_words(7000, 2);
  const rules::Tol tol{};
  // Index-of and membership meet words through their codes (the primitives' rows ask for them).
  const Array nubbed = nub(y, tol);
  auto codes = word_codes(v, y);
  ASSERT_TRUE(codes.has_value());
  const Array sizes = group_sizes(y, tol);
  std::vector<std::vector<std::uint64_t>> grades;
  const ItemOrder orders[] = {{tol, OrderMode::J}, {tol, OrderMode::Apl2}, {tol, OrderMode::AplTotal}};
  for (const ItemOrder& o : orders)
    for (const bool down : {false, true}) grades.push_back(grade_order(y, down, o));
  // None of them made a box.
  EXPECT_FALSE(hold(y)->made());
  EXPECT_FALSE(hold(v)->made());
  EXPECT_EQ(made(nubbed), nub(made(y), tol));
  EXPECT_EQ(*index_of(codes->first, codes->second, 0, false, tol, Span{}),
            *index_of(made(v), made(y), 0, false, tol, Span{}));
  EXPECT_EQ(sizes, group_sizes(made(y), tol));
  std::size_t k = 0;
  for (const ItemOrder& o : orders)
    for (const bool down : {false, true}) EXPECT_EQ(grades[k++], grade_order(made(y), down, o));
}
