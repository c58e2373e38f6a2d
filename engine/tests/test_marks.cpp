// The marks the pass after compiling puts on nodes: leaves read in place, trees of scalar dyads on
// them with the counts the general evaluation makes, assignments of such trees to locals.
#include <gtest/gtest.h>

#include <deque>

#include "frontend/mod/driver.hpp"
#include "ir/program.hpp"
#include "ir/walk.hpp"

namespace vorn::ir {
namespace {

using rules::Lang;

// The statements of a program, kept alive for the test binary's life.
const std::vector<Expr>& statements(Lang lang, std::string_view src) {
  static std::deque<std::vector<Expr>> kept;
  auto p = frontend::compile(lang, src, {});
  if (!p) ADD_FAILURE() << p.error().msg;
  kept.push_back(p ? p->statements : std::vector<Expr>{});
  return kept.back();
}

// The body of the definition a program's last sentence applies.
const Block& body_in(Lang lang, const std::string& src) {
  const std::vector<Expr>& s = statements(lang, src);
  const auto* m = s.empty() ? nullptr : s.back().as<ex::Monad>();
  const auto* e = m ? m->verb.as<verb::form::Explicit>() : nullptr;
  static const Block none;
  if (!e) {
    ADD_FAILURE() << "no definition applied in " << src;
    return none;
  }
  return e->def->body;
}

const Block& body(const std::string& src) { return body_in(Lang::J, src); }

TEST(Marks, TreesCarryTheirDyadAndCounts) {
  // y + y * 2: the root, a leaf and an application of two leaves.
  const Expr& root = body("(3 : 'y + y * 2') 0")[0];
  EXPECT_EQ(root.mark.side, Mark::Tree);
  EXPECT_EQ(root.mark.op, verb::ScalarDyad::Add);
  EXPECT_FALSE(root.mark.pair);
  EXPECT_EQ(root.mark.polls, 2 + 1 + (2 + 1 + 1));
  EXPECT_EQ(root.mark.levels, 3);
  EXPECT_EQ(root.mark.nests, 2);
  const auto* d = root.as<ex::Dyad>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->x->mark.side, Mark::Slot);
  EXPECT_EQ(d->y->mark.side, Mark::Tree);
  EXPECT_EQ(d->y->mark.op, verb::ScalarDyad::Mul);
  EXPECT_TRUE(d->y->mark.pair);
  EXPECT_EQ(d->y->as<ex::Dyad>()->y->mark.side, Mark::Const);
}

TEST(Marks, OnlyApplicationsWithAtomStepsOnLeavesMakeTrees) {
  for (const char* src : {"(3 : 'y , 1') 0", "(3 : '1 + y , 1') 0", "(3 : '1 + +/ y') 0", "(3 : 'y + a_base_') 0",
                          "(3 : '1 + ? y') 0"}) {
    const Block& b = body(src);
    ASSERT_EQ(b.size(), 1u) << src;
    EXPECT_NE(b[0].mark.side, Mark::Tree) << src;
  }
  // A scalar monad, and a compound with atom steps, step on atoms too; a compound's own depth
  // counts towards the nesting its steps ask for.
  const Expr& neg = body("(3 : '1 + - y') 0")[0];
  ASSERT_EQ(neg.mark.side, Mark::Tree);
  EXPECT_EQ(neg.mark.step, Mark::ScalarDyad);
  EXPECT_EQ(neg.mark.polls, 2 + 1 + 3);
  EXPECT_EQ(neg.mark.levels, 3);
  EXPECT_EQ(neg.mark.nests, 2);
  EXPECT_EQ(neg.as<ex::Dyad>()->y->mark.step, Mark::AtomMonad);
  const Expr& floor = body("(3 : 'y <.@% 2') 0")[0];
  ASSERT_EQ(floor.mark.side, Mark::Tree);
  EXPECT_EQ(floor.mark.step, Mark::AtomDyad);
  EXPECT_EQ(floor.mark.polls, 4);
  EXPECT_EQ(floor.mark.nests, 1 + floor.as<ex::Dyad>()->verb.depth);
  // A locative is looked up by name: no leaf.
  EXPECT_EQ(body("(3 : 'y + a_base_') 0")[0].as<ex::Dyad>()->y->mark.side, Mark::Other);
  // The parameters and constants of a program's own sentences are leaves too.
  const auto* fused = statements(Lang::J, "{x} + 1 * 2")[0].as<ex::Fused>();
  ASSERT_TRUE(fused && fused->orig);
  EXPECT_EQ(fused->orig->mark.side, Mark::Tree);
  EXPECT_EQ(fused->orig->as<ex::Dyad>()->x->mark.side, Mark::Param);
}

TEST(Marks, TallTreesAreLeftToTheirParts) {
  // Seven applications on one path make a tree; eight do not, though the seven below do.
  std::string seven = "y", eight;
  for (int i = 0; i < 7; ++i) seven = "1 + " + seven;
  eight = "1 + " + seven;
  const Expr& s = body("(3 : '" + seven + "') 0")[0];
  EXPECT_EQ(s.mark.side, Mark::Tree);
  EXPECT_EQ(s.mark.nests, 7);
  EXPECT_EQ(s.mark.levels, 8);
  EXPECT_EQ(s.mark.polls, 7 * 3 + 1);
  const Expr& e = body("(3 : '" + eight + "') 0")[0];
  EXPECT_EQ(e.mark.side, Mark::Other);
  EXPECT_EQ(e.as<ex::Dyad>()->y->mark.side, Mark::Tree);
}

TEST(Marks, LocalsAreSlotsAndAssignmentsOfTreesStoreAtoms) {
  const Block& b = body("f =: 3 : 0\ns =. y\ns =. s + y * 2\ns =: s + 1\nt =. s , 1\nt\n)\nf 0");
  ASSERT_EQ(b.size(), 5u);
  EXPECT_FALSE(b[0].mark.atom_assign);  // a leaf alone is no application
  EXPECT_TRUE(b[1].mark.atom_assign);
  const auto& a = *b[1].as<ex::Assign>();
  EXPECT_EQ(a.value->mark.side, Mark::Tree);
  EXPECT_EQ(a.value->as<ex::Dyad>()->x->mark.side, Mark::Slot);
  EXPECT_FALSE(b[2].mark.atom_assign);  // a global assignment goes by name
  EXPECT_EQ(b[2].as<ex::Assign>()->value->mark.side, Mark::Tree);
  EXPECT_FALSE(b[3].mark.atom_assign);
  EXPECT_EQ(b[4].mark.side, Mark::Slot);
}

TEST(Marks, ControlBlocksAreMarked) {
  const Block& b = body("f =: 3 : 0\nn =. 0\nwhile. y > 1 do. if. 0 = 2 | y do. y =. y % 2 else. y =. 1 + 3 * y end. end.\nn\n)\nf 5");
  const auto* w = b[1].as<ex::Control>()->control->as<ctl::While>();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->test[0].mark.side, Mark::Tree);
  const auto* i = w->body[0].as<ex::Control>()->control->as<ctl::If>();
  ASSERT_TRUE(i);
  EXPECT_EQ((*i->arms[0].test)[0].mark.side, Mark::Tree);
  EXPECT_EQ((*i->arms[0].test)[0].mark.nests, 2);
  EXPECT_TRUE(i->arms[0].body[0].mark.atom_assign);
  EXPECT_TRUE((*i->otherwise)[0].mark.atom_assign);
}

TEST(Marks, ApplicationsMarkDefinitionCallsAndScalarDyads) {
  struct Case {
    const char* src;
    bool calls, scalar;
    verb::ScalarDyad op = verb::ScalarDyad::Add;
  };
  const Case cases[] = {
      {"g =: 3 : 'y'\n(3 : 'g y') 0", true, false},    // a name
      {"(3 : '$: y') 0", true, false},                  // the self-reference
      {"(3 : '(3 : ''y'') y') 0", true, false},         // a definition written in place
      {"g =: 3 : 'y'\n(3 : 'y g 1') 0", true, false},  // a dyad by name
      {"(3 : '- y') 0", false, false},
      {"(3 : '+/ y') 0", false, false},
      {"(3 : 'y , 1') 0", false, false},
      {"(3 : 'y <. 1') 0", false, true, verb::ScalarDyad::Min},
      // A scalar dyad whose sides are no leaves is no tree, and is marked all the same.
      {"g =: 3 : 'y'\n(3 : '(g y) - g y') 0", false, true, verb::ScalarDyad::Sub},
  };
  for (const Case& c : cases) {
    const Block& b = body(c.src);
    ASSERT_EQ(b.size(), 1u) << c.src;
    const Mark& m = b[0].mark;
    EXPECT_EQ(m.calls, c.calls) << c.src;
    EXPECT_EQ(m.scalar, c.scalar) << c.src;
    if (c.scalar) {
      EXPECT_EQ(m.op, c.op) << c.src;
    }
  }
  const Expr& sub = body("g =: 3 : 'y'\n(3 : '(g y) - g y') 0")[0];
  EXPECT_EQ(sub.mark.side, Mark::Other);
  EXPECT_TRUE(sub.as<ex::Dyad>()->y->mark.calls);
}

TEST(Marks, NodesBuiltLaterCarryNone) {
  const Expr& marked = body("(3 : 'y + 2') 0")[0];
  const Expr e = Expr::dyad(marked.as<ex::Dyad>()->verb, Expr::constant(Array::scalar_i64(1)),
                            Expr::constant(Array::scalar_i64(2)));
  EXPECT_EQ(e.mark.side, Mark::Other);
  EXPECT_FALSE(e.mark.scalar);
  EXPECT_FALSE(e.mark.calls);
  // A copy keeps its marks: they name no other node.
  const Expr c = marked;
  EXPECT_EQ(c.mark.side, Mark::Tree);
  EXPECT_TRUE(c.mark.pair);
}

void reads_of(const Block& b, std::string& out);

// The names an expression reads, in the order they are read (right to left), a last read
// followed by `!`.
void reads_of(const Expr& e, std::string& out) {
  if (const auto* n = e.as<ex::Name>()) {
    out += (out.empty() ? "" : " ") + n->name + (e.mark.last ? "!" : "");
  } else if (const auto* a = e.as<ex::Assign>()) {
    reads_of(*a->value, out);
  } else if (const auto* m = e.as<ex::Monad>()) {
    reads_of(*m->y, out);
  } else if (const auto* d = e.as<ex::Dyad>()) {
    reads_of(*d->y, out);
    reads_of(*d->x, out);
  } else if (const auto* c = e.as<ex::Control>(); c && c->control) {
    each_part(const_cast<Control&>(*c->control), [&](Block& part) { reads_of(part, out); },
              [&](Expr& part) { reads_of(part, out); });
  }
}

void reads_of(const Block& b, std::string& out) {
  for (const Expr& e : b) reads_of(e, out);
}

TEST(Marks, LastReadsOfLocals) {
  struct Case {
    Lang lang;
    const char* src;
    const char* reads;
  };
  const Case cases[] = {
      {Lang::J, "f =: 3 : 0\na =. 2 * y\nb =. a + 1\n- b\n)\nf 0", "y! a! b!"},
      {Lang::J, "f =: 3 : 0\nz =. 2 * y\ny + z\n)\nf 0", "y z! y!"},
      // Read again on the loop's next pass, or not, being assigned first.
      {Lang::J, "f =: 3 : 0\nfor. i. 3 do. z =. 2 * y end.\nz\n)\nf 0", "y z!"},
      {Lang::J, "f =: 3 : 0\nfor. i. 3 do. y =. 2 * y end.\ny\n)\nf 0", "y! y!"},
      {Lang::J, "f =: 3 : 0\nwhile. 1 < +/ y do. y =. -: y end.\ny\n)\nf 0", "y y! y!"},
      // Left by break. (or by the test, as far as the marks know): the name read after the loop
      // is live there, the other is not.
      {Lang::J, "f =: 3 : 0\nwhile. 1 do. z =. -: y\nif. 1 > z do. break. end.\ny =. z end.\nz\n)\nf 0",
       "y! z z z!"},
      // A catch block reads what the try. body had, whichever of its applications failed.
      {Lang::J, "f =: 3 : 0\ntry. z =. _ - y catch. z =. y end.\nz\n)\nf 0", "y y! z!"},
      {Lang::J, "f =: 3 : 0\ntry. z =. _ - y catch. z =. 0 end.\nz\n)\nf 0", "y! z!"},
      // Executed text, a verb by name, an indirect locative may read any local.
      {Lang::J, "(3 : '(\". ''y'') + 2 * y') 0", "y"},
      {Lang::J, "g =: 3 : 'y'\nf =: 3 : 0\nz =. 2 * y\ng z\n)\nf 0", "y z"},
      {Lang::J, "f =: 3 : 0\nz =. 2 * y\na__y\n)\nf 0", "y a__y"},
      // Jumps: nothing is marked.
      {Lang::J, "f =: 3 : 0\nz =. 2 * y\ngoto_a.\nlabel_a.\nz\n)\nf 0", "y z"},
      {Lang::Apl, "{a←2×⍵ ⋄ b←a+1 ⋄ -b} 0", "⍵! a! b!"},
      // A definition written in the body sees its locals.
      {Lang::Apl, "{a←2×⍵ ⋄ b←-a ⋄ {⍵+a} 0} 0", "⍵ a"},
      {Lang::Apl, "{⍵>1: ⍵ ⋄ a←-⍵ ⋄ a} 0", "⍵ ⍵! ⍵! a!"},
  };
  for (const Case& c : cases) {
    std::string got;
    reads_of(body_in(c.lang, c.src), got);
    EXPECT_EQ(got, c.reads) << c.src;
  }
}

}  // namespace
}  // namespace vorn::ir
