// Grouping by key through each of its paths (direct table, pool plan, hash table, matching) and
// the piece ranges of the fret cuts.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "verb/partition/cut.hpp"
#include "verb/partition/key.hpp"
#include "verb/structural/structural.hpp"
#include "verb/search/match.hpp"

using namespace vorn;
using namespace vorn::verb;

namespace {

Array ints(const std::vector<std::int64_t>& v) { return Array::from_i64(v); }

std::vector<std::int64_t> shifted(std::vector<std::int64_t> v, std::int64_t by) {
  for (auto& x : v) x += by;
  return v;
}

}  // namespace

// Ids follow the order in which keys first appear, not their size: 5 is group 0 at positions 0 and
// 2, 3 is group 1 at 1 and 4, and 9 is group 2, first seen at 3.
TEST(Partition, GroupsNumberByFirstOccurrence) {
  const Groups g = group_positions(ints({5, 3, 5, 9, 3}), rules::Tol{});
  ASSERT_EQ(g.count(), 3u);
  EXPECT_EQ(std::vector<std::uint64_t>(g.positions(0).begin(), g.positions(0).end()), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(std::vector<std::uint64_t>(g.positions(1).begin(), g.positions(1).end()), (std::vector<std::uint64_t>{1, 4}));
  EXPECT_EQ(g.first(2), 3u);
}

TEST(Partition, EveryPathGroupsAlike) {
  // Narrow keys of a long list go to the pool plan, the same keys spread wide to the hash
  // table, and as floats under a tolerance to matching (on a shorter prefix).
  std::mt19937_64 rng(3);
  std::vector<std::int64_t> v(3u << 19);
  for (auto& x : v) x = static_cast<std::int64_t>(rng() % 300) - 150;
  const GroupIds narrow = group_ids(ints(v), rules::Tol{});
  // Adding the same 2^50 to each key leaves which keys are equal unchanged, so ids, sizes, offsets
  // and positions must come out identical to those of the unshifted list.
  const GroupIds wide = group_ids(ints(shifted(v, std::int64_t{1} << 50)), rules::Tol{});
  EXPECT_EQ(narrow.groups, wide.groups);
  EXPECT_EQ(narrow.ids, wide.ids);
  EXPECT_EQ(group_sizes(ints(v), rules::Tol{}), group_sizes(ints(shifted(v, std::int64_t{1} << 50)), rules::Tol{}));
  const Groups a = group_positions(ints(v), rules::Tol{}), b = group_positions(ints(shifted(v, std::int64_t{1} << 50)), rules::Tol{});
  EXPECT_EQ(a.offsets, b.offsets);
  EXPECT_EQ(a.pos, b.pos);
  std::vector<double> f(v.begin(), v.begin() + 2000);
  std::vector<std::int64_t> head(v.begin(), v.begin() + 2000);
  // Distinct integers below 151 in size differ by far more than a 1e-14 tolerance, so the tolerant
  // grouping must equal the exact one. The exact ids are taken over the same 2000 items.
  EXPECT_EQ(group_ids(Array::from_f64(f), rules::Tol{1e-14, true}).ids, group_ids(ints(head), rules::Tol{}).ids);
}

TEST(Partition, RowsGroupWhole) {
  const Array rows(Shape{3, 2}, Data(std::vector<std::int64_t>{1, 2, 1, 3, 1, 2}));
  const GroupIds g = group_ids(rows, rules::Tol{});
  EXPECT_EQ(g.ids, (std::vector<std::uint64_t>{0, 1, 0}));
}

TEST(Partition, FretRanges) {
  using R = std::vector<PieceRange>;
  // A positive code keeps the fret in its piece and a negative one drops it. With 1 a fret starts
  // a piece: frets at 0 and 3 give 0-3 and 3-5, or 1-3 and 4-5 for -1. With 2 a fret ends a piece.
  // Ranges are half open.
  EXPECT_EQ(cut_ranges({1, 0, 0, 1, 0}, 1), (R{{0, 3}, {3, 5}}));
  EXPECT_EQ(cut_ranges({1, 0, 0, 1, 0}, -1), (R{{1, 3}, {4, 5}}));
  EXPECT_EQ(cut_ranges({0, 0, 1, 0, 1}, 2), (R{{0, 3}, {3, 5}}));
  EXPECT_EQ(cut_ranges({0, 0, 1, 0, 1}, -2), (R{{0, 2}, {3, 4}}));
  // Items before the first starting fret belong to no piece, so position 0 is left out here.
  EXPECT_EQ(cut_ranges({0, 1, 0, 1}, 1), (R{{1, 3}, {3, 4}}));
  EXPECT_TRUE(cut_ranges({0, 0}, 2).empty());
  EXPECT_TRUE(cut_ranges({}, 1).empty());
}

TEST(Partition, TolerantFloatsJoinTheFirstMatchingGroup) {
  // Values a few tolerances apart, so an item may match several groups' first items.
  std::mt19937_64 rng(5);
  std::vector<double> v(3000);
  // Neighbouring values differ by 3e-15 relative to 1 and the 40 steps span about 1.2e-13, so
  // closeness is not transitive: steps 0 and 3 are within 1e-14, steps 0 and 6 are not.
  for (auto& x : v) x = (1 + static_cast<double>(rng() % 40) * 3e-15) * ((rng() & 1) ? 1 : -1e-3);
  v[7] = std::numeric_limits<double>::quiet_NaN();
  v[9] = std::numeric_limits<double>::quiet_NaN();
  v[11] = std::numeric_limits<double>::infinity();
  v[12] = std::numeric_limits<double>::infinity();
  v[13] = 0.0;
  v[14] = -0.0;
  for (const rules::Tol tol : {rules::Tol{1e-14, true}, rules::Tol{1e-14, false}, rules::Tol{1e-13, false}}) {
    const Array keys = Array::from_f64(v);
    std::vector<std::uint64_t> want(v.size()), reps;
    for (std::uint64_t i = 0; i < v.size(); ++i) {
      std::uint64_t g = 0;
      // The reference result: an item is compared with the first item of each group in order of
      // creation, and the lowest matching group takes it. Comparing with later members would let
      // groups grow along chains of close values.
      while (g < reps.size() && !arrays_match_rule(keys.cell_at(1, reps[g]), keys.cell_at(1, i), tol, MatchMode::Plain))
        ++g;
      if (g == reps.size()) reps.push_back(i);
      want[i] = g;
    }
    const GroupIds got = group_ids(keys, tol);
    EXPECT_EQ(got.ids, want);
    EXPECT_EQ(got.groups, reps.size());
  }
}
