// Atomic representations, verb representations, linear spelling, gerunds, and the conjunctions
// power, agenda, tie, evoke, cut, fit, level, series and fold.
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/j/gerunds.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/prims.hpp"
#include "gerund/rep.hpp"
#include "gerund/spell.hpp"
#include "j_parse_helpers.hpp"

namespace vorn::frontend::j {
using namespace vorn::rules;
namespace {

using gerund::Ar;
using testing::reduced;
using testing::run_j;
using testing::verb_of_sentence;
using testing::words_of;

using Rows = std::vector<std::pair<std::string, std::string>>;

// EXPECT_EQ lets the loop go on after a bad row, and the source is printed with the failure
// because the line number is the same for the whole table. run_j returns errors as text in the
// place of a value, so one table can mix results such as "8" with messages such as "domain error:
// ...".
void expect_runs(const Rows& rows) {
  for (const auto& [src, want] : rows) EXPECT_EQ(run_j(src), want) << src;
}
// Compares what the parser reduces a sentence to, without running it. The expected text ends in a
// byte span, so `+^:-` must give `PowerV(+, -) @0-4`: a change in how spans are merged fails these
// rows even if the verb is right.
void expect_reduced(const Rows& rows) {
  for (const auto& [src, want] : rows) EXPECT_EQ(reduced(src), want) << src;
}

// Gives a character list even for one character. That matters below, where a one-character list
// and a character scalar are different arrays and a case that wants the scalar has to take a cell
// of the list.
Array chars(std::string_view s) { return gerund::chars_of(s); }

// A representation with its nouns in the short array text.
std::string ar_text(const Ar& a) {
  // Recurses through ar_text, which calls back here for the parts of derived forms and trains;
  // spellings and nouns end the recursion. The separator is left out while the output is empty, so
  // an empty parts list gives an empty string.
  const auto list = [](const std::vector<Ar>& parts) {
    std::string out;
    for (const Ar& p : parts) out += (out.empty() ? "" : ", ") + ar_text(p);
    return out;
  };
  // The kinds are tried in turn and whatever is left is taken for a train without a test, so
  // another kind of Ar would need its own branch above the last line.
  if (const auto* s = a.as<Ar::Spelling>()) return s->text;
  if (const auto* n = a.as<Ar::Noun>()) return testing::array_text(n->value);
  if (const auto* d = a.as<Ar::Derived>()) return "{" + d->spelling + " " + list(d->parts) + "}";
  return "Train(" + list(a.as<Ar::Train>()->parts) + ")";
}

// Compiles the sentence to a verb and reads its representation back without applying the verb. An
// empty result becomes "none", which lets tables list verbs without a representation next to those
// that have one.
std::string ar_of(std::string_view src) {
  auto a = gerund::verb_ar(verb_of_sentence(src));
  return a ? ar_text(*a) : "none";
}

// ---- the boxed encoding ----

TEST(AtomicRep, EncodingRoundTrips) {
  // Covers a spelling, a noun, derived forms with one and two operands, and trains of two and
  // three parts, one with a derived form inside. Elements 2 to 5 are picked out by index below, so
  // new cases belong at the end.
  const std::vector<Ar> cases = {
      gerund::spelling("+"),
      gerund::noun(Array::from_i64({1, 2, 3})),
      gerund::derived("/", {gerund::spelling("+")}),
      gerund::derived("&", {gerund::noun(Array::scalar_i64(3)), gerund::spelling("+")}),
      gerund::train({gerund::spelling("+"), gerund::spelling("-")}),
      gerund::train({gerund::derived("/", {gerund::spelling("+")}), gerund::spelling("%"), gerund::spelling("#")}),
  };
  // Decoding has to undo encoding exactly. from_array gives an optional, so a refused encoding
  // fails the comparison too instead of being skipped.
  for (const Ar& a : cases) EXPECT_EQ(Ar::from_array(a.to_array()), a) << gerund::debug(a);
  // The encoding itself: `+/` is ('/' ; <<'+'), a two-part train is marked "2", a fork "3".
  EXPECT_EQ(cases[2].to_array(), gerund::pair(chars("/"), gerund::boxes({chars("+")})));
  // A noun operand is wrapped as the pair of "0" and its value, here "0" with 3. The "0" tells the
  // reader to take the second half as data and not as a list of parts.
  EXPECT_EQ(cases[3].to_array(), gerund::pair(chars("&"), gerund::boxes({gerund::pair(chars("0"), Array::scalar_i64(3)),
                                                                          chars("+")})));
  // The encoding of a train is a box holding label and parts. cells(1)[0] takes the first item,
  // the box view opens it, and the label is the first element inside: "2" for `+ -`.
  EXPECT_EQ(gerund::text_of(cases[4].to_array().cells(1)[0].data.view<Array>()[0]), "2");
  EXPECT_EQ(gerund::text_of(cases[5].to_array().cells(1)[0].data.view<Array>()[0]), "3");
}

TEST(AtomicRep, ReaderIsWiderThanTheWriter) {
  // A lone "0" is a spelling; only the pair form with "0" first is a noun, of any content.
  EXPECT_EQ(Ar::from_array(chars("0")), gerund::spelling("0"));
  EXPECT_EQ(Ar::from_array(Array::from_chars({U'+'}).cells(1)[0]), gerund::spelling("+"));  // a character scalar
  // The noun is itself boxed data. Behind a "0" label the content must come back untouched,
  // although a box in that place could also be read as a list of parts.
  const Array nested = Array::boxed(Array::from_i64({4}));
  EXPECT_EQ(Ar::from_array(gerund::pair(chars("0"), nested)), gerund::noun(nested));
  // An empty parts list, and a train marked "3" holding two parts.
  EXPECT_EQ(Ar::from_array(gerund::pair(chars("/"), Array(Shape{0}, Data::empty(DataKind::Box)))),
            gerund::derived("/", {}));
  // The result is a train of two, so the label only marks a train and the length of the parts list
  // decides how many tines it has.
  EXPECT_EQ(Ar::from_array(gerund::pair(chars("3"), gerund::boxes({chars("+"), chars("-")}))),
            gerund::train({gerund::spelling("+"), gerund::spelling("-")}));
  // Not representations: three items, a character list in the parts position, numbers, a table.
  EXPECT_EQ(Ar::from_array(gerund::boxes({chars("/"), chars("+"), chars("-")})), std::nullopt);
  EXPECT_EQ(Ar::from_array(gerund::pair(chars("/"), chars("+"))), std::nullopt);
  EXPECT_EQ(Ar::from_array(Array::from_i64({1})), std::nullopt);
  EXPECT_EQ(Ar::from_array(Array({1, 1}, Data(std::vector<char32_t>{U'+'}))), std::nullopt);
  // The label has to be text: the number 0 in first place does not stand for the noun label "0".
  EXPECT_EQ(Ar::from_array(gerund::pair(Array::from_i64({0}), chars("+"))), std::nullopt);
}

// ---- verbs as representations ----

TEST(VerbRep, VariantsAndRecognisedCompositions) {
  // Nouns are shown with a letter for the element kind, round brackets for a scalar and square
  // ones for a list. The kind is part of what is checked: the rank in `+"1` comes back as the
  // float F(1), while the count in `+^:3` stays the integer I(3).
  const Rows rows = {
      {"+", "+"},
      {"+/", "{/ +}"},
      {"+\\.", "{\\. +}"},
      {"[: +/ *", "Train([:, {/ +}, *)"},
      {"+ -", "Train(+, -)"},
      // A rank equal to the verb's own leaves no trace; another keeps the numbers it was written with.
      {"+\"0", "+"},
      {"+\"1", "{\" +, F(1)}"},
      {"+\"1 2", "{\" +, F[1 2]}"},
      {"+/\"1 2 _", "{\" {/ +}, F[1 2 inf]}"},
      // The parser's own rank wrappers are read back as the compositions that made them.
      {"-@+", "{@ -, +}"},
      {"-&+", "{& -, +}"},
      {"1 2&+", "{& I[1 2], +}"},
      {"+&2", "{& +, I(2)}"},
      {"+&.>", "{&. +, >}"},
      // A constant verb always keeps its rank.
      {"3\"_", "{\" I(3), F(inf)}"},
      // Power counts.
      {"+^:3", "{^: +, I(3)}"},
      {"+^:_", "{^: +, F(inf)}"},
      {"+^:_2", "{^: +, I(-2)}"},
      {"+^:0 1", "{^: +, I[0 1]}"},
      {"+^:a:", "{^: +, O(I[])}"},
      {"+^:-", "{^: +, -}"},
      {"<;._1", "{;. <, I(-1)}"},
      {"=!.0", "{!. =, F(0)}"},
      {"|.!.9", "{!. |., I(9)}"},
      {"+S:1", "{S: +, F(1)}"},
      {"1 2 H. 3", "{H. F[1 2], F(3)}"},
      {"+`-@.]", "{@. O[C['+']#1 C['-']#1], ]}"},
      {"(+`-`*)`:3", "{`: O[C['+']#1 C['-']#1 C['*']#1], I(3)}"},
      // A name unknown while compiling stands for itself.
      {"f + -", "Train(f, +, -)"},
      // No representation: the truth-table primitive, any verb holding a verb without one, and
      // a bond whose noun is computed.
      {"1 b.", "none"},
      {"(1 b.)/", "none"},
      {"+F..-", "none"},
      {"n&+", "none"},
  };
  for (const auto& [src, want] : rows) EXPECT_EQ(ar_of(src), want) << src;
}

TEST(VerbRep, ComplexSeriesParametersAndDeferredNames) {
  using verb::Cx;
  // Parameters whose imaginary parts are zero shrink to a real array, and a single one shrinks
  // further to a scalar. So 1j0 2j0 becomes the float list 1 2, and 1j0 alone becomes the scalar
  // 1.
  EXPECT_EQ(gerund::cx_noun({Cx(1, 0), Cx(2, 0)}), Array::from_f64({1, 2}));
  EXPECT_EQ(gerund::cx_noun({Cx(1, 0)}), Array::scalar_f64(1));
  // A NaN imaginary part does not count as zero, so the list stays complex. Kind and shape are
  // checked instead of the elements because NaN is not equal to itself.
  const Array c = gerund::cx_noun({Cx(1, 0), Cx(2, NAN)});
  EXPECT_EQ(c.kind(), DataKind::Complex);
  EXPECT_EQ(c.shape, Shape{2});
  EXPECT_EQ(gerund::cx_noun({Cx(0, 1)}).shape, Shape{});
}

TEST(VerbRep, BoxedRepresentation) {
  // Dereferences the optional from verb_ar at once, so use it only with sentences whose verb has a
  // representation; `1 b.` would not do here.
  const auto rep = [](std::string_view src) { return gerund::boxed_rep(*gerund::verb_ar(verb_of_sentence(src))); };
  EXPECT_EQ(rep("+"), gerund::boxes({chars("+")}));
  // The boxed form follows reading order, operand first: `+/` is '+' then '/'. The atomic form of
  // the same verb puts the '/' in front and its operands in a list after it.
  EXPECT_EQ(rep("+/"), gerund::pair(chars("+"), chars("/")));
  EXPECT_EQ(rep("+/ % #"), gerund::boxes({gerund::pair(chars("+"), chars("/")), chars("%"), chars("#")}));
  // The noun 2 stands in its box as plain data, without the "0" label that the atomic form puts
  // before a noun.
  EXPECT_EQ(rep("2&+"), gerund::boxes({Array::scalar_i64(2), chars("&"), chars("+")}));
  EXPECT_EQ(gerund::boxed_rep(gerund::noun(Array::scalar_i64(5))), gerund::boxes({Array::scalar_i64(5)}));
}

// ---- linear and parenthesised spelling ----

TEST(Spelling, JoinWordAndConstantWords) {
  // join adds a space only where the two texts would otherwise be cut into other words. `+/` with
  // `.` would read as `+` and `/.`, and `x_` with `y` as the single name `x_y`, while `1&` splits
  // correctly as it is. A left text that already ends in a space gets no second one.
  EXPECT_EQ(gerund::join("+", "/"), "+/");
  EXPECT_EQ(gerund::join("+/", "."), "+/ .");
  EXPECT_EQ(gerund::join("a", "b."), "a b.");
  EXPECT_EQ(gerund::join("1", "&"), "1&");
  EXPECT_EQ(gerund::join("x_", "y"), "x_ y");
  EXPECT_EQ(gerund::join("{ ", "."), "{ .");
  EXPECT_EQ(gerund::join("", ":"), " :");
  // `{` carries its own trailing space, which is why `+@{ ` in the parenthesised forms below ends
  // in a blank. The longer word `{::` does not need it.
  EXPECT_EQ(gerund::word("{"), "{ ");
  EXPECT_EQ(gerund::word("{::"), "{::");
  // A constant word exists for a scalar that is a one-digit integer, with or without a minus, or
  // an infinity. So 10 and 2.5 have none, and neither does a one-item list holding 3, because the
  // word would turn it into a scalar.
  EXPECT_EQ(gerund::constant_word(Array::scalar_i64(3)), "3:");
  EXPECT_EQ(gerund::constant_word(Array::scalar_i64(-2)), "_2:");
  EXPECT_EQ(gerund::constant_word(Array::scalar_f64(-INFINITY)), "__:");
  EXPECT_EQ(gerund::constant_word(Array::scalar_i64(10)), std::nullopt);
  EXPECT_EQ(gerund::constant_word(Array::from_i64({3})), std::nullopt);
  EXPECT_EQ(gerund::constant_word(Array::scalar_f64(2.5)), std::nullopt);
}

TEST(Spelling, NounTexts) {
  EXPECT_EQ(gerund::noun_text(Array::from_i64({1, 2, 3})), "1 2 3");
  EXPECT_EQ(gerund::noun_text(Array::scalar_i64(-1)), "_1");
  // A quote inside a literal is doubled, so the four characters of it's are written with two
  // quotes in the middle.
  EXPECT_EQ(gerund::noun_text(chars("it's")), "'it''s'");
  EXPECT_EQ(gerund::noun_text(chars("")), "''");
  EXPECT_EQ(gerund::noun_text(chars("a").cells(1)[0]), "'a'");
  // An empty character list can be written as a pair of quotes, but an empty numeric list gets no
  // text here. Callers must be ready for a missing result even with plain data.
  EXPECT_EQ(gerund::noun_text(Array::empty(DataKind::I64)), std::nullopt);
  EXPECT_EQ(gerund::noun_text(Array({2, 2}, Data(std::vector<std::int64_t>{1, 2, 3, 4}))), std::nullopt);
  // A boxed list of two or more representations is written as a tie; one box, or a box that is
  // not a representation, has no text.
  const Array plus = chars("+"), minus = chars("-");
  EXPECT_EQ(gerund::noun_text(gerund::boxes({plus, minus})), "+`-");
  EXPECT_EQ(gerund::noun_text(gerund::boxes({plus})), std::nullopt);
  EXPECT_EQ(gerund::noun_text(gerund::boxes({plus, Array::from_i64({1})})), std::nullopt);
}

TEST(Spelling, LinearAndParenthesisedForms) {
  // Defines f, then asks for its linear form with 5!:5 and its parenthesised form with 5!:6, in
  // two separate runs joined by a bar. Both columns of the table thus come from the same
  // definition.
  const auto texts = [](std::string_view def) {
    const std::string src = "f =: " + std::string(def) + "\n";
    return run_j(src + "5!:5 <'f'") + " | " + run_j(src + "5!:6 <'f'");
  };
  // The right column puts brackets round a derived part that the left one leaves bare: `+/\`
  // becomes `(+/)\`, and the middle tine of `[: +/ *` becomes `(+/)`. Single words and the noun of
  // `1 2&+` stay without brackets in both.
  const Rows rows = {
      {"+/", "+/ | +/"},
      {"+/ % #", "+/ % # | (+/) % #"},
      {"[: +/ *", "[: +/ * | [: (+/) *"},
      {"1 2&+", "1 2&+ | 1 2&+"},
      {"+/@:*", "+/@:* | (+/)@:*"},
      {"*@:(+/)", "*@:(+/) | *@:(+/)"},
      {"+/ .*", "+/ .* | (+/) .*"},
      {"+/\\", "+/\\ | (+/)\\"},
      // A trailing fork is spliced into the train's tines; a trailing hook is not.
      {"+ - * % ^", "+ - * % ^ | + - (* % ^)"},
      {"+ (* %)", "+ (* %) | + (* %)"},
      {"+ - (* %)", "+ - (* %) | + - (* %)"},
      // Words that would run into their conjunction are bracketed as right operands.
      {"+@{", "+@({ ) | +@{ "},
      {"+@{::", "+@({::) | +@{::"},
      {"{::@+", "{::@+ | {::@+"},
      {"+^:_3:", "+^:(_3:) | +^:_3:"},
      {"+^:_:", "+^:_: | +^:_:"},
      {"3:", "3: | 3:"},
      {"'it''s'&,", "'it''s'&, | 'it''s'&,"},
      {"+`-`*@.]", "+`-`*@.] | +`-`*@.]"},
      {"+L:0", "+L:0 | +L:0"},
      {"+S:1 2", "+S:1 2 | +S:1 2"},
  };
  for (const auto& [def, want] : rows) EXPECT_EQ(texts(def), want) << def;
  // The constant fork with a noun that has no constant word is a plain fork.
  const Ar ten = gerund::train({gerund::noun(Array::scalar_i64(10)), gerund::spelling("["), gerund::spelling("]")});
  // The verb `3:` is built as the fork of a noun with `[` and `]`, so the speller has to recognise
  // that shape to write it as one word. With 10 in front there is no such word and the three parts
  // are written out in full.
  EXPECT_EQ(gerund::spell(ten)->text, "10 [ ]");
}

TEST(Spelling, ExplicitDefinitions) {
  const auto def = [](Array body) {
    return gerund::definition_text(gerund::derived(":", {gerund::noun(Array::scalar_i64(3)), gerund::noun(body)}));
  };
  // A body that is a character list is one line and goes into quotes after the colon.
  EXPECT_EQ(def(chars("y+1")), "3 : 'y+1'");
  // In a character table each row is a line, filled with blanks to the width of the widest. The
  // blanks at the end are dropped, so the rows "a=. " and "a   " give `a=.` and `a`, and the lines
  // go between `3 : 0` and a closing bracket.
  EXPECT_EQ(def(Array({2, 4}, Data(std::vector<char32_t>{U'a', U'=', U'.', U' ', U'a', U' ', U' ', U' '}))),
            "3 : 0\na=.\na\n)");
  EXPECT_EQ(gerund::definition_text(gerund::derived(":", {gerund::noun(Array::scalar_i64(5)), gerund::noun(chars("y"))})),
            std::nullopt);
  // Takes the other way in: explicit_ar builds the representation from the parsed definition, and
  // the valence 4 has to come out as the left operand of the colon.
  ir::ExplicitRep rep;
  rep.valence = 4;
  rep.lines = {"x+y"};
  EXPECT_EQ(gerund::spell(gerund::explicit_ar(rep))->text, "4 : 'x+y'");
}

TEST(Spelling, SentenceValuesThatAreVerbs) {
  // A sentence whose value is a verb prints as its linear form after reduction, so the text may
  // differ from the source. Index 1 of `+`-`*` picks `-`, and the boxed count `<3` is written as
  // the list 0 1 2. A verb that cannot be written back gives an error instead of a partial text.
  expect_runs({
      {"+/", "+/"},
      {"+/ % #", "+/ % #"},
      {"[: +/ *", "[: +/ *"},
      {"1 2&+", "1 2&+"},
      {"+`-`*@.1", "-"},
      {"(+`-`*)`:6", "+ - *"},
      {"+^:(<3)", "+^:0 1 2"},
      {"$:", "$:"},
      {"1 b.", "not supported yet: writing b. back out as J source is not supported yet @0-4"},
      {"+F..-", "not supported yet: writing (+ F.. -) back out as J source is not supported yet @0-5"},
  });
}

// ---- the representation foreigns ----

TEST(Foreign5, AtomicRepresentationsRoundTrip) {
  // 5!:1 gives the atomic representation of a named verb and 5!:0 turns one back into something
  // usable. Spans count from the start of the whole program: in the rows with `f =: 1 b.`, the
  // first line and its newline take 10 bytes, so the 9 bytes of the second line are @10-19.
  expect_runs({
      {"f =: +/\n(5!:1 <'f') 5!:0", "+/"},
      {"f =: +/ % #\n(5!:1 <'f') 5!:0", "+/ % #"},
      {"f =: 1 2&+\n((5!:1 <'f') 5!:0) 10", "11 12"},
      {"f =: +/\n(5!:1 <'f') 5!:0 ] 1 2 3", "6"},
      {"f =: +/\n$ > 5!:1 <'f'", "2"},
      {"f =: +/ % #\n$ 5!:2 <'f'", "3"},
      {"n =: 1 2\n5!:5 <'n'", "1 2"},
      // Unknown while compiling: a reference to the name, resolved when applied.
      {"(5!:1 <'g') 5!:0", "g"},
      {"(<(,'0');1 2 3) 5!:0", "1 2 3"},
      {"((,'3');<(<,'+'),(<,'-')) 5!:0", "+ -"},
      {"((,'/');<(<,'+'),(<,'-')) 5!:0", "domain error: / takes one operand @0-30"},
      {"((,'q');<(<,'+'),(<,'-')) 5!:0", "domain error: `q` is not a modifier an atomic representation may name @0-30"},
      {"((,'2');<(<,'+'),(<,'-'),(<,'*'),<,'%') 5!:0", "domain error: a train is two or three parts @0-44"},
      {"(<,'foo') 5!:0", "domain error: `foo` is not a verb an atomic representation may name @0-14"},
      {"(<1 2) 5!:0", "domain error: 5!:0 takes an atomic representation @0-6"},
      {"f =: 1 b.\n5!:1 <'f'", "not supported yet: the atomic representation of b. is not supported yet @10-19"},
      {"f =: 1 b.\n5!:5 <'f'", "not supported yet: the representation of b. is not supported yet @10-19"},
      {"f =: +^:a:\n5!:5 <'f'", "not supported yet: the linear representation of +^:a: is not supported yet @11-20"},
      {"5!:5 <'no pe'", "domain error: ill-formed name: no pe @0-13"},
      {"5!:5 'f'", "domain error: 5!:5 takes a boxed name @0-8"},
  });
  // The verb rebuilt from its representation has the same representation.
  for (std::string_view def : {"+/ % #", "[: +/ *", "1 2&+", "+/\"1", "<;.1", "{.!.9", "+^:_1", "-&.>", "+`-@.]"}) {
    // g is defined from the representation of f alone, so anything the encoding loses shows up as
    // a difference between the two.
    const std::string src = "f =: " + std::string(def) + "\ng =: (5!:1 <'f') 5!:0\n";
    EXPECT_EQ(run_j(src + "5!:5 <'g'"), run_j(src + "5!:5 <'f'")) << def;
    // `-:` prints 1 only if both representations match as arrays. The text comparison above would
    // also hold for two equal error messages; this one cannot.
    EXPECT_EQ(run_j(src + "(5!:1 <'g') -: 5!:1 <'f'"), "1") << def;
  }
}

// ---- gerunds in the parser ----

TEST(Gerunds, TiesAndReaders) {
  const Names names = testing::j_names();
  auto tied = run_j("$ +`-`*");
  EXPECT_EQ(tied, "3");
  // The ravel `,` is needed in the expected value because a one-character literal is a scalar,
  // while a spelling is stored as a list.
  EXPECT_EQ(run_j("(+`-) -: (<,'+'),<,'-'"), "1");
  // A name that already holds a gerund can be tied further: two members and one more give three,
  // not a pair with a nested gerund.
  EXPECT_EQ(run_j("x =: +`-\n$ x`*"), "3");
  EXPECT_EQ(reduced("+`(1 + y)"), "not supported yet: a tie over a computed noun is not supported yet @0-9");
  EXPECT_EQ(reduced("(1 b.)`+"), "not supported yet: the atomic representation of b. is not supported yet @0-8");
  // The gerund tests: one box is a gerund but not a gerund operand; a boxed scalar is neither.
  const Array one = gerund::boxes({chars("+")});
  const Array two = gerund::boxes({chars("+"), chars("-")});
  EXPECT_TRUE(is_gerund(one));
  EXPECT_FALSE(is_gerund(Array::from_i64({1})));
  EXPECT_FALSE(is_gerund(gerund::boxes({chars("+"), Array::from_i64({1})})));
  // Wraps an array as the constant fragment the parser would hand over. The span 0 to 1 is only a
  // filler, since these checks look at kinds and messages and not at positions.
  const auto noun = [](Array a) { return Frag(frag::Noun{ir::Expr(ir::ex::Const{std::move(a), {0, 1}})}); };
  EXPECT_FALSE(gerund_operand(noun(one), names));
  EXPECT_FALSE(gerund_operand(noun(Array::boxed(chars("+"))), names));
  EXPECT_TRUE(gerund_operand(noun(two), names));
  // A verb stands for a gerund of one; a noun member is not a verb.
  auto v = gerund_verbs(verb_frag(*verb_for("+"), {0, 1}), names, {0, 1});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 1u);
  // The first member is a proper representation, but of the noun 1. It therefore gets past the
  // test for being a representation and fails later, when a verb is wanted.
  auto bad = gerund_verbs(noun(gerund::boxes({gerund::pair(chars("0"), Array::scalar_i64(1)), chars("+")})), names,
                          {0, 1});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::Internal);
  EXPECT_EQ(gerund_verbs(noun(Array::from_i64({1})), names, {0, 1}).error().msg, "a gerund is boxed data");
  EXPECT_EQ(ar_verb(Array::from_i64({1}), names, {0, 1}).error().msg, "this is not an atomic representation");
}

// ---- power, agenda, tie and evoke ----

TEST(PowerAgendaEvoke, Building) {
  // What follows the conjunction picks the node. A verb after `^:` gives PowerV, a constant gives
  // PowerN, and an unknown name gives Deferred, to be settled on use. Constant agenda indices are
  // resolved here: _1 counts from the end and picks `*`, _4 is out of range for three verbs, and
  // the list 0 1 2 builds a fork. `0$a:` is boxed but has no items, which gets it as far as the
  // empty gerund message.
  expect_reduced({
      {"+^:-", "PowerV(+, -) @0-4"},
      {"+^:3", "PowerN(+) @0-4"},
      {"+^:n", "Deferred(\"+^:n\") @0-4"},
      {"2^:3", "not supported yet: noun-operand conjunctions is not supported yet @0-4"},
      {"+^:9223372036854775807", "domain error: a power count must be below 2^63 @0-22"},
      {"+^:_1e19", "domain error: a power count must be below 2^63 @0-8"},
      {"+`-`*@.1", "- @0-8"},
      {"+`-`*@._1", "* @0-9"},
      {"+`-`*@.(0 1 2)", "Fork(+, -, *) @0-14"},
      {"+`-`*@.(0 1)", "Hook(+, -) @0-12"},
      {"+`-`*@.(0 1 2 0)", "domain error: an agenda train is 1, 2 or 3 verbs, not 4 @0-16"},
      {"+`-`*@.3", "domain error: agenda 3 is out of range: the gerund has 3 verbs @0-8"},
      {"+`-`*@._4", "domain error: agenda -4 is out of range: the gerund has 3 verbs @0-9"},
      {"+`-`*@.''", "length error: an agenda index has no elements @0-9"},
      {"+`-`*@.]", "Agenda @0-8"},
      {"+`:0", "domain error: `: reads a gerund, which is boxed data, not a verb @0-4"},
      {"(+`-`*)`:6", "Fork(+, -, *) @0-10"},
      {"(+`-`*)`:3", "Evoke([+ - *], 3) @0-10"},
      {"(+`-`*)`:2", "domain error: `:2 is not one of the evoke forms 0, 3 and 6 @0-10"},
      {"(+`-`*)`:0.5", "domain error: `:0.5 is not one of the evoke forms 0, 3 and 6 @0-12"},
      {"(0$a:)`:'x'", "parse error: evoke gerund takes a numeric operand @0-11"},
      {"(0$a:)`:0", "domain error: an evoked gerund is empty @0-9"},
  });
}

// The `]` before an argument keeps it apart from the count: `3 1` would be read as one numeric
// list. In `(2&*)^:] 3` the `]` is the count itself, so 3 is doubled three times to give 24.
TEST(PowerAgendaEvoke, Running) {
  // Some results are worth tracing. With `3&<.` after `1&+`, 0 climbs through 1 and 2 to 3 and
  // stays there, so `_` gives 3 and `a:` gives each step. Agenda `]-3:` on 1 is _2, the second
  // verb from the end, hence _1. Agenda 2 0 makes the hook `* +`, so 2 and 5 give 10. Evoke 3
  // inserts the verbs in turn from the right: 1+2*(3+4) is 15.
  expect_runs({
      {"(2&*)^:3 ] 1", "8"},
      {"(2&*)^:0 ] 1", "1"},
      {"2 +^:3 ] 1", "7"},
      {"(2&*)^:0 1 2 3 ] 1", "1 2 4 8"},
      {"(2&*)^:(<4) ] 1", "1 2 4 8"},
      {"(3&<.)@(1&+)^:_ ] 0", "3"},
      {"(3&<.)@(1&+)^:a: ] 0", "0 1 2 3"},
      {"(2&*)^:] 3", "24"},
      // A count held by a name is read when the verb is applied.
      {"n =: 3\n(2&*)^:n ] 1", "8"},
      {"n =: 1e19\n(2&*)^:n ] 1", "domain error: a power count must be below 2^63 @10-22"},
      {"(2&*)^:(_\"_) 3", "_"},
      {"(2&*)^:(1.5\"_) 3", "domain error: the power count must be an integer @0-16"},
      {"-^:_1 ] 5", "_5"},
      {"<.^:_1 ] 5", "not supported yet: the obverse of <. (no inverse is known) is not supported yet @0-10"},
      {"+`-`*@.1 ] 5", "_5"},
      {"2 +`-`*@.1 ] 5", "_3"},
      {"+`-`*@.(]-3:) 1", "_1"},
      {"(+`-`*)@.(3\"_) 5", "domain error: agenda 3 is out of range: the gerund has 3 verbs @0-16"},
      {"(+`-`*)@.(_4\"_) 5", "domain error: agenda -4 is out of range: the gerund has 3 verbs @0-17"},
      {"(+`-`*)@.(1.5\"_) 5", "domain error: an agenda index must be an integer @0-18"},
      {"(+`-`*)@.(''\"_) 5", "domain error: an agenda index must be an integer @0-17"},
      {"2 (+`-`*)@.(2 0\"_) 5", "10"},
      {"(2&+`(3&*))`:0 ] 4", "6 12"},
      {"2 +`*`:0 ] 3", "5 6"},
      {"(+`*)`:3 ] 1 2 3 4", "15"},
      {"(+`*)`:3 ] 5", "5"},
      {"2 (+`*)`:3 ] 1 2", "domain error: m`:3 has no dyadic meaning @0-16"},
      {"+`*/ 1 2 3", "7"},
  });
}

TEST(PowerAgendaEvoke, ConvergenceHasALimit) {
  // Adding 1 never repeats a value, so there is no fixed point to stop at. The limit turns an
  // endless loop into an error, and without it this test would not return.
  EXPECT_EQ(run_j("(1&+)^:_ ] 0"), "domain error: the iteration did not converge @0-12");
}

// ---- cut, fit, level, series and fold ----

TEST(CutFitLevel, Building) {
  // The tolerance limit depends on the verb and not on `!.` itself: `=!.1e_10` fails because 1e_10
  // is just above the bound of about 5.8e_11, while `^!.1` is accepted. The printed node leaves
  // out details such as the cut code, so `<;.1` and `<;._3` both show as Cut(<).
  expect_reduced({
      {"<;.1", "Cut(<) @0-4"},
      {"<;._3", "Cut(<) @0-5"},
      {"<;.4", "not supported yet: cut (u;.4) is not supported yet @0-4"},
      {"<;.0.5", "not supported yet: cut (u;.0.5) is not supported yet @0-6"},
      {"<;.n", "not supported yet: a computed cut specification is not supported yet @0-4"},
      {"<;.'a'", "parse error: cut takes a numeric operand @0-6"},
      {"(+`-);.1", "Cut(Cycle[+ -]) @0-8"},
      {"(+`-);._3", "domain error: the tesselating cut takes no gerund @0-9"},
      {"|.!.0", "ShiftFill @0-5"},
      {"|.!.f", "not supported yet: a computed fill (|.!.n) is not supported yet @0-5"},
      {"{.!.9", "Fill({.) @0-5"},
      {"{.!.' '", "Fill({.) @0-7"},
      {"{.!.(1 2)", "parse error: fit takes one atom @0-9"},
      {"=!.0", "Fit(=) @0-4"},
      {"=!.1e_10", "domain error: a comparison tolerance must be between 0 and 0.00000000005820766091346741 @0-8"},
      {"i.!.1", "i. @0-5"},
      {"i.!.0.5", "domain error: a comparison tolerance must be between 0 and 0.00000000005820766091346741 @0-7"},
      {"^!.1", "Fit(^) @0-4"},
      {"+!.1", "domain error: + takes no fit (u!.n) @0-4"},
      {"+L:0", "Level(+) @0-4"},
      {"+S:1", "Level(+) @0-4"},
      {"1 2 H. 3", "Hypergeometric @0-8"},
      {"+F..-", "Fold(+, -) @0-5"},
      {"+ T. 0", "closed by the sandbox: T. starts J's own threads, which ririvud does not open @0-6"},
      {"x t. y", "closed by the sandbox: t. runs a verb in one of J's thread pools, which ririvud does not open @0-6"},
      {"+ t: -", "not in the language: t: is not a J inflection; the reference rejects the spelling @0-6"},
  });
  // The fields the texts above leave out.
  const verb::Verb cut_verb = verb_of_sentence("<;._3");
  const auto* cut = cut_verb.as<verb::form::Cut>();
  ASSERT_TRUE(cut);
  // The sign of the cut code has to be kept, since _3 and 3 are different cuts.
  EXPECT_EQ(cut->code, -3);
  const verb::Verb fill_verb = verb_of_sentence("{.!.' '");
  const auto* fill = fill_verb.as<verb::form::Fill>();
  ASSERT_TRUE(fill);
  // The fill is stored as a scalar with an empty shape, not as a list of one blank.
  EXPECT_EQ(fill->fill.array(), Array(Shape{}, Data(std::vector<char32_t>{U' '})));
  // The two marks after F are independent. A colon in the first place sets multiple and a colon in
  // the second sets reverse, so `F:.` is multiple and not reverse.
  for (auto [src, multiple, reverse] : std::vector<std::tuple<const char*, bool, bool>>{
           {"+F..-", false, false}, {"+F.:-", false, true}, {"+F:.-", true, false}, {"+F::-", true, true}}) {
    const verb::Verb v = verb_of_sentence(src);
    const auto* f = v.as<verb::form::Fold>();
    ASSERT_TRUE(f) << src;
    EXPECT_EQ(f->multiple, multiple) << src;
    EXPECT_EQ(f->reverse, reverse) << src;
  }
  // `S:` and `L:` build the same Level form and differ only in the spread flag, which the reduced
  // text `Level(+)` does not show.
  const verb::Verb spread = verb_of_sentence("+S:1"), level = verb_of_sentence("+L:1");
  EXPECT_TRUE(spread.as<verb::form::Level>()->spread);
  EXPECT_FALSE(level.as<verb::form::Level>()->spread);
  // A fill-taking verb that also reads the tolerance keeps both.
  EXPECT_EQ(ar_of("{.!.0"), "{!. {., B(0)}");
}

}  // namespace
}  // namespace vorn::frontend::j
