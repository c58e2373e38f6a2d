// What a windowed verb reads of each window: the forms of its operand seen through, a few
// cases deep and no further, so the windows can be taken all at once.
#include "verb/core/window_plan.hpp"

#include "verb/core/core.hpp"

namespace vorn::verb {

namespace {

WindowTine prim_tine(const Prim& p) {
  WindowTine t;
  switch (p.monad.code) {
    case MonadOp::Tally: t.way = WindowTine::Count; break;
    case MonadOp::Head: t.way = WindowTine::First; break;
    case MonadOp::Tail: t.way = WindowTine::Last; break;
    case MonadOp::Same: t.way = WindowTine::Whole; break;
    default: break;
  }
  return t;
}

WindowTine tine_of(const VerbRef& u) {
  if (!u) return {};
  if (const auto* r = monadic_insert(*u)) return r->u ? dyad_tine(*r->u) : WindowTine{};
  const Prim* p = u->prim();
  return p ? prim_tine(*p) : WindowTine{};
}

}  // namespace

WindowTine dyad_tine(const Verb& f) {
  WindowTine t;
  const Verb* v = &f;
  if (const auto* c = v->as<form::Commute>()) {
    v = c->u.get();
    t.swapped = true;
  }
  const Prim* p = v ? v->prim() : nullptr;
  if (!p || p->dyad.code != DyadOp::Scalar) return {};
  t.way = WindowTine::Insert;
  t.op = p->dyad.scalar;
  return t;
}

WindowPlan window_plan(const VerbRef& operand) {
  WindowPlan plan;
  if (!operand) return plan;
  const Verb& u = *operand;
  if (const auto* f = u.as<form::Fork>()) {
    const Prim* g = f->g ? f->g->prim() : nullptr;
    if (!g || g->dyad.code != DyadOp::Scalar) return plan;
    const WindowTine a = tine_of(f->f), b = tine_of(f->h);
    // Two counts would give one number for all windows, not one per window.
    if (a.way == WindowTine::None || b.way == WindowTine::None ||
        (a.way == WindowTine::Count && b.way == WindowTine::Count))
      return plan;
    plan.f = a;
    plan.h = b;
    plan.fork = true;
    plan.g = g->dyad.scalar;
    return plan;
  }
  if (const auto* r = monadic_insert(u)) {
    if (r->u) plan.f = dyad_tine(*r->u);
    return plan;
  }
  if (const Prim* p = u.prim()) plan.f = prim_tine(*p);
  return plan;
}

}  // namespace vorn::verb
