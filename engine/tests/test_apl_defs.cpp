/*
 * Checks what the parser builds for APL function definitions: dfns in braces, operators whose body
 * mentions ⍺⍺ or ⍵⍵, and ∇ definitions with a header. Source text goes through SourceParts and
 * parse into a list of ir::Expr, and def_of then takes the ExplicitDef out of the verb of a
 * definition or an application. The tests walk that tree with as<T>(), which yields a null pointer
 * when a node has another type. The programs are parsed but not run, so X or Y in them needs no
 * value. Spans count UTF-8 bytes, so ⍵ takes three.
 */
#include <gtest/gtest.h>

#include "frontend/apl/parse.hpp"
#include "frontend/mod/source.hpp"

namespace vorn::frontend::apl {
using namespace vorn::rules;
namespace {

Rules apl_rules() { return Rules::plain(Lang::Apl); }

// A parse error is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The empty vector returned then lets the caller decide whether to go on.
std::vector<ir::Expr> statements(std::string_view src, const Rules& rules = apl_rules()) {
  auto r = parse(SourceParts::from_source(src, Lang::Apl), rules);
  EXPECT_TRUE(r) << src << ": " << (r ? "" : r.error().msg);
  return r ? std::move(*r) : std::vector<ir::Expr>{};
}

// The definition a statement `{…}` or `F←{…}` or a ∇ definition holds.
std::shared_ptr<const ir::ExplicitDef> def_of(const ir::Expr& e) {
  // The verb sits in a different node for each way of writing the source: VerbDef for F←{…}, Monad
  // for {…} 1 and Dyad for 1 {…} 2. The result is null if the expression is none of these, or if
  // its verb is not Explicit, as with a primitive or a UserDerived operator.
  const verb::Verb* v = nullptr;
  if (const auto* d = e.as<ir::ex::VerbDef>()) v = &d->verb;
  else if (const auto* m = e.as<ir::ex::Monad>()) v = &m->verb;
  else if (const auto* d2 = e.as<ir::ex::Dyad>()) v = &d2->verb;
  if (!v) return nullptr;
  const auto* x = v->as<verb::form::Explicit>();
  return x ? x->def : nullptr;
}

std::shared_ptr<const ir::ExplicitDef> def_of(std::string_view src, const Rules& rules = apl_rules()) {
  auto s = statements(src, rules);
  EXPECT_FALSE(s.empty()) << src;
  // The last statement is the one examined, so a source may begin with others. Returning a shared
  // pointer keeps the definition alive after the parsed statements are destroyed here.
  return s.empty() ? nullptr : def_of(s.back());
}

TEST(AplDefs, DfnFields) {
  auto d = def_of("{⍵} 1");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "{…}");
  EXPECT_FALSE(d->left);
  EXPECT_EQ(d->right, "⍵");
  // The body never mentions ⍺, so left stays empty and spare_left is set instead.
  EXPECT_TRUE(d->spare_left);
  EXPECT_FALSE(d->dyad_only);
  // The axis name χ is filled in although the source does not write it.
  EXPECT_EQ(d->axis, std::optional<std::string>("χ"));
  EXPECT_TRUE(d->enclosing.empty());
  EXPECT_TRUE(d->pure);
  // ⍺ only inside a nested group does not make the outer dfn name ⍺.
  EXPECT_FALSE(def_of("{{⍺} ⍵} 1")->left);
  EXPECT_EQ(def_of("{⍺+⍵} 1")->left, std::optional<std::string>("⍺"));
  // Printing through ⎕← is enough to make a definition impure. This source reaches def_of as a
  // VerbDef, not as an application.
  EXPECT_FALSE(def_of("F←{⎕←⍵}")->pure);
}

TEST(AplDefs, GuardsDefaultsAndResultRules) {
  auto d = def_of("{⍵=0:1 ⋄ ⍵} 1");
  ASSERT_EQ(d->body.size(), 2u);
  const auto* c = d->body[0].as<ir::ex::Control>();
  ASSERT_TRUE(c && c->control);
  const auto* g = c->control->as<ir::ctl::Guard>();
  ASSERT_TRUE(g);
  // A guard's body holds two expressions, the value after the colon and then a Return control,
  // which is how a true guard ends the dfn.
  ASSERT_EQ(g->body.size(), 2u);
  EXPECT_TRUE(g->body[1].as<ir::ex::Control>()->control->as<ir::ctl::Return>());
  // The span runs from the condition to the end of the result: { is byte 0, ⍵ is bytes 1 to 3,
  // then =, 0 and : take 4, 5 and 6, and 1 takes 7, so the end is 8.
  EXPECT_EQ(c->span, (Span{1, 8}));

  auto dflt = def_of("{⍺←0 ⋄ ⍺+⍵} 1");
  const auto* a = dflt->body[0].as<ir::ex::Assign>();
  ASSERT_TRUE(a);
  // Assigning to ⍺ inside a dfn gets a scope of its own, LocalDefault, where an ordinary name such
  // as Q gets Local.
  EXPECT_EQ(a->scope, ir::Scope::LocalDefault);

  EXPECT_EQ(def_of("{a←1 ⋄ a+1 ⋄ a+2} 1")->body.size(), 3u);
  Rules first = apl_rules();
  // Under this rule the body is cut after the first statement that is not an assignment. In a←1 ⋄
  // a+1 ⋄ a+2 that is a+1, so two of the three statements remain.
  first.dfn_result = DfnResult::FirstNonAssignment;
  EXPECT_EQ(def_of("{a←1 ⋄ a+1 ⋄ a+2} 1", first)->body.size(), 2u);
  // ⎕←⍵ counts as an assignment here, so it does not end the body and ⍵+1 is still kept.
  EXPECT_EQ(def_of("{⎕←⍵ ⋄ ⍵+1 ⋄ ⍵+2} 1", first)->body.size(), 2u);
  // With nothing but assignments there is no place to cut, and both statements stay.
  EXPECT_EQ(def_of("{a←1 ⋄ b←2} 1", first)->body.size(), 2u);
}

TEST(AplDefs, NestedDfnsKnowTheirEnclosingBodies) {
  // Two dfns in one statement take increasing ids; a nested one lists its enclosing body.
  auto s = statements("{⍵+1} {{⍵} ⍵} 3");
  ASSERT_EQ(s.size(), 1u);
  const auto* outer = s[0].as<ir::ex::Monad>();
  ASSERT_TRUE(outer);
  // The statement parses as {⍵+1} applied to the result of {{⍵} ⍵} 3, so the second dfn is found
  // in the argument of the first. Ids rise from left to right in the source, not in the order of
  // application.
  auto first = outer->verb.as<verb::form::Explicit>()->def;
  auto second = outer->y->as<ir::ex::Monad>()->verb.as<verb::form::Explicit>()->def;
  EXPECT_LT(first->id, second->id);
  auto inner = second->body[0].as<ir::ex::Monad>()->verb.as<verb::form::Explicit>()->def;
  EXPECT_EQ(inner->enclosing, std::vector<std::uint64_t>{second->id});
}

TEST(AplDefs, OperatorReadings) {
  // Mentioning ⍺⍺ turns the braces into an operator, so the verb is UserDerived and holds several
  // readings of one body instead of a single Explicit definition.
  auto s = statements("op←{⍺⍺ ⍵}");
  ASSERT_EQ(s.size(), 1u);
  const auto* u = s[0].as<ir::ex::VerbDef>()->verb.as<verb::form::UserDerived>();
  ASSERT_TRUE(u && u->def);
  EXPECT_FALSE(u->omega);
  // Reading 0 applies ⍺⍺ as a function; reading 1 makes ⍺⍺ ⍵ a strand of two names.
  for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(std::holds_alternative<verb::Verb>(u->def->readings[i])) << i;
  auto r0 = std::get<verb::Verb>(u->def->readings[0]).as<verb::form::Explicit>()->def;
  auto r1 = std::get<verb::Verb>(u->def->readings[1]).as<verb::form::Explicit>()->def;
  EXPECT_TRUE(r0->body[0].as<ir::ex::Monad>());
  // A strand is built from dyadic joins, which is why two names side by side show up as a Dyad.
  EXPECT_TRUE(r1->body[0].as<ir::ex::Dyad>());
  // Each reading is parsed as a definition of its own and takes the next id.
  EXPECT_EQ(r1->id, r0->id + 1);

  auto w = statements("op←{⍵⍵}");
  // omega records that the body mentions ⍵⍵, so that the operator takes a right operand too.
  EXPECT_TRUE(w[0].as<ir::ex::VerbDef>()->verb.as<verb::form::UserDerived>()->omega);
  // A reading that fails keeps only its message: ⍺⍺ alone is a function without an argument.
  auto f = statements("op←{⍺⍺}");
  // This reference points into the tree owned by f, so f has to stay a named local while the
  // readings are inspected.
  const auto& readings = f[0].as<ir::ex::VerbDef>()->verb.as<verb::form::UserDerived>()->def->readings;
  ASSERT_TRUE(std::holds_alternative<std::string>(readings[0]));
  EXPECT_EQ(std::get<std::string>(readings[0]), "missing right argument");
  // One failed reading does not reject the operator: as a value, ⍺⍺ alone is a complete body.
  EXPECT_TRUE(std::holds_alternative<verb::Verb>(readings[1]));
}

TEST(AplDefs, TradfnFields) {
  auto d = def_of("∇R←X F[K] Y;A;B\nA←1\nL:R←X+Y\n∇");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "∇F");
  EXPECT_EQ(d->left, std::optional<std::string>("X"));
  EXPECT_EQ(d->right, "Y");
  EXPECT_EQ(d->result, std::optional<std::string>("R"));
  EXPECT_EQ(d->axis, std::optional<std::string>("K"));
  EXPECT_EQ(d->locals, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(d->lines, (std::vector<std::uint64_t>{1, 2}));
  ASSERT_EQ(d->labels.size(), 1u);
  EXPECT_EQ(d->labels[0], (std::pair<std::string, std::uint64_t>{"L", 2}));
  // The stored source has the header without its ∇, then the body lines as written with labels
  // kept. The closing ∇ is left out.
  EXPECT_EQ(d->source, (std::vector<std::string>{"R←X F[K] Y;A;B", "A←1", "L:R←X+Y"}));
  EXPECT_FALSE(d->spare_left);

  // A dfn in the body lists the definition as enclosing it, so it sees the definition's names.
  auto t = def_of("∇R←F X\nR←{⍵} X\n∇");
  const auto* call = t->body[0].as<ir::ex::Assign>()->value->as<ir::ex::Monad>();
  EXPECT_EQ(call->verb.as<verb::form::Explicit>()->def->enclosing, std::vector<std::uint64_t>{t->id});

  auto n = def_of("∇F\n1\n∇");
  // A definition without a right argument still fills right, with a text that cannot be a name. A
  // missing left argument or result is an empty optional.
  EXPECT_EQ(n->right, "(no argument)");
  EXPECT_FALSE(n->left);
  EXPECT_FALSE(n->result);
}

TEST(AplDefs, ControlBlocksNumberTheirLines) {
  // A label alone keeps its line; a structure counts as one statement on the line it opens.
  auto d = def_of("∇R←F X\nR←0\nL:\n:If X\nR←1\n:EndIf\nR←R+1\n∇");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->lines, (std::vector<std::uint64_t>{1, 2, 3, 6}));
  EXPECT_EQ(d->labels[0].second, 2u);
}

// Reads the scope from whichever assignment node the expression is. For anything else it records a
// failure and returns LocalDefault merely to have a value.
ir::Scope scope_of(const ir::Expr& e) {
  if (const auto* a = e.as<ir::ex::Assign>()) return a->scope;
  if (const auto* m = e.as<ir::ex::AssignMany>()) return m->scope;
  if (const auto* x = e.as<ir::ex::AmendIndex>()) return x->scope;
  ADD_FAILURE() << "not an assignment";
  return ir::Scope::LocalDefault;
}

TEST(AplDefs, HeaderNamesAreLocalEverythingElseGlobal) {
  auto d = def_of("∇R←X F Y;T\nR←1\nT←2\nX←3\nY←4\nG←5\n(T X)←1 2\n(T G)←1 2\n∇");
  ASSERT_TRUE(d);
  // One entry for each body statement, in order. R, T, X and Y stand in the header and are local,
  // while G does not and is global. An assignment to several names has one scope for the whole: (T
  // X) is local, but G in (T G) makes it global.
  const ir::Scope want[] = {ir::Scope::Local, ir::Scope::Local, ir::Scope::Local, ir::Scope::Local,
                            ir::Scope::Global, ir::Scope::Local, ir::Scope::Global};
  // The sizes must agree before the loop, which indexes both sequences.
  ASSERT_EQ(d->body.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(scope_of(d->body[i]), want[i]) << i;

  // Inside arguments and control structures too; a dfn keeps its own scopes.
  auto n = def_of("∇R←F Y\nR←-G←3\n:If 1\nH←2\n:EndIf\nR←{Q←⍵ ⋄ Q} 1\n∇");
  // R←-G←3 nests the assignment to G as the argument of the negation, two levels below the
  // statement.
  const auto* neg = n->body[0].as<ir::ex::Assign>()->value->as<ir::ex::Monad>();
  EXPECT_EQ(scope_of(*neg->y), ir::Scope::Global);
  const auto* i = n->body[1].as<ir::ex::Control>()->control->as<ir::ctl::If>();
  EXPECT_EQ(scope_of(i->arms[0].body[0]), ir::Scope::Global);
  const auto* call = n->body[2].as<ir::ex::Assign>()->value->as<ir::ex::Monad>();
  // Q is missing from the header of F but belongs to the dfn, so it is local there and not global
  // like G and H.
  EXPECT_EQ(scope_of(call->verb.as<verb::form::Explicit>()->def->body[0]), ir::Scope::Local);
}

TEST(AplDefs, AndIfAndOrIfNestConditions) {
  auto s = statements(":If 1\n:AndIf 2\n:OrIf 3\n4\n:EndIf");
  ASSERT_EQ(s.size(), 1u);
  const auto* top = s[0].as<ir::ex::Control>()->control->as<ir::ctl::If>();
  ASSERT_EQ(top->arms.size(), 1u);
  // (if (if 1 then 2 else 0) then 1 else 3)
  const auto* orif = (*top->arms[0].test)[0].as<ir::ex::Control>()->control->as<ir::ctl::If>();
  ASSERT_TRUE(orif);
  EXPECT_TRUE((*orif->otherwise)[0].as<ir::ex::Const>());
  const auto* andif = (*orif->arms[0].test)[0].as<ir::ex::Control>()->control->as<ir::ctl::If>();
  ASSERT_TRUE(andif);
  EXPECT_TRUE(andif->arms[0].body[0].as<ir::ex::Const>());
  const auto loop = statements(":Repeat\n1\n:Until 1");  // kept alive: the pointer below reads into it
  const auto* repeat = loop[0].as<ir::ex::Control>()->control->as<ir::ctl::While>();
  ASSERT_TRUE(repeat);
  // :Repeat has no node type of its own. It is a While with two flags: the body runs before the
  // test, and a true test ends the loop.
  EXPECT_TRUE(repeat->body_first && repeat->until);
}

}  // namespace
}  // namespace vorn::frontend::apl
