// Rank and each over verbs that act atom by atom run once over the whole arguments: the cases
// that lift give the answer of the cells from one application, the others hand the work back.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "frontend/mod/driver.hpp"
#include "ir/program.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/lift.hpp"

namespace vorn::testing {
namespace {

using rules::Lang;

// The verb under the rank or each that the program's last sentence applies, with the program
// kept alive for the test binary's life.
struct Applied {
  // Both pointers refer into a program owned by the deque in applied(), so they need no freeing
  // here.
  const verb::Verb* whole = nullptr;  // u"r or u¨
  const verb::Verb* inner = nullptr;  // u
  verb::EvalCfg cfg;
};

// Compiles src, then walks from its last sentence down the right arguments until it meets a rank
// or an each. On failure it records a test failure and leaves inner null, which callers must check
// before using the result.
Applied applied(Lang lang, const std::string& src) {
  // A deque leaves existing elements in place on push_back, so pointers handed out earlier stay
  // valid; a vector could move the programs when it grows.
  static std::deque<ir::Program> kept;
  auto p = frontend::compile(lang, src, {});
  if (!p) {
    ADD_FAILURE() << src << ": " << p.error().msg;
    return {};
  }
  kept.push_back(std::move(*p));
  Applied a{.cfg = kept.back().cfg()};
  const ir::Expr* e = &kept.back().statements.back();
  while (e) {
    const verb::Verb* v = nullptr;
    const ir::Expr* next = nullptr;
    if (const auto* m = e->as<ir::ex::Monad>()) v = &m->verb, next = m->y.get();
    if (const auto* d = e->as<ir::ex::Dyad>()) v = &d->verb, next = d->y.get();
    // A node that is neither a monad nor a dyad has no verb to look at, so the walk ends and the
    // failure below is reported.
    if (!v) break;
    if (const auto* r = v->as<verb::form::Rank>()) return a.whole = v, a.inner = r->u.get(), a;
    if (const auto* r = v->as<verb::form::Each>()) return a.whole = v, a.inner = r->u.get(), a;
    e = next;
  }
  ADD_FAILURE() << "no rank or each applied in " << src;
  return a;
}

Array ints(Shape s, std::vector<std::int64_t> v) { return Array(std::move(s), Data(std::move(v))); }
Array floats(Shape s, std::vector<double> v) { return Array(std::move(s), Data(std::move(v))); }

// The arguments are functions around a static, so a case table can hold their addresses and the
// array is built on first use, not while the table is set up.
const Array& row() {
  static const Array a = ints({6}, {1, -7, 2, 30, -5, 0});
  return a;
}
const Array& table() {
  static const Array a = ints({3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  return a;
}
// Doubling 2^62 gives 2^63, one past the int64 range, while 3 and 4 double without trouble. The
// cells therefore disagree on the kind of their result.
const Array& overflowing() {
  static const Array a = ints({3}, {std::int64_t(1) << 62, 3, 4});
  return a;
}
const Array& halves() {
  static const Array a = floats({3}, {2.5, -1.5, 4.0});
  return a;
}

struct MonadCase {
  Lang lang;
  const char* src;
  const Array& (*y)();
  // Whether lifted_cells must give an answer; false means it must hand the work back.
  bool lifts;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the program text for a
// case instead of its raw bytes.
void PrintTo(const MonadCase& c, std::ostream* os) { *os << c.src; }

class LiftMonad : public ::testing::TestWithParam<MonadCase> {};

// Calls the lifting directly on the inner verb and checks that it accepts or declines as the table
// says. The whole verb is then applied in the ordinary way, which must succeed in either case, and
// a lifted answer must match it in kind and in printed form.
TEST_P(LiftMonad, LiftsWhereTheCellsAgreeAndAnswersAsTheyDo) {
  const MonadCase& c = GetParam();
  const Applied a = applied(c.lang, c.src);
  ASSERT_TRUE(a.inner);
  const Array& y = c.y();
  const auto& rank = a.whole->as<verb::form::Rank>();
  // The frame is the number of leading axes left outside the cells: the 3 by 4 table under rank 1
  // has 2 - 1 = 1, and under an each every axis belongs to the frame.
  const std::size_t frame = rank ? y.rank() - std::min<std::size_t>(y.rank(), rank->ranks.r[0]) : y.rank();
  verb::Env env;
  verb::Ctx ctx(a.cfg, verb::Ctx::discard(), env);
  const auto whole = verb::lifted_cells(*a.inner, y, frame, ctx, {});
  EXPECT_EQ(whole.has_value(), c.lifts) << c.src;
  auto expected = a.whole->monad(y, ctx, {});
  ASSERT_TRUE(expected) << c.src << ": " << expected.error().msg;
  if (whole) {
    EXPECT_EQ(whole->kind(), expected->kind()) << c.src;
    EXPECT_EQ(whole->debug(), expected->debug()) << c.src;
  }
}

// The rows come in near pairs that mark the boundary. In J, a sum along rank-1 cells lifts, but a
// sum at rank 0 does not; a new local name lifts, but reassigning y does not. The row comparing y
// * 2 with 1 + y * 2 is declined although its final result is only a truth value, because a step
// on the way overflows.
INSTANTIATE_TEST_SUITE_P(
    Table, LiftMonad,
    ::testing::Values(MonadCase{Lang::J, "(3 : 'y * 2')\"0 {y}", row, true},
                      MonadCase{Lang::J, "(3 : '(y + 1) * y - 1')\"0 {y}", row, true},
                      MonadCase{Lang::J, "(3 : 'y * 2')\"1 {y}", table, true},
                      MonadCase{Lang::J, "(+ * -)\"0 {y}", row, true},
                      MonadCase{Lang::J, "(>:@+:)\"0 {y}", row, true},
                      MonadCase{Lang::J, "((1&+)@(3 : '2 * y'))\"0 {y}", row, true},
                      MonadCase{Lang::J, "(3 : ('a =. y * 2';'b =. a + 1';'a * b'))\"0 {y}", row, true},
                      MonadCase{Lang::J, "(3 : ('y =. y + 1';'y * 2'))\"0 {y}", row, false},
                      MonadCase{Lang::J, "(3 : '+/ y * y')\"1 {y}", table, true},
                      MonadCase{Lang::J, "(3 : 'y - +/ y')\"1 {y}", table, true},
                      MonadCase{Lang::J, "(>./ - <./)\"1 {y}", table, true},
                      MonadCase{Lang::J, "(<.@-)\"0 {y}", row, true},
                      // Kinds that hang on the values, and verbs that do not act atom by atom.
                      MonadCase{Lang::J, "(<.@-)\"0 {y}", halves, false},
                      MonadCase{Lang::J, "(*&2)\"0 {y}", overflowing, false},
                      MonadCase{Lang::J, "(3 : '(y * 2) = 1 + y * 2')\"0 {y}", overflowing, false},
                      MonadCase{Lang::J, "(3 : 'y , y')\"0 {y}", row, false},
                      MonadCase{Lang::J, "(3 : ('a =. 1 2';'a + y'))\"0 {y}", row, false},
                      MonadCase{Lang::J, "(3 : '+/ y')\"0 {y}", row, false},
                      MonadCase{Lang::Apl, "{⍵×2}¨{y}", row, true},
                      MonadCase{Lang::Apl, "{a←⍵×2 ⋄ b←a+1 ⋄ a×b}¨{y}", row, true},
                      MonadCase{Lang::Apl, "{a←2 ⋄ ⍵×a}¨{y}", row, true},
                      MonadCase{Lang::Apl, "(+×-)¨{y}", row, true},
                      MonadCase{Lang::Apl, "{+/⍵×⍵}⍤1⊢{y}", table, false},
                      MonadCase{Lang::Apl, "{0:0 ⋄ a←⍵×2 ⋄ a+1}¨{y}", row, true},
                      MonadCase{Lang::Apl, "{⍵<3:⍵×3 ⋄ a←⍵-1 ⋄ a=5:0.5 ⋄ a}¨{y}", row, true},
                      MonadCase{Lang::Apl, "{b←a←⍵ ⋄ a+b}¨{y}", row, false}));

// No argument field is needed: every case uses the same x, built in the test, and row() as y.
struct DyadCase {
  Lang lang;
  const char* src;
  bool lifts;
};

void PrintTo(const DyadCase& c, std::ostream* os) { *os << c.src; }

class LiftDyad : public ::testing::TestWithParam<DyadCase> {};

TEST_P(LiftDyad, LiftsPairsOfAtoms) {
  const DyadCase& c = GetParam();
  const Applied a = applied(c.lang, c.src);
  ASSERT_TRUE(a.inner);
  // Six atoms, to match row(), so each pairs with exactly one atom of y.
  const Array x = ints({6}, {3, 1, 4, 1, 5, 9});
  verb::Env env;
  verb::Ctx ctx(a.cfg, verb::Ctx::discard(), env);
  // The shape of row() is passed as the frame, since with atoms as cells the result has one cell
  // for each pair.
  const auto whole = verb::lifted(*a.inner, x, row(), row().shape, true, ctx, {});
  EXPECT_EQ(whole.has_value(), c.lifts) << c.src;
  auto expected = a.whole->dyad(x, row(), ctx, {});
  ASSERT_TRUE(expected) << c.src << ": " << expected.error().msg;
  if (whole) {
    EXPECT_EQ(whole->debug(), expected->debug()) << c.src;
  }
}

// The last row yields one atom for each pair and is still declined: the catenation inside it makes
// a two-element list that joins the atoms of a pair instead of acting on each.
INSTANTIATE_TEST_SUITE_P(Table, LiftDyad,
                         ::testing::Values(DyadCase{Lang::J, "{x} (4 : 'x * y')\"0 {y}", true},
                                           DyadCase{Lang::J, "{x} (4 : '(x < y) + x = y')\"0 {y}", true},
                                           DyadCase{Lang::J, "{x} (- * +)\"0 {y}", true},
                                           DyadCase{Lang::J, "{x} (4 : ('a =. x * y';'a - x'))\"0 {y}", true},
                                           DyadCase{Lang::J, "{x} (4 : 'x , y')\"0 {y}", false},
                                           DyadCase{Lang::Apl, "{x} {a←⍺×⍵ ⋄ a-⍺}¨{y}", true},
                                           DyadCase{Lang::Apl, "{x} {⍺+⍵}¨{y}", true},
                                           DyadCase{Lang::Apl, "{x} {+/⍺,⍵}¨{y}", false}));

}  // namespace
}  // namespace vorn::testing
