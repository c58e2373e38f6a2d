#include "frontend/apl/operand.hpp"

#include "frontend/apl/axis.hpp"

#include <charconv>
#include <cmath>

#include "fmt/display.hpp"
#include "frontend/apl/ops.hpp"
#include "frontend/apl/parser.hpp"
#include "ir/eval.hpp"
#include "verb/core/make.hpp"

namespace vorn::frontend::apl {

namespace {

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

Result<verb::Verb> with_operand(const verb::Verb& tmpl, const Array& value, bool left, const char* outside) {
  // An operator read by name stays so, given the operand.
  const auto* late = tmpl.as<verb::form::Deferred>();
  const verb::Deferred* rec = late && late->rec && late->rec->late ? late->rec.get() : nullptr;
  const auto* u = rec ? rec->tmpl.as<verb::form::UserDerived>() : tmpl.as<verb::form::UserDerived>();
  if (!u) return fail(ErrorKind::Internal, outside);
  verb::form::UserDerived d = *u;
  if (left) d.alpha = verb::Operand::value(value);
  else d.omega = verb::Operand::value(value);
  if (rec) return verb::late_with_operands(*rec, d);
  return verb::Verb(std::move(d));
}

}  // namespace

namespace {

// Where the strand of values that ends the output starts; none when it is not two or more.
std::optional<std::size_t> strand_start(const Tokens& out) {
  std::size_t p = out.size(), items = 0;
  while (p > 0) {
    const Token& t = out[p - 1];
    if (t.is(Kind::Text) || t.is(Kind::Number) || t.is(Kind::Name)) {
      --p;
    } else if (t.is(Kind::RParen)) {
      auto open = match_lparen(out, 0, p - 1);
      if (!open) break;
      p = *open;
    } else {
      break;
    }
    ++items;
  }
  if (items < 2) return std::nullopt;
  return p;
}

}  // namespace

Result<std::optional<Strand>> take_strand(Tokens& out, const rules::Rules& rules) {
  const auto first = strand_start(out);
  if (!first) return std::optional<Strand>{};
  const Span span = join(out[*first].span, out.back().span);
  std::optional<Token> name;
  for (std::size_t k = *first; k < out.size() && !name; ++k)
    if (out[k].is(Kind::Name)) name = out[k];
  auto e = parse_prepared(Tokens(out.begin() + std::ptrdiff_t(*first), out.end()), span, rules);
  if (!e) return std::unexpected(std::move(e.error()));
  out.erase(out.begin() + std::ptrdiff_t(*first), out.end());
  return std::optional<Strand>{Strand{settle(std::move(*e), rules), span, std::move(name)}};
}

Error computed_operand(const std::string& glyph, const Token* name, Span at) {
  std::string what = glyph + " with a value operand";
  if (name && name->is(Kind::Name)) what += " (the name " + name->text_value() + ")";
  return Error::not_yet(what, at);
}

verb::EvalCfg fold_cfg(const rules::Rules& rules) { return verb::EvalCfg::of(rules, fmt::DisplayOptions::apl()); }

ValueOperand settle(ir::Expr e, const rules::Rules& rules) {
  if (auto a = ir::fold_const(e, fold_cfg(rules))) return ValueOperand::known(std::move(*a));
  return ValueOperand::computed(std::move(e));
}

Result<verb::Verb> ValueOperand::derive(const verb::Verb& tmpl, Builder build, std::string spelling, Span span,
                                        const rules::Rules& settings) const {
  if (is_known()) return build(tmpl, array(), span, settings);
  auto rec = std::make_shared<verb::Deferred>();
  rec->operand = expr();
  rec->tmpl = tmpl;
  rec->build = std::move(build);
  rec->spelling = std::move(spelling);
  rec->when_made = true;
  return verb::Verb(verb::form::Deferred{std::move(rec)});
}

Result<std::optional<std::pair<ValueOperand, Span>>> take_value_operand(OpInput& in, const rules::Rules& rules) {
  using R = std::optional<std::pair<ValueOperand, Span>>;
  const Token* t = in.peek();
  if (!t) return R{};
  if (t->is(Kind::Text) || t->is(Kind::Number)) {
    Token lit = in.take();
    return R{{ValueOperand::known(lit.array()), lit.span}};
  }
  if (t->is(Kind::Name)) {
    Token n = in.take();
    return R{{ValueOperand::computed(ir::Expr::name(n.text_value(), n.span)), n.span}};
  }
  if (!t->is(Kind::LParen)) return R{};
  auto g = take_group(in);
  if (!g) return std::unexpected(std::move(g.error()));
  if (g->inner.empty()) return R{};
  const Span span = join(g->open, g->close);
  Tokens ts = std::move(g->inner);
  if (auto r = fold_operators(ts, rules); !r) return std::unexpected(std::move(r.error()));
  bool all_functions = !ts.empty();
  for (const Token& k : ts) all_functions = all_functions && k.is(Kind::Function);
  if (all_functions)
    return std::unexpected(Error::not_yet("a function operand in parentheses, whose ) has not closed yet", span));
  auto v = group_value(std::move(ts), span, rules);
  if (!v) return std::unexpected(std::move(v.error()));
  return R{{std::move(*v), span}};
}

Result<ValueOperand> group_value(Tokens ts, Span span, const rules::Rules& rules) {
  if (auto r = fold_axes(ts, rules); !r) return std::unexpected(std::move(r.error()));
  auto e = parse_range(ts, 0, ts.size(), span, rules);
  if (!e) return std::unexpected(std::move(e.error()));
  return settle(std::move(*e), rules);
}

Result<verb::Verb> built_at(const verb::Verb& tmpl, const Array& value, Span, const rules::Rules&) {
  const auto* at = tmpl.as<verb::form::At>();
  if (!at) return fail(ErrorKind::Internal, "a computed operand of @ without its operator");
  return verb::Verb(verb::form::At{at->left, verb::Operand::value(value)});
}

Result<verb::Verb> built_power(const verb::Verb& f, const Array& count, Span span, const rules::Rules&) {
  const auto n = count.to_i64_vec();
  if (!n) return parse_error("⍣ needs a whole number on its right", span);
  if (n->size() != 1) return std::unexpected(Error::not_yet("power over a list of counts (f⍣n)", span));
  const std::int64_t k = n->front();
  if (k >= 0) return verb::Verb(verb::form::PowerN{verb::box(f), verb::Power{verb::Power::Times{std::uint64_t(k)}}});
  return verb::Verb(
      verb::form::PowerN{verb::box(f), verb::Power{verb::Power::Inverse{std::uint64_t(0) - std::uint64_t(k)}}});
}

Result<verb::Verb> built_fold_axis(const verb::Verb& v, const Array& axis, Span span, const rules::Rules& settings) {
  auto spec = axis_spec(axis, settings.index_origin, span);
  if (!spec) return std::unexpected(std::move(spec.error()));
  const auto* axes = std::get_if<verb::AxisSpec::Axes>(&spec->v);
  if (!axes || axes->axes.size() != 1)
    return fail(ErrorKind::Domain, v.name() + " folds one whole axis, not " + spec->text(), span);
  return verb::Verb(verb::form::AlongAxis{verb::box(v), std::move(*spec)});
}

Result<verb::Verb> built_alpha(const verb::Verb& tmpl, const Array& value, Span, const rules::Rules&) {
  return with_operand(tmpl, value, true, "an ⍺⍺ operand outside a user operator");
}

Result<verb::Verb> built_omega(const verb::Verb& tmpl, const Array& value, Span, const rules::Rules&) {
  return with_operand(tmpl, value, false, "a ⍵⍵ operand outside a user operator");
}

Result<std::pair<verb::Operand, Span>> at_operand(const Token& t) {
  if (t.is(Kind::Text) || t.is(Kind::Number)) return std::pair{verb::Operand::value(t.array()), t.span};
  if (t.is(Kind::Function)) return std::pair{verb::Operand::func(t.verb()), t.span};
  return parse_error("@ needs an operand on its right", t.span);
}

}  // namespace vorn::frontend::apl
