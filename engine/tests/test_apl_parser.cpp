/*
 * Checks the expression trees and errors the APL parser produces, from plain applications and
 * strands to assignments and function names. Most tests parse a whole source with parse, where one
 * expects exactly one statement. Others call inner steps directly: parse_statement with a table of
 * known names, parse_prepared on a run of tokens, and written_text to recover source text. The
 * table of names matters because a name's meaning depends on the statements parsed before it.
 */
#include <gtest/gtest.h>

#include "frontend/apl/lex.hpp"
#include "frontend/apl/parse.hpp"
#include "frontend/apl/parser.hpp"
#include "frontend/mod/source.hpp"

namespace vorn::frontend::apl {
using namespace vorn::rules;
namespace {

Rules apl_rules() { return Rules::plain(Lang::Apl); }

std::vector<ir::Expr> statements(std::string_view src) {
  auto r = parse(SourceParts::from_source(src, Lang::Apl), apl_rules());
  EXPECT_TRUE(r) << src << ": " << (r ? "" : r.error().msg);
  return r ? std::move(*r) : std::vector<ir::Expr>{};
}

ir::Expr one(std::string_view src) {
  auto s = statements(src);
  EXPECT_EQ(s.size(), 1u) << src;
  // With no statement the count check has already failed, and the constant merely gives the caller
  // something to inspect.
  return s.empty() ? ir::Expr::constant(Array()) : std::move(s.front());
}

TEST(AplParser, ApplicationsRunRightToLeft) {
  // 2 × 3 + 4: the dyad × takes everything to its right.
  const ir::Expr e = one("2 × 3 + 4");
  const auto* times = e.as<ir::ex::Dyad>();
  ASSERT_NE(times, nullptr);
  EXPECT_EQ(times->verb.name(), "×");
  // Spans are in bytes and × takes two, so 3 starts at byte 5 and the whole expression ends at 10.
  EXPECT_EQ(times->span, (Span{0, 10}));
  const auto* plus = times->y->as<ir::ex::Dyad>();
  ASSERT_NE(plus, nullptr);
  EXPECT_EQ(plus->verb.name(), "+");
  EXPECT_EQ(plus->span, (Span{5, 10}));
  // - 3 is monadic; f g x applies g first.
  const ir::Expr m = one("- | 3");
  const auto* neg = m.as<ir::ex::Monad>();
  ASSERT_NE(neg, nullptr);
  EXPECT_EQ(neg->verb.name(), "-");
  EXPECT_EQ(neg->y->as<ir::ex::Monad>()->verb.name(), "|");
}

TEST(AplParser, Strands) {
  // A numeric literal alone is one constant; beside other values its numbers become items.
  EXPECT_NE(one("1 2 3").as<ir::ex::Const>(), nullptr);
  // The strand is built from the right: 'ab' is wrapped by a Monad as the seed, then 2 and 1 are
  // joined on in front, giving 1 join (2 join (seed 'ab')). Each step checked here carries the
  // span of the full strand, so an error points at all of it.
  const ir::Expr s = one("1 2 'ab'");
  const auto* outer = s.as<ir::ex::Dyad>();
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->verb.name(), "(vector notation)");
  EXPECT_EQ(outer->span, (Span{0, 8}));
  // The literal 1 2 has been split, so the outer left argument is the scalar 1 and not the vector.
  EXPECT_EQ(outer->x->as<ir::ex::Const>()->value.rank(), 0u);
  const auto* inner = outer->y->as<ir::ex::Dyad>();
  ASSERT_NE(inner, nullptr);
  const auto* seed = inner->y->as<ir::ex::Monad>();
  ASSERT_NE(seed, nullptr);
  EXPECT_EQ(seed->y->as<ir::ex::Const>()->value.rank(), 1u);  // 'ab'
  EXPECT_EQ(seed->span, (Span{0, 8}));
}

TEST(AplParser, Assignments) {
  const ir::Expr a = one("x←3");
  ASSERT_NE(a.as<ir::ex::Assign>(), nullptr);
  // At the top level, outside any definition, the scope is Local, unlike an unlisted name in a ∇
  // definition.
  EXPECT_EQ(a.as<ir::ex::Assign>()->scope, ir::Scope::Local);
  const ir::Expr many = one("(a b)←1 2");
  ASSERT_NE(many.as<ir::ex::AssignMany>(), nullptr);
  EXPECT_EQ(many.as<ir::ex::AssignMany>()->names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(many.as<ir::ex::AssignMany>()->by_items);
  const ir::Expr out = one("⍞←'x'");
  ASSERT_NE(out.as<ir::ex::PrintPass>(), nullptr);
  // bare marks output through ⍞, and eval below marks that ⎕ evaluates what is typed.
  EXPECT_TRUE(out.as<ir::ex::PrintPass>()->bare);
  const ir::Expr in = one("⎕");
  ASSERT_NE(in.as<ir::ex::Input>(), nullptr);
  EXPECT_TRUE(in.as<ir::ex::Input>()->eval);
}

TEST(AplParser, FunctionNamesTakeEffectFromTheirAssignment) {
  // F, assigned a function later in the program, is a function read by name before its
  // assignment and the function itself after it.
  const auto s = statements("F 1\nF←-\nF 1");
  ASSERT_EQ(s.size(), 3u);
  ASSERT_NE(s[0].as<ir::ex::Monad>(), nullptr);
  EXPECT_NE(s[0].as<ir::ex::Monad>()->verb.as<verb::form::Named>(), nullptr);
  EXPECT_NE(s[1].as<ir::ex::VerbDef>(), nullptr);
  ASSERT_NE(s[2].as<ir::ex::Monad>(), nullptr);
  EXPECT_EQ(s[2].as<ir::ex::Monad>()->verb.name(), "-");
  // Inside a definition body the name is entered read by name: the body may run the line or not.
  Names names;
  Tokens ts = *lex(SourceParts::from_source("G←+", Lang::Apl).segments, apl_rules()).value().begin();
  ASSERT_TRUE(parse_statement(ts, apl_rules(), names, true));
  ASSERT_TRUE(names.contains("G"));
  const auto* by_name = names.at("G").as<verb::form::Named>();
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name->name, "G");
  names.clear();
  // The same tokens with the last flag false enter the function itself. The table is cleared
  // first, so that the entry left by the first call cannot satisfy the check.
  ASSERT_TRUE(parse_statement(ts, apl_rules(), names, false));
  ASSERT_TRUE(names.contains("G"));
  EXPECT_EQ(names.at("G").name(), "+");
}

TEST(AplParser, PreparedRuns) {
  Tokens none;
  // An empty run has no token to point at, so the error takes the span handed in by the caller.
  auto e = parse_prepared(none, Span{3, 4}, apl_rules());
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), make_error(ErrorKind::Parse, "this needs an expression", Span{3, 4}));
}

TEST(AplParser, WrittenText) {
  const std::string text = "x←1\n   ∇ R←F  \n  [1] R←2\t\n";
  const Lines lines = *lex(SourceParts::from_source(text, Lang::Apl).segments, apl_rules());
  ASSERT_EQ(lines.size(), 3u);
  // Blanks after the last token are dropped either way. The flag decides whether the blanks in
  // front are kept, and it does so only if nothing else precedes them on the line.
  EXPECT_EQ(written_text(text, lines[1], false), "∇ R←F");
  EXPECT_EQ(written_text(text, lines[1], true), "   ∇ R←F");
  // Skips the three tokens of [1], so the rest starts in the middle of its line.
  const Tokens rest(lines[2].begin() + 3, lines[2].end());
  EXPECT_EQ(written_text(text, rest, true), "R←2");  // not only blanks before it on its line
  EXPECT_EQ(written_text(text, Tokens{}, true), "");
}

TEST(AplParser, DeepGroupsAreBounded) {
  // Nesting is limited to 400 groups, so deep input gives an error and does not exhaust the stack.
  // The span {400, 401} is the 401st parenthesis, the first one over the limit, and exactly 400
  // still parse below.
  const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
  auto r = parse(SourceParts::from_source(deep, Lang::Apl), apl_rules());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Limit);
  EXPECT_EQ(r.error().span, (Span{400, 401}));
  const std::string fine = std::string(400, '(') + "1" + std::string(400, ')');
  EXPECT_TRUE(parse(SourceParts::from_source(fine, Lang::Apl), apl_rules()));
}

}  // namespace
}  // namespace vorn::frontend::apl
