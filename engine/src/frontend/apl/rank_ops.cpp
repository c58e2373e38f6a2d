// The operators whose right operand may be an array: ⍤ (rank, or atop), ⍣ (power), ⌺ (stencil)
// and @ (at).
#include "frontend/apl/ops.hpp"

namespace vorn::frontend::apl {

namespace {

using verb::Verb;
namespace form = verb::form;

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

bool is_literal(const Token* t) { return t && (t->is(Kind::Text) || t->is(Kind::Number)); }
bool is_function(const Token* t) { return t && t->is(Kind::Function); }

Result<Verb> rank(Span at, const Verb& f, Span& span, OpInput& in, const rules::Rules& rules) {
  function_group(in, rules);
  const Token* next = in.peek();
  if (is_function(next)) {
    Token g = in.take();
    span.end = g.span.end;
    return Verb(form::Atop{verb::box(f), verb::box(g.verb()), verb::AtopForm::At});
  }
  if (next && next->is(Kind::Name)) return std::unexpected(computed_operand("⍤", next, at));
  // The ranks: a literal, or a parenthesised value known now.
  Token lit(Kind::Number, at);
  if (next && next->is(Kind::LParen)) {
    auto v = take_value_operand(in, rules);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) return parse_error("⍤ needs a rank specification on its right", at);
    if (!(*v)->first.is_known()) return std::unexpected(computed_operand("⍤", nullptr, at));
    lit = Token::number((*v)->first.array(), (*v)->second);
  } else {
    if (!is_literal(next)) return parse_error("⍤ needs a rank specification on its right", at);
    lit = in.take();
  }
  const auto n = lit.array().to_i64_vec();
  if (!n) return parse_error("⍤ rank specification must be integers", lit.span);
  verb::RankTriple r{};
  switch (n->size()) {
    case 1: r = {(*n)[0], (*n)[0], (*n)[0]}; break;
    case 2: r = {(*n)[1], (*n)[0], (*n)[1]}; break;
    case 3: r = {(*n)[0], (*n)[1], (*n)[2]}; break;
    default: return parse_error("⍤ rank specification takes 1 to 3 integers", lit.span);
  }
  const std::uint8_t atoms = r[0] == r[1] && r[1] == r[2] ? 1 : r[0] == r[2] ? 2 : 3;
  span.end = lit.span.end;
  return Verb(form::Rank{verb::box(f), verb::Ranks{r, atoms}});
}

Result<Verb> power(Span at, const Verb& f, Span& span, OpInput& in, const rules::Rules& rules) {
  if (is_function(in.peek())) {
    Token g = in.take();
    span.end = g.span.end;
    return Verb(form::PowerUntil{verb::box(f), verb::box(g.verb())});
  }
  auto count = take_value_operand(in, rules);
  if (!count) return std::unexpected(std::move(count.error()));
  if (!*count) return parse_error("⍣ needs a count on its right", at);
  auto& [operand, where] = **count;
  span.end = where.end;
  return operand.derive(f, built_power, f.name() + "⍣n", where, rules);
}

Result<Verb> stencil(Span at, const Verb& f, Span& span, OpInput& in) {
  if (!is_literal(in.peek())) return parse_error("⌺ needs a window specification on its right", at);
  Token lit = in.take();
  if (lit.array().rank() > 1) return std::unexpected(Error::not_yet("a stencil with a movement row (f⌺(m⍪w))", lit.span));
  auto sizes = lit.array().to_i64_vec();
  if (!sizes) return fail(ErrorKind::Domain, "a stencil window is whole numbers", lit.span);
  span.end = lit.span.end;
  return Verb(form::Stencil{verb::box(f), std::move(*sizes)});
}

// The right operand of @: a function (one token, or a parenthesised function or train), or an
// array: a literal, a name, or a parenthesised value, known now or computed when the derived
// function runs.
using AtRight = std::variant<verb::Operand, ValueOperand>;

Result<std::pair<AtRight, Span>> at_right(Span at, OpInput& in, const rules::Rules& rules) {
  const auto operand = [](Result<std::pair<verb::Operand, Span>> r) -> Result<std::pair<AtRight, Span>> {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::pair{AtRight(std::move(r->first)), r->second};
  };
  const Token* next = in.peek();
  if (!next) return parse_error("@ needs an operand on its right", at);
  if (next->is(Kind::Name)) {
    Token n = in.take();
    return std::pair{AtRight(ValueOperand::computed(ir::Expr::name(n.text_value(), n.span))), n.span};
  }
  if (!next->is(Kind::LParen)) return operand(at_operand(in.take()));
  auto g = take_group(in);
  if (!g) return std::unexpected(std::move(g.error()));
  const Span span = join(g->open, g->close);
  Tokens ts = std::move(g->inner);
  if (auto r = fold_operators(ts, rules); !r) return std::unexpected(std::move(r.error()));
  // A function or a train folds to one function token; anything else is a value.
  Tokens f = ts;
  if (f.size() >= 2) {
    f.insert(f.begin(), Token(Kind::LParen, g->open));
    f.emplace_back(Kind::RParen, g->close);
    if (auto r = close_paren(f, rules.trains); !r) f.clear();
  }
  if (f.size() != 1 || !(f[0].is(Kind::Function) || f[0].is(Kind::Text) || f[0].is(Kind::Number))) {
    auto v = group_value(std::move(ts), span, rules);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::pair{AtRight(std::move(*v)), span};
  }
  ts = std::move(f);
  auto r = at_operand(ts[0]);
  if (r) r->second = span;
  return operand(std::move(r));
}

}  // namespace

Result<Verb> apply_rank_family(OpGlyph g, Span at, const Verb& f, Span& span, OpInput& in, const rules::Rules& rules) {
  switch (g) {
    case OpGlyph::Rank: return rank(at, f, span, in, rules);
    case OpGlyph::Power: return power(at, f, span, in, rules);
    default: return stencil(at, f, span, in);
  }
}

Result<void> apply_at(Span at, OpInput& in, Tokens& out, const rules::Rules& rules) {
  auto right = at_right(at, in, rules);
  if (!right) return std::unexpected(std::move(right.error()));
  // A strand on the left is the one array of replacements: (1 2)(3 4)@…
  auto strand = take_strand(out, rules);
  if (!strand) return std::unexpected(std::move(strand.error()));
  if (*strand) {
    if (!(*strand)->value.is_known())
      return std::unexpected(computed_operand("@", (*strand)->name ? &*(*strand)->name : nullptr, at));
    out.push_back(Token::number((*strand)->value.array(), (*strand)->span));
  }
  // (A)@…: a parenthesised literal on the left stands for the literal.
  if (out.size() >= 3 && out.back().is(Kind::RParen) && out[out.size() - 3].is(Kind::LParen) &&
      is_literal(&out[out.size() - 2])) {
    const Span whole = join(out[out.size() - 3].span, out.back().span);
    out.pop_back();
    Token lit = std::move(out.back());
    lit.span = whole;
    out.pop_back();
    out.back() = std::move(lit);
  }
  const Token* l = out.empty() ? nullptr : &out.back();
  std::optional<verb::Operand> left;
  if (is_function(l)) left = verb::Operand::func(l->verb());
  else if (is_literal(l)) left = verb::Operand::value(l->array());
  else if (l && l->is(Kind::Name)) return std::unexpected(computed_operand("@", l, at));
  else return parse_error("@ needs an operand on its left", at);
  const Span span = join(l->span, right->second);
  out.pop_back();
  if (auto* g = std::get_if<verb::Operand>(&right->first)) {
    out.push_back(fn_token(Verb(form::At{std::move(*left), std::move(*g)}), span));
    return {};
  }
  const std::string spelling = left->name() + "@n";
  auto v = std::get<ValueOperand>(right->first)
               .derive(Verb(form::At{std::move(*left), verb::Operand::value(Array())}), built_at, spelling,
                       right->second, rules);
  if (!v) return std::unexpected(std::move(v.error()));
  out.push_back(fn_token(std::move(*v), span));
  return {};
}

}  // namespace vorn::frontend::apl
