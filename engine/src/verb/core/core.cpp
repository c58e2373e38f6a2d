#include "verb/core/core.hpp"

#include <utility>

#include "limits/interrupt.hpp"
#include "limits/stack.hpp"
#include "verb/core/env.hpp"
#include "verb/core/interp.hpp"
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {

Result<void> NestingGuard::refuse(bool twice, std::optional<Span> span) {
  if (twice) invariant("a nesting guard entered twice");
  return fail(ErrorKind::Limit, "this program nests more than " + std::to_string(NESTING_LIMIT) + " applications deep",
              span);
}

Result<void> NestingGuard::stack_refused(std::optional<Span> span) { return std::unexpected(limits::too_deep(span)); }

Result<void> DepthGuard::refuse(bool twice, std::optional<Span> span) {
  if (twice) invariant("a depth guard entered twice");
  return fail(ErrorKind::Limit, "this program nests more than " + std::to_string(DEPTH_LIMIT) + " expressions deep",
              span);
}

VerbRef box(Verb v) { return std::make_shared<const Verb>(std::move(v)); }

Operand Operand::func(Verb f) { return Operand{box(std::move(f))}; }
Operand Operand::value(Array a) { return Operand{std::make_shared<const Array>(std::move(a))}; }
const Verb* Operand::verb() const {
  auto p = std::get_if<VerbRef>(&v);
  return p ? p->get() : nullptr;
}
const Array* Operand::noun() const {
  auto p = std::get_if<std::shared_ptr<const Array>>(&v);
  return p ? p->get() : nullptr;
}

Result<const Verb*> OpDef::pick(const Operand& alpha, const Operand* omega) const {
  std::size_t i = (alpha.is_func() ? 0 : 1) + ((omega && !omega->is_func()) ? 2 : 0);
  const auto& entry = readings[i];
  if (auto why = std::get_if<std::string>(&entry)) return fail(ErrorKind::Parse, *why);
  return &std::get<Verb>(entry);
}

namespace {

const char* const CASE_NAMES[] = {
    "Prim", "Constant", "Rank", "Reduce", "NWise", "Windowed", "Commute", "PowerN", "Fork", "NounFork", "Hook",
    "Atop", "Compose", "BondLeft", "BondRight", "Each", "UnderRavel", "Fit", "Fill", "Amend", "Choose",
    "AmendVerb", "AmendGerund", "ShiftFill", "Memo", "Level", "Characteristics", "Before", "UserDerived",
    "KeyPairs", "Key", "Cut", "PowerV", "PowerUntil", "AlongAxis", "Explicit", "SelfRef", "Named",
    "Ambivalent", "WithObverse", "Agenda", "Adverse", "Hypergeometric", "Fold", "Beside", "At", "Stencil",
    "Evoke", "Cycle", "Deferred", "BoundAxis", "InnerProduct",
};
static_assert(std::size(CASE_NAMES) == Verb::CASES);
static_assert(std::variant_size_v<Verb::Case> == Verb::CASES);

// The one sub-verb of a case that only wraps a verb, else null.
const Verb* single(const Verb& v) {
  using namespace form;
  return std::visit(
      [](const auto& c) -> const Verb* {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Rank> || std::is_same_v<T, Reduce> || std::is_same_v<T, NWise> ||
                      std::is_same_v<T, Windowed> || std::is_same_v<T, Commute> || std::is_same_v<T, PowerN> ||
                      std::is_same_v<T, BondLeft> || std::is_same_v<T, Each> || std::is_same_v<T, UnderRavel> ||
                      std::is_same_v<T, Fit> || std::is_same_v<T, Fill> || std::is_same_v<T, AmendVerb> ||
                      std::is_same_v<T, Memo> || std::is_same_v<T, Level> || std::is_same_v<T, KeyPairs> ||
                      std::is_same_v<T, Key> || std::is_same_v<T, Cut> || std::is_same_v<T, AlongAxis> ||
                      std::is_same_v<T, Stencil> || std::is_same_v<T, BoundAxis> ||
                      std::is_same_v<T, Characteristics> || std::is_same_v<T, WithObverse>) {
          if constexpr (std::is_same_v<T, BondLeft>) return c.v.get();
          else return c.u.get();
        } else if constexpr (std::is_same_v<T, BondRight>) {
          return c.u.get();
        } else {
          return nullptr;
        }
      },
      v.c);
}

// Whether `f` holds for every sub-verb of v's form, operands that are verbs included, asked in
// order until one fails; asked on every application of a derived verb (purity, tolerance), so it
// collects nothing.
template <class F>
bool all_subverbs(const Verb& v, const F& f) {
  using namespace form;
  bool all = true;
  auto add = [&](const VerbRef& r) {
    if (all && r) all = f(r.get());
  };
  auto add_verb = [&](const Verb* r) {
    if (all && r) all = f(r);
  };
  auto add_gerund = [&](const Gerund& g) {
    for (const VerbRef& r : g) add(r);
  };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Fork>) {
          add(c.f), add(c.g), add(c.h);
        } else if constexpr (std::is_same_v<T, NounFork>) {
          add(c.g), add(c.h);
        } else if constexpr (std::is_same_v<T, Hook> || std::is_same_v<T, Atop> || std::is_same_v<T, Compose> ||
                             std::is_same_v<T, Before> || std::is_same_v<T, PowerV> ||
                             std::is_same_v<T, PowerUntil> || std::is_same_v<T, Ambivalent> ||
                             std::is_same_v<T, WithObverse> || std::is_same_v<T, Adverse> ||
                             std::is_same_v<T, Fold> || std::is_same_v<T, Beside> ||
                             std::is_same_v<T, InnerProduct>) {
          add(c.u), add(c.v);
        } else if constexpr (std::is_same_v<T, AmendGerund> || std::is_same_v<T, Evoke> ||
                             std::is_same_v<T, Cycle>) {
          add_gerund(c.gerund);
        } else if constexpr (std::is_same_v<T, Agenda>) {
          add_gerund(c.gerund), add(c.v);
        } else if constexpr (std::is_same_v<T, At>) {
          add_verb(c.left.verb());
          add_verb(c.right.verb());
        }
      },
      v.c);
  return all;
}

bool prim_is_pure(const Prim& p) {
  const Vocabulary& v = vocabulary();
  return !v.flags(p.monad).impure && !v.flags(p.dyad).impure;
}

bool prim_uses_tolerance(const Prim& p) {
  const Vocabulary& v = vocabulary();
  return v.flags(p.monad).tolerant || v.flags(p.dyad).tolerant;
}

}  // namespace

const char* Verb::case_name() const { return CASE_NAMES[c.index()]; }

std::uint32_t Verb::depth_below(const Verb& v) {
  std::uint32_t d = 0;
  if (const Verb* one = single(v)) d = one->depth;
  all_subverbs(v, [&](const Verb* s) {
    d = std::max(d, s->depth);
    return true;
  });
  if (const auto* t = v.as<form::Deferred>(); t && t->rec) d = std::max(d, t->rec->tmpl.depth);
  if (const auto* u = v.as<form::UserDerived>()) {
    if (const Verb* f = u->alpha.verb()) d = std::max(d, f->depth);
    if (u->omega)
      if (const Verb* f = u->omega->verb()) d = std::max(d, f->depth);
  }
  if (d >= DEPTH_MAX) throw limits::TooDeep("verbs nest more than " + std::to_string(DEPTH_MAX) + " deep");
  return d + 1;
}

// Names followed to the verb they hold, at most this many in a row (a name may hold a name).
constexpr std::uint32_t NAME_HOPS = 64;

// Ranks spelled with no numbers (`atoms` 0) are those of the compound's right verb, a name
// read when applied: `u@v` has the ranks of v, `u&v` v's monadic rank three times.
RankTriple live_ranks(const form::Rank& r) {
  if (auto a = r.u->as<form::Atop>()) return a->v->ranks();
  if (auto c = r.u->as<form::Compose>()) {
    const std::int64_t m = c->v->ranks()[0];
    return {m, m, m};
  }
  return r.ranks.r;
}

RankTriple Verb::ranks() const {
  const Verb* v = this;
  std::uint32_t hops = 0;
  for (;;) {
    if (auto p = v->as<form::Prim>()) return p->ranks;
    if (auto r = v->as<form::Rank>()) return r->ranks.atoms == 0 ? live_ranks(*r) : r->ranks.r;
    if (auto w = v->as<form::Windowed>()) return w->kind == WindowKind::Scan ? RankTriple{INF, INF, INF}
                                                                             : RankTriple{INF, 0, INF};
    if (auto m = v->as<form::Commute>()) {
      RankTriple u = m->u->ranks();
      return {INF, u[2], u[1]};
    }
    if (v->as<form::Each>() || v->as<form::Hypergeometric>()) return {0, 0, 0};
    if (auto f = v->as<form::Fit>()) { v = f->u.get(); continue; }
    if (auto f = v->as<form::Memo>()) { v = f->u.get(); continue; }
    if (auto f = v->as<form::WithObverse>()) { v = f->u.get(); continue; }
    if (auto f = v->as<form::Fill>()) { v = f->u.get(); continue; }
    if (auto n = v->as<form::Named>()) {
      // A name has the ranks of the verb it holds in the running program, as applying it finds.
      const Env* env = RUNNING_ENV;
      if (env && ++hops <= NAME_HOPS) {
        if (auto it = env->verbs.find(n->name); it != env->verbs.end()) {
          v = &it->second;
          continue;
        }
      }
      return {INF, INF, INF};
    }
    if (auto k = v->as<form::Cut>()) {
      std::int64_t n = k->code;
      bool one = n == -2 || n == -1 || n == 1 || n == 2;
      return {INF, one ? 1 : 2, INF};
    }
    if (v->as<form::InnerProduct>()) return {2, INF, INF};
    return {INF, INF, INF};
  }
}

bool Verb::is_pure() const {
  using namespace form;
  const Verb* v = this;
  for (;;) {
    switch (v->index()) {
      case 0: return prim_is_pure(*v->as<Prim>());
      case 1: case 19: case 20: case 23: case 26: case 42:  // Constant Amend Choose ShiftFill Characteristics Hypergeometric
        return true;
      case 28: case 35: case 36: case 37: case 49: case 50:  // UserDerived Explicit SelfRef Named Deferred BoundAxis
        return false;
      default:
        break;
    }
    if (const Verb* one = single(*v)) {
      v = one;
      continue;
    }
    return all_subverbs(*v, [](const Verb* s) { return s->is_pure(); });
  }
}

bool Verb::uses_tolerance() const {
  using namespace form;
  const Verb* v = this;
  for (;;) {
    switch (v->index()) {
      case 0: return prim_uses_tolerance(*v->as<Prim>());
      // Constant Amend Choose AmendVerb AmendGerund ShiftFill Characteristics Explicit SelfRef Named
      // Hypergeometric
      case 1: case 19: case 20: case 21: case 22: case 23: case 26: case 35: case 36: case 37: case 42:
        return false;
      case 49: v = &v->as<form::Deferred>()->rec->tmpl; continue;
      case 29: case 30:  // KeyPairs Key: the groups are found under the tolerance
        return true;
      case 28: {
        const auto& d = *v->as<UserDerived>();
        for (const auto& r : d.def->readings)
          if (auto f = std::get_if<Verb>(&r); f && f->uses_tolerance()) return true;
        if (auto f = d.alpha.verb(); f && f->uses_tolerance()) return true;
        if (d.omega)
          if (auto f = d.omega->verb(); f && f->uses_tolerance()) return true;
        return false;
      }
      default:
        break;
    }
    if (const Verb* one = single(*v)) {
      v = one;
      continue;
    }
    return !all_subverbs(*v, [](const Verb* s) { return !s->uses_tolerance(); });
  }
}

namespace {

std::string num(std::int64_t v) { return std::to_string(v); }
std::string flag(bool b) { return b ? "true" : "false"; }
std::string ref(const VerbRef& r) { return r ? dump(*r) : std::string("None"); }
std::string gerund_dump(const Gerund& g) {
  std::string out = "[";
  for (std::size_t i = 0; i < g.size(); ++i) out += (i ? ", " : "") + ref(g[i]);
  return out + "]";
}
std::string operand_dump(const Operand& o) {
  if (auto f = o.verb()) return "Func(" + dump(*f) + ")";
  return "Value(" + o.noun()->debug() + ")";
}
std::string power_dump(const Power& p) {
  struct V {
    std::string operator()(const Power::Times& t) const { return "Times(" + std::to_string(t.n) + ")"; }
    std::string operator()(const Power::Converge&) const { return "Converge"; }
    std::string operator()(const Power::Each& e) const {
      std::string out = "Each([";
      for (std::size_t i = 0; i < e.powers.size(); ++i) out += (i ? ", " : "") + num(e.powers[i]);
      return out + "])";
    }
    std::string operator()(const Power::ConvergeTrace&) const { return "ConvergeTrace"; }
    std::string operator()(const Power::Inverse& t) const { return "Inverse(" + std::to_string(t.n) + ")"; }
  };
  return std::visit(V{}, p.v);
}
std::string axis_dump(const AxisSpec& a) {
  if (auto b = std::get_if<AxisSpec::Between>(&a.v)) return "Between(" + std::to_string(b->k) + ")";
  std::string out = "Axes([";
  const auto& ax = std::get<AxisSpec::Axes>(a.v).axes;
  for (std::size_t i = 0; i < ax.size(); ++i) out += (i ? ", " : "") + std::to_string(ax[i]);
  return out + "])";
}
std::string cx_dump(const std::vector<Cx>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i)
    out += (i ? ", " : "") + std::string("(") + std::to_string(v[i].real()) + ", " + std::to_string(v[i].imag()) + ")";
  return out + "]";
}
const char* window_name(WindowKind k) {
  return k == WindowKind::Prefix ? "Prefix" : k == WindowKind::Suffix ? "Suffix" : "Scan";
}

}  // namespace

std::string dump(const Verb& v) {
  using namespace form;
  const std::string n = v.case_name();
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Prim>) return n + "(" + verb::dump(c) + ")";
        else if constexpr (std::is_same_v<T, Constant>) return n + "(" + c.noun.debug() + ")";
        else if constexpr (std::is_same_v<T, Amend> || std::is_same_v<T, Choose>) return n + "(" + c.m.debug() + ")";
        else if constexpr (std::is_same_v<T, ShiftFill>) return n + "(" + c.fill.debug() + ")";
        else if constexpr (std::is_same_v<T, Rank>) return n + "(" + ref(c.u) + ", " + verb::dump(c.ranks) + ")";
        else if constexpr (std::is_same_v<T, Windowed>) return n + "(" + ref(c.u) + ", " + window_name(c.kind) + ")";
        else if constexpr (std::is_same_v<T, PowerN>) return n + "(" + ref(c.u) + ", " + power_dump(c.power) + ")";
        else if constexpr (std::is_same_v<T, Fork>) return n + "(" + ref(c.f) + ", " + ref(c.g) + ", " + ref(c.h) + ")";
        else if constexpr (std::is_same_v<T, NounFork>)
          return n + "(" + c.n.debug() + ", " + ref(c.g) + ", " + ref(c.h) + ")";
        else if constexpr (std::is_same_v<T, Atop>)
          return n + "(" + ref(c.u) + ", " + ref(c.v) + ", " + (c.form == AtopForm::At ? "At" : "Cap") + ")";
        else if constexpr (std::is_same_v<T, BondLeft>) return n + "(" + c.m.debug() + ", " + ref(c.v) + ")";
        else if constexpr (std::is_same_v<T, BondRight>) return n + "(" + ref(c.u) + ", " + c.n.debug() + ")";
        else if constexpr (std::is_same_v<T, Each>) return n + "(" + ref(c.u) + ", " + code_name(c.rule) + ")";
        else if constexpr (std::is_same_v<T, Fit>) return n + "(" + ref(c.u) + ", " + std::to_string(c.tolerance) + ")";
        else if constexpr (std::is_same_v<T, Fill>) return n + "(" + ref(c.u) + ", " + c.fill.text() + ")";
        else if constexpr (std::is_same_v<T, AmendGerund> || std::is_same_v<T, Cycle>)
          return n + "(" + gerund_dump(c.gerund) + ")";
        else if constexpr (std::is_same_v<T, Memo>) return n + "(" + ref(c.u) + ", <cache>)";
        else if constexpr (std::is_same_v<T, Level>)
          return n + " { u: " + ref(c.u) + ", levels: " + verb::dump(c.levels) + ", spread: " + flag(c.spread) + " }";
        else if constexpr (std::is_same_v<T, UserDerived>)
          return n + " { def: <operator>, alpha: " + operand_dump(c.alpha) +
                 ", omega: " + (c.omega ? "Some(" + operand_dump(*c.omega) + ")" : std::string("None")) + " }";
        else if constexpr (std::is_same_v<T, Cut>) return n + "(" + ref(c.u) + ", " + num(c.code) + ")";
        else if constexpr (std::is_same_v<T, AlongAxis>) return n + "(" + ref(c.u) + ", " + axis_dump(c.axis) + ")";
        else if constexpr (std::is_same_v<T, Explicit>) return n + "(" + (c.def ? interp::definition_name(*c.def) : std::string()) + ")";
        else if constexpr (std::is_same_v<T, SelfRef>) return n;
        else if constexpr (std::is_same_v<T, Named>) return n + "(\"" + c.name + "\")";
        else if constexpr (std::is_same_v<T, Agenda>) return n + "(" + gerund_dump(c.gerund) + ", " + ref(c.v) + ")";
        else if constexpr (std::is_same_v<T, Hypergeometric>)
          return n + " { num: " + cx_dump(c.num) + ", den: " + cx_dump(c.den) + " }";
        else if constexpr (std::is_same_v<T, Fold>)
          return n + " { u: " + ref(c.u) + ", v: " + ref(c.v) + ", multiple: " + flag(c.multiple) +
                 ", reverse: " + flag(c.reverse) + " }";
        else if constexpr (std::is_same_v<T, At>)
          return n + " { left: " + operand_dump(c.left) + ", right: " + operand_dump(c.right) + " }";
        else if constexpr (std::is_same_v<T, Stencil>) {
          std::string s = n + "(" + ref(c.u) + ", [";
          for (std::size_t i = 0; i < c.sizes.size(); ++i) s += (i ? ", " : "") + num(c.sizes[i]);
          return s + "])";
        } else if constexpr (std::is_same_v<T, Evoke>) return n + "(" + gerund_dump(c.gerund) + ", " + num(c.code) + ")";
        else if constexpr (std::is_same_v<T, form::Deferred>)
          return n + "(\"" + (c.rec ? c.rec->spelling : std::string()) + "\")";
        else if constexpr (std::is_same_v<T, BoundAxis>) return n + "(" + ref(c.u) + ", " + c.axis.debug() + ")";
        else if constexpr (std::is_same_v<T, InnerProduct>)
          return n + " { u: " + ref(c.u) + ", v: " + ref(c.v) + ", apl: " + flag(c.apl) + " }";
        else if constexpr (requires { c.v; c.u; }) return n + "(" + ref(c.u) + ", " + ref(c.v) + ")";
        else return n + "(" + ref(c.u) + ")";
      },
      v.c);
}

}  // namespace vorn::verb
