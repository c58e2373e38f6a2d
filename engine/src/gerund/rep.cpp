#include "gerund/rep.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "verb/core/env.hpp"
#include "verb/core/interp.hpp"
#include "verb/inverse/obverse.hpp"

namespace vorn::gerund {

namespace {

namespace form = verb::form;
using verb::Verb;

// The representations of every verb of a gerund, or nothing when one has none.
std::optional<std::vector<Ar>> members(const verb::Gerund& g) {
  std::vector<Ar> out;
  for (const verb::VerbRef& v : g) {
    auto a = verb_ar(*v);
    if (!a) return std::nullopt;
    out.push_back(std::move(*a));
  }
  return out;
}

std::optional<Ar> of(const verb::VerbRef& v) { return v ? verb_ar(*v) : std::nullopt; }

// A modifier over verb and noun parts; nothing as soon as one part has none.
std::optional<Ar> made(std::string s, std::vector<std::optional<Ar>> parts) {
  std::vector<Ar> out;
  for (auto& p : parts) {
    if (!p) return std::nullopt;
    out.push_back(std::move(*p));
  }
  return derived(std::move(s), std::move(out));
}

std::optional<Ar> made_train(std::vector<std::optional<Ar>> parts) {
  std::vector<Ar> out;
  for (auto& p : parts) {
    if (!p) return std::nullopt;
    out.push_back(std::move(*p));
  }
  return train(std::move(out));
}

double rank_float(std::int64_t r) {
  if (r == verb::INF) return INFINITY;
  if (r == -verb::INF) return -INFINITY;
  return static_cast<double>(r);
}

bool all_equal(const verb::RankTriple& r, std::int64_t x) { return r[0] == x && r[1] == x && r[2] == x; }

// The deferred verb that stands for a plain name is that name.
std::optional<Ar> deferred_ar(const verb::Deferred& d) {
  const std::string& t = d.spelling;
  if (verb::split_indirect(t) || !verb::is_name(t) || !d.operand) return std::nullopt;
  const std::string* n = verb::interp::name_of(*d.operand);
  if (!n || *n != t) return std::nullopt;
  return spelling(t);
}

// Whether a line of its own `:` parts the monad's lines from the dyad's.
bool splits(const ExplicitRep& rep) {
  return std::ranges::any_of(rep.lines, [](std::string_view line) {
    const std::size_t from = line.find_first_not_of(" \t");
    if (from == std::string_view::npos || line[from] != ':') return false;
    line.remove_prefix(from + 1);
    const std::size_t rest = line.find_first_not_of(" \t");
    if (rest == std::string_view::npos) return true;
    return rest > 0 && line.substr(rest).starts_with("NB.");
  });
}

bool same_source(const ExplicitRep& a, const ExplicitRep& b) {
  return a.valence == b.valence && a.direct == b.direct && a.lines == b.lines;
}

}  // namespace

Array rank_noun(const verb::Ranks& q) {
  if (q.atoms == 1) return Array::scalar_f64(rank_float(q.r[0]));
  if (q.atoms == 2) return Array::from_f64({rank_float(q.r[1]), rank_float(q.r[2])});
  return Array::from_f64({rank_float(q.r[0]), rank_float(q.r[1]), rank_float(q.r[2])});
}

Array power_noun(const verb::Power& p) {
  using P = verb::Power;
  if (auto t = std::get_if<P::Times>(&p.v)) return Array::scalar_i64(static_cast<std::int64_t>(t->n));
  if (std::holds_alternative<P::Converge>(p.v)) return Array::scalar_f64(INFINITY);
  if (auto e = std::get_if<P::Each>(&p.v)) return Array::from_i64(e->powers);
  if (std::holds_alternative<P::ConvergeTrace>(p.v)) return Array::boxed(Array::empty(DataKind::I64));
  return Array::scalar_i64(-static_cast<std::int64_t>(std::get<P::Inverse>(p.v).n));
}

Array cx_noun(const std::vector<verb::Cx>& v) {
  bool complex = false;
  for (const verb::Cx& c : v)
    if (c.imag() != 0 || std::isnan(c.imag())) complex = true;
  if (complex) {
    Array a(Shape{v.size()}, Data(std::vector<verb::Cx>(v)));
    if (v.size() == 1) a.shape.clear();
    return a;
  }
  std::vector<double> re;
  for (const verb::Cx& c : v) re.push_back(c.real());
  if (re.size() == 1) return Array::scalar_f64(re[0]);
  return Array::from_f64(std::move(re));
}

const ExplicitRep* definition_of(const Verb& v) {
  const auto own = [](const Verb& w) -> const ExplicitRep* {
    const auto* e = w.as<form::Explicit>();
    return e && e->def ? verb::interp::definition_rep(*e->def) : nullptr;
  };
  if (const ExplicitRep* r = own(v)) return r;
  const auto* a = v.as<form::Ambivalent>();
  if (!a) return nullptr;
  // Both halves keep the whole definition's source.
  const ExplicitRep* m = own(*a->u);
  const ExplicitRep* d = own(*a->v);
  return m && d && same_source(*m, *d) && splits(*m) ? m : nullptr;
}

Ar explicit_ar(const ExplicitRep& rep) {
  return derived(":", {noun(Array::scalar_i64(rep.valence)), noun(rep.body())});
}

std::optional<Ar> under_ar(const Verb& p, const Verb& w, const std::string& s) {
  const auto* c = w.as<form::Compose>();
  if (!c) return std::nullopt;
  auto inv = verb::obverse(*c->v);
  if (!inv || inv->name() != p.name()) return std::nullopt;
  return made(s, {of(c->u), of(c->v)});
}

std::optional<Ar> rank_ar(const Verb& u, const verb::Ranks& q) {
  const std::string rank_spelling = "\"";
  if (const auto* k = u.as<form::Constant>()) return derived(rank_spelling, {noun(k->noun), noun(rank_noun(q))});
  if (const auto* a = u.as<form::Atop>(); a && a->form != verb::AtopForm::Cap) {
    const auto* c = a->v->as<form::Compose>();
    if (c && all_equal(q.r, c->v->ranks()[0]))
      if (auto r = under_ar(*a->u, *a->v, "&.")) return r;
    if (q.r == a->v->ranks()) return made("@", {of(a->u), of(a->v)});
  }
  if (const auto* c = u.as<form::Compose>(); c && all_equal(q.r, c->v->ranks()[0]))
    return made("&", {of(c->u), of(c->v)});
  if (const auto* b = u.as<form::BondLeft>(); b && all_equal(q.r, b->v->ranks()[2]))
    return made("&", {noun(b->m), of(b->v)});
  if (const auto* b = u.as<form::BondRight>(); b && all_equal(q.r, b->u->ranks()[1]))
    return made("&", {of(b->u), noun(b->n)});
  if (q.r == u.ranks()) return verb_ar(u);
  return made(rank_spelling, {verb_ar(u), noun(rank_noun(q))});
}

std::optional<Ar> verb_ar(const Verb& v) {
  return std::visit(
      [&](const auto& c) -> std::optional<Ar> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, form::Prim>) {
          if (c.name == "b.") return std::nullopt;
          return spelling(std::string(c.name));
        } else if constexpr (std::is_same_v<T, form::Constant>) {
          return noun(c.noun);
        } else if constexpr (std::is_same_v<T, form::Rank>) {
          return rank_ar(*c.u, c.ranks);
        } else if constexpr (std::is_same_v<T, form::Reduce>) {
          return made("/", {of(c.u)});
        } else if constexpr (std::is_same_v<T, form::Windowed>) {
          if (c.kind == verb::WindowKind::Scan) return std::nullopt;
          return made(c.kind == verb::WindowKind::Prefix ? "\\" : "\\.", {of(c.u)});
        } else if constexpr (std::is_same_v<T, form::Commute>) {
          return made("~", {of(c.u)});
        } else if constexpr (std::is_same_v<T, form::PowerN>) {
          return made("^:", {of(c.u), noun(power_noun(c.power))});
        } else if constexpr (std::is_same_v<T, form::Fork>) {
          return made_train({of(c.f), of(c.g), of(c.h)});
        } else if constexpr (std::is_same_v<T, form::NounFork>) {
          return made_train({noun(c.n), of(c.g), of(c.h)});
        } else if constexpr (std::is_same_v<T, form::Hook>) {
          return made_train({of(c.u), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::Atop>) {
          if (c.form == verb::AtopForm::Cap) return made_train({spelling("[:"), of(c.u), of(c.v)});
          if (auto r = under_ar(*c.u, *c.v, "&.:")) return r;
          return made("@:", {of(c.u), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::Compose>) {
          return made("&:", {of(c.u), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::BondLeft>) {
          return made("&", {noun(c.m), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::BondRight>) {
          return made("&", {of(c.u), noun(c.n)});
        } else if constexpr (std::is_same_v<T, form::Each>) {
          if (c.rule != verb::BoxRule::Always) return std::nullopt;
          return made("&.", {of(c.u), spelling(">")});
        } else if constexpr (std::is_same_v<T, form::UnderRavel>) {
          return made("&.", {of(c.u), spelling(",")});
        } else if constexpr (std::is_same_v<T, form::Fit>) {
          return made("!.", {of(c.u), noun(Array::scalar_f64(c.tolerance))});
        } else if constexpr (std::is_same_v<T, form::Fill>) {
          return made("!.", {of(c.u), noun(c.fill.array())});
        } else if constexpr (std::is_same_v<T, form::Amend>) {
          return derived("}", {noun(c.m)});
        } else if constexpr (std::is_same_v<T, form::AmendVerb>) {
          return made("}", {of(c.u)});
        } else if constexpr (std::is_same_v<T, form::AmendGerund>) {
          auto g = members(c.gerund);
          if (!g) return std::nullopt;
          return derived("}", {noun(gerund_array(*g))});
        } else if constexpr (std::is_same_v<T, form::ShiftFill>) {
          return derived("!.", {spelling("|."), noun(c.fill)});
        } else if constexpr (std::is_same_v<T, form::Memo>) {
          return made("M.", {of(c.u)});
        } else if constexpr (std::is_same_v<T, form::Level>) {
          return made(c.spread ? "S:" : "L:", {of(c.u), noun(rank_noun(c.levels))});
        } else if constexpr (std::is_same_v<T, form::Characteristics>) {
          return made("b.", {of(c.u)});
        } else if constexpr (std::is_same_v<T, form::Key>) {
          return made("/.", {of(c.u)});
        } else if constexpr (std::is_same_v<T, form::Cut>) {
          return made(";.", {of(c.u), noun(Array::scalar_i64(c.code))});
        } else if constexpr (std::is_same_v<T, form::PowerV>) {
          return made("^:", {of(c.u), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::Explicit>) {
          const ExplicitRep* rep = c.def ? verb::interp::definition_rep(*c.def) : nullptr;
          if (!rep) return std::nullopt;
          return explicit_ar(*rep);
        } else if constexpr (std::is_same_v<T, form::SelfRef>) {
          return spelling("$:");
        } else if constexpr (std::is_same_v<T, form::Ambivalent>) {
          if (const ExplicitRep* rep = definition_of(v)) return explicit_ar(*rep);
          return made(":", {of(c.u), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::WithObverse>) {
          return made(":.", {of(c.u), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::Agenda>) {
          auto g = members(c.gerund);
          if (!g) return std::nullopt;
          return made("@.", {noun(gerund_array(*g)), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::Adverse>) {
          return made("::", {of(c.u), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::Hypergeometric>) {
          return derived("H.", {noun(cx_noun(c.num)), noun(cx_noun(c.den))});
        } else if constexpr (std::is_same_v<T, form::InnerProduct>) {
          if (c.apl) return std::nullopt;
          return made(".", {of(c.u), of(c.v)});
        } else if constexpr (std::is_same_v<T, form::Evoke>) {
          auto g = members(c.gerund);
          if (!g) return std::nullopt;
          return derived("`:", {noun(gerund_array(*g)), noun(Array::scalar_i64(c.code))});
        } else if constexpr (std::is_same_v<T, form::Deferred>) {
          if (!c.rec) return std::nullopt;
          return deferred_ar(*c.rec);
        } else {
          // NWise, Choose, Before, UserDerived, KeyPairs, PowerUntil, AlongAxis, Named, Fold, Beside, At,
          // Stencil, Cycle, BoundAxis: no J spelling rebuilds them.
          return std::nullopt;
        }
      },
      v.c);
}

Array part_rep(const Ar& a) {
  if (const auto* s = a.as<Ar::Spelling>()) return chars_of(s->text);
  if (const auto* n = a.as<Ar::Noun>()) return n->value;
  if (const auto* d = a.as<Ar::Derived>()) {
    if (d->parts.size() == 1) return pair(part_rep(d->parts[0]), chars_of(d->spelling));
    if (d->parts.size() == 2) return boxes({part_rep(d->parts[0]), chars_of(d->spelling), part_rep(d->parts[1])});
    return boxes({chars_of(d->spelling)});
  }
  std::vector<Array> items;
  for (const Ar& p : a.as<Ar::Train>()->parts) items.push_back(part_rep(p));
  return boxes(std::move(items));
}

Array boxed_rep(const Ar& a) {
  if (a.as<Ar::Derived>() || a.as<Ar::Train>()) return part_rep(a);
  return boxes({part_rep(a)});
}

}  // namespace vorn::gerund
