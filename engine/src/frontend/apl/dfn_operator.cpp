// A dfn operator applied to its operands while operators fold: the left operand is the last
// output token, the right one (for an operator naming ⍵⍵) the next input token. An operand only
// known when the program runs makes the derived verb a deferred one.
#include <memory>
#include <optional>
#include <utility>

#include "frontend/apl/ops.hpp"
#include "frontend/apl/parser.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"

namespace vorn::frontend::apl {

namespace {

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

// Stands in for a computed operand; its kind makes the definition pick its array reading.
Array placeholder() { return Array::from_i64({}); }

struct Side {
  verb::Operand operand;
  std::shared_ptr<const ir::Expr> computed;  // set when the value is only known at run time
  Span span;
};

Side known(verb::Operand o, Span span) { return Side{std::move(o), nullptr, span}; }

Side from_value(ValueOperand v, Span span) {
  if (v.is_known()) return known(verb::Operand::value(v.array()), span);
  return Side{verb::Operand::value(placeholder()), v.expr(), span};
}

Result<std::optional<Side>> right_operand(const Token& op, OpInput& in, const rules::Rules& rules) {
  if (op.byte != 1) return std::optional<Side>{};
  if (const Token* t = in.peek(); t && t->is(Kind::Function)) {
    Token f = in.take();
    return std::optional<Side>{known(verb::Operand::func(f.verb()), f.span)};
  }
  auto v = take_value_operand(in, rules);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!*v) return parse_error("⍵⍵ needs an operand on the operator's right", op.span);
  return std::optional<Side>{from_value(std::move((*v)->first), (*v)->second)};
}

Result<Side> left_operand(const Token& op, Tokens& out, const rules::Rules& rules) {
  const auto missing = [&] { return parse_error("⍺⍺ needs an operand on the operator's left", op.span); };
  if (out.empty()) return missing();
  // A strand binds tighter than the operator: the whole strand is the one operand.
  auto strand = take_strand(out, rules);
  if (!strand) return std::unexpected(std::move(strand.error()));
  if (*strand) return from_value(std::move((*strand)->value), (*strand)->span);
  const Token& t = out.back();
  if (t.is(Kind::Function) || t.is(Kind::Text) || t.is(Kind::Number) || t.is(Kind::Name)) {
    Token k = std::move(out.back());
    out.pop_back();
    if (k.is(Kind::Function)) return known(verb::Operand::func(k.verb()), k.span);
    if (k.is(Kind::Name))
      return Side{verb::Operand::value(placeholder()),
                  std::make_shared<const ir::Expr>(ir::Expr::name(k.text_value(), k.span)), k.span};
    return known(verb::Operand::value(k.array()), k.span);
  }
  if (!t.is(Kind::RParen)) return missing();
  const std::size_t close = out.size() - 1;
  auto open = match_lparen(out, 0, close);
  if (!open) return missing();
  const Span span = join(out[*open].span, out[close].span);
  Tokens inner(out.begin() + std::ptrdiff_t(*open + 1), out.begin() + std::ptrdiff_t(close));
  auto e = parse_prepared(inner, span, rules);
  if (!e) return std::unexpected(std::move(e.error()));
  out.erase(out.begin() + std::ptrdiff_t(*open), out.end());
  return from_value(settle(std::move(*e), rules), span);
}

// `derived`, made by an operator the program may define again: derived from what `name` holds
// each time it is applied.
verb::Verb late_derived(const std::string& name, verb::Verb derived) {
  verb::Deferred rec;
  rec.tmpl = std::move(derived);
  rec.spelling = name;
  const auto* made = rec.tmpl.as<verb::form::UserDerived>();
  rec.late = [name, alpha = made->alpha, omega = made->omega](verb::Ctx& ctx, Span at) -> Result<verb::Verb> {
    const verb::Env& env = ctx.env;
    if (env.has_value(name))
      return fail(ErrorKind::Value, name + " is an array now, and this statement was read with " + name + " as an operator", at);
    const auto it = env.verbs.find(name);
    if (it == env.verbs.end()) return fail(ErrorKind::Value, "undefined name: " + name, at);
    const auto* u = it->second.as<verb::form::UserDerived>();
    if (!u || !is_unapplied(*u))
      return fail(ErrorKind::Value, name + " is a function now, and this statement was read with " + name + " as an operator", at);
    if (u->omega.has_value() != omega.has_value())
      return fail(ErrorKind::Value,
                  name + " takes " + (u->omega ? "two operands" : "one operand") + " now, and this statement gave it " +
                      (omega ? "two" : "one"),
                  at);
    return verb::Verb(verb::form::UserDerived{u->def, alpha, omega});
  };
  return verb::Verb(verb::form::Deferred{std::make_shared<const verb::Deferred>(std::move(rec))});
}

}  // namespace

Result<void> apply_dfn_operator(const Token& op, OpInput& in, Tokens& out, const rules::Rules& rules) {
  auto right = right_operand(op, in, rules);
  if (!right) return std::unexpected(std::move(right.error()));
  auto left = left_operand(op, out, rules);
  if (!left) return std::unexpected(std::move(left.error()));
  if (left->computed && *right && (*right)->computed)
    return std::unexpected(Error::not_yet("both operands of an operator computed at once", left->span));

  std::optional<verb::Operand> omega;
  if (*right) omega = (*right)->operand;
  verb::Verb derived(verb::form::UserDerived{op.dfn_op_def(), left->operand, std::move(omega)});
  const Span span{left->span.start, op.span.end};

  std::shared_ptr<const ir::Expr> computed = left->computed;
  Builder build = built_alpha;
  if (!computed && *right && (*right)->computed) {
    computed = (*right)->computed;
    build = built_omega;
  }
  if (computed) {
    // An operator the program may define again is read by name however its operand is known.
    if (op.late) derived = late_derived(*op.late, std::move(derived));
    auto v = ValueOperand{computed}.derive(derived, build, "(n {…})", span, rules);
    if (!v) return std::unexpected(std::move(v.error()));
    derived = std::move(*v);
  }
  else if (op.late) derived = late_derived(*op.late, std::move(derived));
  out.push_back(fn_token(std::move(derived), span));
  return {};
}

}  // namespace vorn::frontend::apl
