/*
 * Checks the J front end from raw text up to a compiled program. `read_lines` cuts source into
 * logical lines of words, `parse_sentence` turns the words of one line into a tree and records in
 * `Names` what the sentence assigns, and `compile` and its variants take a whole source to a
 * program or an `Error`. `Names` is mutable state that later sentences depend on, so the
 * statements of a test must keep their order; tests that need one build it afresh. In expected
 * strings `@a-b` is a half-open range of byte offsets into the source.
 */
#include <gtest/gtest.h>

#include "frontend/j/lex.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/reader.hpp"
#include "frontend/mod/driver.hpp"
#include "j_frag_text.hpp"

namespace vorn::frontend::j {
using namespace vorn::rules;
namespace {

using testing::words_text;

// Flattens success and failure into one string, so a table row can check words, spans and messages
// together. The error branch dereferences the span, so an error tested through here has to carry
// one.
std::string lines_of(std::string_view src, bool bytes = true) {
  auto lines = read_lines(SourceParts::from_source(src, Lang::J), bytes);
  if (!lines) return std::string("error: ") + lines.error().msg + testing::span_text(*lines.error().span);
  std::string out;
  for (const auto& l : *lines) out.append("<").append(words_text(l)).append(">");
  return out;
}

// Blank and comment lines yield no logical line, and a repeated hole reuses its first index. Only
// `0 : 0` opens a body: after `1 : 0` the `)` is an ordinary word on a line of its own. A body
// ends at a line holding nothing but `)` and blanks, so `y )` stays text; the span 5-22 runs from
// the first `0` through that closing line. For `{{)n` the `}}` must start its line, and words
// after it continue the same sentence.
TEST(JReader, LogicalLines) {
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},
      {"\n  \nNB. c\n\r\n", ""},
      {"1\n2", "<B(1)@0-1><I(2)@2-3>"},
      {"x =: 2 * {v} + 1", "<Name(x)@0-1 =:@2-4 I(2)@5-6 V(*)@7-8 Param0@9-12 V(+)@13-14 B(1)@15-16>"},
      {"x =: 2 * {v}\n+ 1", "<Name(x)@0-1 =:@2-4 I(2)@5-6 V(*)@7-8 Param0@9-12><V(+)@13-14 B(1)@15-16>"},
      {"{a} {b} {a}", "<Param0@0-3 Param1@4-7 Param0@8-11>"},
      {"a =: 0 : 0\n  x\ny )\n ) \nb", "<Name(a)@0-1 =:@2-4 C['  x\ny )\n']#8@5-22><Name(b)@23-24>"},
      {"a =: 0 : 0\n)", "<Name(a)@0-1 =:@2-4 C['']#0@5-12>"},
      {"a =: 1 : 0\n)", "<Name(a)@0-1 =:@2-4 B(1)@5-6 C(:)@7-8 B(0)@9-10><)@11-12>"},
      {"a =: 0 : 1\n)", "<Name(a)@0-1 =:@2-4 B(0)@5-6 C(:)@7-8 B(1)@9-10><)@11-12>"},
      {"t =: {{)n\nabc\n }}\n}} , 'z'", "<Name(t)@0-1 =:@2-4 C['abc\n }}\n']#8@5-26 V(,)@21-22 C('z')@23-26>"},
      {"t =: {{)n\n}}", "<Name(t)@0-1 =:@2-4 C['']#0@5-12>"},
  };
  for (const auto& [src, want] : rows) EXPECT_EQ(lines_of(src), want) << src;
}

// The span marks the text searched for the closer, not the opening words. With no line after `0 :
// 0` it is the empty range 10-10 at the end of the source.
TEST(JReader, UnclosedNounBodies) {
  EXPECT_EQ(lines_of("a =: 0 : 0"), "error: this noun definition's body has no closing `)`@10-10");
  EXPECT_EQ(lines_of("a =: 0 : 0\nx\n"), "error: this noun definition's body has no closing `)`@11-13");
  // A hole ends the text the body could be read from.
  EXPECT_EQ(lines_of("a =: 0 : 0\nx {y}\n)"), "error: this noun definition's body has no closing `)`@11-13");
  EXPECT_EQ(lines_of("{{)n\nabc"), "error: this noun definition has no closing `}}`@5-8");
  EXPECT_EQ(lines_of("x\n'abc"), "error: unterminated string literal@2-6");
}

// The accented letter is two UTF-8 bytes. In byte mode each becomes a character, giving 3 with the
// newline; otherwise the letter is one character, giving 2. The span stays 5-15 in both, since
// offsets count source bytes whatever the mode.
TEST(JReader, NounBodiesFollowTheByteRule) {
  EXPECT_EQ(lines_of("a =: 0 : 0\n\u00e9\n)", true), "<Name(a)@0-1 =:@2-4 C['\u00c3\u00a9\n']#3@5-15>");
  EXPECT_EQ(lines_of("a =: 0 : 0\n\u00e9\n)", false), "<Name(a)@0-1 =:@2-4 C['\u00e9\n']#2@5-15>");
}

// A single trailing underscore needs a locale before it, so `a_b_` passes and `a_` fails. A locale
// that starts with a digit must be all digits: `a_12_` against `a_1b_`. The empty string counts as
// well formed.
TEST(JNames, WellFormedNames) {
  for (const char* good : {"", "a", "a_b_", "a_12_", "a__", "a_b__", "a_b_c_", "abc_base_", "x_y"})
    EXPECT_TRUE(is_well_formed_name(good)) << good;
  for (const char* bad : {"a_", "_b_", "__", "a_1b_", "a_b-c_", "a__b_", "_", "___"})
    EXPECT_FALSE(is_well_formed_name(bad)) << bad;
}

// A key is the form under which a name is stored. Names in `base` are kept bare, so `f` and
// `f_base_` share one key, while in another locale a plain name gains its suffix. Lookup tries the
// current locale and then `z`; a name that already carries a locale is tried only there.
TEST(JNames, KeysAndLookups) {
  Names n = Names::defaults();
  EXPECT_EQ(n.key("f"), "f");
  EXPECT_EQ(n.key("f_base_"), "f");
  EXPECT_EQ(n.key("f_q_"), "f_q_");
  EXPECT_EQ(n.lookup_keys("f"), (std::vector<std::string>{"f", "f_z_"}));
  ASSERT_TRUE(n.verb_named("cocurrent"));
  EXPECT_EQ(n.verb_named("coclass")->prim()->monad.code, verb::MonadOp::CoCurrent);
  n.locale = "abc";
  EXPECT_EQ(n.key("g"), "g_abc_");
  EXPECT_EQ(n.key("g__x"), "g__x");
  EXPECT_EQ(n.lookup_keys("g"), (std::vector<std::string>{"g_abc_", "g_z_"}));
  EXPECT_EQ(n.lookup_keys("g_z_"), (std::vector<std::string>{"g_z_"}));
  EXPECT_TRUE(n.verb_named("cocurrent"));
  // A local keeps its bare key even though the locale is `abc`, where `g` became `g_abc_`.
  n.locals.insert("t");
  EXPECT_EQ(n.key("t"), "t");
}

// A lexing failure is reported as a test failure but does not stop the caller, which then gets
// whatever words were produced. Spans start at 0 for each call, so those of separate sentences
// overlap.
std::vector<Frag> words(std::string_view line) {
  std::vector<Frag> out;
  EXPECT_TRUE(lex_line(line, 0, true, out));
  return out;
}

TEST(JNames, SentencesRecordWhatTheyDefine) {
  Names n = Names::defaults();
  ASSERT_TRUE(n.parse_sentence(words("n =: 5")));
  EXPECT_TRUE(n.is_noun("n"));
  EXPECT_EQ(n.const_named("n"), Array::scalar_i64(5));
  // The value of `m` is computed, so it is known to be a noun but has no recorded constant, unlike
  // `n`.
  ASSERT_TRUE(n.parse_sentence(words("m =: - n")));
  EXPECT_TRUE(n.is_noun("m"));
  EXPECT_FALSE(n.const_named("m"));

  auto def = n.parse_sentence(words("v =: +"));
  ASSERT_TRUE(def);
  EXPECT_TRUE(def->as<ir::ex::VerbDef>());
  ASSERT_TRUE(n.verb_named("v"));
  // A later sentence sees the verb.
  auto use = n.parse_sentence(words("v 3"));
  ASSERT_TRUE(use);
  ASSERT_TRUE(use->as<ir::ex::Monad>());
  EXPECT_EQ(use->as<ir::ex::Monad>()->verb.prim()->name, "+");
  // Rebinding to a noun has to drop the old verb entry, or a later `v 3` would still parse as an
  // application.
  ASSERT_TRUE(n.parse_sentence(words("v =: 3")));
  EXPECT_FALSE(n.verb_named("v"));
  EXPECT_TRUE(n.is_noun("v"));

  auto mod = n.parse_sentence(words("a =: /"));
  ASSERT_TRUE(mod);
  ASSERT_TRUE(mod->as<ir::ex::ModDef>());
  EXPECT_EQ(mod->as<ir::ex::ModDef>()->spelling, "/");
  EXPECT_FALSE(mod->as<ir::ex::ModDef>()->conjunction);
  EXPECT_TRUE(n.modifiers.contains("a"));
}

// The locale changes while the sentence is parsed, not when it runs, because the keys of the
// sentences after it depend on it. A numeric argument leaves the current locale in place.
TEST(JNames, LocaleSwitch) {
  Names n = Names::defaults();
  ASSERT_TRUE(n.parse_sentence(words("cocurrent 'abc'")));
  EXPECT_EQ(n.locale, "abc");
  ASSERT_TRUE(n.parse_sentence(words("g =: -")));
  EXPECT_TRUE(n.verbs.contains("g_abc_"));
  EXPECT_TRUE(n.verb_named("g"));
  ASSERT_TRUE(n.parse_sentence(words("cocurrent 3")));
  EXPECT_EQ(n.locale, "abc");
  // The boxed argument is appended as an already parsed noun, which tests the locale switch
  // without relying on the parser to build a box.
  std::vector<Frag> boxed = words("cocurrent");
  boxed.push_back(frag::Noun{ir::Expr(ir::ex::Const{Array::boxed(Array::from_chars({U'q'})), Span{10, 15}})});
  ASSERT_TRUE(n.parse_sentence(std::move(boxed)));
  EXPECT_EQ(n.locale, "q");
  // A name bound in locale z resolves from every locale.
  n.verbs.insert_or_assign("h_z_", *n.verb_named("g_abc_"));
  EXPECT_TRUE(n.verb_named("h"));
  // A plain noun name is qualified outside base.
  auto e = n.parse_sentence(words("k"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->as<ir::ex::Name>()->name, "k_q_");
}

// Inside a definition `=.` makes a local stored under its bare name, whereas `=:` still writes to
// the current locale, hence `u_abc_`. The flag must be set before parsing, since it is read as the
// assignment is recorded.
TEST(JNames, LocalsInsideDefinitions) {
  Names n = Names::defaults();
  n.locale = "abc";
  n.in_definition = true;
  ASSERT_TRUE(n.parse_sentence(words("t =. 1")));
  EXPECT_TRUE(n.locals.contains("t"));
  EXPECT_TRUE(n.nouns.contains("t"));
  ASSERT_TRUE(n.parse_sentence(words("u =: 1")));
  EXPECT_FALSE(n.locals.contains("u"));
  EXPECT_TRUE(n.nouns.contains("u_abc_"));
}

TEST(JNames, WordsThatAreNoSentence) {
  Names n = Names::defaults();
  const auto err = [&](std::string_view line) {
    auto r = n.parse_sentence(words(line));
    return r ? std::string("ok") : r.error().msg + testing::span_text(*r.error().span);
  };
  EXPECT_EQ(err("[:"), "`[:` caps a fork; it has no verb of its own@0-2");
  EXPECT_EQ(err("=:"), "syntax error@0-2");
  EXPECT_EQ(err("if."), "syntax error@0-3");
  // A primitive standing alone is not an error: it becomes a character constant holding its own
  // spelling.
  auto plus = n.parse_sentence(words("+"));
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->as<ir::ex::Const>()->value, Array::from_chars({U'+'}));
  auto conj = n.parse_sentence(words("&."));
  ASSERT_TRUE(conj);
  EXPECT_EQ(conj->as<ir::ex::Const>()->value, Array::from_chars({U'&', U'.'}));
  auto self = n.parse_sentence(words("$:"));
  ASSERT_TRUE(self);
  EXPECT_EQ(self->as<ir::ex::Const>()->value, Array::from_chars({U'$', U':'}));
  auto table = n.parse_sentence(words("1 b."));
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().kind, ErrorKind::NotYet);
}

// The tree is built by hand, innermost node first, because each node takes ownership of its
// operands by move. The walks look at names and scopes, so the verb placed in the `Dyad` does not
// matter.
TEST(JNames, SpineWalks) {
  Names n = Names::defaults();
  // a =. (c =. 1) + b =: x
  const verb::Verb plus = *n.verb_named("cocurrent");
  ir::Expr inner = ir::Expr(ir::ex::Assign{"b", ir::Box<ir::Expr>(ir::Expr(ir::ex::Name{"x", {}})), ir::Scope::Global, {}});
  ir::Expr left = ir::Expr(ir::ex::Assign{"c", ir::Box<ir::Expr>(ir::Expr(ir::ex::Const{Array::scalar_i64(1), {}})),
                                          ir::Scope::Local, {}});
  ir::Expr sum = ir::Expr(ir::ex::Dyad{plus, ir::Box<ir::Expr>(std::move(left)), ir::Box<ir::Expr>(std::move(inner)), {}});
  ir::Expr e = ir::Expr(ir::ex::Assign{"a", ir::Box<ir::Expr>(std::move(sum)), ir::Scope::Local, {}});
  // Names come outermost first, then the left operand before the right, which is the reverse of
  // evaluation order.
  EXPECT_EQ(assigned_names(e), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_TRUE(assigns_locally(e, "a"));
  EXPECT_TRUE(assigns_locally(e, "c"));
  EXPECT_FALSE(assigns_locally(e, "b"));
  // The name `x`, an explicit definition's left argument, is read at the far right of the tree; `1
  // + z` reads neither argument name.
  EXPECT_TRUE(reads_args(e));
  auto f = n.parse_sentence(words("1 + z"));
  ASSERT_TRUE(f);
  EXPECT_FALSE(reads_args(*f));
}

// Parameters are listed once each, in order of first appearance, so two uses of `xs` and one of
// `n` make two parameters.
TEST(JDriver, HolesBecomeParameters) {
  auto p = compile(Lang::J, "{xs} * {xs} + {n}", Dialect{});
  ASSERT_TRUE(p) << p.error().msg;
  ASSERT_EQ(p->params.size(), 2u);
  EXPECT_EQ(p->params[0].name, "xs");
  EXPECT_EQ(p->params[1].name, "n");
  EXPECT_EQ(p->source, "{xs} * {xs} + {n}");
  EXPECT_EQ(p->statements.size(), 1u);
  EXPECT_TRUE(p->rules.is_j());
  EXPECT_FALSE(p->apl);
  EXPECT_TRUE(p->display.byte_mode);
  EXPECT_EQ(p->rules.index_origin, 0);

  // The doubled quote does not end the literal, so `{x}` is still inside it and is plain text
  // rather than a hole.
  auto quoted = compile(Lang::J, "'it''s {x}'", Dialect{});
  ASSERT_TRUE(quoted);
  EXPECT_TRUE(quoted->params.empty());
  auto empty = compile(Lang::J, "NB. nothing {x}\n\n", Dialect{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->statements.empty());
  EXPECT_TRUE(empty->params.empty());
}

TEST(JDriver, ErrorsPassThrough) {
  Dialect bad;
  bad.comparison_tolerance = -1.0;
  EXPECT_EQ(compile(Lang::J, "1", bad).error().kind, ErrorKind::Domain);
  EXPECT_TRUE(compile(Lang::Apl, "1", Dialect{}));
  // Offsets count from the start of the whole program: the second line begins at 2 and its open
  // quote sits at 6.
  const Error e = compile(Lang::J, "1\n2 + 'x", Dialect{}).error();
  EXPECT_EQ(e.msg, "unterminated string literal");
  EXPECT_EQ(e.span, (Span{6, 8}));
  const Error ctl = compile(Lang::J, "if. 1 do. 2 end.", Dialect{}).error();
  EXPECT_EQ(ctl, make_error(ErrorKind::Parse, "control words are only meaningful inside an explicit definition", Span{0, 3}));
}

TEST(JDriver, PartsAndNames) {
  // The outer result reports whether parts and names fit together, the inner one whether the
  // program compiled, hence the two checks. One more part than names is required, as the parts
  // surround the holes. A name passed this way may contain a space.
  auto r = compile_parts(Lang::J, {"1 + ", ""}, {"x y"}, Dialect{});
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->source, "1 + {x y}");
  EXPECT_EQ((*r)->params[0].name, "x y");
  auto bad = compile_parts(Lang::J, {"1", "2"}, {"a", "b"}, Dialect{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().parts, 2u);
  EXPECT_EQ(bad.error().names, 2u);
  // Text run by execute has no holes.
  auto ex = compile_source_parts(Lang::J, SourceParts::without_holes("'{x}'"), Dialect{});
  ASSERT_TRUE(ex);
  EXPECT_TRUE(ex->params.empty());
}

// Builds `n` nested applications around one literal, in `2 * n + 1` characters.
std::string minus_chain(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "- ";
  return s + "1";
}

// Exactly 400 applications are accepted and 401 refused, for monads and dyads alike. The
// assignment in front of the second chain does not count towards the bound.
TEST(JDriver, NestingBound) {
  ASSERT_TRUE(compile(Lang::J, minus_chain(400), Dialect{}));
  ASSERT_TRUE(compile(Lang::J, std::string("a =: ") + minus_chain(400), Dialect{}));
  std::string sums = "1";
  for (int i = 0; i < 400; ++i) sums += " + 1";
  ASSERT_TRUE(compile(Lang::J, sums, Dialect{}));
  EXPECT_EQ(compile(Lang::J, sums + " + 1", Dialect{}).error().kind, ErrorKind::Limit);
  // Two lines exceed the bound and the first is the one reported. It starts at offset 2 and is 803
  // characters long, so the span is 2 to 805.
  const std::string deep = std::string("1\n") + minus_chain(401) + "\n" + minus_chain(500);
  const auto e = compile(Lang::J, deep, Dialect{});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), make_error(ErrorKind::Limit, "this program nests more than 400 applications deep",
                                  Span{2, 2 + minus_chain(401).size()}));
}

}  // namespace
}  // namespace vorn::frontend::j
