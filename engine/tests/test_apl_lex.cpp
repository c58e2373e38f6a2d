/*
 * Checks how APL source is cut into lines of tokens, and how a glyph and the rules in force select
 * a primitive verb. The lexing tests turn the result into text through lexed and compare it with a
 * table, so the tokens, their order, their values and their byte spans are all fixed by one
 * string. Errors go through the same path with their kind, message and span. A number after # is
 * the length of a vector literal, and a literal without it is a scalar. The last test skips the
 * lexer and asks prim_glyph directly.
 */
#include <gtest/gtest.h>

#include "frontend/apl/glyphs.hpp"
#include "frontend/apl/lex.hpp"
#include "frontend/apl/number.hpp"
#include "frontend/mod/source.hpp"

namespace vorn::frontend::apl {
using namespace vorn::rules;
namespace {

Rules apl_rules() { return Rules::plain(Lang::Apl); }

// Lines joined by " | ", or the error with its kind and span.
std::string lexed(std::string_view src, const Rules& rules = apl_rules()) {
  const SourceParts parts = SourceParts::from_source(src, Lang::Apl);
  auto lines = lex(parts.segments, rules);
  if (!lines) {
    const Error& e = lines.error();
    return std::string("error ") + label(e.kind) + ": " + e.msg + "@" + std::to_string(e.span->start) + "-" +
           std::to_string(e.span->end);
  }
  std::string s;
  for (const Tokens& l : *lines) s += (s.empty() ? "" : " | ") + debug(l);
  return s;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// Each row is a source and its expected text. The source is printed on a mismatch, since all rows
// of a table share one line number in the report.
void check(const Rows& rows) {
  for (const auto& [src, want] : rows) EXPECT_EQ(lexed(src), want) << src;
}

TEST(AplLex, TextAndLines) {
  check({
      {"", ""},
      {"  ⍝ only a comment\n\n   \n", ""},
      {"a⋄b", "Name(a)@0-1 | Name(b)@4-5"},
      {"'a' 'ab' ''", "Text(Char([U+61]))@0-3 Text(Char([U+61, U+62]) #2)@4-8 Text(Char([]) #0)@9-11"},
      {"'it''s'", "Text(Char([U+69, U+74, U+27, U+73]) #4)@0-7"},
      {"\"a\"", "Text(Char([U+61]) #1)@0-3"},
      {"\"a\\tb\\\\q\\0\\z\"", "Text(Char([U+61, U+9, U+62, U+5c, U+71, U+30, U+5c, U+7a]) #8)@0-13"},
      {"'x\ny'", "Text(Char([U+78, U+a, U+79]) #3)@0-5"},
      {"'abc", "error parse error: unterminated string@0-4"},
      {"1 \"ab\\", "error parse error: unterminated string@2-6"},
      {"x}}{", "Name(x)@0-1 }@1-2 }@2-3 {@3-4"},
  });
  // Braces break statements the same way on one line or over several; a comment ends at its line.
  const std::string one = lexed("{x←1⋄x+1}");
  const std::string three = lexed("{x←1 ⍝ first\nx+1\n}");
  // While a brace is open, ⋄ and a newline both become a Break token and do not end the token
  // line, so neither result contains " | ". The newline before the closing brace adds a last Break
  // at byte 20.
  EXPECT_EQ(one, "{@0-1 Name(x)@1-2 ←@2-5 Num(I64([1]))@5-6 Break@6-9 Name(x)@9-10 Fn(+)@10-11 "
                 "Num(I64([1]))@11-12 }@12-13");
  EXPECT_EQ(three, "{@0-1 Name(x)@1-2 ←@2-5 Num(I64([1]))@5-6 Break@16-17 Name(x)@17-18 Fn(+)@18-19 "
                   "Num(I64([1]))@19-20 Break@20-21 }@21-22");
}

TEST(AplLex, ColonsAndControlWords) {
  // A colon directly before a letter opens a control word, so a b:c fails on c, while a b: c gives
  // a separate colon token. Control words match in any case, and an unknown one is an error that
  // also covers its colon.
  check({
      {"L: x←1", "Name(L)@0-1 :@1-2 Name(x)@3-4 ←@4-7 Num(I64([1]))@7-8"},
      {"[3] L: x←1", "[@0-1 Num(I64([3]))@1-2 ]@2-3 Name(L)@4-5 :@5-6 Name(x)@7-8 ←@8-11 Num(I64([1]))@11-12"},
      {"a b:c", "error parse error: unknown control word: c@3-5"},
      {"a b: c", "Name(a)@0-1 Name(b)@2-3 :@3-4 Name(c)@5-6"},
      {":while :WHILE :EndIf", "Ctl(While)@0-6 Ctl(While)@7-13 Ctl(EndIf)@14-20"},
      {":Whilst", "error parse error: unknown control word: Whilst@0-7"},
  });
}

TEST(AplLex, NamesAndGlyphs) {
  // Lookalike characters become the APL glyph, but the span still measures what was written: ^
  // covers one byte although ∧ would take three. ⊤ joins a following ∧ or ⍱ into one function,
  // even across a blank, and stands alone before x. ⍺⍺ ends after its second glyph, so the x
  // behind it is a new name. Unsupported glyphs are reported with a different error kind from
  // unknown ones.
  check({
      {"⍺⍺x A1_∆b 1a", "Name(⍺⍺)@0-6 Name(x)@6-7 Name(A1_∆b)@8-15 Num(I64([1]))@16-17 Name(a)@17-18"},
      {"∘.× ∘", "Op(∘.)@0-4 Fn(×)@4-6 Op(∘)@7-10"},
      {"−3 ∣ ∼ ⋆ ∈ ^", "Fn(-)@0-3 Num(I64([3]))@3-4 Fn(|)@5-8 Fn(~)@9-12 Fn(*)@13-16 Fn(∊)@17-20 Fn(∧)@21-22"},
      {"⊤ ∧ ⊤ x ⊤⍱", "Fn(⊤∧)@0-7 Fn(⊤)@8-11 Name(x)@12-13 Fn(⊤⍱)@14-20"},
      {"1 ⎕ ⍞ ⍬", "Num(I64([1]))@0-1 Quad(⎕)@2-5 Quad(⍞)@6-9 Text(I64([]) #0)@10-13"},
      {"& ", "error not supported yet: the spawn operator (f&y) is not supported yet@0-1"},
      {"⌶", "error not supported yet: I-beam (⌶) is not supported yet@0-3"},
      {"1 £", "error parse error: unknown symbol: £@2-4"},
      {"⎕XYZ", "error not supported yet: the system name ⎕XYZ is not supported yet@0-6"},
  });
}

TEST(AplLex, Numbers) {
  // Numbers separated by blanks form one token with one kind, the widest needed: 1 2.5 is F64
  // throughout. An exponent alone keeps an integer, so 2e0 is I64 while 2.0 is F64, and integers
  // past 64 bits turn into F64. A bracket binds to the last number, so 1 2 3[2] splits off the 3.
  // A negative exponent needs ¯, so 1e-2 is a subtraction. Hexadecimal numbers do not join, and
  // one too large is an error, not a wrapped value.
  check({
      {"1 2 3", "Num(I64([1, 2, 3]) #3)@0-5"},
      {"1 2.5", "Num(F64([1, 2.5]) #2)@0-5"},
      {"1 2j3", "Num(Complex([(1, 0), (2, 3)]) #2)@0-5"},
      {"1J¯2", "Num(Complex([(1, -2)]))@0-5"},
      {"2.0", "Num(F64([2]))@0-3"},
      {"2e0 1e3", "Num(I64([2, 1000]) #2)@0-7"},
      {"1e19", "Num(F64([1e+19]))@0-4"},
      {"99999999999999999999", "Num(F64([1e+20]))@0-20"},
      {"9223372036854775807", "Num(I64([9223372036854775807]))@0-19"},
      {"¯.5", "Num(F64([-0.5]))@0-4"},
      {"¯", "error parse error: unknown symbol: ¯@0-2"},
      {"1e¯2", "Num(F64([0.01]))@0-5"},
      {"1e-2", "Num(I64([1]))@0-1 Name(e)@1-2 Fn(-)@2-3 Num(I64([2]))@3-4"},
      {"1 2 3[2]", "Num(I64([1, 2]) #2)@0-3 Num(I64([3]))@4-5 [@5-6 Num(I64([2]))@6-7 ]@7-8"},
      {"1 2 3 [2]", "Num(I64([1, 2]) #2)@0-3 Num(I64([3]))@4-5 [@6-7 Num(I64([2]))@7-8 ]@8-9"},
      {"5[1]", "Num(I64([5]))@0-1 [@1-2 Num(I64([1]))@2-3 ]@3-4"},
      {"1  2\t3", "Num(I64([1, 2, 3]) #3)@0-6"},
      {"1¯2", "Num(I64([1]))@0-1 Num(I64([-2]))@1-4"},
      {"5.", "Num(I64([5]))@0-1 Op(.)@1-2"},
      {".5", "Num(F64([0.5]))@0-2"},
      {"$FF $ff", "Num(I64([255]))@0-3 Num(I64([255]))@4-7"},
      {"$7FFFFFFFFFFFFFFF", "Num(I64([9223372036854775807]))@0-17"},
      {"$g", "error parse error: $ opens a hexadecimal number and needs a digit@0-1"},
      {"$8000000000000000", "error parse error: this hexadecimal number is too large for 64 bits@0-17"},
      {"1e400", "error parse error: cannot read the number 1e400@0-5"},
  });
}

TEST(AplLex, Holes) {
  // A hole is a token of its own, also in the middle of an expression.
  EXPECT_EQ(lexed("1+{x}⍝ {y}\n{y}"), "Num(I64([1]))@0-1 Fn(+)@1-2 Hole(0)@2-5 | Hole(1)@13-16");
  // A hole segment that arrives while a comment is open belongs to the comment.
  auto parts = SourceParts::from_parts({"1 ⍝ ", "\n2"}, {"x"});
  ASSERT_TRUE(parts);
  auto lines = lex(parts->segments, apl_rules());
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ(debug((*lines)[0]), "Num(I64([1]))@0-1");
}

TEST(AplLex, SwitchesChooseTheVerb) {
  Rules mix = apl_rules();
  // This setting swaps the two glyphs: ↑ goes from First to Open and ⊃ from Open to First.
  mix.first_disclose = FirstDisclose::UpIsMix;
  const auto code = [](char32_t g, const Rules& r) { return prim_glyph(g, r)->prim()->monad.code; };
  EXPECT_EQ(code(U'↑', apl_rules()), verb::MonadOp::First);
  EXPECT_EQ(code(U'⊃', apl_rules()), verb::MonadOp::Open);
  EXPECT_EQ(code(U'↑', mix), verb::MonadOp::Open);
  EXPECT_EQ(code(U'⊃', mix), verb::MonadOp::First);
  // As mix, ↑ has monadic rank 0, so it opens each item separately.
  EXPECT_EQ(prim_glyph(U'↑', mix)->ranks()[0], 0);
  Rules counts = apl_rules();
  counts.partition = Partition::Counts;
  // The setting changes the dyad of ⊂. ⊆ is looked up under the same rules and still gives
  // PartitionEnclose.
  EXPECT_EQ(prim_glyph(U'⊂', counts)->prim()->dyad.code, verb::DyadOp::PartitionCounts);
  EXPECT_EQ(prim_glyph(U'⊆', counts)->prim()->dyad.code, verb::DyadOp::PartitionEnclose);
  Rules major = apl_rules();
  major.lookup_left = LookupLeft::MajorCells;
  EXPECT_TRUE(prim_glyph(U'⍳', major)->prim()->dyad.major_cells);
  EXPECT_EQ(prim_glyph(U'⍸', apl_rules())->ranks()[1], 1);
  // Entry 1 of the triple is the left rank. It is 1 by default and becomes unbounded when lookup
  // works on major cells, because the left argument must then arrive whole.
  EXPECT_EQ(prim_glyph(U'⍸', major)->ranks()[1], verb::INF);
  EXPECT_EQ(prim_glyph(U'⍸', apl_rules())->prim()->dyad.offset, 0);
  // ⌽ reverses along the last axis through a rank-1 wrapper; ⊖ is the bare primitive.
  EXPECT_EQ(prim_glyph(U'⌽', apl_rules())->ranks(), (verb::RankTriple{1, verb::INF, verb::INF}));
  EXPECT_NE(prim_glyph(U'⊖', apl_rules())->prim(), nullptr);
  // Lookalikes are folded before the lookup, as a separate step.
  EXPECT_EQ(prim_glyph(fold_lookalike(U'^'), apl_rules())->name(), "∧");
}

}  // namespace
}  // namespace vorn::frontend::apl
