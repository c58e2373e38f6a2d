#include <algorithm>

#include "frontend/apl/defs.hpp"
#include "ir/walk.hpp"

namespace vorn::frontend::apl {

namespace {

using ir::Scope;

bool listed(const std::vector<std::string>& locals, const std::string& name) {
  return std::find(locals.begin(), locals.end(), name) != locals.end();
}

void walk(ir::Expr& e, const std::vector<std::string>& locals);

void walk(ir::Box<ir::Expr>& b, const std::vector<std::string>& locals) {
  if (b) walk(*b, locals);
}

void walk(ir::Block& block, const std::vector<std::string>& locals) {
  for (ir::Expr& e : block) walk(e, locals);
}

void walk(std::vector<ir::Branch>& arms, const std::vector<std::string>& locals) {
  for (ir::Branch& b : arms) {
    if (b.test) walk(*b.test, locals);
    walk(b.body, locals);
  }
}

void walk(ir::Control& c, const std::vector<std::string>& locals) {
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ir::ctl::If>) {
          walk(n.arms, locals);
          if (n.otherwise) walk(*n.otherwise, locals);
        } else if constexpr (std::is_same_v<T, ir::ctl::While> || std::is_same_v<T, ir::ctl::Guard>) {
          walk(n.test, locals);
          walk(n.body, locals);
        } else if constexpr (std::is_same_v<T, ir::ctl::For>) {
          walk(n.source, locals);
          walk(n.body, locals);
        } else if constexpr (std::is_same_v<T, ir::ctl::Select>) {
          walk(n.subject, locals);
          walk(n.cases, locals);
        } else if constexpr (std::is_same_v<T, ir::ctl::Try>) {
          walk(n.body, locals);
          walk(n.catch_, locals);
          walk(n.catcht, locals);
        } else if constexpr (std::is_same_v<T, ir::ctl::Cond>) {
          walk(n.test, locals);
          walk(n.body, locals);
          walk(n.otherwise, locals);
        } else if constexpr (std::is_same_v<T, ir::ctl::Branch>) {
          walk(n.target, locals);
        } else if constexpr (std::is_same_v<T, ir::ctl::BranchBy>) {
          walk(n.by, locals);
          walk(n.test, locals);
        }
      },
      c.node);
}

void walk(ir::Expr& e, const std::vector<std::string>& locals) {
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ir::ex::Assign>) {
          n.scope = listed(locals, n.name) ? Scope::Local : Scope::Global;
          walk(n.value, locals);
        } else if constexpr (std::is_same_v<T, ir::ex::AssignMany>) {
          const bool all = std::all_of(n.names.begin(), n.names.end(),
                                       [&](const std::string& name) { return listed(locals, name); });
          n.scope = all ? Scope::Local : Scope::Global;
          walk(n.value, locals);
        } else if constexpr (std::is_same_v<T, ir::ex::AmendIndex>) {
          n.scope = listed(locals, n.name) ? Scope::Local : Scope::Global;
          for (ir::Box<ir::Expr>& s : n.slots) walk(s, locals);
          walk(n.value, locals);
        } else if constexpr (std::is_same_v<T, ir::ex::Monad>) {
          walk(n.y, locals);
        } else if constexpr (std::is_same_v<T, ir::ex::Dyad>) {
          walk(n.x, locals);
          walk(n.y, locals);
        } else if constexpr (std::is_same_v<T, ir::ex::PrintPass>) {
          walk(n.value, locals);
        } else if constexpr (std::is_same_v<T, ir::ex::Control>) {
          if (n.control) walk(*n.control, locals);
        }
        // Constants, names, input, fused and elided nodes and definitions hold no assignment
        // of this body: a dfn's keeps the scope its own compilation gave it.
      },
      e.node);
}

}  // namespace

void set_scopes(ir::Expr& stmt, const std::vector<std::string>& locals) { walk(stmt, locals); }

void defined_functions(ir::Block& block, std::vector<std::string>& names, std::vector<const verb::Verb*>* verbs) {
  for (ir::Expr& e : block) {
    if (const auto* vd = std::get_if<ir::ex::VerbDef>(&e.node)) {
      if (listed(names, vd->name)) continue;
      names.push_back(vd->name);
      if (verbs) verbs->push_back(&vd->verb);
    } else if (auto* c = std::get_if<ir::ex::Control>(&e.node); c && c->control) {
      ir::each_part(*c->control, [&](ir::Block& b) { defined_functions(b, names, verbs); }, [](ir::Expr&) {});
    }
  }
}

}  // namespace vorn::frontend::apl
