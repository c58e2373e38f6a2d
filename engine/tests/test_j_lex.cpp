/*
 * Checks how a line of J is cut into fragments and how single words are looked up in the tables of
 * primitives. The lexing tables go through lexed, which renders the fragments with their byte
 * spans, or else the error, so one string compares word boundaries, kinds and values together.
 * lex_line appends to a vector owned by the caller, and noun_definition_ends reads that vector
 * afterwards to see how the line closed. The JPrims tests call the lookups directly, without
 * lexing a line first.
 */
#include <gtest/gtest.h>

#include "frontend/j/lex.hpp"
#include "frontend/j/prims.hpp"
#include "j_frag_text.hpp"

namespace vorn::frontend::j {
using namespace vorn::rules;
namespace {

using testing::array_text;
using testing::words_text;

// On an error only the message and its span are returned, and the words found before it are
// dropped from the text. The span is dereferenced without a test, so the errors listed in these
// tables have to carry one.
std::string lexed(std::string_view line, bool bytes = true, std::uint64_t base = 0) {
  std::vector<Frag> out;
  auto r = lex_line(line, base, bytes, out);
  if (!r) return std::string("error: ") + r.error().msg + testing::span_text(*r.error().span);
  return words_text(out);
}

TEST(JLex, Words) {
  // Words are taken as long as possible, but only if they exist: `{::` is one word, while `+.:`
  // splits into `+.` and `:`. Neighbouring numbers join into one list, except that a constant verb
  // ends it, so `1 2 3:` is the list 1 2 and the verb `3:`. Such verbs have one digit, which is
  // why `10:` is the number 10 and a conjunction.
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},
      {"   \t ", ""},
      {"NB. anything", ""},
      {"x NB.y", "Name(x)@0-1"},
      {"+/NB.", "V(+)@0-1 A(/)@1-2"},
      {"1 2 3", "I[1 2 3]@0-5"},
      {"1 2 3:", "I[1 2]@0-3 V(const I(3))@4-6"},
      {"_1 _", "F[-1 inf]@0-4"},
      {"1 0 1 ", "B[1 0 1]@0-5"},
      {"1x 1r3", "R[1 1r3]@0-6"},
      {"1: 10:", "V(const I(1))@0-2 I(10)@3-5 C(:)@5-6"},
      {"_9: _: __: _0:", "V(const I(-9))@0-3 V(const F(inf))@4-6 V(const F(-inf))@7-10 V(const I(0))@11-14"},
      {"0::", "B(0)@0-1 C(::)@1-3"},
      {"for_i. goto_a1. label_b_c.", "Ctl(for.,i)@0-6 Ctl(goto.,a1)@7-15 Ctl(label.,b_c)@16-26"},
      {"for_1.", "Name(for_1)@0-5 C(.)@5-6"},
      {"if. do. else. elseif. end. whilst. fcase. catcht. throw.",
       "Ctl(if.)@0-3 Ctl(do.)@4-7 Ctl(else.)@8-13 Ctl(elseif.)@14-21 Ctl(end.)@22-26 Ctl(whilst.)@27-34 "
       "Ctl(fcase.)@35-41 Ctl(catcht.)@42-49 Ctl(throw.)@50-56"},
      {"i.: p.. F.. F:. echo", "V(i.)@0-2 C(:)@2-3 V(p..)@4-7 C(F..)@8-11 C(F:.)@12-15 V(echo)@16-20"},
      {"a: f. M. b. L: H.", "O(B[])@0-2 A(f.)@3-5 A(M.)@6-8 A(b.)@9-11 C(L:)@12-14 C(H.)@15-17"},
      {"=. =: [: $: ( )", "=.@0-2 =:@3-5 Cap@6-8 V($:)@9-11 (@12-13 )@14-15"},
      {"&.: {:: +.: }:", "C(&.:)@0-3 V({::)@4-7 V(+.)@8-10 C(:)@10-11 V(}:)@12-14"},
      {".5", "C(.)@0-1 I(5)@1-2"},
      {"{{)m   ", "{{)m@0-4"},
      {"{{)1", "{{@0-2 )@2-3 B(1)@3-4"},
      {"{{ y }}", "{{@0-2 Name(y)@3-4 }}@5-7"},
      {"abc_base_ abc__x", "Name(abc_base_)@0-9 Name(abc__x)@10-16"},
      {"/ \\ /. \\. ~ } ` `: @. &: ^: ;. !. !: :. S: T. t. t: F.: F::",
       "A(/)@0-1 A(\\)@2-3 A(/.)@4-6 A(\\.)@7-9 A(~)@10-11 A(})@12-13 C(`)@14-15 C(`:)@16-18 C(@.)@19-21 "
       "C(&:)@22-24 C(^:)@25-27 C(;.)@28-30 C(!.)@31-33 C(!:)@34-36 C(:.)@37-39 C(S:)@40-42 C(T.)@43-45 "
       "C(t.)@46-48 C(t:)@49-51 C(F.:)@52-55 C(F::)@56-59"},
      {"'it''s' '' 'a'", "C['it's']#4@0-7 C['']#0@8-10 C('a')@11-14"},
      {"x=.'NB.'", "Name(x)@0-1 =.@1-3 C['NB.']#3@3-8"},
      {"_ __ _.", "F[inf -inf nan]@0-7"},
      {"2 _3.5e2", "F[2 -350]@0-8"},
      {"1j2 3", "Z[1j2 3j0]@0-5"},
  };
  for (const auto& [line, want] : rows) EXPECT_EQ(lexed(line), want) << line;
}

TEST(JLex, SpansCarryTheLineOffset) {
  // The base is added to each span: `x` starts at 0 in the line and is reported at 100, and the
  // `1` at 5 is reported at 105.
  EXPECT_EQ(lexed("x =: 1", true, 100), "Name(x)@100-101 =:@102-104 B(1)@105-106");
  // Offsets are bytes: the two-byte é moves the words after it.
  EXPECT_EQ(lexed("'\u00e9' +", true, 10), "C['\u00c3\u00a9']#2@10-14 V(+)@15-16");
}

TEST(JLex, AlphabetAndBoxedEmpty) {
  std::vector<Frag> out;
  ASSERT_TRUE(lex_line("a.", 0, true, out));
  const auto& c = *out[0].as<frag::Noun>()->expr.as<ir::ex::Const>();
  // Has to stop the test on failure, because the next line reads element 255 without a bound check
  // of its own.
  ASSERT_EQ(c.value.shape, Shape{256});
  EXPECT_EQ(c.value.data.view<char32_t>()[255], U'\u00ff');
}

TEST(JLex, ByteRule) {
  // In byte mode the é becomes two characters, one for each of its UTF-8 bytes. Without it the
  // literal has one character and is therefore a scalar, whereas literal_text below gives a list
  // in both modes.
  EXPECT_EQ(lexed("'\u00e9'", true), "C['\u00c3\u00a9']#2@0-4");
  EXPECT_EQ(lexed("'\u00e9'", false), "C('\u00e9')@0-4");
  EXPECT_EQ(array_text(literal_text("\u00e9", true)), "C['\u00c3\u00a9']#2");
  EXPECT_EQ(array_text(literal_text("\u00e9", false)), "C['\u00e9']#1");
  // Values below 128 stay one element, while the euro sign becomes its three UTF-8 bytes, each
  // stored as a character of its own.
  EXPECT_EQ(literal_bytes(U"a\u20ac"), (std::vector<char32_t>{U'a', 0xE2, 0x82, 0xAC}));
}

TEST(JLex, Errors) {
  // In `x 'ab''` the last two quotes are one escaped quote, so the literal never closes and the
  // span runs to the end. Spans differ by cause: mixing `1x` with 2.5 blames the whole list, @0-6,
  // but a bad word such as `1_2` is blamed alone, @2-5.
  const std::pair<const char*, const char*> rows[] = {
      {"'", "error: unterminated string literal@0-1"},
      {"x 'ab''", "error: unterminated string literal@2-7"},
      {"{{)m +", "error: `)m` names the part of speech of a direct definition, and has to be the last thing on its line@0-4"},
      {"abc_", "error: ill-formed name: abc_ — a name ends in an underscore only as the locative `name_locale_`@0-4"},
      {"for_.", "error: ill-formed name: for_ — a name ends in an underscore only as the locative `name_locale_`@0-4"},
      {"1 _abc", "error: unknown word: _@2-3"},
      {"x \u00e9", "error: unknown word: \u00e9@2-4"},
      {"(.", "error: unknown word: (.@0-2"},
      {"1x 2.5", "error: ill-formed number: an `x` suffix and a float spelling in one numeric word@0-6"},
      {"2x 16bff", "error: ill-formed number: an `x` suffix and a float spelling in one numeric word@0-8"},
      {"3 1_2 4", "error: invalid number: 1_2@2-5"},
      {"1.5x", "error: invalid number: 1.5x@0-4"},
  };
  for (const auto& [line, want] : rows) EXPECT_EQ(lexed(line), want) << line;
  // `_` before a Unicode letter is a word of its own; before a symbol it starts a number.
  EXPECT_EQ(lexed("_\u00e9"), "error: unknown word: _@0-1");
  EXPECT_EQ(lexed("_\u2192"), "error: unknown word: \u2192@1-4");
}

TEST(JLex, WordsAppendAfterAnError) {
  std::vector<Frag> out;
  // The `1` and the `+` stay in the vector although the call fails, so a caller that reuses the
  // vector must clear it.
  EXPECT_FALSE(lex_line("1 + 'x", 0, true, out));
  EXPECT_EQ(out.size(), 2u);
}

TEST(JLex, NounDefinitionEnds) {
  const auto ends = [](std::string_view line) {
    std::vector<Frag> out;
    EXPECT_TRUE(lex_line(line, 0, true, out));
    return noun_definition_ends(out);
  };
  // The line has to end in zero, colon, zero. The zeros are judged by value, so 0.0 and _0.0
  // count, but the list 0 0 and a NaN do not.
  EXPECT_TRUE(ends("a =: 0 : 0"));
  EXPECT_TRUE(ends("0.0 : _0.0"));
  EXPECT_FALSE(ends("a =: 1 : 0"));
  EXPECT_FALSE(ends("a =: 0 : 1"));
  EXPECT_FALSE(ends("0 : 0 0"));
  EXPECT_FALSE(ends("_. : 0"));
  EXPECT_TRUE(is_zero_scalar(Array::scalar_f64(-0.0)));
  EXPECT_FALSE(is_zero_scalar(Array::from_i64({0})));
}

TEST(JPrims, Tables) {
  const auto v = prim_for("+");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->monad, verb::MonadOp::of_scalar(verb::ScalarMonad::Conj));
  EXPECT_EQ(v->dyad, verb::DyadOp::of_scalar(verb::ScalarDyad::Add));
  EXPECT_EQ(v->ranks, (verb::RankTriple{0, 0, 0}));
  EXPECT_EQ(prim_for("echo")->dyad.code, verb::DyadOp::None);
  EXPECT_EQ(prim_for("E.")->monad.code, verb::MonadOp::None);
  EXPECT_EQ(prim_for(",.")->ranks, (verb::RankTriple{verb::INF, verb::INF, verb::INF}));
  EXPECT_EQ(prim_for("{")->ranks, (verb::RankTriple{1, 0, verb::INF}));
  EXPECT_TRUE(prim_for("?.")->monad.fixed);
  EXPECT_TRUE(prim_for("\\:")->dyad.down);
  EXPECT_EQ(prim_for("*:")->dyad.boolean, verb::BooleanOp::Nand);
  // The lookup needs the exact word: a shortened `ech` or a trailing blank finds nothing. Words
  // such as `a.` or `[:` are J words too, but the lexer makes other fragments of them, so they
  // must be absent here.
  for (const char* none : {"+.:", "_", "a.", "$:", "[:", "1:", "ech", "echo "}) EXPECT_FALSE(prim_for(none)) << none;
  // Compares addresses, not text: two lookups must give a name that points at the same stored
  // characters.
  EXPECT_EQ(prim_for("p..")->name.data(), prim_for("p..")->name.data());
  EXPECT_EQ(adverb("}"), "}");
  EXPECT_FALSE(conjunction("}"));
  EXPECT_EQ(conjunction("."), ".");
  EXPECT_EQ(conjunction(":"), ":");
  EXPECT_FALSE(adverb(".."));
  EXPECT_FALSE(conjunction(".."));
}

TEST(JPrims, ConstantVerbWords) {
  // The number in front is how many characters the word takes, not where it ends: `7:` found at
  // index 2 gives 2. `0::` gives none because `::` is a longer word of its own.
  const auto at = [](std::u32string_view s, std::size_t i) -> std::string {
    auto r = constant_verb_word(s, i);
    return r ? std::to_string(r->first) + " " + array_text(r->second) : "none";
  };
  EXPECT_EQ(at(U"0:", 0), "2 I(0)");
  EXPECT_EQ(at(U"_9:", 0), "3 I(-9)");
  EXPECT_EQ(at(U"_:", 0), "2 F(inf)");
  EXPECT_EQ(at(U"__:", 0), "3 F(-inf)");
  EXPECT_EQ(at(U"0::", 0), "none");
  EXPECT_EQ(at(U":", 0), "none");
  EXPECT_EQ(at(U"10:", 0), "none");
  EXPECT_EQ(at(U"x 7:", 2), "2 I(7)");
  // The constant is stored as a fork of the noun with `[` and `]`. `[` returns its left side, so
  // the result is 3 for whatever argument comes in.
  const verb::Verb c = constant_verb(Array::scalar_i64(3));
  const auto* nf = c.as<verb::form::NounFork>();
  ASSERT_TRUE(nf);
  EXPECT_EQ(nf->n, Array::scalar_i64(3));
  EXPECT_EQ(nf->g->prim()->name, "[");
  EXPECT_EQ(nf->h->prim()->name, "]");
}

}  // namespace
}  // namespace vorn::frontend::j
