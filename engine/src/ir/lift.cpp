// Definitions lifted over whole arguments: the sentences of a definition that assign locals and
// then give a value, whose only names are its arguments and the locals it assigned before,
// whose constants are scalars and whose verbs are pervasive, run once over the whole arrays,
// each verb as one lifted step and each local holding a whole array.
#include <span>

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

// A body the lifting takes may have at most this many sentences: it is looked over at each
// application of the verb.
constexpr std::size_t LIFT_SENTENCES = 16;

// The sentences a definition runs when called with or without a left argument, when they are
// assignments of locals followed by one sentence that gives the value; empty for any other body.
std::span<const Expr> sentences(const ExplicitDef& d, bool dyadic) {
  if (d.body.empty() || d.body.size() > LIFT_SENTENCES || d.result || !d.labels.empty()) return {};
  if (dyadic ? !d.left && !d.spare_left : d.dyad_only) return {};
  for (std::size_t i = 0; i + 1 < d.body.size(); ++i) {
    const auto* a = d.body[i].as<ex::Assign>();
    // A local numbered in the definition's frame: never a global, a locative, a system name or
    // an argument (APL's default left argument is no plain assignment).
    if (!a || a->scope != Scope::Local || a->slot == verb::NO_SLOT || a->name == d.right ||
        (d.left && a->name == *d.left))
      return {};
  }
  if (d.body.back().as<ex::Assign>()) return {};
  return d.body;
}

// The locals the sentences before the current one assigned, latest last, with their whole values
// when the body is being evaluated.
struct Locals {
  std::vector<const std::string*> names;
  std::vector<Array> values;

  // The index of the latest binding of `name`, or -1.
  std::ptrdiff_t find(const std::string& name) const {
    for (std::size_t i = names.size(); i-- > 0;)
      if (*names[i] == name) return std::ptrdiff_t(i);
    return -1;
  }
};

bool scalar_constant(const Array& a) { return a.rank() == 0 && verb::liftable_arg(a); }

const Array* argument(const std::string& name, const ExplicitDef& d, const Array* x, const Array& y) {
  if (name == d.right) return &y;
  if (x && d.left && name == *d.left) return x;
  return nullptr;
}

bool pervasive_expr(const Expr& e, const ExplicitDef& d, bool dyadic, bool reductions, const Locals& locals) {
  if (!limits::stack_room(std::nullopt)) return false;
  if (const auto* c = e.as<ex::Const>()) return scalar_constant(c->value);
  if (const auto* n = e.as<ex::Name>())
    return locals.find(n->name) >= 0 || n->name == d.right || (dyadic && d.left && n->name == *d.left);
  if (const auto* m = e.as<ex::Monad>()) return m->y && verb::pervasive(m->verb, false, reductions) &&
           pervasive_expr(*m->y, d, dyadic, reductions, locals);
  if (const auto* m = e.as<ex::Dyad>())
    return m->x && m->y && verb::pervasive(m->verb, true, reductions) &&
           pervasive_expr(*m->x, d, dyadic, reductions, locals) && pervasive_expr(*m->y, d, dyadic, reductions, locals);
  if (const auto* f = e.as<ex::Fused>()) return f->orig && pervasive_expr(*f->orig, d, dyadic, reductions, locals);
  return false;
}

std::optional<Array> value(const Expr& e, const ExplicitDef& d, const Array* x, const Array& y, std::size_t frame,
                           verb::Ctx& ctx, const Locals& locals) {
  if (!limits::stack_room(std::nullopt)) return std::nullopt;
  if (const auto* c = e.as<ex::Const>()) {
    if (!scalar_constant(c->value)) return std::nullopt;
    return c->value;
  }
  if (const auto* n = e.as<ex::Name>()) {
    if (const std::ptrdiff_t i = locals.find(n->name); i >= 0) return locals.values[std::size_t(i)];
    const Array* a = argument(n->name, d, x, y);
    if (!a) return std::nullopt;
    return *a;
  }
  if (const auto* m = e.as<ex::Monad>()) {
    if (!m->y) return std::nullopt;
    auto a = value(*m->y, d, x, y, frame, ctx, locals);
    if (!a) return a;
    return verb::lifted_step(m->verb, nullptr, *a, frame, ctx, m->span);
  }
  if (const auto* m = e.as<ex::Dyad>()) {
    if (!m->x || !m->y) return std::nullopt;
    auto b = value(*m->y, d, x, y, frame, ctx, locals);  // the right operand first, as the interpreter does
    if (!b) return b;
    auto a = value(*m->x, d, x, y, frame, ctx, locals);
    if (!a) return a;
    return verb::lifted_step(m->verb, &*a, *b, frame, ctx, m->span);
  }
  if (const auto* f = e.as<ex::Fused>()) {
    if (!f->orig) return std::nullopt;
    return value(*f->orig, d, x, y, frame, ctx, locals);
  }
  return std::nullopt;
}

}  // namespace

}  // namespace vorn::ir

namespace vorn::verb::interp {

bool pervasive_definition(const ir::ExplicitDef& def, bool dyadic, bool reductions) {
  const std::span<const ir::Expr> body = ir::sentences(def, dyadic);
  if (body.empty()) return false;
  ir::Locals locals;
  for (const ir::Expr& s : body.first(body.size() - 1)) {
    const auto& a = *s.as<ir::ex::Assign>();
    if (!a.value || !ir::pervasive_expr(*a.value, def, dyadic, reductions, locals)) return false;
    locals.names.push_back(&a.name);
  }
  return ir::pervasive_expr(body.back(), def, dyadic, reductions, locals);
}

std::optional<Array> lifted_definition(const ir::ExplicitDef& def, const Array* x, const Array& y, std::size_t frame,
                                       Ctx& ctx, Span) {
  const std::span<const ir::Expr> body = ir::sentences(def, x != nullptr);
  if (body.empty()) return std::nullopt;
  ir::Locals locals;
  for (const ir::Expr& s : body.first(body.size() - 1)) {
    const auto& a = *s.as<ir::ex::Assign>();
    if (!a.value) return std::nullopt;
    auto v = ir::value(*a.value, def, x, y, frame, ctx, locals);
    if (!v) return v;
    locals.names.push_back(&a.name);
    locals.values.push_back(std::move(*v));
  }
  return ir::value(body.back(), def, x, y, frame, ctx, locals);
}

const Verb* sole_monad(const ir::ExplicitDef& def) {
  const ir::Expr* s = ir::sentence(def, false);
  const auto* m = s ? s->as<ir::ex::Monad>() : nullptr;
  const auto* n = m && m->y ? m->y->as<ir::ex::Name>() : nullptr;
  return n && n->name == def.right ? &m->verb : nullptr;
}

}  // namespace vorn::verb::interp
