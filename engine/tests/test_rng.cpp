// The drawing operations of the random generator, word for word.
#include <gtest/gtest.h>

#include <unordered_map>

#include "rng/draw.hpp"

namespace vorn::rng {
namespace {

TEST(Rng, ReferenceWords) {
  Mt19937 g(5489u);
  EXPECT_EQ(g(), 3499211612u);
  EXPECT_EQ(g(), 581869302u);
  EXPECT_EQ(g(), 3890346734u);
}

TEST(Rng, BelowAndUnitFromTheFixedSeed) {
  Mt19937 g(5489u);
  std::vector<std::uint64_t> got;
  for (int i = 0; i < 5; ++i) got.push_back(below(g, 6));
  EXPECT_EQ(got, (std::vector<std::uint64_t>{2, 1, 5, 1, 1}));
  Mt19937 h(5489u);
  EXPECT_EQ(unit(h), 0.8147236863931789);
}

TEST(Rng, BelowOneDrawsNothing) {
  Mt19937 g(5489u), h(5489u);
  EXPECT_EQ(below(g, 1), 0u);
  EXPECT_EQ(below(g, 6), below(h, 6));
}

// Ranges come from 64-bit counts, so they stay below 2^63; even the widest draw is accepted at
// least a third of the time.
TEST(Rng, BelowWideRangesStayInRange) {
  Mt19937 g(7u);
  for (const std::uint64_t n : {std::uint64_t(9223372036854775807), std::uint64_t(6148914691236517206)})
    for (int i = 0; i < 1000; ++i) EXPECT_LT(below(g, n), n);
}

TEST(Rng, DealFromTheFixedSeed) {
  Mt19937 g(5489u);
  EXPECT_EQ(deal(g, 3, 10), (std::vector<std::int64_t>{4, 5, 9}));
  Mt19937 h(5489u);
  EXPECT_EQ(deal(h, 5, 5), (std::vector<std::int64_t>{4, 2, 0, 1, 3}));
}

// The sparse table must give what the plain partial shuffle gives.
TEST(Rng, SparseDealFollowsTheShuffle) {
  const std::uint64_t n = std::uint64_t(1) << 40, k = 20000;
  Mt19937 g(99u), h(99u);
  const auto got = deal(g, k, n);
  std::unordered_map<std::uint64_t, std::uint64_t> moved;
  auto at = [&](std::uint64_t p) {
    auto it = moved.find(p);
    return it == moved.end() ? p : it->second;
  };
  for (std::uint64_t i = 0; i < k; ++i) {
    const std::uint64_t j = i + below(h, n - i);
    const std::uint64_t a = at(j), b = at(i);
    moved[j] = b;
    ASSERT_EQ(got[i], std::int64_t(a)) << "at " << i;
  }
}

}  // namespace
}  // namespace vorn::rng
