#include "verb/core/spell.hpp"

#include <charconv>
#include <cmath>

#include "verb/core/core.hpp"
#include "ir/program.hpp"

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

std::string Operand::name() const {
  if (auto f = verb()) return f->name();
  return "n";
}

namespace {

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

}  // namespace

std::string Verb::name() const {
  using namespace form;
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Prim>) return std::string(c.name);
        else if constexpr (std::is_same_v<T, Constant>) return "a constant verb";
        else if constexpr (std::is_same_v<T, Rank>) {
          if (c.u->ranks() == c.ranks.r) return c.u->name();
          return c.u->name() + "\"" + rank_str(c.ranks);
        } else if constexpr (std::is_same_v<T, Reduce> || std::is_same_v<T, NWise>) return c.u->name() + "/";
        else if constexpr (std::is_same_v<T, Windowed>) return c.u->name() + (c.kind == WindowKind::Suffix ? "\\." : "\\");
        else if constexpr (std::is_same_v<T, Commute>) return c.u->name() + "~";
        else if constexpr (std::is_same_v<T, PowerN>) {
          const std::string u = c.u->name();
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
          return "(" + c.f->name() + " " + c.g->name() + " " + c.h->name() + ")";
        else if constexpr (std::is_same_v<T, NounFork>) return "(n " + c.g->name() + " " + c.h->name() + ")";
        else if constexpr (std::is_same_v<T, Hook>) return "(" + c.u->name() + " " + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, Atop>) {
          if (c.form == AtopForm::At) return "(" + c.u->name() + "@:" + c.v->name() + ")";
          return "([: " + c.u->name() + " " + c.v->name() + ")";
        } else if constexpr (std::is_same_v<T, Compose>) return "(" + c.u->name() + "&:" + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, BondLeft>) return "(n&" + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, BondRight>) return "(" + c.u->name() + "&n)";
        else if constexpr (std::is_same_v<T, Each>)
          return "(" + c.u->name() + (c.rule == BoxRule::Always ? "&.>)" : "\u00A8)");
        else if constexpr (std::is_same_v<T, UnderRavel>) return "(" + c.u->name() + "&.,)";
        else if constexpr (std::is_same_v<T, Fit>) return c.u->name() + "!." + float_text(c.tolerance);
        else if constexpr (std::is_same_v<T, Fill>) return c.u->name() + "!." + c.fill.text();
        else if constexpr (std::is_same_v<T, Amend>) return "(m})";
        else if constexpr (std::is_same_v<T, Choose>) return "(\u22A2[m])";
        else if constexpr (std::is_same_v<T, AmendVerb>) return "(" + c.u->name() + "})";
        else if constexpr (std::is_same_v<T, AmendGerund>) return "(" + gerund_text(c.gerund) + "})";
        else if constexpr (std::is_same_v<T, ShiftFill>) return "|.!.n";
        else if constexpr (std::is_same_v<T, Memo>) return c.u->name() + " M.";
        else if constexpr (std::is_same_v<T, Level>)
          return c.u->name() + " " + (c.spread ? "S:" : "L:") + " " + rank_str(c.levels);
        else if constexpr (std::is_same_v<T, Characteristics>) return c.u->name() + " b.";
        else if constexpr (std::is_same_v<T, Before>) return "(" + c.u->name() + "\u235B" + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, UserDerived>) {
          if (!c.omega) return "(" + c.alpha.name() + " {\u2026})";
          return "(" + c.alpha.name() + " {\u2026} " + c.omega->name() + ")";
        } else if constexpr (std::is_same_v<T, KeyPairs>) return c.u->name() + "\u2338";
        else if constexpr (std::is_same_v<T, Key>) return c.u->name() + "/.";
        else if constexpr (std::is_same_v<T, Cut>) return c.u->name() + ";." + std::to_string(c.code);
        else if constexpr (std::is_same_v<T, PowerV>) return c.u->name() + "^:" + c.v->name();
        else if constexpr (std::is_same_v<T, PowerUntil>) return c.u->name() + "\u2363" + c.v->name();
        else if constexpr (std::is_same_v<T, AlongAxis>) return c.u->name() + "[" + c.axis.text() + "]";
        else if constexpr (std::is_same_v<T, Explicit>) return c.def ? c.def->name : std::string();
        else if constexpr (std::is_same_v<T, SelfRef>) return "$:";
        else if constexpr (std::is_same_v<T, Named>) return c.name;
        else if constexpr (std::is_same_v<T, Ambivalent>) return "(" + c.u->name() + ":" + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, WithObverse>) return "(" + c.u->name() + ":." + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, Agenda>) return "(" + gerund_text(c.gerund) + "@." + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, Adverse>) return "(" + c.u->name() + "::" + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, Hypergeometric>) return "(" + cx_list(c.num) + " H. " + cx_list(c.den) + ")";
        else if constexpr (std::is_same_v<T, Fold>)
          return "(" + c.u->name() + " F" + (c.multiple ? ":" : ".") + (c.reverse ? ":" : ".") + " " + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, Beside>) return "(" + c.u->name() + "\u2218" + c.v->name() + ")";
        else if constexpr (std::is_same_v<T, At>) return "(" + c.left.name() + "@" + c.right.name() + ")";
        else if constexpr (std::is_same_v<T, Stencil>) {
          std::string out = "(" + c.u->name() + "\u233A";
          for (std::size_t i = 0; i < c.sizes.size(); ++i) out += (i ? " " : "") + std::to_string(c.sizes[i]);
          return out + ")";
        } else if constexpr (std::is_same_v<T, Evoke>) return "(" + gerund_text(c.gerund) + "`:" + std::to_string(c.code) + ")";
        else if constexpr (std::is_same_v<T, Cycle>) return gerund_text(c.gerund);
        else if constexpr (std::is_same_v<T, form::Deferred>) return c.rec ? c.rec->spelling : std::string();
        else if constexpr (std::is_same_v<T, BoundAxis>) return c.u->name() + "[k]";
        else return "(" + c.u->name() + " . " + c.v->name() + ")";  // InnerProduct
      },
      c);
}

}  // namespace vorn::verb
