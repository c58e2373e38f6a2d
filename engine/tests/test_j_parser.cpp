/*
 * Checks how J sentences become fragments: nouns, verbs, modifiers and definitions, each with the
 * source span it covers. Most tests feed sentence text through reduction and compare one rendered
 * string, which holds either the fragment's structure and span or the error text. The others build
 * fragments by hand and call single builders, reaching branches that a sentence does not easily
 * reach. Much of what is pinned is the moment a noun is settled: folded during parsing, left as a
 * deferred verb to be completed when applied, or refused. The name table is the state that links
 * sentences, so tests that need earlier assignments parse those first.
 */
#include <gtest/gtest.h>

#include "frontend/j/operands.hpp"
#include "frontend/j/prims.hpp"
#include "j_parse_helpers.hpp"
#include "verb/power/power.hpp"
#include "verb/select/select.hpp"

namespace vorn::frontend::j {
using namespace vorn::rules;
namespace {

using testing::error_text;
using testing::reduced;
using testing::shape;
using testing::span_text;
using testing::words_of;

using Rows = std::vector<std::pair<std::string, std::string>>;

// All rows share one table passed by const reference, so a row must not count on an assignment
// made in an earlier row. Names that a row needs have to be in the table already, as after
// arranges.
void expect_rows(const Rows& rows, const Names& names) {
  for (const auto& [src, want] : rows) EXPECT_EQ(reduced(src, names), want) << src;
}
void expect_rows(const Rows& rows) { expect_rows(rows, testing::j_names()); }

// A table that has parsed the given sentences, in order.
Names after(std::initializer_list<const char*> sentences) {
  Names n = testing::j_names();
  // Each sentence is parsed against the table the previous ones left, so a later one may use an
  // earlier name.
  for (const char* s : sentences) {
    auto r = n.parse_sentence(words_of(s));
    // The ASSERT macros only work in functions returning void, so a setup sentence that fails to
    // parse throws instead. GoogleTest reports the exception as a failure of the calling test.
    if (!r) throw std::runtime_error(error_text(r.error()));
  }
  // The table is returned by value, so each caller owns its copy of the assignments.
  return n;
}

// Builds a literal noun without going through the word reader, so it can hold arrays no single
// word spells, such as a 2 by 2 table. The default span is a filler for tests that pass the error
// span separately.
Frag constant(Array a, Span s = {0, 1}) { return frag::Noun{ir::Expr(ir::ex::Const{std::move(a), s})}; }
// A verb fragment whose content is the cap marker and not a verb. Passing it where a noun or a
// true verb is expected drives the builders into their fallback branches; its span of 0 to 2 is
// the width of `[:`.
Frag cap() { return frag::Verb{VerbFrag{VerbFrag::Cap{}}, {0, 2}}; }
// The lookup is dereferenced unchecked, so the spelling must be one that verb_for knows.
Frag prim_verb(std::string_view spelling) { return verb_frag(*verb_for(spelling), {0, 1}); }
// The default span 3 to 4 leaves a gap after a cap at 0 to 2, so an error reported over 0 to 4
// shows that the operand's and the adverb's spans were joined.
Frag adverb_frag(std::string_view s, Span sp = {3, 4}) { return frag::Adverb{Modifier::prim(s), sp}; }
Array table2x2() { return Array({2, 2}, Data(std::vector<std::int64_t>{1, 2, 3, 4})); }

// ---- reduction ----

TEST(JReduce, ParenthesesPairBeforeAnyRule) {
  // Pairing is checked over the whole sentence first, so its error wins over others. A stray `)`
  // is reported as soon as it is met, even if an unclosed `(` follows. Among several unclosed `(`
  // the last is named: in `((2)` starting at 6 the inner pair closes, which leaves the one at 6,
  // while `( (` reports 2.
  expect_rows({
      {")", "parse error: this `)` has no opening `(` @0-1"},
      {"( (", "parse error: this `(` has no closing `)` @2-3"},
      {"(1) + ((2)", "parse error: this `(` has no closing `)` @6-7"},
      {"1 ) + (2", "parse error: this `)` has no opening `(` @2-3"},
      // The rule error inside is never reached.
      {"(35 b.", "parse error: this `(` has no closing `)` @0-1"},
  });
}

// Reduction returns a result around an optional fragment: an empty word list succeeds and holds
// nothing, so both layers need checking.
TEST(JReduce, WhatASentenceReducesTo) {
  const Names n = Names::defaults();
  auto empty = reduce_to_fragment({}, n);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
  // Parentheses add no node but widen the span of what they enclose, so `(2)` is the same noun
  // covering 0 to 3. The prefixes show the kind of a literal: 1 is held as a boolean, B, and 2 as
  // an integer, I.
  expect_rows({
      {"if. 1", "none"},
      {"{{ 1", "none"},
      {"1 2 3", "I[1 2 3]@0-5"},
      {"(2)", "I(2)@0-3"},
      {"((1 + 2))", "D[B(1)@2-3 + I(2)@6-7]@0-9"},
      {"f =: +/", "VerbDef(f, Reduce(+)) @0-7"},
      {"adv =: /", "ModDef(adv, adverb, /) @0-8"},
      {"cj =: @:", "ModDef(cj, conj, @:) @0-8"},
      // An assignment of a verb inside a longer sentence names the inner assignment.
      {"g =: f =: +/", "not supported yet: a verb or modifier assignment used as a value inside a sentence is not "
                       "supported yet @5-12"},
      {"(f =: +) 3", "not supported yet: a verb or modifier assignment used as a value inside a sentence is not "
                     "supported yet @1-7"},
  });
}

// A sentence's span runs from the start of its first word to the end of its last. Outer blanks are
// dropped, so `  1 + x  ` covers 2 to 7, and no words give 0 to 0.
TEST(JReduce, SpansAndRespan) {
  EXPECT_EQ(sentence_span({}), (Span{0, 0}));
  EXPECT_EQ(sentence_span(words_of("  1 + x  ")), (Span{2, 7}));
  const Frag n = respan(constant(Array::scalar_i64(1), {3, 4}), {1, 9});
  EXPECT_EQ(n.span(), (Span{1, 9}));
  EXPECT_EQ(respan(frag::Name{"x", {0, 1}}, {4, 5}).span(), (Span{4, 5}));
  // Punctuation keeps its span.
  EXPECT_EQ(respan(frag::LParen{{0, 1}}, {4, 5}).span(), (Span{0, 1}));
}

// ---- the parse table ----

TEST(JTable, ApplicationsAndAssignments) {
  // Verbs take everything to their right, so the innermost phrase is the rightmost one, and each
  // phrase spans from its first word to its last: `2 * 3` covers 9 to 14 inside the sum at 5 to
  // 14. A quoted list of several names shares out the items of the value, while a quoted single
  // name takes the whole value.
  expect_rows({
      {"x =: 1 + 2 * 3", "x=:D[B(1)@5-6 + D[I(2)@9-10 * I(3)@13-14]@9-14]@5-14@0-14"},
      {"- 3", "M[- I(3)@2-3]@0-3"},
      {"2 - 3", "D[I(2)@0-1 - I(3)@4-5]@0-5"},
      {"(2) - 3", "D[I(2)@0-3 - I(3)@6-7]@0-7"},
      {"2 + - 3", "D[I(2)@0-1 + M[- I(3)@6-7]@4-7]@0-7"},
      // `&` takes its operands before `+` could reach the 3.
      {"-&+ 3", "M[Rank(Compose(-, +), 0 0 0/1) I(3)@4-5]@0-5"},
      {"(x =: 1) + 2", "D[x=:B(1)@6-7@0-8 + I(2)@11-12]@0-12"},
      {"x =. y", "x=.Name(y)@5-6@0-6"},
      {"'a b c' =: 1 2 3", "'a b c'=:items I[1 2 3]@11-16@0-16"},
      {"'a' =. 5", "a=.I(5)@7-8@0-8"},
      {"'a\tb ' =: 1 2", "'a b'=:items I[1 2]@10-13@0-13"},
      // A non-breaking space separates names too, whether the literal holds bytes or characters.
      {"'p\u00a0q' =: 1 2", "'p q'=:items I[1 2]@10-13@0-13"},
      {"'one' =: x", "one=:Name(x)@9-10@0-10"},
      {"+ -", "Hook(+, -) @0-3"},
      {"f =: +", "VerbDef(f, +) @0-6"},
  });
}

// Name errors point at the entire quoted literal rather than the offending name in it, and the
// value does not matter to them. Spans count bytes of source: the accented letter takes two, so
// that three-character literal ends at 4.
TEST(JTable, AssignmentErrors) {
  expect_rows({
      {"' ' =: 5", "parse error: this assignment names nothing @0-3"},
      {"'' =: 5", "parse error: this assignment names nothing @0-2"},
      {"'a +' =: 1 2", "parse error: ill-formed name: + @0-5"},
      {"'a echo' =: 1 2", "parse error: ill-formed name: echo @0-8"},
      {"'a b_' =: 1 2", "parse error: ill-formed name: b_ @0-6"},
      {"'1a' =: 1", "parse error: ill-formed name: 1a @0-4"},
      {"'\u00e9' =: 1", "parse error: ill-formed name: \u00e9 @0-4"},
      {"'a b' =: +", "domain error: a list of names is given a noun, not a verb or a modifier @0-10"},
      {"'a b' =: /", "domain error: a list of names is given a noun, not a verb or a modifier @0-10"},
      {"3 =: 4", "not supported yet: assignment to a value that is not a literal list of names is not supported yet "
                 "@0-6"},
      {"(1 2) =: 4", "not supported yet: assignment to a value that is not a literal list of names is not supported "
                     "yet @0-10"},
      {"f =: [:", "not supported yet: assigning [: on its own is not supported yet @0-7"},
  });
  // Literals of characters rather than bytes name the same things.
  Names unicode = Names::defaults();
  unicode.byte_literals = false;
  expect_rows({{"'a \u00e9' =: 1 2", "parse error: ill-formed name: \u00e9 @0-6"},
               {"'p\u00a0q' =: 1 2", "'p q'=:items I[1 2]@10-13@0-13"}},
              unicode);
}

// Inside parentheses an error covers the enclosed words alone, so `(1 +)` reports 1 to 4, while a
// successful phrase widens to include them, as `(+ 1)` does with 0 to 5. A pair of unknown names
// fails on the first; next to a known verb, an unknown name is deferred instead.
TEST(JTable, TwoPartPhrases) {
  expect_rows({
      {"2 *", "parse error: syntax error @0-3"},
      {"(1 +)", "parse error: syntax error @1-4"},
      {"(+ 1)", "M[+ B(1)@3-4]@0-5"},
      {"([: +)", "parse error: `[:` caps a fork; it has no verb of its own @1-5"},
      {"(/ \\)", "parse error: syntax error @1-4"},
      {"(f g)", "value error: undefined name: f @1-2"},
  });
}

// Fragments of the wrong class count as internal errors, not mistakes in the program. They carry
// no span; the offending fragment is written into the message instead.
TEST(JTable, InternalChecks) {
  auto n = as_noun(prim_verb("+"));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(n.error().msg.starts_with("expected a noun fragment, got Verb("));
  EXPECT_FALSE(n.error().span);
  auto m = monad(cap(), constant(Array::scalar_i64(1)));
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().msg, "expected a verb fragment, got Verb(Cap) @Span { start: 0, end: 2 }");
}

// noun_value evaluates closed phrases but looks up no names: a bare `x` has no value even though
// it may be assigned elsewhere. A verb and a failing phrase also come back empty, with no error to
// report.
TEST(JTable, NounValues) {
  const auto cfg = Names::defaults().cfg;
  EXPECT_EQ(noun_value(constant(Array::scalar_i64(4)), cfg), Array::scalar_i64(4));
  auto sum = reduce_to_fragment(words_of("2 + 3"), Names::defaults());
  // The first dereference opens the result, the second the optional fragment inside it.
  EXPECT_EQ(noun_value(**sum, cfg), Array::scalar_i64(5));
  EXPECT_FALSE(noun_value(frag::Name{"x", {0, 1}}, cfg));
  EXPECT_FALSE(noun_value(prim_verb("+"), cfg));
  // A closed phrase whose evaluation fails has no value.
  auto bad = reduce_to_fragment(words_of("1 2 + 1 2 3"), Names::defaults());
  EXPECT_FALSE(noun_value(**bad, cfg));
}

// ---- trains ----

TEST(JTrains, ForksHooksAndNounForks) {
  // Trains group from the right in threes. Four verbs become a hook of the first over a fork of
  // the other three, and five become a fork whose right branch is a fork. An unknown name next to
  // a verb is assumed to be a verb and kept as Deferred. A closed noun phrase on the left folds at
  // once, so `(2 + 3) - ]` holds 5.
  expect_rows({
      {"+/ % #", "Fork(Reduce(+), %, #) @0-6"},
      {"(+/ % #)", "Fork(Reduce(+), %, #) @0-8"},
      {"[: +/ *:", "Atop(Reduce(+), *:, cap) @0-8"},
      {"1 + ]", "NounFork(B(1), +, ]) @0-5"},
      {"(2 + 3) - ]", "NounFork(I(5), -, ]) @0-11"},
      {"+ - * %", "Hook(+, Fork(-, *, %)) @0-7"},
      {"+ - * % <.", "Fork(+, -, Fork(*, %, <.)) @0-10"},
      {"(f +)", "Hook(Deferred(\"f\"), +) @0-5"},
      {"f + -", "Fork(Deferred(\"f\"), +, -) @0-5"},
      {"(f__x +)", "not supported yet: a verb named by the indirect locative `f__x` is not supported yet @1-5"},
      {"(f__x + -)", "not supported yet: a verb named by the indirect locative `f__x` is not supported yet @1-5"},
  });
  // x was assigned a literal, so its value goes straight into the fork. y and z were assigned
  // computed phrases, and forks over them stay deferred until they are applied, although `(1 + 1)`
  // written in place would fold. A noun followed by one verb is no train, whatever the noun.
  const Names names = after({"x =: 5", "y =: - 5", "z =: 1 + 1"});
  expect_rows({
                  {"x + ]", "NounFork(I(5), +, ]) @0-5"},
                  {"y + ]", "Deferred(\"n + ]\") @0-5"},
                  {"(z - ]) 3", "M[Deferred(\"n - ]\") I(3)@8-9]@0-9"},
                  {"(y +)", "parse error: syntax error @1-4"},
              },
              names);
}

TEST(JTrains, TrainOfVerbs) {
  const auto cfg = Names::defaults().cfg;
  // Calls train_of directly, without a sentence. The span passed in is 3 to 4 while verbs looked
  // up by spelling have no position, so the expected strings show that the train gets the caller's
  // span.
  const auto train = [&](std::vector<std::string> spellings) {
    std::vector<verb::Verb> vs;
    for (const std::string& s : spellings) vs.push_back(*verb_for(s));
    auto t = train_of(std::move(vs), {3, 4}, cfg);
    if (!t) return error_text(t.error());
    return shape(*verb_of(*t)) + " " + span_text(t->span());
  };
  EXPECT_EQ(train({"+"}), "+ @3-4");
  EXPECT_EQ(train({"+", "-"}), "Hook(+, -) @3-4");
  EXPECT_EQ(train({"+", "-", "*"}), "Fork(+, -, *) @3-4");
  // Same grouping as for parsed sentences, so the parser and train_of must agree.
  EXPECT_EQ(train({"+", "-", "*", "%"}), "Hook(+, Fork(-, *, %)) @3-4");
  EXPECT_EQ(train({"+", "-", "*", "%", "#"}), "Fork(+, -, Fork(*, %, #)) @3-4");
}

// These builders finish a deferred verb once its noun is known. The noun fork's template holds 0
// as a placeholder, and the built verb must hold 7 in its place with both tines unchanged. A
// template of another form is an internal error. The last two builders have nothing to build and
// answer an error, one with the span and one without.
TEST(JTrains, Builders) {
  const Rules rules = Rules::defaults();
  auto nf = built_noun_fork(verb::form::NounFork{Array::scalar_i64(0), verb::box(*verb_for("+")), verb::box(*verb_for("]"))},
                            Array::scalar_i64(7), {1, 2}, rules);
  ASSERT_TRUE(nf);
  EXPECT_EQ(shape(*nf), "NounFork(I(7), +, ])");
  EXPECT_EQ(built_noun_fork(*verb_for("+"), Array::scalar_i64(7), {1, 2}, rules).error(),
            make_error(ErrorKind::Internal, "a noun fork's template is not one"));
  EXPECT_EQ(built_undefined_name(*verb_for("]"), Array::scalar_i64(7), {1, 2}, rules).error(),
            Error::not_yet("a train over a name that held a noun where it was written", {1, 2}));
  EXPECT_EQ(built_locative(*verb_for("]"), Array::scalar_i64(7), {1, 2}, rules).error(),
            make_error(ErrorKind::Internal, "a locative verb is chosen by its locale, not built"));
}

TEST(JTrains, UnresolvedNameHoldingANounFailsWhenApplied) {
  // `f` is unknown when the hook is parsed and holds a noun when it is applied.
  auto p = compile(Lang::J, "f =: 3", Dialect{});
  ASSERT_TRUE(p);
  // Parsed with a fresh table, not the program's, so `f` is unknown here and the hook keeps it
  // deferred.
  auto hook = reduce_to_fragment(words_of("f -"), Names::defaults());
  ASSERT_TRUE(hook && *hook);
  // Appended by hand so that it runs after `f =: 3`. At that point `f` holds a noun and the hook
  // already made from it cannot be reinterpreted as a noun followed by a verb, so the run fails
  // with this statement's span.
  p->statements.push_back(ir::Expr::monad(*verb_of(**hook), ir::Expr::constant(Array::scalar_i64(1)), {0, 3}));
  // A sink is required for running; any output is dropped.
  ir::OutSink sink = [](std::string_view) {};
  auto r = p->run_detail_on_io({}, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::not_yet("a train over a name that held a noun where it was written", {0, 3}));
}

// ---- conjunctions ----

TEST(JConj, Rank) {
  // One atom sets all three ranks, and two are left and right with the right one reused for the
  // monad, so `1 2` becomes 2 1 2. The number after the slash is how many atoms specify the ranks.
  // A verb on the right lends its own ranks in the shortest such form: `#` gives _ 1 _ in 2. A
  // constant phrase whose evaluation fails is reported as computed, not with the failure itself.
  expect_rows({
      {"+\"1", "Rank(+, 1 1 1/1) @0-3"},
      {"+\"1 2", "Rank(+, 2 1 2/2) @0-5"},
      {"+\"1 2 3", "Rank(+, 1 2 3/3) @0-7"},
      {"+\"_", "Rank(+, _ _ _/1) @0-3"},
      {"+\"__", "Rank(+, __ __ __/1) @0-4"},
      {"+\"_1", "Rank(+, -1 -1 -1/1) @0-4"},
      {"+\"(2)", "Rank(+, 2 2 2/1) @0-5"},
      {"+\"-", "Rank(+, 0 0 0/1) @0-3"},
      {"+\"#", "Rank(+, _ 1 _/2) @0-3"},
      {"+\"{", "Rank(+, 1 0 _/3) @0-3"},
      {"5\"0", "Rank(Constant(I(5)), 0 0 0/1) @0-3"},
      {"(2 + 3)\"0", "Rank(Constant(I(5)), 0 0 0/1) @0-9"},
      {"+\"''", "parse error: rank takes 1 to 3 atoms @0-4"},
      {"+\"1 2 3 4", "parse error: rank takes 1 to 3 atoms @0-9"},
      {"+\"1.5", "parse error: rank must be an integer @0-5"},
      {"+\"'a'", "parse error: rank must be numeric @0-5"},
      {"+\"r", "not supported yet: computed rank specifications is not supported yet @0-3"},
      {"+\"(1 + 1)", "not supported yet: computed rank specifications is not supported yet @0-9"},
      {"x\"0", "not supported yet: a computed constant verb (m\"n) is not supported yet @0-3"},
      {"(1 2 + 1 2 3)\"0", "not supported yet: a computed constant verb (m\"n) is not supported yet @0-15"},
  });
}

TEST(JConj, AtopAndAt) {
  // `@` wraps the composition in the ranks of its right verb, as `-@+` shows with 0 0 0 and `-@#`
  // with _ 1 _, while `@:` leaves it unwrapped. A noun on the right becomes a constant verb of
  // unbounded rank, and a closed phrase there is folded first. A noun on the left of `@` is
  // refused whether or not its value is known.
  expect_rows({
      {"2@+", "domain error: @ takes a verb on the left @0-3"},
      {"x@+", "domain error: @ takes a verb on the left @0-3"},
      {"-@2", "Rank(Atop(-, Constant(I(2))), _ _ _/1) @0-3"},
      {"-@(1 + 1)", "Rank(Atop(-, Constant(I(2))), _ _ _/1) @0-9"},
      {"-@x", "not supported yet: a computed noun operand to @ is not supported yet @0-3"},
      {"-@+", "Rank(Atop(-, +), 0 0 0/1) @0-3"},
      {"-@#", "Rank(Atop(-, #), _ 1 _/2) @0-3"},
      {"-@:+", "Atop(-, +) @0-4"},
      {"2@:+", "not supported yet: noun-operand conjunctions is not supported yet @0-4"},
  });
}

TEST(JConj, UnderInnerDefinitionObverseAdverse) {
  // Under is built from the inverse of its right verb: `+&.:>` applies `>`, then `+`, then `<`.
  // `&.>` and `&.,` have forms of their own, and a verb with no known inverse is refused during
  // parsing. A literal after `::` becomes a fork 5 [ ], which answers 5 whatever the arguments
  // are.
  expect_rows({
      {"+&.>", "Each(+) @0-4"},
      {"+&.,", "UnderRavel(+) @0-4"},
      {"+&.:>", "Atop(<, Compose(+, >)) @0-5"},
      {"+&.-", "Rank(Atop(-, Compose(+, -)), 0 0 0/1) @0-4"},
      {"+&.<.", "not supported yet: the obverse of <. (no inverse is known) is not supported yet @0-5"},
      {"+&.(1 2)", "not supported yet: noun-operand conjunctions is not supported yet @0-8"},
      {"+ . *", "InnerProduct(+, *) @0-5"},
      {"+ : -", "Ambivalent(+, -) @0-5"},
      {"(1 + 2) : 'y'", "parse error: an explicit definition takes 0, a string, or a boxed list of lines @0-13"},
      {"+ :. -", "WithObverse(+, -) @0-6"},
      {"+ :: -", "Adverse(+, -) @0-6"},
      {"+ :: 5", "Adverse(+, NounFork(I(5), [, ])) @0-6"},
      {"+ :: x", "not supported yet: bonds over a non-literal noun is not supported yet @0-6"},
      {"+ :: (1 + 1)", "not supported yet: bonds over a non-literal noun is not supported yet @0-12"},
      {"+^:2", "PowerN(+) @0-4"},
      {"+ T. 0", "closed by the sandbox: T. starts J's own threads, which ririvud does not open @0-6"},
      {"x t. y", "closed by the sandbox: t. runs a verb in one of J's thread pools, which ririvud does not open @0-6"},
      {"+ t: -", "not in the language: t: is not a J inflection; the reference rejects the spelling @0-6"},
  });
  // The middle fragment must be a conjunction. A sentence is reduced only when it is, so this call
  // is made directly and the answer is an internal error.
  auto wrong = apply_conj(prim_verb("+"), prim_verb("-"), prim_verb("*"), Names::defaults());
  EXPECT_EQ(wrong.error(), make_error(ErrorKind::Internal, "expected a conjunction fragment"));
  // The operands sit at 0 to 1 and the conjunction at 1 to 3. The error covers 0 to 3, so the
  // conjunction's own span is included even though the right operand ends before it.
  auto spelled = apply_conj(prim_verb("+"), Frag(frag::Conj{Modifier::prim("q:"), Span{1, 3}}), prim_verb("*"), Names::defaults());
  EXPECT_EQ(spelled.error(), Error::not_yet("the conjunction q:", {0, 3}));
}

TEST(JConj, CompositionsAndBonds) {
  // `&` runs at the monadic rank of its right verb, used for all three ranks: `+&#` gets _ _ _
  // where `+@#` gets _ 1 _. `&:` adds no rank. A literal noun makes a bond at once, on the side
  // where it was written, and a name or a computed phrase leaves a deferred bond.
  expect_rows({
      {"+&:-", "Compose(+, -) @0-4"},
      {"+&-", "Rank(Compose(+, -), 0 0 0/1) @0-3"},
      {"+&#", "Rank(Compose(+, #), _ _ _/1) @0-3"},
      {"2&+", "BondLeft(I(2), +) @0-3"},
      {"+&2", "BondRight(+, I(2)) @0-3"},
      {"x&+", "Deferred(\"n&+\") @0-3"},
      {"+&x", "Deferred(\"+&n\") @0-3"},
      // A bond never folds its noun.
      {"(1 + 1)&-", "Deferred(\"n&-\") @0-9"},
      {"+/&x", "Deferred(\"+/&n\") @0-4"},
      {"2&3", "not supported yet: noun-operand conjunctions is not supported yet @0-3"},
      {"2&:+", "not supported yet: noun-operand conjunctions is not supported yet @0-4"},
  });
  // Composing needs two verbs or a literal and a verb. The cap passes as a verb fragment but has
  // no verb in it, so the failure is internal and ignores the span given.
  auto c = compose(constant(Array::scalar_i64(2)), cap(), false, {0, 5});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(c.error().msg.starts_with("expected a verb fragment, got Verb(Cap)"));
  EXPECT_FALSE(c.error().span);
  // An absent noun expression cannot be deferred; here the error does keep the caller's span.
  EXPECT_EQ(deferred_bond(std::nullopt, *verb_for("+"), true, {2, 4}).error(),
            Error::not_yet("bonds over a non-literal noun", {2, 4}));
}

// Each builder is handed a template verb, the noun found at run time, a span and the rules. The
// bonds put the noun on their own side of the verb. Amend has no use for the verb: only the index
// appears in the result, and an empty boxed index is accepted.
TEST(JConj, BondAndAmendBuilders) {
  const Rules rules = Rules::defaults();
  EXPECT_EQ(shape(*built_bond_left(*verb_for("+"), Array::scalar_i64(3), {}, rules)), "BondLeft(I(3), +)");
  EXPECT_EQ(shape(*built_bond_right(*verb_for("+"), Array::scalar_i64(3), {}, rules)), "BondRight(+, I(3))");
  EXPECT_EQ(shape(*built_amend(*verb_for("+"), Array::from_i64({1, 2}), {}, rules)), "Amend(I[1 2])");
  EXPECT_EQ(shape(*built_amend(*verb_for("+"), Array::empty(DataKind::Box), {}, rules)), "Amend(O[])");
}

// ---- adverbs ----

TEST(JAdverbs, VerbOperands) {
  // Adverbs bind before the verb is applied and chain to the left, so `+/"1` is a rank over the
  // finished reduction. `f.` on a primitive gives the primitive back. The same `}` that makes a
  // verb-driven amend here makes a plain amend when its operand is a noun.
  expect_rows({
      {"+/", "Reduce(+) @0-2"},
      {"+\\", "Windowed(+, prefix) @0-2"},
      {"+\\.", "Windowed(+, suffix) @0-3"},
      {"+~", "Commute(+) @0-2"},
      {"+/.", "Key(+) @0-3"},
      {"+}", "AmendVerb(+) @0-2"},
      {"+ b.", "Characteristics(+) @0-4"},
      {"+ f.", "+ @0-4"},
      {"+ M.", "Memo(+) @0-4"},
      {"+/\"1", "Rank(Reduce(+), 1 1 1/1) @0-4"},
      {"+ 5!:0", "not supported yet: adverb (5!:0) is not supported yet @0-6"},
  });
  // Each M. has a cache of its own.
  auto a = reduce_to_fragment(words_of("+ M."), Names::defaults());
  auto b = reduce_to_fragment(words_of("+ M."), Names::defaults());
  const auto* ca = verb_of(**a)->as<verb::form::Memo>();
  const auto* cb = verb_of(**b)->as<verb::form::Memo>();
  // Both caches must exist before they are compared, because two nulls would be equal and fail the
  // next check for a different reason.
  ASSERT_TRUE(ca && cb && ca->cache && cb->cache);
  EXPECT_NE(ca->cache, cb->cache);
}

TEST(JAdverbs, NounOperands) {
  // k is a literal and can be read during parsing; w is a computed phrase, so an amend over it has
  // to wait.
  const Names names = after({"k =: 5", "w =: - 5"});
  // Of the adverbs tried on plain nouns here, only `}` gives them a meaning. Its index is folded
  // from a literal, a name for a literal or a closed phrase; otherwise the verb is deferred as
  // `n}`. This differs from bonds, which leave `(1 + 1)` unfolded.
  expect_rows({
                  {"3 /", "not supported yet: noun-operand adverbs is not supported yet @0-3"},
                  {"'abc' /", "not supported yet: noun-operand adverbs is not supported yet @0-7"},
                  {"3 ~", "not supported yet: noun-operand adverbs is not supported yet @0-3"},
                  {"3 M.", "not supported yet: noun-operand adverbs is not supported yet @0-4"},
                  {"2 }", "Amend(I(2)) @0-3"},
                  {"k }", "Amend(I(5)) @0-3"},
                  {"(1 + 1) }", "Amend(I(2)) @0-9"},
                  {"w }", "Deferred(\"n}\") @0-3"},
                  {"unknown }", "Deferred(\"n}\") @0-9"},
                  // A boxed constant before `/` is read as a gerund.
                  {"a: /", "domain error: this is not an atomic representation @0-4"},
                  {"(<'f') 5!:0", "domain error: `f` is not a verb an atomic representation may name @0-11"},
              },
              names);
  // The cap is neither a noun nor a usable verb, so it ends in the noun branch of each adverb and
  // takes that branch's refusal. An operator that is no adverb at all is an internal error, while
  // an unknown adverb spelling is reported as unsupported with operand and adverb spans joined.
  const Names n = Names::defaults();
  EXPECT_EQ(apply_adverb(cap(), adverb_frag("}"), n).error(),
            Error::not_yet("amend over a computed index", {0, 4}));
  EXPECT_EQ(apply_adverb(cap(), adverb_frag("/"), n).error(),
            Error::not_yet("noun-operand adverbs", {0, 4}));
  EXPECT_EQ(apply_adverb(prim_verb("+"), prim_verb("-"), n).error(),
            make_error(ErrorKind::Internal, "expected an adverb fragment"));
  EXPECT_EQ(apply_adverb(prim_verb("+"), adverb_frag("q.", {1, 3}), n).error(),
            Error::not_yet("adverb (q.)", {0, 3}));
}

TEST(JAdverbs, TruthTables) {
  // Answers the function number as text, or the error. On the way it checks that the verb is
  // atomic in all three ranks and that both valences carry the same function number.
  const auto fn = [](const std::string& src) {
    auto r = reduce_to_fragment(words_of(src), Names::defaults());
    if (!r) return error_text(r.error());
    const verb::Prim* p = verb_of(**r)->prim();
    EXPECT_EQ(p->name, "b.");
    EXPECT_EQ(p->ranks, (verb::RankTriple{0, 0, 0}));
    EXPECT_EQ(p->monad.code, verb::MonadOp::TruthTable);
    EXPECT_EQ(p->dyad.code, verb::DyadOp::TruthTable);
    EXPECT_EQ(p->monad.function, p->dyad.function);
    return std::to_string(p->dyad.function);
  };
  // The accepted numbers run from _16 to 34, and the rows just outside, _17 and 35, fail. A float
  // that is whole, such as 3.0, counts as its integer.
  EXPECT_EQ(fn("0 b."), "0");
  EXPECT_EQ(fn("34 b."), "34");
  EXPECT_EQ(fn("_16 b."), "-16");
  EXPECT_EQ(fn("(2) b."), "2");
  EXPECT_EQ(fn("3.0 b."), "3");
  const std::string range = "domain error: m b. numbers the functions 0 to 34; that index is out of range";
  EXPECT_EQ(fn("35 b."), range + " @0-5");
  EXPECT_EQ(fn("_17 b."), range + " @0-6");
  // One message covers a wrong count, a fraction, text, a name and a computed phrase. `(2)` is
  // still a literal and passes, but `(1 + 1)` is refused although its value would be in range,
  // since nothing is evaluated here.
  const std::string one = "domain error: m b. takes one whole number";
  EXPECT_EQ(fn("1 2 b."), one + " @0-6");
  EXPECT_EQ(fn("2.5 b."), one + " @0-6");
  EXPECT_EQ(fn("(1 + 1) b."), one + " @0-10");
  EXPECT_EQ(fn("x b."), one + " @0-4");
  EXPECT_EQ(fn("'a' b."), one + " @0-6");
  // A constant one-element array of any rank is accepted.
  auto table = apply_adverb(constant(Array({1, 1}, Data(std::vector<std::int64_t>{7}))),
                            adverb_frag("b.", {2, 4}), Names::defaults());
  ASSERT_TRUE(table);
  // A single element is enough; the rank is ignored, unlike the two-element list refused above.
  EXPECT_EQ(verb_of(*table)->prim()->monad.function, 7);
}

// ---- the foreign table ----

std::string foreign_of(const std::string& m, const std::string& n) {
  // Only the first word of each text is used, and `at` throws if there is none. Each number must
  // therefore read as one word.
  const std::vector<Frag> l = words_of(m), r = words_of(n);
  // The fixed span is why the expected errors end in @0-9 regardless of how long the numbers are.
  auto f = foreign(l.at(0), r.at(0), {0, 9});
  if (!f) return error_text(f.error());
  // This case comes first because an adverb has no primitive verb to inspect below.
  if (const auto* a = f->as<frag::Adverb>()) return "Adverb(" + std::string(*a->mod.prim_spelling()) + ")";
  const verb::Prim* p = verb_of(*f)->prim();
  // Ranks are checked here for the whole table: foreign verbs take their arguments whole.
  EXPECT_EQ(p->ranks, (verb::RankTriple{verb::INF, verb::INF, verb::INF})) << m << "!:" << n;
  return std::string(p->name) + " " + verb::dump(p->monad) + " " + verb::dump(p->dyad);
}

TEST(JForeign, Verbs) {
  using verb::DyadOp;
  using verb::MonadOp;
  // Expected text goes through the same dump as the verb under test, so the rows compare
  // operations rather than depend on how dump words them.
  const auto row = [](const char* spelling, MonadOp m, DyadOp d) {
    return std::string(spelling) + " " + verb::dump(m) + " " + verb::dump(d);
  };
  // Stand for the valence a foreign lacks. `1!:1` has no dyad and `1!:2` has no monad, so mixing
  // up the two sides shows as a mismatch.
  const MonadOp nm = MonadOp::of(MonadOp::None);
  const DyadOp nd = DyadOp::of(DyadOp::None);
  // The three `8!:` verbs share one operation code in both valences and differ only in the format
  // field, so the rows spell that field out. `18!:2` is the one row with a different operation on
  // each side.
  const std::vector<std::tuple<const char*, const char*, std::string>> rows = {
      {"1", "1", row("1!:1", MonadOp::of(MonadOp::ReadStream), nd)},
      {"1", "2", row("1!:2", nm, DyadOp::of(DyadOp::WriteStream))},
      {"3", "0", row("3!:0", MonadOp::of(MonadOp::TypeCode), nd)},
      {"3", "1", row("3!:1", MonadOp::of(MonadOp::BinaryRep), nd)},
      {"3", "2", row("3!:2", MonadOp::of(MonadOp::FromBinaryRep), nd)},
      {"3", "3", row("3!:3", MonadOp::of(MonadOp::HexRep), nd)},
      {"3", "4", row("3!:4", nm, DyadOp::of(DyadOp::IntBytes))},
      {"3", "5", row("3!:5", nm, DyadOp::of(DyadOp::FloatBytes))},
      {"4", "0", row("4!:0", MonadOp::of(MonadOp::NameClasses), nd)},
      {"4", "1", row("4!:1", MonadOp::of(MonadOp::NamesOfClass), nd)},
      {"4", "55", row("4!:55", MonadOp::of(MonadOp::EraseNames), nd)},
      {"5", "1", row("5!:1", MonadOp::of(MonadOp::AtomicRep), nd)},
      {"5", "2", row("5!:2", MonadOp::of(MonadOp::BoxedRep), nd)},
      {"5", "5", row("5!:5", MonadOp::of(MonadOp::LinearRep), nd)},
      {"5", "6", row("5!:6", MonadOp::of(MonadOp::ParenRep), nd)},
      {"8", "0", row("8!:0", MonadOp{.code = MonadOp::FormatForeign, .format = verb::ForeignFormat::PerAtom},
                     DyadOp{.code = DyadOp::FormatForeign, .format = verb::ForeignFormat::PerAtom})},
      {"8", "1", row("8!:1", MonadOp{.code = MonadOp::FormatForeign, .format = verb::ForeignFormat::PerColumn},
                     DyadOp{.code = DyadOp::FormatForeign, .format = verb::ForeignFormat::PerColumn})},
      {"8", "2", row("8!:2", MonadOp{.code = MonadOp::FormatForeign, .format = verb::ForeignFormat::Chars},
                     DyadOp{.code = DyadOp::FormatForeign, .format = verb::ForeignFormat::Chars})},
      {"9", "10", row("9!:10", MonadOp::of(MonadOp::PrintPrecision), nd)},
      {"9", "11", row("9!:11", MonadOp::of(MonadOp::SetPrintPrecision), nd)},
      {"9", "18", row("9!:18", MonadOp::of(MonadOp::Tolerance), nd)},
      {"9", "19", row("9!:19", MonadOp::of(MonadOp::SetTolerance), nd)},
      {"18", "0", row("18!:0", MonadOp::of(MonadOp::LocaleKind), nd)},
      {"18", "1", row("18!:1", MonadOp::of(MonadOp::LocaleNames), nd)},
      {"18", "2", row("18!:2", MonadOp::of(MonadOp::LocalePath), DyadOp::of(DyadOp::LocalePathSet))},
      {"18", "3", row("18!:3", MonadOp::of(MonadOp::LocaleCreate), nd)},
      {"18", "5", row("18!:5", MonadOp::of(MonadOp::LocaleCurrent), nd)},
      {"18", "55", row("18!:55", MonadOp::of(MonadOp::LocaleErase), nd)},
      {"128", "3", row("128!:3", MonadOp::of(MonadOp::Crc32), nd)},
      {"5", "0", "Adverb(5!:0)"},
  };
  for (const auto& [m, n, want] : rows) EXPECT_EQ(foreign_of(m, n), want) << m << "!:" << n;
}

// Refusals come in three kinds: closed by the sandbox, not in the language, and not supported yet.
// The left number often decides for a whole family, but some families are split: `1!:1` and `1!:2`
// are real verbs while other `1!:` rows are closed, and `9!:0` is merely unsupported while `9!:2`
// is a foreign setting. Moving a foreign between kinds changes the message a program sees.
TEST(JForeign, Refusals) {
  const std::string out = ", which is outside the program @0-9";
  const Rows rows = {
      {"0 0", "closed by the sandbox: 0!:0 runs a script file" + out},
      {"0 100", "closed by the sandbox: 0!:100 runs a script file" + out},
      {"1 0", "closed by the sandbox: 1!:0 reaches the filesystem" + out},
      {"1 3", "closed by the sandbox: 1!:3 reaches the filesystem" + out},
      {"1 4", "closed by the sandbox: 1!:4 reaches the filesystem" + out},
      {"1 55", "closed by the sandbox: 1!:55 reaches the filesystem" + out},
      {"2 0", "closed by the sandbox: 2!:0 reaches the host \u2014 its environment, its shell, its processes" + out},
      {"2 5", "closed by the sandbox: 2!:5 reaches the host \u2014 its environment, its shell, its processes" + out},
      {"2 55", "closed by the sandbox: 2!:55 reaches the host \u2014 its environment, its shell, its processes" + out},
      {"6 0", "closed by the sandbox: 6!:0 reads the clock" + out},
      {"6 1", "closed by the sandbox: 6!:1 reads the clock" + out},
      {"6 9", "closed by the sandbox: 6!:9 reads the clock" + out},
      {"15 0", "closed by the sandbox: 15!:0 calls into a shared library" + out},
      {"15 6", "closed by the sandbox: 15!:6 calls into a shared library" + out},
      {"7 0", "not in the language: 7!:0 measures the reference interpreter's own memory, which ririvud does not have "
              "@0-9"},
      {"9 2", "not in the language: 9!:2 is a setting of the reference interpreter's own machinery; ririvud honours "
              "9!:10 and 9!:11 (print precision) and 9!:18 and 9!:19 (comparison tolerance) @0-9"},
      {"9 20", "not in the language: 9!:20 is a setting of the reference interpreter's own machinery; ririvud honours "
               "9!:10 and 9!:11 (print precision) and 9!:18 and 9!:19 (comparison tolerance) @0-9"},
      {"13 0", "not in the language: 13!:0 drives the reference interpreter's debugger, which ririvud does not have "
               "@0-9"},
      {"18 4", "not in the language: 18!:4 is not a foreign the reference defines; `cocurrent` is how a program "
               "changes locale @0-9"},
      {"18 6", "not in the language: 18!:6 answers the interpreter's own name tables, which ririvud does not have "
               "@0-9"},
      {"9 0", "not supported yet: the foreign 9!:0 is not supported yet @0-9"},
      {"9 1", "not supported yet: the foreign 9!:1 is not supported yet @0-9"},
      {"3 6", "not supported yet: the foreign 3!:6 is not supported yet @0-9"},
      {"5 3", "not supported yet: the foreign 5!:3 is not supported yet @0-9"},
      {"5 4", "not supported yet: the foreign 5!:4 is not supported yet @0-9"},
      {"18 7", "not supported yet: the foreign 18!:7 is not supported yet @0-9"},
      {"10 0", "not supported yet: the foreign 10!:0 is not supported yet @0-9"},
      {"128 0", "not supported yet: the foreign 128!:0 is not supported yet @0-9"},
      {"200 1", "not supported yet: the foreign 200!:1 is not supported yet @0-9"},
  };
  for (const auto& [mn, want] : rows) {
    // Each row needs exactly one space between its numbers. Without it find returns npos, and both
    // halves become the whole string.
    const auto sp = mn.find(' ');
    EXPECT_EQ(foreign_of(mn.substr(0, sp), mn.substr(sp + 1)), want) << mn;
  }
}

// The numbers are checked before the table is consulted, so bad ones give a parse error whatever
// the other side is. Whole floats are accepted and printed as integers: `2.0!:1` is refused as
// 2!:1. A verb operand gets a shorter message than a noun with the wrong value. A name or a
// computed phrase is unsupported rather than malformed.
TEST(JForeign, Numbers) {
  const std::string whole = "parse error: a foreign is spelled m!:n, with two whole numbers";
  const Rows rows = {
      {"(1 2)!:3", whole + " @0-8"},
      {"_1!:3", whole + " @0-5"},
      {"1.5!:3", whole + " @0-6"},
      {"'a'!:3", whole + " @0-6"},
      {"1!:_2", whole + " @0-5"},
      {"2.0!:1", "closed by the sandbox: 2!:1 reaches the host \u2014 its environment, its shell, its processes, which "
                 "is outside the program @0-6"},
      {"+!:1", "parse error: a foreign is spelled m!:n, with two numbers @0-4"},
      {"x!:1", "not supported yet: a computed foreign number (m!:n) is not supported yet @0-4"},
      {"(1 + 1)!:1", "not supported yet: a computed foreign number (m!:n) is not supported yet @0-10"},
      // The left operand is read first.
      {"x!:+", "not supported yet: a computed foreign number (m!:n) is not supported yet @0-4"},
      {"2!:x", "not supported yet: a computed foreign number (m!:n) is not supported yet @0-4"},
      {"4!:0", "4!:0 @0-4"},
      {"(4!:0) 'x'", "M[4!:0 C('x')@7-10]@0-10"},
      {"5!:0", "Adverb(5!:0) @0-4"},
  };
  expect_rows(rows);
  // Called without a sentence, so the error takes the span passed in, not the cap's own 0 to 2.
  EXPECT_EQ(error_text(foreign_number(cap(), {1, 2}).error()),
            "parse error: a foreign is spelled m!:n, with two numbers @1-2");
}

// ---- operand specifications ----

TEST(JOperands, AgendaIndices) {
  // Renders the outcome with its list flag, because a one-element list and an atom would otherwise
  // look alike.
  const auto agenda = [](Array a) {
    auto r = agenda_index(constant(std::move(a)), {0, 3});
    if (!r) return error_text(r.error());
    std::string out = r->list ? "list" : "atom";
    for (std::int64_t i : r->indices) out += " " + std::to_string(i);
    return out;
  };
  // A boxed list is opened and read as a list. Values are made whole within tolerance:
  // 1.000000000000001 becomes 1, while 1.5 is refused. Rank, kind and value each have an error of
  // their own, and a name is refused because its index is not known at parse time.
  EXPECT_EQ(agenda(Array::scalar_i64(2)), "atom 2");
  EXPECT_EQ(agenda(Array::from_i64({1, 0})), "list 1 0");
  EXPECT_EQ(agenda(Array::boxed(Array::from_i64({1, 0}))), "list 1 0");
  EXPECT_EQ(agenda(Array::scalar_f64(1.000000000000001)), "atom 1");
  EXPECT_EQ(agenda(table2x2()), "rank error: an agenda index is an atom or a list, not a table @0-3");
  EXPECT_EQ(agenda(Array({}, Data(std::vector<char32_t>{U'a'}))), "domain error: an agenda index must be numeric @0-3");
  EXPECT_EQ(agenda(Array::scalar_f64(1.5)), "domain error: an agenda index must be a whole number @0-3");
  EXPECT_EQ(error_text(agenda_index(frag::Name{"x", {0, 1}}, {0, 3}).error()),
            "not supported yet: a computed agenda specification is not supported yet @0-3");
}

TEST(JOperands, Levels) {
  // Always prints three ranks, then the number of atoms they were given as.
  const auto level = [](Frag f) {
    auto r = level_spec(f, {0, 3});
    if (!r) return error_text(r.error());
    return verb::rank_str(verb::Ranks{r->r, 3}) + "/" + std::to_string(r->atoms);
  };
  // Atoms spread over the three levels as they do for rank: 1 2 becomes 2 1 2. Infinities of
  // either sign are valid levels. The error kinds differ from rank's, though: four atoms are a
  // length error here and a parse error there. 1.0000001 is too far from 1 to be taken as whole.
  EXPECT_EQ(level(constant(Array::scalar_i64(1))), "1 1 1/1");
  EXPECT_EQ(level(constant(Array::from_i64({1, 2}))), "2 1 2/2");
  EXPECT_EQ(level(constant(Array::from_i64({1, 2, 3}))), "1 2 3/3");
  EXPECT_EQ(level(constant(Array::scalar_f64(INFINITY))), "_ _ _/1");
  EXPECT_EQ(level(constant(Array::scalar_f64(-INFINITY))), "__ __ __/1");
  EXPECT_EQ(level(constant(Array::scalar_f64(1.0000001))), "domain error: a level must be an integer @0-3");
  EXPECT_EQ(level(constant(Array::from_i64({1, 2, 3, 4}))), "length error: a level takes 1 to 3 atoms @0-3");
  EXPECT_EQ(level(constant(table2x2())), "rank error: a level takes a list of atoms, not a table @0-3");
  EXPECT_EQ(level(constant(Array::from_chars({U'a'}))), "domain error: a level must be numeric @0-3");
  EXPECT_EQ(level(frag::Name{"x", {0, 1}}), "not supported yet: a computed level specification is not supported yet @0-3");
}

TEST(JOperands, PowerCounts) {
  // The verb's own name shows a list of counts only as `n`, so for the Each form the counts are
  // appended one by one.
  const auto power = [](Array a) {
    auto r = power_spec(a, {0, 3});
    if (!r) return error_text(r.error());
    return verb::Verb(verb::form::PowerN{verb::box(*verb_for("+")), *r}).name() +
           (std::holds_alternative<verb::Power::Each>(r->v)
                ? " " + [&] {
                    std::string s;
                    for (std::int64_t p : std::get<verb::Power::Each>(r->v).powers) s += std::to_string(p) + ",";
                    return s;
                  }()
                : "");
  };
  // A count may be negative or infinite, and 2.0000000000000004 is taken as 2. Negative infinity
  // is refused, with the same message as a fraction.
  EXPECT_EQ(power(Array::scalar_i64(3)), "+^:3");
  EXPECT_EQ(power(Array::scalar_i64(-1)), "+^:_1");
  EXPECT_EQ(power(Array::scalar_f64(INFINITY)), "+^:_");
  EXPECT_EQ(power(Array::scalar_f64(2.0000000000000004)), "+^:2");
  EXPECT_EQ(power(Array::scalar_f64(-INFINITY)), "parse error: power must be a whole number @0-3");
  EXPECT_EQ(power(Array::scalar_f64(0.5)), "parse error: power must be a whole number @0-3");
  // A list asks for one result per count and may be empty. Its atoms must be whole and fit a
  // 64-bit integer: 1e19 is above 2^63, about 9.22e18, and has an error of its own.
  EXPECT_EQ(power(Array::from_i64({0, 1, 2})), "+^:n 0,1,2,");
  EXPECT_EQ(power(Array::from_i64({1, 2000000})), "+^:n 1,2000000,");
  EXPECT_EQ(power(Array::from_f64({1, 1e19})), "domain error: a power count must be below 2^63 @0-3");
  EXPECT_EQ(power(Array::from_f64({1, 0.5})), "parse error: power must be a whole number @0-3");
  EXPECT_EQ(power(Array::empty(DataKind::I64)), "+^:n ");
  EXPECT_EQ(power(Array::from_chars({U'a'})), "parse error: power must be numeric @0-3");
  // A boxed count n stands for the list of |n| counts from 0 towards n, leaving n out: 3 gives 0 1
  // 2 and _3 gives 0 _1 _2. Zero would give no counts and is refused. A boxed empty list is the
  // separate `a:` form.
  EXPECT_EQ(power(Array::boxed(Array::scalar_i64(3))), "+^:n 0,1,2,");
  EXPECT_EQ(power(Array::boxed(Array::scalar_i64(-3))), "+^:n 0,-1,-2,");
  EXPECT_EQ(power(Array::boxed(Array::scalar_i64(0))), "domain error: a boxed power traces at least one application @0-3");
  EXPECT_EQ(power(Array::boxed(Array::empty(DataKind::I64))), "+^:a:");
  // The same 2000000 is accepted inside a plain list, where it is a single count. Boxed, it would
  // have to be written out as that many counts.
  EXPECT_EQ(power(Array::boxed(Array::scalar_i64(2000000))), "parse error: a boxed power must be a whole count @0-3");
  EXPECT_EQ(power(Array::boxed(Array::from_chars({U'a'}))), "parse error: power must be numeric @0-3");
  EXPECT_EQ(power(Array::boxed(Array::from_i64({1, 2}))),
            "not supported yet: a boxed list of power counts (u^:(<n)) is not supported yet @0-3");
  EXPECT_EQ(power(Array({2}, Data(std::vector<Array>{Array::scalar_i64(1), Array::scalar_i64(2)}))),
            "parse error: a boxed power takes one box @0-3");
  // A deferred count is read when the verb is applied.
  auto built = built_power(*verb_for("-"), Array::scalar_i64(2), {4, 5}, Rules::defaults());
  EXPECT_EQ(built->name(), "-^:2");
  // A count read late goes through the same rule and gives the same message as one read during
  // parsing, with the span handed to the builder.
  EXPECT_EQ(built_power(*verb_for("-"), Array::scalar_f64(0.5), {4, 5}, Rules::defaults()).error(),
            make_error(ErrorKind::Parse, "power must be a whole number", Span{4, 5}));
}

TEST(JOperands, SeriesAtomsBondsAndVerbs) {
  const auto cfg = Names::defaults().cfg;
  // Parameters come back as complex numbers. Only their whole parts are printed, so rows here
  // should use whole values.
  const auto series = [&](Frag f) {
    auto r = series_parameters(f, {0, 3}, cfg);
    if (!r) return error_text(r.error());
    std::string s;
    for (verb::Cx z : *r) s += std::to_string(int(z.real())) + "j" + std::to_string(int(z.imag())) + " ";
    return s;
  };
  EXPECT_EQ(series(constant(Array::from_i64({1, 2}))), "1j0 2j0 ");
  EXPECT_EQ(series(constant(Array::scalar_i64(3))), "3j0 ");
  // Emptiness outweighs rank: a 2 by 0 table means no parameters, although a filled table is
  // refused on the next row.
  EXPECT_EQ(series(constant(Array({2, 0}, Data(std::vector<std::int64_t>{})))), "");
  EXPECT_EQ(series(constant(table2x2())), "parse error: a hypergeometric parameter list is a vector @0-3");
  EXPECT_EQ(series(constant(Array::from_chars({U'a', U'b'}))), "parse error: hypergeometric parameters are numbers @0-3");
  EXPECT_EQ(series(frag::Name{"x", {0, 1}}),
            "not supported yet: computed hypergeometric parameters (m H. n) is not supported yet @0-3");

  // The word passed as the second argument names the operand in each error, so the messages below
  // begin with `fit`. The value is a double, hence the six decimals of to_string.
  const auto atom = [](Frag f) {
    auto r = one_atom(f, "fit", {0, 3});
    return r ? std::to_string(*r) : error_text(r.error());
  };
  EXPECT_EQ(atom(constant(Array::scalar_i64(2))), "2.000000");
  EXPECT_EQ(atom(constant(Array::from_chars({U'a'}))), "parse error: fit takes a numeric operand @0-3");
  EXPECT_EQ(atom(constant(Array::from_i64({1, 2}))), "parse error: fit takes one atom @0-3");
  EXPECT_EQ(atom(frag::Name{"x", {0, 1}}), "not supported yet: a computed fit specification is not supported yet @0-3");

  // A bond takes its noun only from a literal. noun_expr is the looser companion: it keeps a name
  // as an expression, with its span, for later evaluation, and answers nothing for a verb.
  EXPECT_EQ(*bond_noun(constant(Array::scalar_i64(2)), {}), Array::scalar_i64(2));
  EXPECT_EQ(bond_noun(frag::Name{"x", {0, 1}}, {0, 3}).error(), Error::not_yet("bonds over a non-literal noun", {0, 3}));
  EXPECT_EQ(ir::debug(*noun_expr(frag::Name{"x", {2, 3}})), ir::debug(ir::Expr::name("x", {2, 3})));
  EXPECT_FALSE(noun_expr(prim_verb("+")));

  // A noun here is something a program can write, so it is reported as unsupported. The cap has no
  // verb inside it and counts as an internal error.
  EXPECT_EQ(verb_operand(constant(Array::scalar_i64(2)), {0, 3}).error(),
            Error::not_yet("noun-operand conjunctions", {0, 3}));
  EXPECT_EQ(verb_operand(cap(), {0, 3}).error().kind, ErrorKind::Internal);
  // The cap has no verb to compare, and the predicate answers false for it instead of failing.
  EXPECT_TRUE(is_open(prim_verb(">")));
  EXPECT_FALSE(is_open(prim_verb("<")));
  EXPECT_TRUE(is_ravel(prim_verb(",")));
  EXPECT_FALSE(is_ravel(cap()));
  // The split does not follow the spelling families: `{.` can lengthen its result and so needs a
  // fill, while `}.` only shortens and does not.
  for (const char* s : {"$", ",", "#", ";", ">", "{.", ",.", ",:"}) EXPECT_TRUE(fill_taking(*verb_for(s))) << s;
  for (const char* s : {"}.", "+", "|."}) EXPECT_FALSE(fill_taking(*verb_for(s))) << s;
  // Gives the same refusal that `+&.<.` gives in a sentence, here with the caller's span.
  EXPECT_EQ(obverse_of(*verb_for("<."), {1, 2}).error(),
            Error::not_yet("the obverse of <. (no inverse is known)", {1, 2}));
}

}  // namespace
}  // namespace vorn::frontend::j
