// The fusion pass over a program's top-level statements: assignments of fusable chains are
// inlined into the later statements that use them, then every chain becomes a fused node.
#include <algorithm>
#include <unordered_map>

#include "fuse/fuse.hpp"
#include "fuse/pass.hpp"
#include "fuse/recognise.hpp"

namespace vorn::fuse {
namespace ex = ir::ex;
using ir::Expr;

namespace {

// Middle dot, which no program name can contain.
std::string temp_name(std::uint64_t& counter) { return "\u00B7" + std::to_string(counter++); }

// Leaves that cost nothing to read again. The pass keeps them in the inlined text as they stand; a
// leaf of another kind gets a temporary, so it is evaluated once however many uses the text has.
bool is_leaf(const Expr& e) { return e.as<ex::Const>() || e.as<ex::Param>() || e.as<ex::Name>(); }

}  // namespace

// Appends to out without clearing it and keeps duplicates; a caller that needs each name once must
// sort and deduplicate. An assignment contributes what its value reads, not the name it sets.
void free_names(const Expr& e, std::vector<std::string>& out) {
  if (const auto* n = e.as<ex::Name>()) {
    out.push_back(n->name);
  } else if (const auto* a = e.as<ex::Assign>()) {
    free_names(*a->value, out);
  } else if (const auto* a = e.as<ex::AssignMany>()) {
    free_names(*a->value, out);
  } else if (const auto* m = e.as<ex::Monad>()) {
    free_names(*m->y, out);
  } else if (const auto* d = e.as<ex::Dyad>()) {
    free_names(*d->x, out);
    free_names(*d->y, out);
  } else if (const auto* p = e.as<ex::PrintPass>()) {
    free_names(*p->value, out);
  } else if (const auto* f = e.as<ex::Fused>()) {
    // Only the inputs are walked, not the original tree that the node carries beside them.
    for (const Expr& i : f->inputs) free_names(i, out);
  }
}

// Looks at assignment targets at any depth, since an assignment may sit inside an operand. Node
// kinds without a branch here count as assigning nothing.
bool assigns_any(const Expr& e, const std::vector<std::string>& names) {
  if (names.empty()) return false;
  auto listed = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  if (const auto* a = e.as<ex::Assign>()) return listed(a->name) || assigns_any(*a->value, names);
  if (const auto* a = e.as<ex::AssignMany>())
    return std::any_of(a->names.begin(), a->names.end(), listed) || assigns_any(*a->value, names);
  if (const auto* m = e.as<ex::Monad>()) return assigns_any(*m->y, names);
  if (const auto* d = e.as<ex::Dyad>()) return assigns_any(*d->x, names) || assigns_any(*d->y, names);
  if (const auto* p = e.as<ex::PrintPass>()) return assigns_any(*p->value, names);
  if (const auto* f = e.as<ex::Fused>())
    return std::any_of(f->inputs.begin(), f->inputs.end(), [&](const Expr& i) { return assigns_any(i, names); });
  return false;
}

// Counts the uses of name in s that kernels would absorb if value stood in their place. No answer
// means that some use falls outside a kernel, or that s may read the name unseen; zero means that
// s is simply unaffected.
std::optional<std::uint64_t> uses_land(const Expr& s, const std::string& name, const Expr& value,
                                       const rules::Tol& tol) {
  Subst subst{name, &value, 0};
  if (auto built = kernel_at(s, &subst, tol)) {
    std::uint64_t count = subst.uses;
    // A leaf can hold chains of its own, so uses below the kernel are judged separately. A single
    // use that does not land refuses the whole statement.
    for (const Expr* leaf : built->leaves) {
      auto c = uses_land(*leaf, name, value, tol);
      if (!c) return std::nullopt;
      count += *c;
    }
    return count;
  }
  if (s.as<ex::Const>() || s.as<ex::Param>()) return 0;
  // Reached only when no kernel formed here, so a bare use of the name would need the whole value
  // as an array, and the assignment has to stay.
  if (const auto* n = s.as<ex::Name>()) return n->name == name ? std::nullopt : std::optional<std::uint64_t>(0);
  if (const auto* a = s.as<ex::Assign>()) return uses_land(*a->value, name, value, tol);
  if (const auto* a = s.as<ex::AssignMany>()) return uses_land(*a->value, name, value, tol);
  // A verb that is not pure may read the name through a definition, so it keeps the assignment.
  if (const auto* m = s.as<ex::Monad>()) {
    if (!m->verb.is_pure()) return std::nullopt;
    return uses_land(*m->y, name, value, tol);
  }
  if (const auto* d = s.as<ex::Dyad>()) {
    if (!d->verb.is_pure()) return std::nullopt;
    auto x = uses_land(*d->x, name, value, tol);
    if (!x) return std::nullopt;
    auto y = uses_land(*d->y, name, value, tol);
    if (!y) return std::nullopt;
    // Both sides must land: 1 use on the left and 2 on the right give 3, while a refusal on either
    // side has already returned.
    return *x + *y;
  }
  if (const auto* p = s.as<ex::PrintPass>()) return uses_land(*p->value, name, value, tol);
  // Node kinds not handled above refuse, which errs towards keeping the assignment.
  return std::nullopt;
}

// Returns a rewritten copy and leaves s untouched. Assignment targets are not renamed, and the
// inputs of a fused node are not entered.
Expr replace_name(const Expr& s, const std::string& name, const Expr& repl) {
  if (const auto* n = s.as<ex::Name>()) return n->name == name ? repl : s;
  Expr out = s;
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ex::Assign> || std::is_same_v<T, ex::AssignMany> ||
                      std::is_same_v<T, ex::PrintPass>) {
          n.value = replace_name(*n.value, name, repl);
        } else if constexpr (std::is_same_v<T, ex::Monad>) {
          n.y = replace_name(*n.y, name, repl);
        } else if constexpr (std::is_same_v<T, ex::Dyad>) {
          n.x = replace_name(*n.x, name, repl);
          n.y = replace_name(*n.y, name, repl);
        }
      },
      out.node);
  return out;
}

// Rebuilds the chain with its temporaries in place of the named leaves. It must descend exactly
// where recognition does under the same plan, or it would stop at nodes that are not in leaves and
// leave them unreplaced.
Expr with_leaves(const Expr& e, const Leaves& leaves, const std::vector<std::optional<std::string>>& names,
                 const Plan& plan, bool in_window) {
  if (const auto* m = e.as<ex::Monad>()) {
    if (fusable_monad(m->verb) || (plan.scan && scan_form(m->verb)))
      return Expr(ex::Monad{m->verb, with_leaves(*m->y, leaves, names, plan, in_window), m->span});
  } else if (const auto* d = e.as<ex::Dyad>()) {
    if (fusable_dyad(d->verb))
      return Expr(ex::Dyad{d->verb, with_leaves(*d->x, leaves, names, plan, in_window),
                           with_leaves(*d->y, leaves, names, plan, in_window), d->span});
    if (!in_window) {
      // Only a window of the plan's width is entered: with a plan of 3, a window of 5 is a leaf as
      // a whole. Inside a window no further window is entered, and the width operand is copied as
      // it is.
      if (auto w = absorbable_window(e); w && plan.window == w->second)
        return Expr(ex::Dyad{d->verb, *d->x, with_leaves(*d->y, leaves, names, plan, true), d->span});
    }
  }
  // Leaves are found by comparison rather than by position, so the order of the walk does not
  // matter here, unlike in substitute. A leaf without a temporary ends the search and is returned
  // unchanged.
  for (std::size_t k = 0; k < leaves.exprs.size(); ++k) {
    if (!same(*leaves.exprs[k], e)) continue;
    if (names[k]) return Expr(ex::Name{*names[k], e.span()});
    break;
  }
  return e;
}

// Works from the top down, so the largest chain at a node becomes one kernel before its leaves are
// looked at.
Expr fuse_expr(const Expr& e, const rules::Tol& tol) {
  if (auto built = kernel_at(e, nullptr, tol)) {
    std::vector<Expr> inputs;
    inputs.reserve(built->leaves.size());
    for (const Expr* leaf : built->leaves) inputs.push_back(fuse_expr(*leaf, tol));
    // The unfused expression travels with the node, because fallback_tree rebuilds the plain chain
    // from it when the kernel declines.
    return Expr(ex::Fused{std::move(built->kernel), std::move(inputs), ir::Box<Expr>(e), e.span(), fallback_tree});
  }
  // No kernel starts here, so the node is copied and only its operands are fused.
  Expr out = e;
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ex::Assign> || std::is_same_v<T, ex::AssignMany> ||
                      std::is_same_v<T, ex::PrintPass>) {
          n.value = fuse_expr(*n.value, tol);
        } else if constexpr (std::is_same_v<T, ex::Monad>) {
          n.y = fuse_expr(*n.y, tol);
        } else if constexpr (std::is_same_v<T, ex::Dyad>) {
          n.x = fuse_expr(*n.x, tol);
          n.y = fuse_expr(*n.y, tol);
        }
      },
      out.node);
  return out;
}

namespace {

// The names an expression assigns anywhere, as assigns_any finds them.
void assigned_names(const Expr& e, std::vector<std::string>& out) {
  if (const auto* a = e.as<ex::Assign>()) {
    out.push_back(a->name);
    assigned_names(*a->value, out);
  } else if (const auto* a = e.as<ex::AssignMany>()) {
    out.insert(out.end(), a->names.begin(), a->names.end());
    assigned_names(*a->value, out);
  } else if (const auto* m = e.as<ex::Monad>()) {
    assigned_names(*m->y, out);
  } else if (const auto* d = e.as<ex::Dyad>()) {
    assigned_names(*d->x, out);
    assigned_names(*d->y, out);
  } else if (const auto* p = e.as<ex::PrintPass>()) {
    assigned_names(*p->value, out);
  } else if (const auto* f = e.as<ex::Fused>()) {
    for (const Expr& i : f->inputs) assigned_names(i, out);
  }
}

// What every statement says about every other, gathered once per version of the list, so that
// deciding one assignment looks only at the statements that name it. A statement that never
// names a name lands none of its uses whatever the name, so one look with a name no program can
// spell answers for all of them.
struct Index {
  std::unordered_map<std::string, std::size_t> last_assigned;          // the last statement assigning it
  std::unordered_map<std::string, std::vector<std::size_t>> named_in;  // statements naming it, in order
  std::vector<std::uint8_t> lands;        // whether the statement lands a name it never names
  // Suffix counts: entry j includes statement j itself, so the statements after i are read from
  // entry i + 1. The extra last entry stays 0.
  std::vector<std::size_t> refusing_after;  // statements after i that do not

  Index(const std::vector<Expr>& list, const rules::Tol& tol) : lands(list.size()), refusing_after(list.size() + 1, 0) {
    // Temporaries always carry a number after the dot, so the bare dot cannot match one of them
    // either.
    const std::string nobody = "\u00B7";
    for (std::size_t j = 0; j < list.size(); ++j) {
      std::vector<std::string> names;
      assigned_names(list[j], names);
      // Statements are visited in ascending order, so the last write leaves the latest assignment.
      for (const std::string& n : names) last_assigned[n] = j;
      names.clear();
      free_names(list[j], names);
      // A statement that reads a name twice must be listed once, or its uses would be counted
      // twice.
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      for (const std::string& n : names) named_in[n].push_back(j);
      // The value argument is only a placeholder, since no use of this name exists to be replaced.
      lands[j] = uses_land(list[j], nobody, list[j], tol).has_value();
    }
    for (std::size_t j = list.size(); j-- > 0;) refusing_after[j] = refusing_after[j + 1] + (lands[j] ? 0 : 1);
  }
};

// Decides whether assignment i can vanish, its value inlined into each later use. The index must
// have been built from this very list, because it speaks in positions.
bool qualifies(const std::vector<Expr>& list, const Index& index, std::size_t i, const rules::Tol& tol) {
  const auto* a = list[i].as<ex::Assign>();
  if (!a || !a->value) return false;
  const Expr& v = *a->value;
  if (!replayable(v)) return false;
  std::vector<std::string> names;
  free_names(v, names);
  // The inlined text would still name the variable it is meant to replace.
  if (std::find(names.begin(), names.end(), a->name) != names.end()) return false;
  {
    Leaves leaves;
    if (chain(v, leaves, nullptr, plan_of(v, nullptr), false).ops() < 1) return false;
  }
  names.insert(names.begin(), a->name);
  // Neither the name nor what its value reads may be assigned again later.
  for (const std::string& n : names)
    if (auto it = index.last_assigned.find(n); it != index.last_assigned.end() && it->second > i) return false;
  if (i + 1 >= list.size()) return false;
  std::uint64_t uses = 0;
  std::size_t refusing = 0;  // later statements naming it that refuse a name they never name
  if (auto it = index.named_in.find(a->name); it != index.named_in.end()) {
    const auto& at = it->second;
    // The positions are ascending, which the search relies on: for uses at 1, 4 and 6 and i = 4,
    // it starts at 6.
    for (auto j = std::upper_bound(at.begin(), at.end(), i); j != at.end(); ++j) {
      auto c = uses_land(list[*j], a->name, v, tol);
      if (!c) return false;
      uses += *c;
      // Statements that name the variable were judged with the real value, so their refusals are
      // discounted. If two later statements refuse and one of them names it, 2 > 1 still rejects
      // the assignment.
      refusing += index.lands[*j] ? 0 : 1;
    }
  }
  // Every later statement not naming it must land it too.
  if (index.refusing_after[i + 1] > refusing) return false;
  // An assignment with no later use stays as written.
  return uses >= 1;
}

}  // namespace

void pass(std::vector<Expr>& statements, const rules::Tol& tol) {
  // Bounds the rewriting: a program of 3 statements gets at most 4 rewrites.
  const std::size_t limit = statements.size() + 1;
  std::vector<Expr> list = statements;
  std::uint64_t counter = 0;
  std::size_t rewrites = 0;
  bool again = true;
  while (again && rewrites < limit) {
    again = false;
    // Rebuilt after each rewrite, because inserted temporaries shift the positions.
    const Index index(list, tol);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!qualifies(list, index, i, tol)) continue;
      const auto& a = *list[i].as<ex::Assign>();
      const Expr& v = *a.value;
      const Span span = a.span;
      const Plan plan = plan_of(v, nullptr);
      Leaves leaves;
      chain(v, leaves, nullptr, plan, false);
      std::vector<std::optional<std::string>> names(leaves.exprs.size());
      std::vector<Expr> temps;
      for (std::size_t k = 0; k < leaves.exprs.size(); ++k) {
        const Expr& leaf = *leaves.exprs[k];
        if (is_leaf(leaf)) continue;
        names[k] = temp_name(counter);
        temps.push_back(Expr(ex::Assign{*names[k], ir::Box<Expr>(leaf), ir::Scope::Local, leaf.span()}));
      }
      const Expr h = with_leaves(v, leaves, names, plan, false);
      auto built = build(h, Yield::tally(), 1, nullptr, tol);
      // Nothing in the list has changed yet, so giving up here only skips some temporary numbers.
      if (!built) continue;
      std::vector<Expr> inputs;
      for (const Expr* leaf : built->leaves) inputs.push_back(fuse_expr(*leaf, tol));
      Expr node(ex::Fused{std::move(built->kernel), std::move(inputs), ir::Box<Expr>(h), span, fallback_tree});
      // The assignment's place keeps a tally of the same chain, which delivers only a length,
      // under a name the program cannot read.
      Expr repl(ex::Assign{temp_name(counter), ir::Box<Expr>(std::move(node)), ir::Scope::Local, span});
      const std::string name = a.name;
      std::vector<Expr> next;
      next.reserve(list.size() + temps.size());
      for (std::size_t j = 0; j < i; ++j) next.push_back(list[j]);
      // Temporaries come before the tally and the later statements, since both read them.
      for (Expr& t : temps) next.push_back(std::move(t));
      next.push_back(std::move(repl));
      for (std::size_t j = i + 1; j < list.size(); ++j) next.push_back(replace_name(list[j], name, h));
      list = std::move(next);
      ++rewrites;
      again = true;
      // The index, a and v all belong to the replaced list, so the scan has to start again.
      break;
    }
  }
  for (Expr& s : list) s = fuse_expr(s, tol);
  // Inserted after fusing, and only when something was inlined; inlined_names looks for this node
  // at the front to recover the original statements.
  if (rewrites > 0) list.insert(list.begin(), Expr(ex::Elided{std::move(statements), Span{0, 0}}));
  statements = std::move(list);
}

std::vector<std::string> inlined_names(const std::vector<Expr>& statements) {
  std::vector<std::string> out;
  if (statements.empty()) return out;
  const auto* el = statements.front().as<ex::Elided>();
  if (!el) return out;
  std::vector<std::string> now;
  for (const Expr& s : statements)
    if (const auto* a = s.as<ex::Assign>()) now.push_back(a->name);
  // A name assigned at the top level originally but no longer now was inlined. Temporaries are not
  // reported, as they never occur in the original statements.
  for (const Expr& s : el->orig)
    if (const auto* a = s.as<ex::Assign>(); a && std::find(now.begin(), now.end(), a->name) == now.end())
      out.push_back(a->name);
  return out;
}

std::vector<std::string> inlined_names(const ir::Program& program) { return inlined_names(program.statements); }

}  // namespace vorn::fuse
