// One-line definitions lifted over whole arguments: the sentence of a definition whose only names
// are its arguments, whose constants are scalars and whose verbs are pervasive runs once over the
// whole arrays, each verb as one lifted step.
#include "ir/program.hpp"
#include "limits/stack.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/lift.hpp"

namespace vorn::ir {

namespace {

// The one sentence a definition runs when it is called with or without a left argument.
const Expr* sentence(const ExplicitDef& d, bool dyadic) {
  if (d.body.size() != 1 || d.result || !d.labels.empty()) return nullptr;
  if (dyadic ? !d.left && !d.spare_left : d.dyad_only) return nullptr;
  return &d.body[0];
}

bool scalar_constant(const Array& a) { return a.rank() == 0 && verb::liftable_arg(a); }

const Array* argument(const std::string& name, const ExplicitDef& d, const Array* x, const Array& y) {
  if (name == d.right) return &y;
  if (x && d.left && name == *d.left) return x;
  return nullptr;
}

bool pervasive_expr(const Expr& e, const ExplicitDef& d, bool dyadic, bool reductions) {
  if (!limits::stack_room(std::nullopt)) return false;
  if (const auto* c = e.as<ex::Const>()) return scalar_constant(c->value);
  if (const auto* n = e.as<ex::Name>()) return n->name == d.right || (dyadic && d.left && n->name == *d.left);
  if (const auto* m = e.as<ex::Monad>()) return m->y && verb::pervasive(m->verb, false, reductions) &&
           pervasive_expr(*m->y, d, dyadic, reductions);
  if (const auto* m = e.as<ex::Dyad>())
    return m->x && m->y && verb::pervasive(m->verb, true, reductions) && pervasive_expr(*m->x, d, dyadic, reductions) &&
           pervasive_expr(*m->y, d, dyadic, reductions);
  if (const auto* f = e.as<ex::Fused>()) return f->orig && pervasive_expr(*f->orig, d, dyadic, reductions);
  return false;
}

std::optional<Array> value(const Expr& e, const ExplicitDef& d, const Array* x, const Array& y, std::size_t frame,
                           verb::Ctx& ctx) {
  if (!limits::stack_room(std::nullopt)) return std::nullopt;
  if (const auto* c = e.as<ex::Const>()) {
    if (!scalar_constant(c->value)) return std::nullopt;
    return c->value;
  }
  if (const auto* n = e.as<ex::Name>()) {
    const Array* a = argument(n->name, d, x, y);
    if (!a) return std::nullopt;
    return *a;
  }
  if (const auto* m = e.as<ex::Monad>()) {
    if (!m->y) return std::nullopt;
    auto a = value(*m->y, d, x, y, frame, ctx);
    if (!a) return a;
    return verb::lifted_step(m->verb, nullptr, *a, frame, ctx, m->span);
  }
  if (const auto* m = e.as<ex::Dyad>()) {
    if (!m->x || !m->y) return std::nullopt;
    auto b = value(*m->y, d, x, y, frame, ctx);  // the right operand first, as the interpreter does
    if (!b) return b;
    auto a = value(*m->x, d, x, y, frame, ctx);
    if (!a) return a;
    return verb::lifted_step(m->verb, &*a, *b, frame, ctx, m->span);
  }
  if (const auto* f = e.as<ex::Fused>()) {
    if (!f->orig) return std::nullopt;
    return value(*f->orig, d, x, y, frame, ctx);
  }
  return std::nullopt;
}

}  // namespace

}  // namespace vorn::ir

namespace vorn::verb::interp {

bool pervasive_definition(const ir::ExplicitDef& def, bool dyadic, bool reductions) {
  const ir::Expr* s = ir::sentence(def, dyadic);
  return s && ir::pervasive_expr(*s, def, dyadic, reductions);
}

std::optional<Array> lifted_definition(const ir::ExplicitDef& def, const Array* x, const Array& y, std::size_t frame,
                                       Ctx& ctx, Span) {
  const ir::Expr* s = ir::sentence(def, x != nullptr);
  if (!s) return std::nullopt;
  return ir::value(*s, def, x, y, frame, ctx);
}

const Verb* sole_monad(const ir::ExplicitDef& def) {
  const ir::Expr* s = ir::sentence(def, false);
  const auto* m = s ? s->as<ir::ex::Monad>() : nullptr;
  const auto* n = m && m->y ? m->y->as<ir::ex::Name>() : nullptr;
  return n && n->name == def.right ? &m->verb : nullptr;
}

}  // namespace vorn::verb::interp
