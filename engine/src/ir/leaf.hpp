#pragma once
// The leaves the marking pass found (constants, parameters, locals of the running definition),
// read where they lie: by the evaluator and by the block runner.
#include "array/array.hpp"
#include "ir/program.hpp"
#include "limits/here.hpp"
#include "limits/interrupt.hpp"
#include "limits/stack.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/atom.hpp"

namespace vorn::ir {

// The node the mark says `e` is.
template <class T>
[[gnu::always_inline]] inline const T& marked(const Expr& e) {
  const T* n = e.as<T>();
  if (!n) __builtin_unreachable();  // the mark was made from the node's own alternative
  return *n;
}

// The value a node marked as a leaf holds where it lies (a constant, a parameter, a local of the
// running definition); null for any other node, a parameter the run has not and an unset local.
[[gnu::always_inline]] inline const Array* leaf_value(const Expr& e, verb::Ctx& ctx) {
  switch (e.mark.side) {
    case Mark::Const: return &marked<ex::Const>(e).value;
    case Mark::Param: {
      const std::uint64_t k = marked<ex::Param>(e).index;
      return k < ctx.env.args.size() ? &ctx.env.args[k] : nullptr;
    }
    case Mark::Slot: {
      const auto& nm = marked<ex::Name>(e);
      verb::Frame* f = ctx.env.frame_of(nm.owner);
      return f ? f->slot(nm.slot) : nullptr;
    }
    default: return nullptr;
  }
}

// The atom a node marked as a leaf holds, read where it lies: a local's plain atom as it is, no
// array made; false when the leaf holds no boolean, integer or float atom, or nothing.
[[gnu::always_inline]] inline bool leaf_atom_of(const Expr& e, verb::Ctx& ctx, verb::Atom& out) {
  if (e.mark.const_atom) {
    out = e.mark.atom;
    return true;
  }
  if (e.mark.side == Mark::Slot) {
    const auto& nm = marked<ex::Name>(e);
    const verb::Frame* f = ctx.env.frame_of(nm.owner);
    if (!f) return false;
    if (const verb::Atom* a = f->plain_atom(nm.slot)) {
      out = *a;
      return true;
    }
    const Array* v = f->array_at(nm.slot);
    return v && verb::atom_of(*v, out);
  }
  const Array* v = leaf_value(e, ctx);
  return v && verb::atom_of(*v, out);
}

// Counts k units of the stop check as k polls would, touching the count once when no look falls
// due among them (the budget of exact digits is asked by the application's own poll).
[[gnu::always_inline]] inline void poll_units(limits::Here& here, std::uint32_t k) {
  if (here.poll_countdown > k) [[likely]] {
    here.poll_countdown -= k;
    return;
  }
  for (std::uint32_t j = 0; j < k; ++j) limits::poll(here);
}

// Whether a node is marked as a leaf, read where it lies.
[[gnu::always_inline]] inline bool is_leaf(const Expr& e) {
  return e.mark.side == Mark::Const || e.mark.side == Mark::Param || e.mark.side == Mark::Slot;
}

// The atom a node marked as a leaf holds, with the checks and the count evaluating the node makes;
// false, having done nothing, when it holds no atom or a check fails (evaluate it then, which
// gives the answer or the error). `here`: the running thread's counters.
[[gnu::always_inline]] inline bool leaf_atom(const Expr& e, verb::Ctx& ctx, limits::Here& here, verb::Atom& out) {
  if (!leaf_atom_of(e, ctx, out)) return false;
  if (here.depth + 1 > verb::DEPTH_LIMIT || limits::stack_low(here)) [[unlikely]] return false;
  limits::poll(here);
  return true;
}

}  // namespace vorn::ir
