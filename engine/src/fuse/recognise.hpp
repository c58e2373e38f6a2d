#pragma once
// Chain recognition and kernel assembly: which tree of fusable scalar operations an expression
// roots, its distinct leaves, and the stack code that computes it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuse/kernel.hpp"
#include "ir/program.hpp"

namespace vorn::fuse {

// The recognised chain as a tree; built and consumed at compile time only.
struct Node {
  enum Kind : std::uint8_t { Leaf, Monad, Dyad, Window, Scan };
  Kind kind = Leaf;
  std::uint8_t op = 0;
  std::uint64_t arg = 0;  // leaf index or window width
  ir::Box<Node> a;        // child, or the left tree of a dyad
  ir::Box<Node> b;        // the right tree of a dyad

  static Node leaf(std::uint64_t i) { return Node{Leaf, 0, i, {}, {}}; }
  // The number of Monad, Dyad, Window and Scan nodes.
  std::uint64_t ops() const;
  friend bool operator==(const Node& x, const Node& y);
};


// A name read as the expression assigned to it; `uses` counts the replacements.
struct Subst {
  std::string name;
  const ir::Expr* value = nullptr;
  std::uint64_t uses = 0;
};

// The leaves of a chain as recognition meets them.
struct Leaves {
  std::vector<const ir::Expr*> exprs;     // distinct leaves, first met first
  std::vector<std::uint64_t> order;       // one distinct index per occurrence
  std::vector<std::optional<Dom>> doms;   // one per distinct leaf; absent when read both ways

  std::uint64_t push(const ir::Expr& e, bool in_window);
};

struct Built {
  FusedKernel kernel;
  std::vector<const ir::Expr*> leaves;  // distinct leaf expressions, in leaf order
  const ir::Expr* root = nullptr;
};

std::optional<ScalarMonad> fusable_monad(const verb::Verb& v);
std::optional<ScalarDyad> fusable_dyad(const verb::Verb& v);
bool is_tally(const verb::Verb& v);
// The op of a reduce form, a running-scan form, or the (op, width) of an absorbable window.
std::optional<ScalarDyad> reduce_form(const verb::Verb& v);
std::optional<ScalarDyad> scan_form(const verb::Verb& v);
std::optional<std::pair<ScalarDyad, std::uint64_t>> absorbable_window(const ir::Expr& e);

Plan plan_of(const ir::Expr& e, Subst* subst);
Node chain(const ir::Expr& e, Leaves& leaves, Subst* subst, const Plan& plan, bool in_window);
bool replayable(const ir::Expr& e);
bool same(const ir::Expr& a, const ir::Expr& b);
bool same_verb(const verb::Verb& a, const verb::Verb& b);

// A kernel of at least `min_ops` operations rooted at e with the given yield.
std::optional<Built> build(const ir::Expr& e, Yield yield, std::uint64_t min_ops, Subst* subst, const rules::Tol& tol);
// The kernel rooted at e, trying a reduce, then a tally, then a plain chain.
std::optional<Built> kernel_at(const ir::Expr& e, Subst* subst, const rules::Tol& tol);

// Assembly steps, exposed for tests.
std::vector<std::pair<const Node*, bool>> subtrees(const Node& t);
std::vector<std::pair<Node, Dom>> lets_of(const Node& t, const std::vector<std::pair<const Node*, bool>>& subs);
void emit(const Node& t, const std::vector<std::pair<Node, Dom>>& lets, std::size_t avail, std::vector<Instr>& code);
std::uint64_t slots_of(const std::vector<Instr>& code);

}  // namespace vorn::fuse
