/*
 * Turns an expression tree over the arguments x and y into a single verb, working from the leaves
 * up. translate_tacit recurses through the nodes, giving a verb for a part that reads an argument
 * and a noun for a part that folds to a constant, and join_tacit combines the two sides of a
 * dyadic application. A part with no tacit form comes back as Explicit, and that spreads upward,
 * so one such operand makes the whole expression explicit.
 */
#include "frontend/j/tacit.hpp"

#include <array>
#include <string_view>

#include "frontend/j/names.hpp"
#include "frontend/j/prims.hpp"
#include "ir/eval.hpp"

namespace vorn::frontend::j {

namespace {

bool is_prim(const verb::Verb& v, std::string_view spelling) {
  const verb::Prim* p = v.prim();
  return p && p->name == spelling;
}

// Whether the verb's atomic representation is a hook or a fork.
bool is_train(const verb::Verb& v) {
  if (v.as<verb::form::Fork>() || v.as<verb::form::NounFork>() || v.as<verb::form::Hook>()) return true;
  // A capped fork `[: g h` is stored as an Atop with the Cap form, so testing for Fork alone would
  // miss it.
  const auto* a = v.as<verb::form::Atop>();
  return a && a->form == verb::AtopForm::Cap;
}

verb::Verb commuted(const verb::Verb& u) { return verb::Verb(verb::form::Commute{verb::box(u)}); }

}  // namespace

// Only the dyadic meanings count here: `+:` and `*:` are in the symmetric list as nor and nand. A
// comparison turns into its mirror, so `<` gives `>`, and a verb in neither table is wrapped in a
// Commute.
verb::Verb flip(const verb::Verb& u) {
  static constexpr std::array<std::string_view, 11> symmetric{"+", "*", "=", "<.", ">.", "~:", "+.", "*.", "+:", "*:", "-:"};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> mirrored{
      {{"<", ">"}, {">", "<"}, {"<:", ">:"}, {">:", "<:"}}};
  if (const verb::Prim* p = u.prim()) {
    for (std::string_view s : symmetric)
      if (p->name == s) return u;
    for (const auto& [from, to] : mirrored)
      if (p->name == from)
        if (auto v = verb_for(to)) return *v;
  }
  return commuted(u);
}

std::optional<verb::Verb> join_tacit(const Tacit& left, const verb::Verb& u, const Tacit& right, bool dyadic) {
  const verb::Verb* l = left.verb();
  const verb::Verb* r = right.verb();
  if (const Array* n = left.noun()) {
    if (!r) return std::nullopt;
    return verb::Verb(verb::form::NounFork{*n, verb::box(u), verb::box(*r)});
  }
  // A noun fork keeps its noun on the left, so a noun on the right changes sides and the verb is
  // flipped to match: `y < 5` becomes `5 > ]`.
  if (const Array* n = right.noun()) {
    if (!l) return std::nullopt;
    return verb::Verb(verb::form::NounFork{*n, verb::box(flip(u)), verb::box(*l)});
  }
  if (!l || !r) return std::nullopt;
  if (is_prim(*l, "[") && is_prim(*r, "]")) return u;
  if (is_prim(*l, "]") && is_prim(*r, "[")) return flip(u);
  // With one argument, a commuted verb uses it on both sides, which is `y u y`. With two arguments
  // it would swap them instead, so a dyadic body goes on to build the fork `] u ]`.
  if (is_prim(*l, "]") && is_prim(*r, "]") && !dyadic) return commuted(u);
  // A train stands as the fork's right tine.
  if (is_train(*l) && !is_train(*r))
    return verb::Verb(verb::form::Fork{verb::box(*r), verb::box(flip(u)), verb::box(*l)});
  return verb::Verb(verb::form::Fork{verb::box(*l), verb::box(u), verb::box(*r)});
}

Tacit translate_tacit(const ir::Expr& expr, bool dyadic, const verb::EvalCfg& cfg) {
  if (!reads_args(expr)) {
    if (const auto* c = expr.as<ir::ex::Const>()) return Tacit{c->value};
    if (!ir::fold_closed(expr)) return Tacit::explicit_();
    if (auto v = ir::fold_const(expr, cfg)) return Tacit{std::move(*v)};
    return Tacit::explicit_();
  }
  if (const auto* a = expr.as<ir::ex::Assign>()) {
    if (!a->value) return Tacit::explicit_();
    return translate_tacit(*a->value, dyadic, cfg);
  }
  if (const auto* n = expr.as<ir::ex::Name>()) {
    if (n->name == "y") return Tacit{*verb_for("]")};
    if (n->name == "x") return Tacit{*verb_for("[")};
    return Tacit::explicit_();
  }
  if (const auto* m = expr.as<ir::ex::Monad>()) {
    if (!m->y) return Tacit::explicit_();
    const Tacit t = translate_tacit(*m->y, dyadic, cfg);
    const verb::Verb* tv = t.verb();
    if (!tv) return Tacit::explicit_();
    // With one argument, `u y` is just u. In a dyadic body u alone would receive both x and y, so
    // the capped form is built to pass it the operand's result only.
    if (!dyadic && is_prim(*tv, "]")) return Tacit{m->verb};
    return Tacit{verb::Verb(verb::form::Atop{verb::box(m->verb), verb::box(*tv), verb::AtopForm::Cap})};
  }
  if (const auto* d = expr.as<ir::ex::Dyad>()) {
    if (!d->x || !d->y) return Tacit::explicit_();
    const Tacit l = translate_tacit(*d->x, dyadic, cfg);
    if (l.is_explicit()) return l;
    const Tacit r = translate_tacit(*d->y, dyadic, cfg);
    if (r.is_explicit()) return r;
    if (auto v = join_tacit(l, d->verb, r, dyadic)) return Tacit{std::move(*v)};
    return Tacit::explicit_();
  }
  return Tacit::explicit_();
}

}  // namespace vorn::frontend::j
