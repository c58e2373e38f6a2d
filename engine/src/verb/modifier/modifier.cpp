#include "verb/modifier/modifier.hpp"

#include <memory>

#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/atom.hpp"

// Interim: apart from agenda, evoke and the operand bindings of user operators, every
// operation here answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {

// One operand name as the environment holds it: a verb, or an array in the current locale.
struct OperandSlot {
  std::optional<Verb> verb;
  std::optional<Array> noun;
};

OperandSlot take_slot(Env& env, const std::string& name) {
  OperandSlot s;
  s.verb = env.verbs.take(name);
  auto& globals = env.locales[env.current].globals;
  if (auto it = globals.find(name); it != globals.end()) {
    s.noun = std::move(it->second);
    globals.erase(it);
  }
  return s;
}

void put_slot(Env& env, const std::string& name, OperandSlot s) {
  if (s.verb) env.verbs.insert_or_assign(name, std::move(*s.verb));
  if (s.noun) env.locales[env.current].globals.insert_or_assign(name, std::move(*s.noun));
}

std::optional<Operand> slot_operand(const OperandSlot& s) {
  if (s.verb) return Operand::func(*s.verb);
  if (s.noun) return Operand::value(*s.noun);
  return std::nullopt;
}

}  // namespace

// The operands are bound as ⍺⍺ and ⍵⍵ for the call. A function operand written inside another
// operator's body may name that operator's ⍺⍺ or ⍵⍵; it is closed over the bindings in force
// where it was written, so it never sees (or becomes) the ones it is bound to itself.
Result<Array> with_operands(const Operand& alpha, const std::optional<Operand>& omega, Ctx& ctx,
                            const std::function<Result<Array>(Ctx&)>& call) {
  static const std::string A = "\u237a\u237a", W = "\u2375\u2375";
  Env& env = ctx.env;
  OperandSlot outer_a = take_slot(env, A), outer_w = take_slot(env, W);
  const std::optional<Operand> oa = slot_operand(outer_a), ow = slot_operand(outer_w);
  auto bind = [&](const std::string& name, const Operand& o) {
    if (const Array* n = o.noun()) {
      env.locales[env.current].globals.insert_or_assign(name, *n);
      return;
    }
    Verb f = *o.verb();
    if (oa || ow) {
      auto closed = std::make_shared<OpDef>();
      for (auto& r : closed->readings) r = f;
      f = Verb(form::UserDerived{std::move(closed), oa ? *oa : Operand::value(Array::from_i64({})), ow});
    }
    env.verbs.insert_or_assign(name, std::move(f));
  };
  bind(A, alpha);
  if (omega) bind(W, *omega);
  auto r = call(ctx);
  take_slot(env, A);
  take_slot(env, W);
  put_slot(env, A, std::move(outer_a));
  put_slot(env, W, std::move(outer_w));
  return r;
}
Result<const Verb*> gerund_at(const Gerund& g, std::int64_t index, Span span) {
  const auto n = static_cast<std::int64_t>(g.size());
  std::int64_t i = index;
  if (i < 0 && i >= -n) i += n;
  if (i < 0 || i >= n)
    return std::unexpected(make_error(ErrorKind::Domain,
                                      "agenda " + std::to_string(index) + " is out of range: the gerund has " +
                                          std::to_string(n) + " verbs",
                                      span));
  return g[static_cast<std::size_t>(i)].get();
}

Result<Verb> pick_gerund(const Gerund& g, std::int64_t index, Span span) {
  auto w = gerund_at(g, index, span);
  if (!w) return std::unexpected(std::move(w.error()));
  return **w;
}

Result<const Verb*> agenda_pick(const Gerund& g, const Verb& selector, const Array* x, const Array& y, Ctx& ctx,
                                Span span, limits::Here& here) {
  auto r = x ? selector.dyad(*x, y, ctx, span, here) : selector.monad(y, ctx, span, here);
  if (!r) return std::unexpected(std::move(r.error()));
  // An atom that is an integer, the usual index, is read where it lies.
  if (Atom a; atom_of(*r, a))
    if (const auto i = a.exact_integer()) return gerund_at(g, *i, span);
  const Error bad = make_error(ErrorKind::Domain, "an agenda index must be an integer", span);
  std::optional<std::vector<std::int64_t>> v =
      r->kind() == DataKind::F64 ? r->to_i64_vec_near(ctx.cfg.near_rule()) : r->to_i64_vec();
  if (!v || v->empty()) return std::unexpected(bad);
  return gerund_at(g, (*v)[0], span);
}


Result<Array> evoke(const Gerund& g, std::int64_t code, const Array* x, const Array& y, Ctx& ctx, Span span) {
  if (g.empty()) return std::unexpected(make_error(ErrorKind::Domain, "an evoked gerund is empty", span));
  if (code == 0) {
    std::vector<Array> results;
    results.reserve(g.size());
    for (const VerbRef& v : g) {
      auto r = x ? v->dyad(*x, y, ctx, span) : v->monad(y, ctx, span);
      if (!r) return r;
      results.push_back(std::move(*r));
    }
    const Shape frame{results.size()};
    return assemble(frame, std::move(results), span);
  }
  if (x) return std::unexpected(make_error(ErrorKind::Domain, "m`:3 has no dyadic meaning", span));
  if (y.rank() > 0 && y.shape[0] == 0) return Verb(form::Reduce{g[0]}).monad(y, ctx, span);
  if (y.rank() == 0) return y;
  const std::vector<Array> items = y.cells(1);
  Array value = items.back();
  for (std::size_t i = items.size() - 1; i-- > 0;) {
    auto r = g[i % g.size()]->dyad(items[i], value, ctx, span);
    if (!r) return r;
    value = std::move(*r);
  }
  return value;
}

}  // namespace vorn::verb
