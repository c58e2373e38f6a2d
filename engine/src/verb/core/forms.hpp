#pragma once
// The rules of the forms the core applies itself: rank, trains, hooks, compositions and bonds,
// each written once, over the value a policy works on. The whole-array application (apply.cpp)
// and the steps on plain atoms (atom.cpp) both walk a verb here, so a form's rule (which operand
// is applied to what, in which order, at which rank) cannot differ between them.
//
// A policy P has a result type R (P::ok(r): whether the walk goes on; P::val(r): the value) and:
//   at(k), out()                                       where a step's value goes: the rule's k-th
//                                                      (0 or 1) value on the way, or the answer
//   prim_monad(self, p, y), prim_dyad(self, p, x, y)   a primitive
//   mon(u, y, to), dy(u, x, y, to)                     an operand applied
//   dy_held(u, n, y, to), dy_held_right(u, x, n, to)   an operand applied with a noun the verb holds
//   passes(u, y)                                       u gives y back as it is: it may be skipped
//   within(rank, y)                                    y is a single cell at the rank rank() reads
//   rows(u, y, to)                                     u applied inside this application's entry
//   cells_monad(self, u, r, y), cells_dyad(self, u, x, y, to)   u applied cell by cell
//   other_monad(self, c, y), other_dyad(self, c, x, y)          every form not written here
#include <type_traits>
#include <variant>

#include "verb/core/core.hpp"

namespace vorn::verb::forms {

template <class P, class V>
[[gnu::always_inline]] inline typename P::R monad(const Verb& self, const V& y, P& p) {
  using namespace form;
  using R = typename P::R;
  // A primitive, the commonest case, is asked first: no jump through the table of cases.
  if (const Prim* q = self.prim()) return p.prim_monad(self, *q, y);
  return std::visit(
      [&](const auto& c) -> R {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Rank>) {
          // Read only where the policy asks: no rank is read to apply u"r to an atom.
          const auto rank = [&] { return c.ranks.atoms == 0 ? self.ranks()[0] : c.ranks.r[0]; };
          // An argument within the rank goes straight to the verb inside: this application has
          // already taken the level and the checks that verb's would take.
          if (p.within(rank, y) && !c.u->template as<form::Deferred>()) return p.rows(*c.u, y, p.out());
          return p.cells_monad(self, *c.u, rank(), y);
        } else if constexpr (std::is_same_v<T, Commute>) {
          return p.dy(*c.u, y, y, p.out());
        } else if constexpr (std::is_same_v<T, Fork>) {
          R l = p.mon(*c.f, y, p.at(0));
          if (!P::ok(l)) return l;
          R r = p.mon(*c.h, y, p.at(1));
          if (!P::ok(r)) return r;
          return p.dy(*c.g, P::val(l), P::val(r), p.out());
        } else if constexpr (std::is_same_v<T, NounFork>) {
          if (p.passes(*c.h, y)) return p.dy_held(*c.g, c.n, y, p.out());
          R r = p.mon(*c.h, y, p.at(0));
          if (!P::ok(r)) return r;
          return p.dy_held(*c.g, c.n, P::val(r), p.out());
        } else if constexpr (std::is_same_v<T, Hook>) {
          R r = p.mon(*c.v, y, p.at(0));
          if (!P::ok(r)) return r;
          return p.dy(*c.u, y, P::val(r), p.out());
        } else if constexpr (std::is_same_v<T, Atop> || std::is_same_v<T, Compose> || std::is_same_v<T, Beside>) {
          R r = p.mon(*c.v, y, p.at(0));
          if (!P::ok(r)) return r;
          return p.mon(*c.u, P::val(r), p.out());
        } else if constexpr (std::is_same_v<T, BondLeft>) {
          return p.dy_held(*c.v, c.m, y, p.out());
        } else if constexpr (std::is_same_v<T, BondRight>) {
          return p.dy_held_right(*c.u, y, c.n, p.out());
        } else if constexpr (std::is_same_v<T, Before>) {
          R l = p.mon(*c.u, y, p.at(0));
          if (!P::ok(l)) return l;
          return p.dy(*c.v, P::val(l), y, p.out());
        } else if constexpr (std::is_same_v<T, Ambivalent> || std::is_same_v<T, WithObverse>) {
          return p.mon(*c.u, y, p.out());
        } else {
          return p.other_monad(self, c, y);
        }
      },
      self.c);
}

template <class P, class V>
[[gnu::always_inline]] inline typename P::R dyad(const Verb& self, const V& x, const V& y, P& p) {
  using namespace form;
  using R = typename P::R;
  if (const Prim* q = self.prim()) return p.prim_dyad(self, *q, x, y);
  return std::visit(
      [&](const auto& c) -> R {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Rank>) {
          return p.cells_dyad(self, *c.u, x, y, p.out());
        } else if constexpr (std::is_same_v<T, Commute>) {
          return p.dy(*c.u, y, x, p.out());
        } else if constexpr (std::is_same_v<T, Fork>) {
          R l = p.dy(*c.f, x, y, p.at(0));
          if (!P::ok(l)) return l;
          R r = p.dy(*c.h, x, y, p.at(1));
          if (!P::ok(r)) return r;
          return p.dy(*c.g, P::val(l), P::val(r), p.out());
        } else if constexpr (std::is_same_v<T, NounFork>) {
          R r = p.dy(*c.h, x, y, p.at(0));
          if (!P::ok(r)) return r;
          return p.dy_held(*c.g, c.n, P::val(r), p.out());
        } else if constexpr (std::is_same_v<T, Hook> || std::is_same_v<T, Beside>) {
          R r = p.mon(*c.v, y, p.at(0));
          if (!P::ok(r)) return r;
          return p.dy(*c.u, x, P::val(r), p.out());
        } else if constexpr (std::is_same_v<T, Atop>) {
          R r = p.dy(*c.v, x, y, p.at(0));
          if (!P::ok(r)) return r;
          return p.mon(*c.u, P::val(r), p.out());
        } else if constexpr (std::is_same_v<T, Compose>) {
          R l = p.mon(*c.v, x, p.at(0));
          if (!P::ok(l)) return l;
          R r = p.mon(*c.v, y, p.at(1));
          if (!P::ok(r)) return r;
          return p.dy(*c.u, P::val(l), P::val(r), p.out());
        } else if constexpr (std::is_same_v<T, Before>) {
          R l = p.mon(*c.u, x, p.at(0));
          if (!P::ok(l)) return l;
          return p.dy(*c.v, P::val(l), y, p.out());
        } else if constexpr (std::is_same_v<T, Ambivalent>) {
          return p.dy(*c.v, x, y, p.out());
        } else if constexpr (std::is_same_v<T, WithObverse>) {
          return p.dy(*c.u, x, y, p.out());
        } else {
          return p.other_dyad(self, c, x, y);
        }
      },
      self.c);
}

}  // namespace vorn::verb::forms
