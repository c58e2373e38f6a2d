// Conjunction application: the dispatch over every conjunction spelling, and the arms of rank,
// composition, under, inner product, definition, obverse and adverse.
#include <cmath>
#include <limits>

#include "frontend/j/conj_more.hpp"
#include "frontend/j/derive.hpp"
#include "frontend/j/gerunds.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"
#include "frontend/j/prims.hpp"
#include "ir/eval.hpp"
#include "verb/core/apply.hpp"
#include "verb/core/ctx.hpp"

namespace vorn::frontend::j {

namespace {

using verb::box;
using verb::Verb;
namespace form = verb::form;

std::unexpected<Error> not_yet(std::string what, Span span) { return std::unexpected(Error::not_yet(what, span)); }

// How many numbers spell these ranks: 1 when all agree, 2 when the monadic equals the right.
std::uint8_t atoms_of(const verb::RankTriple& r) {
  // The order is monadic, left, right. Ranks 1 1 1 need one number, 2 1 2 need two (written `1
  // 2`), and 1 2 3 need all three.
  if (r[0] == r[1] && r[1] == r[2]) return 1;
  if (r[0] == r[2]) return 2;
  return 3;
}

verb::Ranks ranks_of(const Verb& v) {
  const verb::RankTriple r = v.ranks();
  return verb::Ranks{r, atoms_of(r)};
}

// The ranks a constant noun spells.
Result<verb::Ranks> rank_numbers(const Array& a, Span span) {
  auto nums = a.to_f64_vec();
  if (!nums) return fail(ErrorKind::Parse, "rank must be numeric", span);
  if (nums->empty() || nums->size() > 3) return fail(ErrorKind::Parse, "rank takes 1 to 3 atoms", span);
  std::vector<std::int64_t> v;
  // Infinities are mapped first, because they would pass the whole-number test and have no integer
  // value to cast to. A NaN equals nothing, itself included, so the integer test refuses it.
  for (double x : *nums) {
    if (x == INFINITY) v.push_back(verb::INF);
    else if (x == -INFINITY) v.push_back(-verb::INF);
    else if (!(x == std::trunc(x))) return fail(ErrorKind::Parse, "rank must be an integer", span);
    else if (x >= 9223372036854775808.0) v.push_back(std::numeric_limits<std::int64_t>::max());
    else if (x < -9223372036854775808.0) v.push_back(std::numeric_limits<std::int64_t>::min());
    else v.push_back(static_cast<std::int64_t>(x));
  }
  verb::Ranks r;
  r.atoms = static_cast<std::uint8_t>(v.size());
  if (v.size() == 1) r.r = {v[0], v[0], v[0]};
  else if (v.size() == 2) r.r = {v[1], v[0], v[1]};
  else r.r = {v[0], v[1], v[2]};
  return r;
}

// The right operand is settled into ranks first, from a constant or from the ranks of a verb. The
// left operand then becomes the ranked verb: a verb as it is, a gerund as a cycle of its verbs,
// and another noun as a constant verb.
Result<Frag> rank_conj(Frag left, Frag right, const Names& names, Span span) {
  verb::Ranks ranks;
  if (const Array* c = const_of(right)) {
    auto r = rank_numbers(*c, span);
    if (!r) return std::unexpected(std::move(r.error()));
    ranks = *r;
  } else if (is_noun_frag(right)) {
    return not_yet("computed rank specifications", span);
  } else {
    auto v = verb_operand(std::move(right), span);
    if (!v) return std::unexpected(std::move(v.error()));
    ranks = ranks_of(*v);
  }
  const auto ranked = [&](Verb u) { return verb_frag(form::Rank{box(std::move(u)), ranks}, span); };
  if (!is_noun_frag(left)) {
    auto u = verb_operand(std::move(left), span);
    if (!u) return std::unexpected(std::move(u.error()));
    return ranked(std::move(*u));
  }
  // At infinite rank the gerund reading is skipped, so a boxed noun on the left falls through to
  // the constant verb and yields itself as data.
  const bool infinite = ranks.r == verb::RankTriple{verb::INF, verb::INF, verb::INF};
  if (!infinite && gerund_operand(left, names)) {
    auto verbs = gerund_verbs(left, names, span);
    if (!verbs) return std::unexpected(std::move(verbs.error()));
    verb::Gerund g;
    for (Verb& v : *verbs) g.push_back(box(std::move(v)));
    return ranked(form::Cycle{std::move(g)});
  }
  const std::string computed = "a computed constant verb (m\"n)";
  // A bare name is refused before the fold below, which dereferences the operand as a noun
  // fragment.
  if (left.is<frag::Name>()) return not_yet(computed, span);
  if (const Array* c = const_of(left)) return ranked(form::Constant{*c});
  // A noun phrase made only of constants can still be evaluated here. If folding gives no value,
  // the phrase is refused rather than postponed.
  auto value = ir::fold_const(left.as<frag::Noun>()->expr, names.cfg);
  if (!value) return not_yet(computed, span);
  return ranked(form::Constant{std::move(*value)});
}

// Builds the same atop as `@:` does, but inside a rank taken from v, so u runs once for each cell
// that v works on instead of once on the whole result.
Result<Frag> atop_conj(Frag left, Frag right, const Names& names, Span span) {
  if (is_noun_frag(left)) return fail(ErrorKind::Domain, "@ takes a verb on the left", span);
  auto u = verb_operand(std::move(left), span);
  if (!u) return std::unexpected(std::move(u.error()));
  std::optional<Verb> v;
  if (is_noun_frag(right)) {
    auto n = noun_value(right, names.cfg);
    if (!n) return not_yet("a computed noun operand to @", span);
    // A noun on the right stands for the verb that always returns it, and the ranks are then read
    // from that constant verb.
    v.emplace(form::Constant{std::move(*n)});
  } else {
    auto w = verb_operand(std::move(right), span);
    if (!w) return std::unexpected(std::move(w.error()));
    v.emplace(std::move(*w));
  }
  // A verb read by name has the ranks of what it holds when applied.
  const verb::Ranks ranks = v->as<form::Named>() ? verb::Ranks{{verb::INF, verb::INF, verb::INF}, 0} : ranks_of(*v);
  return verb_frag(form::Rank{box(form::Atop{box(std::move(*u)), box(std::move(*v)), verb::AtopForm::At}), ranks}, span);
}

// The verbs of both operands, left first; the first failure is the result.
Result<std::pair<Verb, Verb>> two_verbs(Frag left, Frag right, Span span) {
  auto u = verb_operand(std::move(left), span);
  if (!u) return std::unexpected(std::move(u.error()));
  auto v = verb_operand(std::move(right), span);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::pair{std::move(*u), std::move(*v)};
}

// Shared by the conjunctions that only pair two verbs: `make` runs after both operands have
// converted, so it needs no failure path of its own.
template <class Make>
Result<Frag> of_two(Frag left, Frag right, Span span, Make make) {
  auto uv = two_verbs(std::move(left), std::move(right), span);
  if (!uv) return std::unexpected(std::move(uv.error()));
  return verb_frag(make(std::move(uv->first), std::move(uv->second)), span);
}

// u&.v for v's value: v, then u, then v's obverse, on cells of v's monadic rank unless infinite.
Result<Verb> under_verb(Verb u, Verb v, bool infinite, Span span) {
  // The obverse and the monadic rank are both read while `v` is whole; the line that builds the
  // atop moves it away.
  auto vi = obverse_of(v, span);
  if (!vi) return std::unexpected(std::move(vi.error()));
  const std::int64_t mv = v.ranks()[0];
  // Reads from the inside out: the compose applies v and then u, and the atop puts the obverse
  // last. With v of monadic rank 0, the finite form wraps this in ranks 0 0 0, so every atom makes
  // the whole round trip by itself.
  Verb atop = form::Atop{box(std::move(*vi)), box(form::Compose{box(std::move(u)), box(std::move(v))}),
                         verb::AtopForm::At};
  if (infinite) return atop;
  return Verb(form::Rank{box(std::move(atop)), verb::Ranks{{mv, mv, mv}, 1}});
}

// u&.f with f read by name: its obverse and ranks are those of what f holds when applied.
Verb late_under(Verb u, const form::Named& f, bool infinite) {
  // The template composes u with the name and leaves the obverse out, since that depends on what
  // the name holds. `late` looks the name up at application and builds the real under from it.
  verb::Deferred rec;
  rec.tmpl = form::Compose{box(u), box(Verb(f))};
  // Must come before the closure below, which moves `u` away; the name of a moved-from verb could
  // not be relied on.
  rec.spelling = u.name() + (infinite ? "&.:" : "&.") + f.name;
  rec.late = [u = std::move(u), name = f.name, infinite](verb::Ctx& ctx, Span at) -> Result<Verb> {
    auto v = verb::named_verb(ctx.env, name, at);
    if (!v) return std::unexpected(std::move(v.error()));
    // Both verbs are passed as copies, because the closure may run many times and the looked-up
    // verb belongs to the environment.
    return under_verb(u, **v, infinite, at);
  };
  return form::Deferred{std::make_shared<const verb::Deferred>(std::move(rec))};
}

// Tries three routes in order: dedicated forms for open and ravel, a postponed under when v is
// read by name, and otherwise an under whose obverse is found now.
Result<Frag> under_conj(Frag left, Frag right, bool infinite, Span span) {
  // Neither form needs an obverse to be looked up. They are limited to the finite spelling, so
  // `&.:` with open or ravel takes the general route.
  if (!infinite && (is_open(right) || is_ravel(right))) {
    const bool open = is_open(right);
    auto u = verb_operand(std::move(left), span);
    if (!u) return std::unexpected(std::move(u.error()));
    if (open) return verb_frag(form::Each{box(std::move(*u)), verb::BoxRule::Always}, span);
    return verb_frag(form::UnderRavel{box(std::move(*u))}, span);
  }
  auto uv = two_verbs(std::move(left), std::move(right), span);
  if (!uv) return std::unexpected(std::move(uv.error()));
  auto& [u, v] = *uv;
  // A niladic name is not postponed; it goes on to `under_verb` like a verb known now.
  if (const auto* f = v.as<form::Named>(); f && !f->niladic)
    return verb_frag(late_under(std::move(u), *f, infinite), span);
  auto w = under_verb(std::move(u), std::move(v), infinite, span);
  if (!w) return std::unexpected(std::move(w.error()));
  return verb_frag(std::move(*w), span);
}

// Pairs u with its fallback. A noun fallback is turned into a constant verb, so the form always
// holds two verbs.
Result<Frag> adverse_conj(Frag left, Frag right, Span span) {
  auto u = verb_operand(std::move(left), span);
  if (!u) return std::unexpected(std::move(u.error()));
  std::optional<Verb> v;
  if (is_noun_frag(right)) {
    auto n = bond_noun(right, span);
    if (!n) return std::unexpected(std::move(n.error()));
    v.emplace(constant_verb(std::move(*n)));
  } else {
    auto w = verb_operand(std::move(right), span);
    if (!w) return std::unexpected(std::move(w.error()));
    v.emplace(std::move(*w));
  }
  return verb_frag(form::Adverse{box(std::move(*u)), box(std::move(*v))}, span);
}

}  // namespace

// Modifiers that a program defined are handled first, then those resolved late, and last the
// primitives by spelling. Spellings are compared whole, so `&` cannot catch `&.`, and the order of
// the primitive tests does not matter.
Result<Frag> apply_conj(Frag left, Frag conjunction, Frag right, const Names& names) {
  const auto* c = conjunction.as<frag::Conj>();
  if (!c) return fail(ErrorKind::Internal, "expected a conjunction fragment");
  // Taken before any operand is moved; every arm below reports its errors against this span.
  const Span span = span_over({&left, &conjunction, &right});
  if (const auto* e = std::get_if<Modifier::Explicit>(&c->mod.v))
    return derive_explicit(e->source, std::move(left), std::move(right), names, span);
  if (const auto* l = std::get_if<Modifier::Late>(&c->mod.v))
    return apply_late_modifier(*l, std::move(left), std::move(right), names, span);
  // The dereference relies on the two returns above: a modifier that reaches it must carry a
  // primitive spelling.
  const std::string_view s = *c->mod.prim_spelling();
  if (s == "\"") return rank_conj(std::move(left), std::move(right), names, span);
  if (s == "@") return atop_conj(std::move(left), std::move(right), names, span);
  if (s == "@:")
    return of_two(std::move(left), std::move(right), span,
                  [](Verb u, Verb v) { return Verb(form::Atop{box(std::move(u)), box(std::move(v)), verb::AtopForm::At}); });
  if (s == "&" || s == "&:") return compose(std::move(left), std::move(right), s == "&:", span);
  if (s == "&." || s == "&.:") return under_conj(std::move(left), std::move(right), s == "&.:", span);
  if (s == ".")
    return of_two(std::move(left), std::move(right), span,
                  [](Verb u, Verb v) { return Verb(form::InnerProduct{box(std::move(u)), box(std::move(v)), false}); });
  if (s == ":") {
    // Nouns on both sides make a definition. If either side is a verb, the pair becomes an
    // ambivalent verb, with u and v converted by `verb_operand`.
    if (is_noun_frag(left) && is_noun_frag(right))
      return boxed_body_definition(std::move(left), std::move(right), names, span);
    return of_two(std::move(left), std::move(right), span,
                  [](Verb u, Verb v) { return Verb(form::Ambivalent{box(std::move(u)), box(std::move(v))}); });
  }
  if (s == ":.")
    return of_two(std::move(left), std::move(right), span,
                  [](Verb u, Verb v) { return Verb(form::WithObverse{box(std::move(u)), box(std::move(v))}); });
  if (s == "::") return adverse_conj(std::move(left), std::move(right), span);
  if (s == "!:") return foreign(left, right, span);
  // Asked only after the local spellings, and the same list decides whether the other family gets
  // the operands, so a spelling in neither place ends as not supported yet.
  if (is_more_conj(s)) return apply_more_conj(s, std::move(left), std::move(right), names, span);
  return not_yet("the conjunction " + std::string(s), span);
}

// A bond whose noun is not a constant. The expression travels with one of the two builders below,
// which makes the actual bond from the value. An empty `noun` means that the operand gave no
// expression, and it is refused.
Result<Verb> deferred_bond(std::optional<ir::Expr> noun, Verb v, bool noun_on_left, Span span) {
  if (!noun) return not_yet("bonds over a non-literal noun", span);
  // Spelled out before `v` is moved into the deferred verb; the noun shows as a plain `n`, so a
  // bond to `+` reads `n&+` or `+&n`.
  std::string spelling = noun_on_left ? "n&" + v.name() : v.name() + "&n";
  return deferred_verb(std::move(*noun), std::move(v), noun_on_left ? built_bond_left : built_bond_right,
                       std::move(spelling));
}

// One of the builders handed to `deferred_verb`. It must make the same form that `compose` makes
// for a constant noun, so that both kinds of bond behave alike.
Result<Verb> built_bond_left(const Verb& v, const Array& value, Span, const rules::Rules&) {
  return Verb(form::BondLeft{value, box(v)});
}

Result<Verb> built_bond_right(const Verb& v, const Array& value, Span, const rules::Rules&) {
  return Verb(form::BondRight{box(v), value});
}

// Whether the noun is a gerund shows only in its value, so the refusal has to happen here and not
// when the phrase is parsed.
Result<Verb> built_amend(const Verb&, const Array& value, Span span, const rules::Rules&) {
  if (is_gerund(value)) return not_yet("a computed gerund amend (u`v`w})", span);
  return Verb(form::Amend{value});
}

}  // namespace vorn::frontend::j
