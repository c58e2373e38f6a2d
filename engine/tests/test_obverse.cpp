// The obverse rules: the inverse verbs they build, negation of bonded nouns, and the factorial
// inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frontend/j/operands.hpp"
#include "j_parse_helpers.hpp"
#include "verb/inverse/obverse.hpp"

namespace vorn::verb {
namespace {

using frontend::j::testing::shape;
using frontend::j::testing::verb_of_sentence;

// Compares the printed tree of the inverse, not its results, so a rewrite that computes the same
// values in another form still fails a row.
std::string obverse_of(std::string_view src) {
  auto o = obverse(verb_of_sentence(src));
  return o ? shape(*o) : "none";
}

TEST(Obverse, BuildsTheInverseVerbs) {
  // An inverse undoes the last step first. (2&*)@(+&3) computes 2 * (y + 3), so its inverse
  // divides by 2 and then subtracts 3. For a bonded catenate only the length matters: 1 2&, is
  // undone by dropping two items from the front, and ,&1 2 3 by dropping three from the end, hence
  // the -3.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"-", "-"},
      {"%", "%"},
      {"*", "none"},
      {"|", "none"},
      {"#", "#^:_1"},
      {"j.", "Atop(-, j.)"},
      {"r.", "Atop(Atop(-, j.), ^.)"},
      {"+.", "Rank(Reduce(j.), 1 _ _/3)"},
      {"q:", "Rank(Reduce(*), 1 _ _/3)"},
      {"\\:", "Atop(/:, |.)"},
      {"I.", "I.^:_1"},
      {"*/", "q:"},
      {"+/", "none"},
      {"(*\"0)/", "none"},
      {"*/\"1", "Rank(q:, 1 1 1/1)"},
      // u@v carries the ranks of v; its inverse those of obv(u).
      {"(2&*)@(+&3)", "Rank(Atop(BondRight(-, I(3)), BondRight(%, I(2))), _ _ _/1)"},
      {">:@*:", "Rank(Atop(%:, <:), 0 0 0/1)"},
      {">:@:*:", "Atop(%:, <:)"},
      {"(>:@*:)\"2", "Rank(Rank(Atop(%:, <:), 0 0 0/1), 2 2 2/1)"},
      {"[: >: *:", "Atop(%:, <:)"},
      {"(+/ % #)", "none"},
      {">:^:3", "PowerN(<:)"},
      {"*^:_2", "PowerN(*)"},
      {"+^:_", "none"},
      {"+: :. *:", "*:"},
      {"3&+", "BondRight(-, I(3))"},
      {"3&-", "BondLeft(I(3), -)"},
      {"2&^", "BondLeft(I(2), ^.)"},
      {"-&5", "BondRight(+, I(5))"},
      {"2&o.", "BondLeft(I(-2), o.)"},
      {"+~&3", "BondRight(-, I(3))"},
      {"3&(+~)", "none"},
      {"2&|.", "BondLeft(I(-2), |.)"},
      {"2&(|.\"1)", "BondLeft(I(-2), Rank(|., 1 1 1/1))"},
      {"3&(+\"0)", "none"},
      {"'ab'&|.", "none"},
      {"1 2&,", "BondLeft(I(2), }.)"},
      {",&1 2 3", "BondLeft(I(-3), }.)"},
      {"5&,", "BondLeft(I(1), }.)"},
      {"1 0 1&#", "BondLeft(B[1 0 1], #^:_1)"},
      {"1 2&}.", "none"},
      {"2&#:", "BondLeft(I(2), #.)"},
  };
  for (const auto& [src, want] : rows) EXPECT_EQ(obverse_of(src), want) << src;
}

TEST(Obverse, BuiltPrimitivesCarryTheirCodes) {
  auto e = obverse(verb_of_sentence("#"));
  ASSERT_TRUE(e);
  const Prim* p = e->prim();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dyad.code, DyadOp::Expand);
  EXPECT_EQ(p->monad.code, MonadOp::None);
  EXPECT_EQ(p->ranks, (RankTriple{INF, 1, INF}));
  // The grade that undoes a grade down keeps its index origin.
  Prim down = *verb_of_sentence("\\:").prim();
  // The copy is changed, not the parsed verb. The inverse is the atop of /: and |. from the table,
  // so the origin has to turn up on its left verb u.
  down.monad.origin = 1;
  auto g = obverse(Verb(down));
  ASSERT_TRUE(g);
  const auto* a = g->as<form::Atop>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->u->prim()->monad.origin, 1);
  // Indices invert only in origin 0 and without boxed coordinates.
  Prim ind = *verb_of_sentence("I.").prim();
  ind.monad.origin = 1;
  EXPECT_FALSE(obverse(Verb(ind)));
}

TEST(Obverse, NegatedNouns) {
  auto n = negated(Array::from_i64({1, 0, -2}));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, Array::from_i64({-1, 0, 2}));
  EXPECT_EQ(*negated(Array::scalar_f64(2.0)), Array::scalar_i64(-2));
  EXPECT_EQ(*negated(Array::scalar_f64(0.5)), Array::scalar_f64(-0.5));
  EXPECT_FALSE(negated(Array::from_chars({U'a'})));
  // The most negative integer has no 64-bit negation: the noun goes to floats.
  const std::int64_t least = std::numeric_limits<std::int64_t>::min();
  auto w = negated(Array::from_i64({least, 3}));
  ASSERT_TRUE(w);
  // 2^63 is one more than the largest 64-bit integer. The whole noun changes type, so the 3 beside
  // it comes back as -3.0.
  EXPECT_EQ(*w, Array::from_f64({9223372036854775808.0, -3.0}));
}

TEST(Obverse, FactorialInverse) {
  // These compare doubles exactly, so a change in how the answer is refined can break them even
  // when it is just as accurate, as the value just under 2 for an input of 2 shows.
  EXPECT_EQ(factorial_inverse(720), 6);
  EXPECT_EQ(factorial_inverse(24), 4);
  EXPECT_EQ(factorial_inverse(2), 1.9999999999999996);
  EXPECT_EQ(factorial_inverse(1.5), 1.6627663453201476);
  // This is the lowest value the factorial takes between 0 and 1. The curve is flat there, so a
  // tiny error in the input moves the answer far more, hence the looser tolerance. The 0.5 below
  // lies under that minimum and gives a NaN.
  EXPECT_NEAR(factorial_inverse(0.8856031944108889), 0.4616321, 1e-6);
  // Both 0 and 1 have factorial 1; the answer expected here is the one at 0.
  EXPECT_LT(factorial_inverse(1), 1e-30);
  EXPECT_TRUE(std::isnan(factorial_inverse(0.5)));
  EXPECT_TRUE(std::isnan(factorial_inverse(-1)));
  EXPECT_TRUE(std::isnan(factorial_inverse(INFINITY)));
  EXPECT_TRUE(std::isnan(factorial_inverse(NAN)));
}

}  // namespace
}  // namespace vorn::verb
