#include "verb/core/spell.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "fmt/format.hpp"
#include "verb/core/core.hpp"
#include "verb/core/interp.hpp"

namespace vorn::verb {

std::string float_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string j_number(double x) {
  if (std::isnan(x)) return "_.";
  if (x >= INFINITY) return "_";
  if (x <= -INFINITY) return "__";
  return float_text(x);
}

std::string one_rank(std::int64_t r) {
  if (r == INF) return "_";
  if (r == -INF) return "__";
  return std::to_string(r);
}

std::string rank_str(const Ranks& r) {
  if (r.atoms == 1) return one_rank(r.r[0]);
  if (r.atoms == 2) return one_rank(r.r[1]) + " " + one_rank(r.r[2]);
  return one_rank(r.r[0]) + " " + one_rank(r.r[1]) + " " + one_rank(r.r[2]);
}

std::string show_shape(const Shape& s) {
  if (s.empty()) return "(scalar)";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) out += (i ? " " : "") + std::to_string(s[i]);
  return out;
}

std::string AxisSpec::text() const {
  if (auto b = std::get_if<Between>(&v)) return std::to_string(b->k) + ".5";
  std::string out;
  const auto& axes = std::get<Axes>(v).axes;
  for (std::size_t i = 0; i < axes.size(); ++i) out += (i ? " " : "") + std::to_string(axes[i]);
  return out;
}

std::string AxisSpec::apl_text(std::int64_t origin) const {
  const auto number = [](long double x) {
    std::string t = float_text(double(x < 0 ? -x : x));
    return x < 0 ? "\u00AF" + t : t;
  };
  if (auto b = std::get_if<Between>(&v)) return number((long double)b->k + origin - 0.5L);
  std::string out;
  const auto& axes = std::get<Axes>(v).axes;
  for (std::size_t i = 0; i < axes.size(); ++i) out += (i ? " " : "") + number((long double)axes[i] + origin);
  return out;
}

std::string Operand::name() const {
  if (auto f = verb()) return f->name();
  return "n";
}

namespace {

// The noun of a bond as J writes it, when it is short enough to name the verb in a message
// (`2&+`, `'ab'&,`); "n" for any other.
std::string bond_noun(const Array& n) {
  constexpr std::size_t SHORT = 24;
  const DataKind k = n.kind();
  if (n.rank() > 1 || n.count() == 0 || n.count() > SHORT || k == DataKind::Box || k == DataKind::Symbol ||
      n.sparse)
    return "n";
  std::string text = fmt::format_array(n, fmt::DisplayOptions::j());
  if (k == DataKind::Char) {
    std::string quoted = "'";
    for (char c : text) {
      if (c == '\n') return "n";
      quoted += c;
      if (c == '\'') quoted += c;
    }
    text = quoted + "'";
  }
  if (text.size() > SHORT || text.find('\n') != std::string::npos) return "n";
  return text;
}

std::string gerund_text(const Gerund& g) {
  std::string out;
  for (std::size_t i = 0; i < g.size(); ++i) out += (i ? "`" : "") + g[i]->name();
  return out;
}

std::string cx_list(const std::vector<Cx>& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ' ';
    out += float_text(v[i].real());
    if (v[i].imag() != 0 || std::isnan(v[i].imag())) out += "j" + float_text(v[i].imag());
  }
  return out;
}

// APL's own spelling of the derived verbs its front end builds; nothing for the others, which
// spell as in J.
std::string apl_rank(std::int64_t r) {
  if (r == INF) return "\u221E";
  if (r == -INF) return "\u00AF\u221E";
  return r < 0 ? "\u00AF" + std::to_string(0 - static_cast<std::uint64_t>(r)) : std::to_string(r);
}

std::optional<std::string> apl_spelling(const Verb& v, std::int64_t origin) {
  using namespace form;
  const auto s = [origin](const VerbRef& u) { return spelled(*u, true, origin); };
  // The operand of a fold or scan: f in Reduce(f).
  const auto folded = [&](const VerbRef& u) {
    const auto* r = u->as<Reduce>();
    return r ? s(r->u) : s(u);
  };
  if (const auto* c = v.as<Rank>()) {
    if (const auto* n = c->u->as<NWise>()) return s(n->u) + "/";
    if (const auto* w = c->u->as<Windowed>(); w && w->kind == WindowKind::Scan) return folded(w->u) + "\\";
    if (c->u->ranks() == c->ranks.r) return s(c->u);
    std::string r;
    const std::size_t from = c->ranks.atoms == 3 ? 0 : c->ranks.atoms == 2 ? 1 : 2;
    for (std::size_t i = from; i < 3; ++i) r += (i > from ? " " : "") + apl_rank(c->ranks.r[i]);
    return "(" + s(c->u) + "\u2364" + r + ")";
  }
  if (const auto* c = v.as<NWise>()) return s(c->u) + "\u233F";
  if (const auto* c = v.as<Reduce>()) return "\u2218." + s(c->u);
  if (const auto* c = v.as<Windowed>(); c && c->kind == WindowKind::Scan) return folded(c->u) + "\u2340";
  if (const auto* c = v.as<Commute>()) return s(c->u) + "\u2368";
  if (const auto* c = v.as<PowerN>()) {
    if (const auto* t = std::get_if<Power::Times>(&c->power.v)) return s(c->u) + "\u2363" + std::to_string(t->n);
    if (const auto* t = std::get_if<Power::Inverse>(&c->power.v)) return s(c->u) + "\u2363\u00AF" + std::to_string(t->n);
    return std::nullopt;
  }
  if (const auto* c = v.as<Atop>()) return "(" + s(c->u) + "\u2364" + s(c->v) + ")";
  if (const auto* c = v.as<Compose>()) return "(" + s(c->u) + "\u2365" + s(c->v) + ")";
  if (const auto* c = v.as<BondLeft>()) return "(n\u2218" + s(c->v) + ")";
  if (const auto* c = v.as<BondRight>()) return "(" + s(c->u) + "\u2218n)";
  if (const auto* c = v.as<InnerProduct>()) return "(" + folded(c->u) + "." + s(c->v) + ")";
  return std::nullopt;
}

}  // namespace

std::string Verb::name() const { return spelled(*this, false); }

std::string spelled(const Verb& self, bool apl) { return spelled(self, apl, 0); }

std::string spelled(const Verb& self, bool apl, std::int64_t origin) {
  using namespace form;
  // A verb nested deeper than any application may nest is cut short rather than exhaust the stack.
  static thread_local std::uint64_t depth = 0;
  if (depth >= NESTING_LIMIT) return "\u2026";
  ++depth;
  struct Leave {
    ~Leave() { --depth; }
  } leave;
  if (apl)
    if (auto s = apl_spelling(self, origin)) return *s;
  const auto sp = [apl, origin](const VerbRef& r) { return spelled(*r, apl, origin); };
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Prim>) return std::string(c.name);
        else if constexpr (std::is_same_v<T, Constant>) return "a constant verb";
        else if constexpr (std::is_same_v<T, Rank>) {
          if (c.u->ranks() == c.ranks.r) return sp(c.u);
          return sp(c.u) + "\"" + rank_str(c.ranks);
        } else if constexpr (std::is_same_v<T, Reduce> || std::is_same_v<T, NWise>) return sp(c.u) + "/";
        else if constexpr (std::is_same_v<T, Windowed>) return sp(c.u) + (c.kind == WindowKind::Suffix ? "\\." : "\\");
        else if constexpr (std::is_same_v<T, Commute>) return sp(c.u) + "~";
        else if constexpr (std::is_same_v<T, PowerN>) {
          const std::string u = sp(c.u);
          struct V {
            const std::string& u;
            std::string operator()(const Power::Times& t) const { return u + "^:" + std::to_string(t.n); }
            std::string operator()(const Power::Converge&) const { return u + "^:_"; }
            std::string operator()(const Power::Each&) const { return u + "^:n"; }
            std::string operator()(const Power::ConvergeTrace&) const { return u + "^:a:"; }
            std::string operator()(const Power::Inverse& t) const { return u + "^:_" + std::to_string(t.n); }
          };
          return std::visit(V{u}, c.power.v);
        } else if constexpr (std::is_same_v<T, Fork>)
          return "(" + sp(c.f) + " " + sp(c.g) + " " + sp(c.h) + ")";
        else if constexpr (std::is_same_v<T, NounFork>) return "(n " + sp(c.g) + " " + sp(c.h) + ")";
        else if constexpr (std::is_same_v<T, Hook>) return "(" + sp(c.u) + " " + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, Atop>) {
          if (c.form == AtopForm::At) return "(" + sp(c.u) + "@:" + sp(c.v) + ")";
          return "([: " + sp(c.u) + " " + sp(c.v) + ")";
        } else if constexpr (std::is_same_v<T, Compose>) return "(" + sp(c.u) + "&:" + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, BondLeft>) return "(" + bond_noun(c.m) + "&" + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, BondRight>) return "(" + sp(c.u) + "&" + bond_noun(c.n) + ")";
        else if constexpr (std::is_same_v<T, Each>)
          return "(" + sp(c.u) + (c.rule == BoxRule::Always ? "&.>)" : "\u00A8)");
        else if constexpr (std::is_same_v<T, UnderRavel>) return "(" + sp(c.u) + "&.,)";
        else if constexpr (std::is_same_v<T, Fit>) return sp(c.u) + "!." + float_text(c.tolerance);
        else if constexpr (std::is_same_v<T, Fill>) return sp(c.u) + "!." + c.fill.text();
        else if constexpr (std::is_same_v<T, Amend>) return "(m})";
        else if constexpr (std::is_same_v<T, Choose>) return "(\u22A2[m])";
        else if constexpr (std::is_same_v<T, AmendVerb>) return "(" + sp(c.u) + "})";
        else if constexpr (std::is_same_v<T, AmendGerund>) return "(" + gerund_text(c.gerund) + "})";
        else if constexpr (std::is_same_v<T, ShiftFill>) return "|.!.n";
        else if constexpr (std::is_same_v<T, Memo>) return sp(c.u) + " M.";
        else if constexpr (std::is_same_v<T, Level>)
          return sp(c.u) + " " + (c.spread ? "S:" : "L:") + " " + rank_str(c.levels);
        else if constexpr (std::is_same_v<T, Characteristics>) return sp(c.u) + " b.";
        else if constexpr (std::is_same_v<T, Before>) return "(" + sp(c.u) + "\u235B" + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, UserDerived>) {
          if (!c.omega) return "(" + c.alpha.name() + " {\u2026})";
          return "(" + c.alpha.name() + " {\u2026} " + c.omega->name() + ")";
        } else if constexpr (std::is_same_v<T, KeyPairs>) return sp(c.u) + "\u2338";
        else if constexpr (std::is_same_v<T, Key>) return sp(c.u) + "/.";
        else if constexpr (std::is_same_v<T, Cut>) return sp(c.u) + ";." + std::to_string(c.code);
        else if constexpr (std::is_same_v<T, PowerV>) return sp(c.u) + "^:" + sp(c.v);
        else if constexpr (std::is_same_v<T, PowerUntil>) return sp(c.u) + "\u2363" + sp(c.v);
        else if constexpr (std::is_same_v<T, AlongAxis>) return sp(c.u) + "[" + (apl ? c.axis.apl_text(origin) : c.axis.text()) + "]";
        else if constexpr (std::is_same_v<T, Explicit>) return c.def ? interp::definition_name(*c.def) : std::string();
        else if constexpr (std::is_same_v<T, SelfRef>) return "$:";
        else if constexpr (std::is_same_v<T, Named>) return c.name;
        else if constexpr (std::is_same_v<T, Ambivalent>) return "(" + sp(c.u) + ":" + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, WithObverse>) return "(" + sp(c.u) + ":." + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, Agenda>) return "(" + gerund_text(c.gerund) + "@." + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, Adverse>) return "(" + sp(c.u) + "::" + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, Hypergeometric>) return "(" + cx_list(c.num) + " H. " + cx_list(c.den) + ")";
        else if constexpr (std::is_same_v<T, Fold>)
          return "(" + sp(c.u) + " F" + (c.multiple ? ":" : ".") + (c.reverse ? ":" : ".") + " " + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, Beside>) return "(" + sp(c.u) + "\u2218" + sp(c.v) + ")";
        else if constexpr (std::is_same_v<T, At>) return "(" + c.left.name() + "@" + c.right.name() + ")";
        else if constexpr (std::is_same_v<T, Stencil>) {
          std::string out = "(" + sp(c.u) + "\u233A";
          for (std::size_t i = 0; i < c.sizes.size(); ++i) out += (i ? " " : "") + std::to_string(c.sizes[i]);
          return out + ")";
        } else if constexpr (std::is_same_v<T, Evoke>) return "(" + gerund_text(c.gerund) + "`:" + std::to_string(c.code) + ")";
        else if constexpr (std::is_same_v<T, Cycle>) return gerund_text(c.gerund);
        else if constexpr (std::is_same_v<T, form::Deferred>) return c.rec ? c.rec->spelling : std::string();
        else if constexpr (std::is_same_v<T, BoundAxis>) return sp(c.u) + "[k]";
        else return "(" + sp(c.u) + " . " + sp(c.v) + ")";  // InnerProduct
      },
      self.c);
}

}  // namespace vorn::verb
