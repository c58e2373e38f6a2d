/*
 * Checks which verb form the parser builds for APL operators, trains and variants. Each test
 * parses a small program, takes the verb of its last statement with applied, and looks at its
 * form, its operands and its ranks. Nothing is evaluated, so a and x may stay undefined. Many
 * sources put ⊢ before x: without it, a number or name before x would form a strand with it and be
 * read as part of the operand.
 */
#include <gtest/gtest.h>

#include "frontend/apl/parse.hpp"
#include "frontend/mod/source.hpp"

namespace vorn::frontend::apl {
using namespace vorn::rules;
namespace {

namespace form = verb::form;
using verb::INF;

// The verb of the monadic application that the statement compiles to.
verb::Verb applied(std::string_view src, Rules rules = Rules::plain(Lang::Apl)) {
  // Statements before the last one only set the scene, as n←2 does further down. Dyadic
  // applications are accepted as well. On a failure the placeholder Prim lets the caller continue
  // to its own check of the form.
  auto r = parse(SourceParts::from_source(src, Lang::Apl), rules);
  EXPECT_TRUE(r) << src << ": " << (r ? "" : r.error().msg);
  if (!r || r->empty()) return verb::Verb(verb::Prim{});
  if (const auto* m = r->back().as<ir::ex::Monad>()) return m->verb;
  if (const auto* d = r->back().as<ir::ex::Dyad>()) return d->verb;
  ADD_FAILURE() << src << " is not an application";
  return verb::Verb(verb::Prim{});
}

template <class T>
bool builds(std::string_view src) {
  // The verb is kept in a local while it is examined, because as<T>() returns a pointer. The tests
  // below name their verbs v1, v2 and so on for the same reason.
  const verb::Verb v = applied(src);
  return v.as<T>() != nullptr;
}

TEST(AplOperators, FoldsCarryTheirRanks) {
  const verb::Verb red = applied("+/x");
  const auto* rank = red.as<form::Rank>();
  ASSERT_NE(rank, nullptr);
  // The triple is monadic, left and right rank. Here the right argument is taken by vectors, so /
  // works along the last axis, while the left one, a window size, is taken whole. +⌿ works on the
  // first axis and needs no Rank around its NWise.
  EXPECT_EQ(rank->ranks.r, (verb::RankTriple{1, INF, 1}));
  EXPECT_EQ(rank->ranks.atoms, 2);
  EXPECT_NE(rank->u->as<form::NWise>(), nullptr);

  EXPECT_TRUE(builds<form::NWise>("+⌿x")) << "+⌿x";
  const verb::Verb v1 = applied("+\\x");
  const auto* scan = v1.as<form::Rank>();
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(scan->ranks.atoms, 1);
  const auto* windowed = scan->u->as<form::Windowed>();
  ASSERT_NE(windowed, nullptr);
  EXPECT_EQ(windowed->kind, verb::WindowKind::Scan);
  // A scan is a window form over a reduction, so + is found two levels below the Rank.
  EXPECT_NE(windowed->u->as<form::Reduce>(), nullptr);

  const verb::Verb v2 = applied("-¨x");
  const auto* each = v2.as<form::Each>();
  ASSERT_NE(each, nullptr);
  EXPECT_EQ(each->rule, verb::BoxRule::ExceptSimpleScalar);
}

TEST(AplOperators, ReplicateWithAValueOnTheLeft) {
  // With a value on its left, / is no operator but a dyadic function, so the result is a bare
  // primitive.
  const verb::Verb copy = applied("1 0 1/x");
  ASSERT_NE(copy.prim(), nullptr);
  EXPECT_EQ(copy.prim()->dyad.code, verb::DyadOp::Copy);
  EXPECT_EQ(copy.prim()->ranks, (verb::RankTriple{INF, 1, 1}));
  const verb::Verb first = applied("1 0⍀x");
  ASSERT_NE(first.prim(), nullptr);
  EXPECT_EQ(first.prim()->dyad.code, verb::DyadOp::Expand);
  // The right rank selects the axis: INF hands over the whole array, so ⍀ works on the first axis,
  // where / above has rank 1 and works on the last.
  EXPECT_EQ(first.prim()->ranks, (verb::RankTriple{INF, 1, INF}));
}

TEST(AplOperators, RankAtomsFollowTheWrittenNumbers) {
  // One number fills the triple, two are left and right with the right one reused for the monadic
  // rank, and three are monadic, left, right. atoms is the shortest spelling of the same triple: 1
  // 0 1 gives 2, because 0 1 means the same, and 1 1 1 gives 1.
  const struct {
    const char* src;
    verb::RankTriple r;
    int atoms;
  } cases[] = {
      {"-⍤1⊢x", {1, 1, 1}, 1},     {"-⍤0 1⊢x", {1, 0, 1}, 2},       {"-⍤1 0 1⊢x", {1, 0, 1}, 2},
      {"-⍤2 1 0⊢x", {2, 1, 0}, 3}, {"-⍤1 1 1⊢x", {1, 1, 1}, 1},
  };
  for (const auto& c : cases) {
    const verb::Verb v = applied(c.src);
    const auto* rank = v.as<form::Rank>();
    ASSERT_NE(rank, nullptr) << c.src;
    EXPECT_EQ(rank->ranks.r, c.r) << c.src;
    EXPECT_EQ(rank->ranks.atoms, c.atoms) << c.src;
  }
}

TEST(AplOperators, ComputedOperandsDeferTheirVerb) {
  // n is a name, so its value is not taken at parse time even though the statement before assigns
  // it a constant. The Deferred verb records the spelling, which names the operand as well.
  const verb::Verb p = applied("n←2 ⋄ -⍣n⊢x");
  const auto* d = p.as<form::Deferred>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->rec->spelling, "-⍣n");
  EXPECT_TRUE(d->rec->choices.empty());
  // A closed count is folded now.
  const verb::Verb v3 = applied("-⍣(1+1)⊢x");
  const auto* k = v3.as<form::PowerN>();
  ASSERT_NE(k, nullptr);
  ASSERT_TRUE(std::holds_alternative<verb::Power::Times>(k->power.v));
  EXPECT_EQ(std::get<verb::Power::Times>(k->power.v).n, 2u);
  const verb::Verb v4 = applied("-⍣¯2⊢x");
  const auto* inv = v4.as<form::PowerN>();
  ASSERT_NE(inv, nullptr);
  ASSERT_TRUE(std::holds_alternative<verb::Power::Inverse>(inv->power.v));
  // The sign is moved into the alternative: ¯2 becomes Inverse with a positive count of 2.
  EXPECT_EQ(std::get<verb::Power::Inverse>(inv->power.v).n, 2u);
  const verb::Verb v5 = applied("k←1 ⋄ +/[k]x");
  const auto* axis = v5.as<form::Deferred>();
  ASSERT_NE(axis, nullptr);
  // For a computed axis the spelling covers the operator and its bracket, without the + it applies
  // to.
  EXPECT_EQ(axis->rec->spelling, "/[k]");
}

TEST(AplOperators, ProductsAndCompositions) {
  const verb::Verb v6 = applied("a+.×x");
  const auto* ip = v6.as<form::InnerProduct>();
  ASSERT_NE(ip, nullptr);
  EXPECT_TRUE(ip->apl);
  // The left operand is already wrapped as a reduction, so +.× holds +/ and not a bare +.
  EXPECT_NE(ip->u->as<form::Reduce>(), nullptr);
  // The form follows from the operands of ∘. With a value on one side it is a bond, with functions
  // on both sides it is Beside.
  EXPECT_TRUE(builds<form::Reduce>("a∘.×x")) << "a∘.×x";
  EXPECT_TRUE(builds<form::BondLeft>("2∘×x")) << "2∘×x";
  EXPECT_TRUE(builds<form::BondRight>("×∘2⊢x")) << "×∘2⊢x";
  EXPECT_TRUE(builds<form::Beside>("-∘|x")) << "-∘|x";
  EXPECT_TRUE(builds<form::Compose>("-⍥|x")) << "-⍥|x";
  EXPECT_TRUE(builds<form::Before>("-⍛|x")) << "-⍛|x";
  EXPECT_TRUE(builds<form::PowerUntil>("-⍣=x")) << "-⍣=x";
  // Between two values ∘ has no operand to bind, so it is read as a dyadic primitive, the matrix
  // product.
  const verb::Verb jot = applied("a∘x");
  ASSERT_NE(jot.prim(), nullptr);
  EXPECT_EQ(jot.prim()->dyad.code, verb::DyadOp::MatrixProduct);
}

TEST(AplOperators, TrainsGroupFromTheRight) {
  // Items are taken in threes from the right, so an even train leaves one over at the left. - + ×
  // ÷ becomes an Atop of - and the fork + × ÷. The five items below become the fork of -, + and
  // the fork × ÷ |.
  const verb::Verb t = applied("(- + × ÷)x");
  const auto* atop = t.as<form::Atop>();
  ASSERT_NE(atop, nullptr);
  EXPECT_NE(atop->v->as<form::Fork>(), nullptr);
  const verb::Verb v7 = applied("(- + × ÷ |)x");
  const auto* five = v7.as<form::Fork>();
  ASSERT_NE(five, nullptr);
  EXPECT_NE(five->h->as<form::Fork>(), nullptr);
  EXPECT_TRUE(builds<form::NounFork>("(1+-)x")) << "(1+-)x";
  // Inner groups fold first.
  const verb::Verb v8 = applied("((- +) ×)x");
  const auto* nested = v8.as<form::Atop>();
  ASSERT_NE(nested, nullptr);
  EXPECT_NE(nested->u->as<form::Atop>(), nullptr);
}

TEST(AplOperators, VariantsRebuildTheVerb) {
  // The tolerance is held in a Fit form around the verb, while the index origin below is written
  // into the primitive itself and adds no form.
  const verb::Verb v9 = applied("1 (=⍠('CT' 0.5)) x");
  const auto* fit = v9.as<form::Fit>();
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(fit->tolerance, 0.5);
  const verb::Verb io = applied("⍳⍠('IO' 0)⊢x");
  ASSERT_NE(io.prim(), nullptr);
  EXPECT_EQ(io.prim()->monad.origin, 0);
}

}  // namespace
}  // namespace vorn::frontend::apl
