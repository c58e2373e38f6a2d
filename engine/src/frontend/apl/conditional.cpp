#include "frontend/apl/lines.hpp"

namespace vorn::frontend::apl {

namespace {

bool is_mark(const Token& t) { return t.is(Kind::CondThen) || t.is(Kind::CondIf) || t.is(Kind::CondElse); }

// The statements of one part; a function assigned inside stays out of the names table.
Result<ir::Block> parse_part(const std::vector<Tokens>& part, const rules::Rules& rules, Names& names) {
  ir::Block out;
  for (const Tokens& stmt : part) {
    if (stmt.empty()) continue;
    Names kept = names;
    auto e = parse_statement(stmt, rules, kept, true);
    if (!e) return std::unexpected(std::move(e.error()));
    if (*e) out.push_back(std::move(**e));
  }
  return out;
}

}  // namespace

// test →→ then-part ←→ else-part ←←, on one line or over several up to the one with ←←.
Result<ir::Expr> parse_conditional(const Lines& lines, std::size_t& i, const rules::Rules& rules, Names& names) {
  const Span start = lines[i].empty() ? Span{} : lines[i].front().span;
  std::vector<Tokens> parts[3];
  std::size_t current = 0;
  std::optional<Span> closed;
  while (!closed && i < lines.size()) {
    const Tokens& line = lines[i++];
    Tokens stmt;
    std::size_t depth = 0;
    for (const Token& t : line) {
      if (closed) {
        // After ←← only further marks may stand on its line.
        if (!is_mark(t)) return fail(ErrorKind::Parse, "←← ends the conditional", t.span);
        continue;
      }
      if (t.is(Kind::LParen) || t.is(Kind::LBracket) || t.is(Kind::LBrace)) ++depth;
      else if ((t.is(Kind::RParen) || t.is(Kind::RBracket) || t.is(Kind::RBrace)) && depth > 0) --depth;
      if (depth == 0 && is_mark(t)) {
        parts[current].push_back(std::move(stmt));
        stmt.clear();
        if (t.is(Kind::CondThen)) current = 1;
        else if (t.is(Kind::CondIf)) current = 2;
        else closed = t.span;
        continue;
      }
      stmt.push_back(t);
    }
    if (!closed) parts[current].push_back(std::move(stmt));
  }
  if (!closed) return fail(ErrorKind::Parse, "this conditional has no closing ←←", start);
  const Span whole = join(start, *closed);
  auto test = parse_part(parts[0], rules, names);
  if (!test) return std::unexpected(std::move(test.error()));
  if (test->empty()) return fail(ErrorKind::Parse, "→→ needs a test on its left", whole);
  auto body = parse_part(parts[1], rules, names);
  if (!body) return std::unexpected(std::move(body.error()));
  auto otherwise = parse_part(parts[2], rules, names);
  if (!otherwise) return std::unexpected(std::move(otherwise.error()));
  return ir::Expr::control(ir::Control(ir::ctl::Cond{std::move(*test), std::move(*body), std::move(*otherwise)}),
                           whole);
}

}  // namespace vorn::frontend::apl
