#pragma once
// The rule of an application node (f y and x f y), written once for both kinds of value a node
// is evaluated on: whole arrays (the general evaluation, ir/eval.cpp) and plain atoms (the run
// of definitions on atoms, ir/plain.cpp). The policy P takes each step on its values; the atom
// policy declines wherever the array policy would do anything but read atoms, take atom steps
// and call definitions on plain atoms.
//
// After the node's own checks and count (the caller's), a node takes its level of nesting; then
//  - a verb the sentence makes (its noun operands read where it runs) is made and applied: made;
//  - a verb that may call a definition at once takes the right argument as an atom where the
//    policy finds one (atom_operand), then the left argument, and makes the call: call;
//  - APL's X[⍋X] may be taken as a sort: sorted;
//  - else the right argument, then the left (operand), then a scalar primitive's dyad by its
//    atom step (scalar), else the verb applied (monad, dyad).
// A step given `otherwise` goes on there when it does not answer itself.
//
// P supplies: Out (what a node answers), Value (an argument's value), `here` (the thread's
// counters), fail(Error&&), made(verb, x node or null, y node, span), operand(node, then(value,
// a temporary of this application's own or null), scalar(): whether the verb is a scalar
// primitive), atom_operand(node, then(atom), otherwise()), call(verb, Value* x or null, atom y,
// span), sorted(node, otherwise()),
// monad(verb, y, y temporary, span), scalar(mark, x, y, x temporary, y temporary, otherwise()),
// dyad(verb, x, y, x temporary, y temporary, span).
// (optional) static constexpr bool plain_marked: the nodes it runs were marked for a plain run,
// which leaves out made verbs and sorts; it then supplies neither made nor sorted.
#include <type_traits>
#include <utility>

#include "ir/program.hpp"
#include "verb/core/core.hpp"

namespace vorn::ir {

// Whether the policy runs only nodes the plain run's marks took (P::plain_marked): none makes a
// verb or sorts, so neither is looked for.
template <class P>
constexpr bool plain_marked = requires { requires P::plain_marked; };

// One rule for both valences: N is ex::Monad or ex::Dyad.
template <class P, class N>
[[gnu::always_inline]] inline typename P::Out application_node(const Mark& m, const N& n, P& p) {
  using Out = typename P::Out;
  using Temp = typename P::Value*;
  constexpr bool dyad = std::is_same_v<N, ex::Dyad>;
  if (auto ok = verb::NestingGuard::room(p.here, n.span); !ok) [[unlikely]]
    return p.fail(std::move(ok.error()));
  const verb::NestingLevel level(p.here);
  if constexpr (!plain_marked<P>) {
    const Expr* x_node = nullptr;
    if constexpr (dyad) x_node = n.x.get();
    if (m.makes) return p.made(n.verb, x_node, *n.y, n.span);
  }
  // Whether the application is of a scalar primitive, to which an argument that reads a local for
  // the last time is handed as a temporary: asked only of such an argument.
  const auto scalar = [&]() -> bool {
    if constexpr (dyad) {
      return m.scalar;
    } else {
      const verb::Prim* q = n.verb.prim();
      return q && q->monad.code == verb::MonadOp::Scalar;
    }
  };
  const auto apply = [&]() -> Out {
    return p.operand(*n.y, [&](const auto& y, Temp y_temp) __attribute__((always_inline)) -> Out {
      if constexpr (!dyad) {
        return p.monad(n.verb, y, y_temp, n.span);
      } else {
        return p.operand(*n.x, [&](const auto& x, Temp x_temp) __attribute__((always_inline)) -> Out {
          const auto general = [&]() __attribute__((always_inline)) -> Out {
            return p.dyad(n.verb, x, y, x_temp, y_temp, n.span);
          };
          if (m.scalar) return p.scalar(m, x, y, x_temp, y_temp, general);
          return general();
        }, scalar);
      }
    }, scalar);
  };
  if (m.calls)
    return p.atom_operand(
        *n.y,
        [&](const verb::Atom& y) __attribute__((always_inline)) -> Out {
          if constexpr (!dyad) {
            return p.call(n.verb, nullptr, y, n.span);
          } else {
            return p.operand(*n.x, [&](const auto& x, Temp) __attribute__((always_inline)) -> Out {
              return p.call(n.verb, &x, y, n.span);
            }, [] { return false; });
          }
        },
        apply);
  if constexpr (dyad && !plain_marked<P>)
    if (m.sorts) return p.sorted(n, apply);
  return apply();
}

}  // namespace vorn::ir
