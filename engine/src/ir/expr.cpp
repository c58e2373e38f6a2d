#include <algorithm>

#include "ir/program.hpp"
#include "verb/core/ctx.hpp"

namespace vorn::ir {

const char* scope_name(Scope s) {
  switch (s) {
    case Scope::Local: return "Local";
    case Scope::Global: return "Global";
    case Scope::LocalDefault: return "LocalDefault";
  }
  return "?";
}

namespace {

// Moves a node's owned children out, so that the node dies without recursing into them.
void take_children(Expr& e, std::vector<std::unique_ptr<Expr>>& out) {
  auto put = [&](Box<Expr>& b) {
    if (b) out.push_back(b.take());
  };
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ex::Assign> || std::is_same_v<T, ex::AssignMany> ||
                      std::is_same_v<T, ex::PrintPass>) {
          put(n.value);
        } else if constexpr (std::is_same_v<T, ex::AmendIndex>) {
          for (auto& s : n.slots) put(s);
          put(n.value);
        } else if constexpr (std::is_same_v<T, ex::Monad>) {
          put(n.y);
        } else if constexpr (std::is_same_v<T, ex::Dyad>) {
          put(n.x), put(n.y);
        } else if constexpr (std::is_same_v<T, ex::Fused>) {
          put(n.orig);
        }
      },
      e.node);
}

}  // namespace

Expr::~Expr() {
  std::vector<std::unique_ptr<Expr>> stack;
  take_children(*this, stack);
  while (!stack.empty()) {
    std::unique_ptr<Expr> p = std::move(stack.back());
    stack.pop_back();
    take_children(*p, stack);
  }
}

const char* Expr::kind_name() const {
  static const char* const names[] = {"Const", "Param",   "Name",   "Assign",  "AssignMany",
                                      "AmendIndex", "Control", "Monad", "Dyad", "PrintPass",
                                      "Input", "Fused", "Elided", "VerbDef", "ModDef"};
  static_assert(std::size(names) == std::variant_size_v<Node>);
  return names[node.index()];
}

const char* Control::kind_name() const {
  static const char* const names[] = {"If",       "While", "For",   "Select", "Try",   "Return", "Break", "Branch",
                                      "BranchBy", "Continue", "Label", "Goto", "Throw", "Guard", "Cond"};
  static_assert(std::size(names) == std::variant_size_v<Node>);
  return names[node.index()];
}

std::uint64_t Expr::depth() const {
  std::vector<std::pair<const Expr*, std::uint64_t>> work{{this, 1}};
  std::uint64_t most = 1;
  while (!work.empty()) {
    auto [e, d] = work.back();
    work.pop_back();
    most = std::max(most, d);
    auto push = [&](const Box<Expr>& b) {
      if (b) work.emplace_back(b.get(), d + 1);
    };
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ex::Assign> || std::is_same_v<T, ex::AssignMany> ||
                        std::is_same_v<T, ex::PrintPass>) {
            push(n.value);
          } else if constexpr (std::is_same_v<T, ex::AmendIndex>) {
            for (const auto& s : n.slots) push(s);
            push(n.value);
          } else if constexpr (std::is_same_v<T, ex::Monad>) {
            push(n.y);
          } else if constexpr (std::is_same_v<T, ex::Dyad>) {
            push(n.x), push(n.y);
          } else if constexpr (std::is_same_v<T, ex::Fused>) {
            for (const Expr& i : n.inputs) work.emplace_back(&i, d + 1);
            push(n.orig);
          } else if constexpr (std::is_same_v<T, ex::Elided>) {
            for (const Expr& i : n.orig) work.emplace_back(&i, d + 1);
          }
        },
        e->node);
  }
  return most;
}

Expr Expr::constant(Array a, Span s) { return ex::Const{std::move(a), s}; }
Expr Expr::param(std::uint64_t index, Span s) { return ex::Param{index, s}; }
Expr Expr::name(std::string n, Span s) { return ex::Name{std::move(n), s}; }
Expr Expr::assign(std::string n, Expr value, Scope scope, Span s) {
  return ex::Assign{std::move(n), Box<Expr>(std::move(value)), scope, s};
}
Expr Expr::monad(verb::Verb v, Expr y, Span s) { return ex::Monad{std::move(v), Box<Expr>(std::move(y)), s}; }
Expr Expr::dyad(verb::Verb v, Expr x, Expr y, Span s) {
  return ex::Dyad{std::move(v), Box<Expr>(std::move(x)), Box<Expr>(std::move(y)), s};
}
Expr Expr::print(Expr value, bool bare, Span s) { return ex::PrintPass{Box<Expr>(std::move(value)), bare, s}; }
Expr Expr::control(Control c, Span s) { return ex::Control{Box<ir::Control>(std::move(c)), s}; }

// ---- text forms of a definition ----

verb::EvalCfg Program::cfg() const {
  verb::EvalCfg c = verb::EvalCfg::of(rules, display);
  c.apl_agreement = apl;
  return c;
}

// ---- diagnostic renderings ----

namespace {

std::string q(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
std::string flag(bool b) { return b ? "true" : "false"; }
std::string opt_str(const std::optional<std::string>& s) { return s ? "Some(" + q(*s) + ")" : "None"; }
std::string strs(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + q(v[i]);
  return out + "]";
}
std::string nums(const std::vector<std::uint64_t>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
  return out + "]";
}
std::string block(const Block& b) {
  std::string out = "[";
  for (std::size_t i = 0; i < b.size(); ++i) out += (i ? ", " : "") + debug(b[i]);
  return out + "]";
}
std::string boxed(const Box<Expr>& b) { return b ? debug(*b) : std::string("None"); }
std::string sp(Span s) { return vorn::debug(s); }

}  // namespace

std::string debug(const Branch& b) {
  return "Branch { test: " + (b.test ? "Some(" + block(*b.test) + ")" : std::string("None")) +
         ", body: " + block(b.body) + ", fall_through: " + flag(b.fall_through) + ", list: " + flag(b.list) + " }";
}

std::string debug(const Control& c) {
  return std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ctl::If>) {
          std::string arms = "[";
          for (std::size_t i = 0; i < n.arms.size(); ++i) arms += (i ? ", " : "") + debug(n.arms[i]);
          return "If { arms: " + arms + "], otherwise: " +
                 (n.otherwise ? "Some(" + block(*n.otherwise) + ")" : std::string("None")) + " }";
        } else if constexpr (std::is_same_v<T, ctl::While>) {
          return "While { test: " + block(n.test) + ", body: " + block(n.body) + ", body_first: " +
                 flag(n.body_first) + ", until: " + flag(n.until) + " }";
        } else if constexpr (std::is_same_v<T, ctl::For>) {
          return "For { names: " + strs(n.names) + ", source: " + boxed(n.source) + ", body: " + block(n.body) + " }";
        } else if constexpr (std::is_same_v<T, ctl::Select>) {
          std::string cases = "[";
          for (std::size_t i = 0; i < n.cases.size(); ++i) cases += (i ? ", " : "") + debug(n.cases[i]);
          return "Select { subject: " + boxed(n.subject) + ", cases: " + cases + "] }";
        } else if constexpr (std::is_same_v<T, ctl::Try>) {
          return "Try { body: " + block(n.body) + ", catch: " + block(n.catch_) + ", catcht: " + block(n.catcht) + " }";
        } else if constexpr (std::is_same_v<T, ctl::Return>) {
          return "Return";
        } else if constexpr (std::is_same_v<T, ctl::Break>) {
          return "Break";
        } else if constexpr (std::is_same_v<T, ctl::Branch>) {
          return "Branch(" + boxed(n.target) + ")";
        } else if constexpr (std::is_same_v<T, ctl::BranchBy>) {
          return "BranchBy { by: " + boxed(n.by) + ", test: " + boxed(n.test) + " }";
        } else if constexpr (std::is_same_v<T, ctl::Continue>) {
          return "Continue";
        } else if constexpr (std::is_same_v<T, ctl::Label>) {
          return "Label(" + q(n.name) + ")";
        } else if constexpr (std::is_same_v<T, ctl::Goto>) {
          return "Goto { name: " + q(n.name) + ", to: " + std::to_string(n.to) + " }";
        } else if constexpr (std::is_same_v<T, ctl::Throw>) {
          return "Throw";
        } else if constexpr (std::is_same_v<T, ctl::Guard>) {
          return "Guard { test: " + block(n.test) + ", body: " + block(n.body) + " }";
        } else {
          return "Cond { test: " + block(n.test) + ", body: " + block(n.body) + ", otherwise: " + block(n.otherwise) +
                 " }";
        }
      },
      c.node);
}

std::string debug(const Expr& e) {
  return std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ex::Const>) {
          return "Const(" + n.value.debug() + ", " + sp(n.span) + ")";
        } else if constexpr (std::is_same_v<T, ex::Param>) {
          return "Param(" + std::to_string(n.index) + ", " + sp(n.span) + ")";
        } else if constexpr (std::is_same_v<T, ex::Name>) {
          return "Name(" + q(n.name) + ", " + sp(n.span) + ")";
        } else if constexpr (std::is_same_v<T, ex::Assign>) {
          return "Assign { name: " + q(n.name) + ", value: " + boxed(n.value) + ", scope: " + scope_name(n.scope) +
                 ", span: " + sp(n.span) + " }";
        } else if constexpr (std::is_same_v<T, ex::AssignMany>) {
          return "AssignMany { names: " + strs(n.names) + ", value: " + boxed(n.value) +
                 ", scope: " + scope_name(n.scope) + ", by_items: " + flag(n.by_items) + ", span: " + sp(n.span) + " }";
        } else if constexpr (std::is_same_v<T, ex::AmendIndex>) {
          std::string slots = "[";
          for (std::size_t i = 0; i < n.slots.size(); ++i)
            slots += (i ? ", " : "") + (n.slots[i] ? "Some(" + debug(*n.slots[i]) + ")" : std::string("None"));
          return "AmendIndex { name: " + q(n.name) + ", slots: " + slots + "], value: " + boxed(n.value) +
                 ", origin: " + std::to_string(n.origin) + ", scope: " + scope_name(n.scope) + ", span: " + sp(n.span) +
                 " }";
        } else if constexpr (std::is_same_v<T, ex::Control>) {
          return "Control(" + (n.control ? debug(*n.control) : std::string("None")) + ", " + sp(n.span) + ")";
        } else if constexpr (std::is_same_v<T, ex::Monad>) {
          return "Monad { verb: " + verb::dump(n.verb) + ", y: " + boxed(n.y) + ", span: " + sp(n.span) + " }";
        } else if constexpr (std::is_same_v<T, ex::Dyad>) {
          return "Dyad { verb: " + verb::dump(n.verb) + ", x: " + boxed(n.x) + ", y: " + boxed(n.y) +
                 ", span: " + sp(n.span) + " }";
        } else if constexpr (std::is_same_v<T, ex::PrintPass>) {
          return "PrintPass { value: " + boxed(n.value) + ", bare: " + flag(n.bare) + ", span: " + sp(n.span) + " }";
        } else if constexpr (std::is_same_v<T, ex::Input>) {
          return "Input { eval: " + flag(n.eval) + ", span: " + sp(n.span) + " }";
        } else if constexpr (std::is_same_v<T, ex::Fused>) {
          return "Fused { kernel: FusedKernel, inputs: " + block(n.inputs) + ", orig: " + boxed(n.orig) +
                 ", span: " + sp(n.span) + " }";
        } else if constexpr (std::is_same_v<T, ex::Elided>) {
          return "Elided { orig: " + block(n.orig) + ", span: " + sp(n.span) + " }";
        } else if constexpr (std::is_same_v<T, ex::VerbDef>) {
          return "VerbDef { name: " + q(n.name) + ", verb: " + verb::dump(n.verb) + ", span: " + sp(n.span) + " }";
        } else {
          return "ModDef { name: " + q(n.name) + ", spelling: " + q(n.spelling) + ", conjunction: " +
                 flag(n.conjunction) + ", rep: " + (n.rep ? "Some(" + gerund::debug(*n.rep) + ")" : std::string("None")) +
                 ", span: " + sp(n.span) + " }";
        }
      },
      e.node);
}

std::string debug(const ExplicitRep& r) {
  return "ExplicitRep { valence: " + std::to_string(unsigned(r.valence)) + ", lines: " + strs(r.lines) +
         ", direct: " + flag(r.direct) + " }";
}

std::string debug(const ExplicitDef& d) {
  std::string labels = "[";
  for (std::size_t i = 0; i < d.labels.size(); ++i)
    labels += (i ? ", " : "") + std::string("(") + q(d.labels[i].first) + ", " + std::to_string(d.labels[i].second) + ")";
  labels += "]";
  return "ExplicitDef { name: " + q(d.name) + ", left: " + opt_str(d.left) + ", right: " + q(d.right) +
         ", dyad_only: " + flag(d.dyad_only) + ", spare_left: " + flag(d.spare_left) + ", result: " + opt_str(d.result) +
         ", locals: " + strs(d.locals) + ", axis: " + opt_str(d.axis) + ", body: " + block(d.body) +
         ", empty: " + (d.empty ? "Some(" + d.empty->debug() + ")" : std::string("None")) + ", labels: " + labels +
         ", lines: " + nums(d.lines) + ", enclosing: " + nums(d.enclosing) + ", id: " + std::to_string(d.id) +
         ", pure: " + flag(d.pure) + ", source: " + strs(d.source) + ", spelling: " + opt_str(d.spelling) +
         ", rep: " + (d.rep ? "Some(" + debug(*d.rep) + ")" : std::string("None")) + ", home: " + opt_str(d.home) + " }";
}

}  // namespace vorn::ir
