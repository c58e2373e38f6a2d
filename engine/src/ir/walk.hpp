#pragma once
// What a node holds below it, visited in one place for the passes that walk a compiled block
// without recursion (numbering locals, marking nodes): each pushes what it is handed onto its own
// work list, so the order here is the order those passes number and mark in.
#include <type_traits>
#include <variant>

#include "ir/program.hpp"

namespace vorn::ir {

// on_expr(Expr&) for each expression directly below e; on_control(Control&) for the structure of a
// control word.
template <class OnExpr, class OnControl>
void each_child(Expr& e, OnExpr&& on_expr, OnControl&& on_control) {
  const auto box = [&](Box<Expr>& b) {
    if (b) on_expr(*b);
  };
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ex::Assign> || std::is_same_v<T, ex::AssignMany> ||
                      std::is_same_v<T, ex::PrintPass>) {
          box(n.value);
        } else if constexpr (std::is_same_v<T, ex::AmendIndex>) {
          for (auto& s : n.slots) box(s);
          box(n.value);
        } else if constexpr (std::is_same_v<T, ex::Control>) {
          if (n.control) on_control(*n.control);
        } else if constexpr (std::is_same_v<T, ex::Monad>) {
          box(n.y);
        } else if constexpr (std::is_same_v<T, ex::Dyad>) {
          box(n.x);
          box(n.y);
        } else if constexpr (std::is_same_v<T, ex::Fused>) {
          for (Expr& i : n.inputs) on_expr(i);
          box(n.orig);
        } else if constexpr (std::is_same_v<T, ex::Elided>) {
          for (Expr& i : n.orig) on_expr(i);
        }
      },
      e.node);
}

// on_block(Block&) for each block a control structure holds, on_expr(Expr&) for each expression
// it holds outside a block (a for's source, a select's subject, a branch's target).
template <class OnBlock, class OnExpr>
void each_part(Control& c, OnBlock&& on_block, OnExpr&& on_expr) {
  const auto box = [&](Box<Expr>& b) {
    if (b) on_expr(*b);
  };
  const auto branches = [&](std::vector<Branch>& bs) {
    for (Branch& b : bs) {
      if (b.test) on_block(*b.test);
      on_block(b.body);
    }
  };
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ctl::If>) {
          branches(n.arms);
          if (n.otherwise) on_block(*n.otherwise);
        } else if constexpr (std::is_same_v<T, ctl::While> || std::is_same_v<T, ctl::Guard>) {
          on_block(n.test);
          on_block(n.body);
        } else if constexpr (std::is_same_v<T, ctl::For>) {
          box(n.source);
          on_block(n.body);
        } else if constexpr (std::is_same_v<T, ctl::Select>) {
          box(n.subject);
          branches(n.cases);
        } else if constexpr (std::is_same_v<T, ctl::Try>) {
          on_block(n.body);
          on_block(n.catch_);
          on_block(n.catcht);
        } else if constexpr (std::is_same_v<T, ctl::Branch>) {
          box(n.target);
        } else if constexpr (std::is_same_v<T, ctl::BranchBy>) {
          box(n.by);
          box(n.test);
        } else if constexpr (std::is_same_v<T, ctl::Cond>) {
          on_block(n.test);
          on_block(n.body);
          on_block(n.otherwise);
        }
      },
      c.node);
}

}  // namespace vorn::ir
