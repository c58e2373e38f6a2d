// The obverse of a verb, case by case: one rule per case, no fallback from one to another.
#include "verb/inverse/obverse.hpp"

#include <limits>

#include "verb/core/apply.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/spell.hpp"
#include "verb/core/vocabulary.hpp"
#include "verb/inverse/rules.hpp"

namespace vorn::verb {

namespace inverse {

Verb j(std::string_view spelling) {
  auto p = j_primitive(spelling);
  if (!p) invariant("an obverse names a J primitive the table lacks");
  return Verb(*p);
}

VerbRef jref(std::string_view spelling) { return box(j(spelling)); }

Verb left_bond(Array m, Verb v) { return Verb(form::BondLeft{std::move(m), box(std::move(v))}); }
Verb right_bond(Verb u, Array n) { return Verb(form::BondRight{box(std::move(u)), std::move(n)}); }
Verb hook(Verb u, Verb v) { return Verb(form::Hook{box(std::move(u)), box(std::move(v))}); }
Verb fork(Verb f, Verb g, Verb h) { return Verb(form::Fork{box(std::move(f)), box(std::move(g)), box(std::move(h))}); }

Verb ranked(Verb u, RankTriple r) {
  const std::uint8_t atoms = (r[0] == r[1] && r[1] == r[2]) ? 1 : r[0] == r[2] ? 2 : 3;
  return Verb(form::Rank{box(std::move(u)), Ranks{r, atoms}});
}

}  // namespace inverse

namespace {

using namespace inverse;

// Both operands inverted, applied in the other order.
std::optional<Verb> swapped(const Verb& u, const Verb& v) {
  auto vi = obverse(v);
  if (!vi) return std::nullopt;
  auto ui = obverse(u);
  if (!ui) return std::nullopt;
  return atop(std::move(*vi), std::move(*ui));
}

// u@v and u&v as the front end builds them carry the ranks of v; their inverse carries those of
// its own right operand, obv(u).
bool natural(const form::Rank& r) {
  const Verb& x = *r.u;
  if (const auto* a = x.as<form::Atop>(); a && a->form == AtopForm::At) return r.ranks.r == a->v->ranks();
  const Verb* v = nullptr;
  if (const auto* c = x.as<form::Compose>()) v = c->v.get();
  if (const auto* b = x.as<form::Beside>()) v = b->v.get();
  if (!v) return false;
  const std::int64_t m = v->ranks()[0];
  return r.ranks.r == RankTriple{m, m, m};
}

std::optional<Verb> rank_obverse(const form::Rank& r) {
  auto inv = obverse(*r.u);
  if (!inv) return std::nullopt;
  if (natural(r))
    if (const auto* a = inv->as<form::Atop>(); a && a->form == AtopForm::At) {
      const RankTriple q = a->v->ranks();
      return ranked(std::move(*inv), q);
    }
  return Verb(form::Rank{box(std::move(*inv)), r.ranks});
}

bool is_scalar_dyad(const Verb& v, ScalarDyad s) {
  const Prim* p = v.prim();
  return p && p->dyad.code == DyadOp::Scalar && p->dyad.scalar == s;
}

std::optional<Verb> power_obverse(const form::PowerN& p) {
  if (const auto* t = std::get_if<Power::Times>(&p.power.v)) {
    auto ui = obverse(*p.u);
    if (!ui) return std::nullopt;
    return Verb(form::PowerN{box(std::move(*ui)), Power{Power::Times{t->n}}});
  }
  // The obverse applied n times is undone by u itself n times.
  if (const auto* t = std::get_if<Power::Inverse>(&p.power.v))
    return Verb(form::PowerN{p.u, Power{Power::Times{t->n}}});
  return std::nullopt;
}

}  // namespace

Verb atop(Verb u, Verb v) { return Verb(form::Atop{box(std::move(u)), box(std::move(v)), AtopForm::At}); }

std::optional<Verb> obverse(const Verb& v) {
  using namespace form;
  // The rules walk the verb's tree; one nested deeper than an application may nest could not be
  // applied anyway, and the walk must not exhaust the stack.
  static thread_local std::uint64_t depth = 0;
  if (depth >= NESTING_LIMIT) return std::nullopt;
  ++depth;
  struct Leave {
    ~Leave() { --depth; }
  } leave;
  return std::visit(
      [&](const auto& c) -> std::optional<Verb> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Prim>) return prim_obverse(v, c);
        else if constexpr (std::is_same_v<T, Rank>) return rank_obverse(c);
        // Only the product inverts: into the prime factors. APL's f/ is the n-wise case.
        else if constexpr (std::is_same_v<T, Reduce> || std::is_same_v<T, NWise>) {
          if (is_scalar_dyad(*c.u, ScalarDyad::Mul)) return j("q:");
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, Windowed>) return scan_obverse(*c.u, c.kind == WindowKind::Suffix);
        else if constexpr (std::is_same_v<T, PowerN>) return power_obverse(c);
        else if constexpr (std::is_same_v<T, Atop> || std::is_same_v<T, Compose> || std::is_same_v<T, Beside>)
          return swapped(*c.u, *c.v);
        else if constexpr (std::is_same_v<T, BondLeft>) return bond_obverse(c.m, *c.v, true);
        else if constexpr (std::is_same_v<T, BondRight>) return bond_obverse(c.n, *c.u, false);
        else if constexpr (std::is_same_v<T, Each>) {
          auto ui = obverse(*c.u);
          if (!ui) return std::nullopt;
          return Verb(Each{box(std::move(*ui)), c.rule});
        } else if constexpr (std::is_same_v<T, Fit>) {
          if (!c.u->prim()) return std::nullopt;
          auto ui = obverse(*c.u);
          if (!ui) return std::nullopt;
          return Verb(Fit{box(std::move(*ui)), c.tolerance});
        } else if constexpr (std::is_same_v<T, Fill>) {
          auto ui = obverse(*c.u);
          if (!ui) return std::nullopt;
          return Verb(Fill{box(std::move(*ui)), c.fill});
        } else if constexpr (std::is_same_v<T, WithObverse>) return *c.v;
        else return std::nullopt;
      },
      v.c);
}

std::optional<Array> negated(const Array& noun) {
  const Array a = noun.to_row_major();
  if (auto iv = a.to_i64_vec()) {
    std::vector<std::int64_t> out(iv->size());
    bool fits = true;
    for (std::size_t i = 0; i < iv->size(); ++i) {
      if ((*iv)[i] == std::numeric_limits<std::int64_t>::min()) fits = false;
      else out[i] = -(*iv)[i];
    }
    if (fits) return Array(a.shape, Data(std::move(out)));
    // The most negative integer has no 64-bit negation: the whole noun goes to floats, as `-` does.
    std::vector<double> f(iv->size());
    for (std::size_t i = 0; i < iv->size(); ++i) f[i] = -static_cast<double>((*iv)[i]);
    return Array(a.shape, Data(std::move(f)));
  }
  if (auto fv = a.to_f64_vec()) {
    for (double& x : *fv) x = -x;
    return Array(a.shape, Data(std::move(*fv)));
  }
  return std::nullopt;
}

Error no_inverse(const Verb& v, bool apl, Span span) {
  return Error::not_yet("the obverse of " + spelled(v, apl) + " (no inverse is known)", span);
}

Result<Verb> inverse_of(const Verb& u, const Array* x, const Ctx& ctx, Span span) {
  // A verb read by name is inverted as what the name holds now.
  const Verb* v = &u;
  if (const auto* n = u.as<form::Named>(); n && !n->niladic) {
    auto held = named_verb(ctx.env, n->name, span);
    if (!held) return std::unexpected(std::move(held.error()));
    v = *held;
  }
  const Verb w0 = x ? Verb(form::BondLeft{*x, box(*v)}) : *v;
  if (auto w = obverse(w0)) return std::move(*w);
  return std::unexpected(no_inverse(w0, ctx.cfg.rules.is_apl(), span));
}

}  // namespace vorn::verb
