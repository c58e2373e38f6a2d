// Plain atoms: making arrays of them, the marks that say which verbs take atom steps, and the
// steps of the forms the core applies itself.
#include "verb/core/atom.hpp"

#include <memory>

#include "verb/core/core.hpp"
#include "verb/core/forms.hpp"
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {

namespace {

// One element of kind T in place, copied as the start of each atom made here: an element written
// into a fresh buffer and copied on at once is read back wider than it was written, which stalls,
// where a copy of this one reads memory no recent store touched. Made on first use, as an atom
// may be made while other files' statics are still being made.
template <class T>
const array::Buf<T>& one() {
  static const array::Buf<T> b = array::Buf<T>::one(T{});
  return b;
}

// The atom x: the buffer copied from one<T>(), then x written where it stays.
template <class T>
[[gnu::always_inline]] inline Result<Array> answer_of(T x) {
  Result<Array> r(std::in_place, Shape{}, array::Buf<T>(one<T>()));
  r->data.get<T>()->sole()->front() = x;
  return r;
}

template <class T>
[[gnu::always_inline]] inline Array array_of(T x) {
  Array a(Shape{}, array::Buf<T>(one<T>()));
  a.data.get<T>()->sole()->front() = x;
  return a;
}

}  // namespace

Array Atom::array() const {
  switch (kind) {
    case DataKind::Bool: return array_of(std::uint8_t(i != 0));
    case DataKind::F64: return array_of(f);
    default: return array_of(i);
  }
}

Result<Array> Atom::answer() const {
  switch (kind) {
    case DataKind::Bool: return answer_of(std::uint8_t(i != 0));
    case DataKind::F64: return answer_of(f);
    default: return answer_of(i);
  }
}

namespace {

using namespace form;

// A noun a verb holds that is one plain atom, as a bond or a noun fork's left tine holds it.
bool plain_atom(const Array& a) {
  Atom unused;
  return !a.proto && atom_of(a, unused);
}

// A list of real numbers for a left argument that takes a list (the coefficients of p.).
bool real_list(const Array& a) {
  const DataKind k = a.kind();
  return !a.sparse && !a.proto && a.rank() <= 1 && a.count() != 0 &&
         (k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64);
}

bool has(const VerbRef& v, std::uint8_t mark) { return v && (v->atoms & mark); }

bool all_have(const Gerund& g, std::uint8_t mark) {
  if (g.empty()) return false;
  for (const VerbRef& v : g)
    if (!has(v, mark)) return false;
  return true;
}

// The row's atom step of a primitive, null where its family gave none.
[[gnu::always_inline]] inline bool prim_monad_atom(const Prim& p, const Atom& y, Atom& out, Ctx& ctx) {
  if (p.monad.code == MonadOp::Same) {
    out = y;
    return true;
  }
  const AtomMonadFn fn = vocabulary().row(p.monad.code).atom;
  return fn && fn(p, y, out, ctx);
}

[[gnu::always_inline]] inline bool prim_dyad_atom(const Prim& p, const Atom& x, const Atom& y, Atom& out, Ctx& ctx) {
  if (p.dyad.code == DyadOp::Right || p.dyad.code == DyadOp::Left) {
    out = p.dyad.code == DyadOp::Right ? y : x;
    return true;
  }
  const AtomDyadFn fn = vocabulary().row(p.dyad.code).atom;
  return fn && fn(p, x, y, out, ctx);
}

}  // namespace

std::uint8_t Verb::atom_marks(const Verb& v) {
  std::uint8_t m = 0;
  const auto both = [&](bool monad, bool dyad) {
    m = std::uint8_t((monad ? ATOM_MONAD : 0) | (dyad ? ATOM_DYAD : 0));
  };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Prim>) {
          both(c.monad.code == MonadOp::Scalar || c.monad.code == MonadOp::Same,
               c.dyad.code == DyadOp::Scalar || c.dyad.code == DyadOp::Right || c.dyad.code == DyadOp::Left);
        } else if constexpr (std::is_same_v<T, Rank>) {
          // An atom is its own cell at every rank.
          m = c.u ? c.u->atoms : 0;
        } else if constexpr (std::is_same_v<T, Fork>) {
          both(has(c.f, ATOM_MONAD) && has(c.h, ATOM_MONAD) && has(c.g, ATOM_DYAD),
               has(c.f, ATOM_DYAD) && has(c.h, ATOM_DYAD) && has(c.g, ATOM_DYAD));
        } else if constexpr (std::is_same_v<T, NounFork>) {
          const bool n = plain_atom(c.n) && has(c.g, ATOM_DYAD);
          both(n && has(c.h, ATOM_MONAD), n && has(c.h, ATOM_DYAD));
        } else if constexpr (std::is_same_v<T, Hook> || std::is_same_v<T, Beside>) {
          const bool dyad = has(c.v, ATOM_MONAD) && has(c.u, ATOM_DYAD);
          both(std::is_same_v<T, Hook> ? dyad : has(c.v, ATOM_MONAD) && has(c.u, ATOM_MONAD), dyad);
        } else if constexpr (std::is_same_v<T, Atop>) {
          both(has(c.v, ATOM_MONAD) && has(c.u, ATOM_MONAD), has(c.v, ATOM_DYAD) && has(c.u, ATOM_MONAD));
        } else if constexpr (std::is_same_v<T, Compose>) {
          both(has(c.v, ATOM_MONAD) && has(c.u, ATOM_MONAD), has(c.v, ATOM_MONAD) && has(c.u, ATOM_DYAD));
        } else if constexpr (std::is_same_v<T, Before>) {
          const bool b = has(c.u, ATOM_MONAD) && has(c.v, ATOM_DYAD);
          both(b, b);
        } else if constexpr (std::is_same_v<T, BondLeft>) {
          const Prim* p = c.v ? c.v->prim() : nullptr;
          both((plain_atom(c.m) && has(c.v, ATOM_DYAD)) || (p && p->dyad.code == DyadOp::PolyEval && real_list(c.m)),
               false);
        } else if constexpr (std::is_same_v<T, BondRight>) {
          both(plain_atom(c.n) && has(c.u, ATOM_DYAD), false);
        } else if constexpr (std::is_same_v<T, Ambivalent>) {
          both(has(c.u, ATOM_MONAD), has(c.v, ATOM_DYAD));
        } else if constexpr (std::is_same_v<T, WithObverse>) {
          m = c.u ? c.u->atoms : 0;
        } else if constexpr (std::is_same_v<T, Agenda>) {
          both(has(c.v, ATOM_MONAD) && all_have(c.gerund, ATOM_MONAD),
               has(c.v, ATOM_DYAD) && all_have(c.gerund, ATOM_DYAD));
        } else if constexpr (std::is_same_v<T, PowerV>) {
          // x u^:v y applies x&u, so u is a dyad throughout.
          both(has(c.u, ATOM_MONAD) && has(c.v, ATOM_MONAD), has(c.u, ATOM_DYAD) && has(c.v, ATOM_DYAD));
        } else if constexpr (std::is_same_v<T, PowerN>) {
          const bool counted = std::holds_alternative<Power::Times>(c.power.v) ||
                               std::holds_alternative<Power::Converge>(c.power.v);
          both(counted && has(c.u, ATOM_MONAD), counted && has(c.u, ATOM_DYAD));
        }
      },
      v.c);
  return m;
}

namespace {

// The value policy of the walk over a verb's form (forms.hpp) for plain atoms: each operand by its
// own atom steps, each primitive by its row's; declined (null) wherever the whole-array
// application would do anything else. Each step writes its atom where the rule says: the answer
// in place, a value on the way in a slot of this walk's own, made as it is used.
struct AtomForms {
  using R = const Atom*;
  Ctx& ctx;
  limits::Here& here;
  Atom& answer;
  union Slot {
    Slot() {}
    Atom a;
  };
  Slot slots[2];

  AtomForms(Ctx& c, limits::Here& h, Atom& o) : ctx(c), here(h), answer(o) {}

  [[gnu::always_inline]] static bool ok(R r) { return r != nullptr; }
  [[gnu::always_inline]] static const Atom& val(R r) { return *r; }
  [[gnu::always_inline]] Atom& at(int k) { return *std::construct_at(&slots[k].a); }
  [[gnu::always_inline]] Atom& out() { return answer; }
  [[gnu::always_inline]] static R written(bool done, const Atom& a) { return done ? &a : nullptr; }

  [[gnu::always_inline]] R prim_monad(const Verb&, const Prim& p, const Atom& y) {
    return written(prim_monad_atom(p, y, answer, ctx), answer);
  }
  [[gnu::always_inline]] R prim_dyad(const Verb&, const Prim& p, const Atom& x, const Atom& y) {
    return written(prim_dyad_atom(p, x, y, answer, ctx), answer);
  }
  [[gnu::always_inline]] R mon(const Verb& u, const Atom& y, Atom& to) {
    return written(atom_monad(u, y, to, ctx, here), to);
  }
  [[gnu::always_inline]] R dy(const Verb& u, const Atom& x, const Atom& y, Atom& to) {
    return written(atom_dyad(u, x, y, to, ctx, here), to);
  }
  [[gnu::always_inline]] R dy_held(const Verb& u, const Array& n, const Atom& y, Atom& to) {
    Atom a;
    if (u.atoms & ATOM_DYAD) return atom_of(n, a) ? dy(u, a, y, to) : nullptr;
    // A primitive taking a list on the left (the coefficients of p.), as marked.
    const Prim* p = u.prim();
    const AtomBondFn fn = p ? vocabulary().row(p->dyad.code).bond : nullptr;
    return written(fn && fn(*p, n, y, to, ctx), to);
  }
  [[gnu::always_inline]] R dy_held_right(const Verb& u, const Atom& x, const Array& n, Atom& to) {
    Atom a;
    return atom_of(n, a) ? dy(u, x, a, to) : nullptr;
  }
  // Every tine is applied; and an atom is its own cell at every rank.
  static bool passes(const Verb&, const Atom&) { return false; }
  template <class Rank>
  static bool within(const Rank&, const Atom&) {
    return true;
  }
  [[gnu::always_inline]] R rows(const Verb& u, const Atom& y, Atom& to) { return mon(u, y, to); }
  static R cells_monad(const Verb&, const Verb&, std::int64_t, const Atom&) { return nullptr; }
  R cells_dyad(const Verb&, const Verb& u, const Atom& x, const Atom& y, Atom& to) { return dy(u, x, y, to); }

  // A family's form took the step its family registered before any walk (atom_monad): any
  // other form declines.
  template <class C>
  static R other_monad(const Verb&, const C&, const Atom&) {
    return nullptr;
  }
  template <class C>
  static R other_dyad(const Verb&, const C&, const Atom&, const Atom&) {
    return nullptr;
  }
};

}  // namespace

bool atom_monad(const Verb& v, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here) {
  if (!(v.atoms & ATOM_MONAD)) return false;
  // A primitive's step is its row's, a family's form's the one its family registered: both
  // taken before the walk's frame is set up, which only the core's forms need.
  if (const Prim* p = v.prim()) return prim_monad_atom(*p, y, out, ctx);
  if (const FormAtomMonadFn fn = vocabulary().form_atom_monad(v.index())) return fn(v, y, out, ctx, here);
  AtomForms plain{ctx, here, out};
  return forms::monad(v, y, plain) != nullptr;
}

bool atom_dyad(const Verb& v, const Atom& x, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here) {
  if (!(v.atoms & ATOM_DYAD)) return false;
  if (const Prim* p = v.prim()) return prim_dyad_atom(*p, x, y, out, ctx);
  if (const FormAtomDyadFn fn = vocabulary().form_atom_dyad(v.index())) return fn(v, x, y, out, ctx, here);
  AtomForms plain{ctx, here, out};
  return forms::dyad(v, x, y, plain) != nullptr;
}

}  // namespace vorn::verb
