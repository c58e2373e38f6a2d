#include "verb/core/apply.hpp"

#include <algorithm>
#include <bit>

#include "limits/axes.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "sparse/sparse.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/interp.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/lift.hpp"
#include "verb/core/monads.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/fill.hpp"
#include "verb/core/forms.hpp"
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {

namespace {

// The entry's way into a deferred verb; a verb without its record is a broken tree.
Result<Array> deferred_entry(const Deferred* rec, const Array* x, const Array& y, Ctx& ctx, Span span) {
  if (!rec) return fail(ErrorKind::Internal, "a deferred verb without its record");
  return apply_deferred(*rec, x, y, ctx, span);
}

// The six monads that take a sparse argument as it is.
bool keeps_sparse_monad(const Verb& v) {
  const Prim* p = v.prim();
  if (!p) return false;
  switch (p->monad.code) {
    case MonadOp::ShapeOf: case MonadOp::Tally: case MonadOp::Echo: case MonadOp::TypeCode:
    case MonadOp::TableOf: case MonadOp::Sparse:
      return true;
    default:
      return false;
  }
}

// The monads that read nothing but the shape, or only flip the layout, take a column-major
// argument as it is.
bool keeps_layout_monad(const Verb& v) {
  const Prim* p = v.prim();
  if (!p) return false;
  const MonadOp::Code c = p->monad.code;
  return c == MonadOp::ShapeOf || c == MonadOp::Tally || c == MonadOp::TransposeAxes;
}

std::unexpected<Error> err(ErrorKind k, std::string msg, Span span) { return fail(k, std::move(msg), span); }

Error no_dyad(const Verb& v, Span span) { return make_error(ErrorKind::Domain, v.name() + " has no dyadic meaning", span); }

[[gnu::always_inline]] inline Result<Array> prim_monad(const Verb& v, const Prim& p, const Array& y, Ctx& ctx,
                                                       Span span) {
  if (p.monad.code == MonadOp::Scalar) return vocabulary().row(MonadOp::Scalar).fn(p, y, ctx, span);
  // p: y answers every atom in one pass over one prime table.
  if (p.monad.code == MonadOp::NthPrime) return monad_op(p, y, ctx, span);
  if (p.monad.code == MonadOp::Open) {
    // Boxes each holding one atom of one kind, held as the atoms, open to them.
    if (ctx.cfg.rules.is_j()) {
      if (auto atoms = atoms_of_boxes(y)) return std::move(*atoms);
      // Words open to a table of their characters, each row filled with blanks.
      if (auto table = opened_words(y)) return std::move(*table);
    }
    // Only an open may give its argument back as it is. J has no mixed arrays: its open of
    // scalars that cannot share one array is refused as any other such open is.
    if ((ctx.cfg.rules.is_apl() && is_mixed_simple(y)) || opens_to_itself(p, y, ctx.cfg.rules.lang)) return y;
  }
  const std::uint64_t c = cell_rank(p.ranks[0], y.rank());
  if (c == y.rank()) return monad_op(p, y, ctx, span);
  return prim_monad_frame(p, y.rank() - c, v.is_pure(), y, ctx, span);
}

// A scalar dyad of ranks 0 0 pairs atoms whatever the arguments' ranks, so its row takes the
// arguments as the ranked application would hand them on, without asking for the cells first.
[[gnu::always_inline]] inline Result<Array> prim_dyad(const Verb& v, const Prim& p, const Array& x, const Array& y,
                                                      Ctx& ctx, Span span) {
  if (p.dyad.code == DyadOp::Scalar && p.ranks[1] == 0 && p.ranks[2] == 0)
    return vocabulary().row(DyadOp::Scalar).fn(p, x, y, ctx, span);
  return dyad_ranked(v, x, y, ctx, span);
}

// A gerund's first verb, for a cycle applied directly.
Result<const Verb*> first_of(const Gerund& g, Span span) {
  if (g.empty()) return err(ErrorKind::Domain, "an adverb's gerund is empty", span);
  return g[0].get();
}

// Applying a verb that calls_at_once takes, as monad or dyad does it for such a verb and
// arguments: a level of nesting, then the call. The application that found the verb has already
// cleared the context's flags.
Result<Array> call_at_once(const Verb& v, const Array* x, const Array& y, Ctx& ctx, Span span, limits::Here& here) {
  NestingGuard level;
  if (auto ok = level.enter_application(here, span); !ok) return std::unexpected(std::move(ok.error()));
  ctx.quiet = 0;
  ctx.empty_branch = false;
  return interp::call_explicit(v.as<form::Explicit>()->def, x, y, ctx, span);
}

// A result past the axis ceiling ends the application that made it: shapes that only grow by
// joining (tables, frames around cells) stop there, whichever primitive joined them.
// An application copies its arguments' and result's shapes a few times, so with many axes
// those copies are its work even when the arrays are empty: they count towards the next stop
// check, else a loop of such applications (each milliseconds long) ran on without one.
// A power of two, so or-ed ranks compare as their largest.
static_assert(std::has_single_bit(limits::MANY_AXES) && limits::MANY_AXES <= limits::AXES_CEILING);
[[gnu::noinline, gnu::cold]] void many_axes(Result<Array>& r, const Array* x, const Array& y, Span span) {
  limits::poll_work((r ? r->rank() : 0) + y.rank() + (x ? x->rank() : 0));
  if (r && r->rank() > limits::AXES_CEILING) r = std::unexpected(limits::too_many_axes(r->rank(), span));
}
[[gnu::always_inline]] inline void held_to_axes(Result<Array>& r, const Array* x, const Array& y, Span span) {
  const std::uint64_t axes = (r ? r->rank() : 0) | y.rank() | (x ? x->rank() : 0);
  if (axes >= limits::MANY_AXES) [[unlikely]]
    many_axes(r, x, y, span);
}

// A form no family registered for this valence: a broken vocabulary.
[[gnu::cold]] std::unexpected<Error> unregistered(const Verb& v, const char* valence) {
  return fail(ErrorKind::Internal, std::string("no family applies the ") + valence + " of the form " + v.case_name());
}

// The forms whose family owns the application, through the vocabulary's table.
Result<Array> family_monad(const Verb& v, const Array& y, Ctx& ctx, Span span) {
  if (const FormMonadFn fn = vocabulary().form_monad(v.index())) return fn(v, y, ctx, span);
  return unregistered(v, "monad");
}

Result<Array> family_dyad(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span) {
  if (const FormDyadFn fn = vocabulary().form_dyad(v.index())) return fn(v, x, y, ctx, span);
  return unregistered(v, "dyad");
}

const Error& deferred_reached() {
  static const Error e = make_error(ErrorKind::Internal, "a deferred operand reached the verb table");
  return e;
}

}  // namespace

const Verb& in_turn(const Verb& u, std::uint64_t i) {
  const auto* cycle = u.as<form::Cycle>();
  return cycle && !cycle->gerund.empty() ? *cycle->gerund[i % cycle->gerund.size()] : u;
}

namespace {

// A sparse or column-major argument in the form the case switch reads, unless the verb reads it
// as it is. Out of line, so that the row-major argument's application keeps a small frame.
[[gnu::noinline]] Result<Array> monad_reshaped(const Verb& v, const Array& y, Ctx& ctx, Span span,
                                               limits::Here& here) {
  Array arg = y;
  if (y.sparse && !keeps_sparse_monad(v)) {
    auto d = sparse::dense_form(y, span);
    if (!d) return d;
    arg = std::move(*d);
  }
  if (arg.layout == Layout::ColMajor && keeps_layout_monad(v)) return v.monad_rows(arg, ctx, span, here);
  if (arg.layout == Layout::ColMajor) {
    if (const ColumnsFn columns = vocabulary().columns())
      if (auto r = columns(v, arg, ctx, span)) return std::move(*r);
    arg = arg.to_row_major();
  }
  return v.monad_rows(arg, ctx, span, here);
}

[[gnu::noinline]] Result<Array> dyad_reshaped(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span,
                                              limits::Here& here) {
  const Prim* p = v.prim();
  auto da = sparse::dense_form(x, span);
  if (!da) return da;
  auto db = (y.sparse && p && p->dyad.code == DyadOp::SparseForm) ? Result<Array>(y) : sparse::dense_form(y, span);
  if (!db) return db;
  const Array &a = *da, &b = *db;
  if (a.layout == Layout::RowMajor && b.layout == Layout::RowMajor) return v.dyad_rows(a, b, ctx, span, here);
  // The scalar dyads read storage order themselves, and say which order their result is in.
  if (p && p->dyad.code == DyadOp::Scalar) return v.dyad_rows(a, b, ctx, span, here);
  return v.dyad_rows(a.to_row_major(), b.to_row_major(), ctx, span, here);
}

// A primitive that a train, bond or composition applies on this thread: the application that
// applies it has just checked the stack, taken a level and cleared the context's flags, and a
// primitive starts no definition of its own, so its cases run at once. It still counts towards
// the stop check and clears the flags its sibling may have set; an argument that is sparse or
// column-major, or any other verb, takes the whole entry.
[[gnu::always_inline]] inline bool row_major_arg(const Array& a) { return !a.sparse && a.layout == Layout::RowMajor; }

// What such a primitive's application still does before its cases.
[[gnu::always_inline]] inline void enter_within(Ctx& ctx, limits::Here& here) {
  here.prepaid = false;
  limits::poll(here);
  ctx.quiet = 0;
  ctx.empty_branch = false;
}

Result<Array> inner_dyad(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span, limits::Here& here);

// A tine that gives its one argument back (`]`, `[`, ⊢, ⊣ monadic, of infinite rank): the
// argument as it lies, neither copied nor applied, as the right tine of a test like `1 ~: ]`.
[[gnu::always_inline]] inline bool gives_back(const Verb& u) {
  const Prim* p = u.prim();
  return p && p->monad.code == MonadOp::Same && p->ranks[0] == INF;
}

[[gnu::always_inline]] inline Result<Array> tine_monad(const Verb& u, const Array& y, Ctx& ctx, Span span,
                                                       limits::Here& here) {
  return u.prim() ? u.monad_within(y, ctx, span, here) : u.monad(y, ctx, span, here);
}

[[gnu::always_inline]] inline Result<Array> tine_dyad(const Verb& u, const Array& x, const Array& y, Ctx& ctx,
                                                      Span span, limits::Here& here) {
  if (u.prim() && row_major_arg(x) && row_major_arg(y)) return inner_dyad(u, x, y, ctx, span, here);
  // A primitive with its arguments swapped (`,~`) starts no definition either: no level of its own.
  if (const auto* c = u.as<form::Commute>(); c && c->u->prim() && row_major_arg(x) && row_major_arg(y))
    return inner_dyad(*c->u, y, x, ctx, span, here);
  return u.dyad(x, y, ctx, span, here);
}

// The core applies the trains, bonds, rank, names, definitions and the forms that only pick the
// verb to run; every other form through the row its family registered. Inline in the application
// itself, so that applying a verb is one call.
Result<Array> lifting_monad_cases(const Verb& self, const Array& y, Ctx& ctx, Span span, limits::Here& here);

// The value policy of the walk over a verb's form (forms.hpp) for whole arrays: each operand
// applied as a tine, and the forms the walk leaves to the policy applied here.
struct ArrayForms {
  using R = Result<Array>;
  Ctx& ctx;
  Span span;
  limits::Here& here;

  [[gnu::always_inline]] static bool ok(const R& r) { return r.has_value(); }
  [[gnu::always_inline]] static const Array& val(const R& r) { return *r; }
  // Each step's array is its result: no place to say where it goes.
  struct To {};
  static To at(int) { return {}; }
  static To out() { return {}; }

  [[gnu::always_inline]] R prim_monad(const Verb& self, const Prim& p, const Array& y) {
    return verb::prim_monad(self, p, y, ctx, span);
  }
  [[gnu::always_inline]] R prim_dyad(const Verb& self, const Prim& p, const Array& x, const Array& y) {
    return verb::prim_dyad(self, p, x, y, ctx, span);
  }
  [[gnu::always_inline]] R mon(const Verb& u, const Array& y, To = {}) { return tine_monad(u, y, ctx, span, here); }
  [[gnu::always_inline]] R dy(const Verb& u, const Array& x, const Array& y, To = {}) {
    return tine_dyad(u, x, y, ctx, span, here);
  }
  [[gnu::always_inline]] R dy_held(const Verb& u, const Array& n, const Array& y, To) { return dy(u, n, y); }
  [[gnu::always_inline]] R dy_held_right(const Verb& u, const Array& x, const Array& n, To) { return dy(u, x, n); }
  // A tine that gives its argument back is not applied: the argument goes on as it lies.
  [[gnu::always_inline]] static bool passes(const Verb& u, const Array& y) { return gives_back(u) && row_major_arg(y); }
  template <class Rank>
  [[gnu::always_inline]] static bool within(const Rank& rank, const Array& y) {
    return cell_rank(rank(), y.rank()) == y.rank();
  }
  [[gnu::always_inline]] R rows(const Verb& u, const Array& y, To) { return u.monad_rows(y, ctx, span, here); }
  R cells_monad(const Verb& self, const Verb& u, std::int64_t r, const Array& y) {
    return rank_monad(u, r, Purity{&self}, y, ctx, span);
  }
  R cells_dyad(const Verb& self, const Verb&, const Array& x, const Array& y, To) {
    return dyad_ranked(self, x, y, ctx, span);
  }

  template <class C>
  [[gnu::always_inline]] R other_monad(const Verb& self, const C& c, const Array& y) {
    using namespace form;
    using T = C;
    if constexpr (std::is_same_v<T, Constant>) {
      return c.noun;
    } else if constexpr (std::is_same_v<T, Fill>) {
      return monad_filled(*c.u, c.fill, y, ctx, span);
    } else if constexpr (std::is_same_v<T, Explicit>) {
      return interp::call_explicit(c.def, nullptr, y, ctx, span);
    } else if constexpr (std::is_same_v<T, SelfRef>) {
      auto def = self_ref(ctx.env, c, span);
      if (!def) return std::unexpected(std::move(def.error()));
      return interp::call_explicit(**def, nullptr, y, ctx, span);
    } else if constexpr (std::is_same_v<T, Named>) {
      auto w = named_verb(ctx.env, c.name, span);
      if (!w) return std::unexpected(std::move(w.error()));
      if (calls_at_once(**w, nullptr, y)) return call_at_once(**w, nullptr, y, ctx, span, here);
      const Verb copy = **w;  // the application may define the name again
      return mon(copy, y);
    } else if constexpr (std::is_same_v<T, Adverse>) {
      auto r = mon(*c.u, y);
      if (r || r.error().kind == ErrorKind::NotYet) return r;
      return mon(*c.v, y);
    } else if constexpr (std::is_same_v<T, Cycle>) {
      auto f = first_of(c.gerund, span);
      if (!f) return std::unexpected(std::move(f.error()));
      return mon(**f, y);
    } else if constexpr (std::is_same_v<T, form::Deferred>) {
      return std::unexpected(deferred_reached());
    } else if constexpr (std::is_same_v<T, BoundAxis>) {
      return apply_bound_axis(*c.u, c.axis, nullptr, y, ctx, span);
    } else {
      return family_monad(self, y, ctx, span);
    }
  }

  template <class C>
  [[gnu::always_inline]] R other_dyad(const Verb& self, const C& c, const Array& x, const Array& y) {
    using namespace form;
    using T = C;
    if constexpr (std::is_same_v<T, Each> || std::is_same_v<T, Cut> || std::is_same_v<T, Hypergeometric>) {
      return dyad_ranked(self, x, y, ctx, span);
    } else if constexpr (std::is_same_v<T, Windowed>) {
      if (c.kind == WindowKind::Scan) return std::unexpected(Error::not_yet("dyadic scan (x f\\ y)", span));
      return dyad_ranked(self, x, y, ctx, span);
    } else if constexpr (std::is_same_v<T, Constant>) {
      return c.noun;
    } else if constexpr (std::is_same_v<T, BondLeft> || std::is_same_v<T, BondRight>) {
      return std::unexpected(no_dyad(self, span));
    } else if constexpr (std::is_same_v<T, Fill>) {
      return dyad_filled(*c.u, c.fill, x, y, ctx, span);
    } else if constexpr (std::is_same_v<T, Explicit>) {
      return interp::call_explicit(c.def, &x, y, ctx, span);
    } else if constexpr (std::is_same_v<T, SelfRef>) {
      auto def = self_ref(ctx.env, c, span);
      if (!def) return std::unexpected(std::move(def.error()));
      return interp::call_explicit(**def, &x, y, ctx, span);
    } else if constexpr (std::is_same_v<T, Named>) {
      auto w = named_verb(ctx.env, c.name, span);
      if (!w) return std::unexpected(std::move(w.error()));
      if (calls_at_once(**w, &x, y)) return call_at_once(**w, &x, y, ctx, span, here);
      const Verb copy = **w;  // the application may define the name again
      return dy(copy, x, y);
    } else if constexpr (std::is_same_v<T, Adverse>) {
      auto r = dy(*c.u, x, y);
      if (r || r.error().kind == ErrorKind::NotYet) return r;
      return dy(*c.v, x, y);
    } else if constexpr (std::is_same_v<T, Cycle>) {
      auto f = first_of(c.gerund, span);
      if (!f) return std::unexpected(std::move(f.error()));
      return dy(**f, x, y);
    } else if constexpr (std::is_same_v<T, form::Deferred>) {
      return std::unexpected(deferred_reached());
    } else if constexpr (std::is_same_v<T, BoundAxis>) {
      return apply_bound_axis(*c.u, c.axis, &x, y, ctx, span);
    } else {
      return family_dyad(self, x, y, ctx, span);
    }
  }
};

// The case switch under the lifting check: one named result, so that it is built where the
// caller takes it rather than moved there.
[[gnu::always_inline]] inline Result<Array> monad_switch(const Verb& self, const Array& y, Ctx& ctx, Span span,
                                                         limits::Here& here) {
  ArrayForms whole{ctx, span, here};
  Result<Array> r = forms::monad(self, y, whole);
  held_to_axes(r, nullptr, y, span);
  return r;
}

template <bool Lifting = true>
[[gnu::always_inline]] inline Result<Array> monad_cases(const Verb& self, const Array& y, Ctx& ctx, Span span,
                                                        limits::Here& here) {
  // While lifting, the forms whose whole application differs from their cells' apply in its way,
  // out of line.
  if (Lifting && ctx.lifting) [[unlikely]]
    return lifting_monad_cases(self, y, ctx, span, here);
  return monad_switch(self, y, ctx, span, here);
}

}  // namespace

Result<Array> Verb::monad_rows(const Array& y, Ctx& ctx, Span span, limits::Here& here) const {
  return monad_cases(*this, y, ctx, span, here);
}

namespace {

Result<Array> lifting_dyad_cases(const Verb& self, const Array& x, const Array& y, Ctx& ctx, Span span,
                                 limits::Here& here);

[[gnu::always_inline]] inline Result<Array> dyad_switch(const Verb& self, const Array& x, const Array& y, Ctx& ctx,
                                                        Span span, limits::Here& here) {
  ArrayForms whole{ctx, span, here};
  Result<Array> r = forms::dyad(self, x, y, whole);
  held_to_axes(r, &x, y, span);
  return r;
}

template <bool Lifting = true>
[[gnu::always_inline]] inline Result<Array> dyad_cases(const Verb& self, const Array& x, const Array& y, Ctx& ctx,
                                                       Span span, limits::Here& here) {
  if (Lifting && ctx.lifting) [[unlikely]]
    return lifting_dyad_cases(self, x, y, ctx, span, here);
  return dyad_switch(self, x, y, ctx, span, here);
}

[[gnu::noinline, gnu::cold]] Result<Array> lifting_monad_cases(const Verb& self, const Array& y, Ctx& ctx, Span span,
                                                             limits::Here& here) {
  if (auto whole = lifting_monad(self, y, ctx, span)) return std::move(*whole);
  return monad_cases<false>(self, y, ctx, span, here);
}

[[gnu::noinline, gnu::cold]] Result<Array> lifting_dyad_cases(const Verb& self, const Array& x, const Array& y,
                                                            Ctx& ctx, Span span, limits::Here& here) {
  if (auto whole = lifting_dyad(self, x, y, ctx, span)) return std::move(*whole);
  return dyad_cases<false>(self, x, y, ctx, span, here);
}

// Out of line, so that each train's arm is a test and a call.
[[gnu::noinline]] Result<Array> inner_dyad(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span,
                                           limits::Here& here) {
  enter_within(ctx, here);
  return dyad_cases(u, x, y, ctx, span, here);
}

// A compound marked for atoms, applied to plain atoms: its steps on plain values, the answer
// made once at the end. False, nothing seen done, where a step declines or the general
// application could meet a limit the steps do not count. Primitives have atom paths of their own.
[[gnu::always_inline]] inline bool atom_compound(const Verb& v, std::uint8_t mark, const Ctx& ctx,
                                                 const limits::Here& here) {
  return (v.atoms & mark) && !v.prim() && !ctx.lifting && v.depth <= ATOM_DEPTH &&
         here.nesting + v.depth <= NESTING_LIMIT;
}

[[gnu::noinline]] bool atom_steps(const Verb& v, const Array* x, const Array& y, Ctx& ctx, limits::Here& here,
                                  Atom& out) {
  Atom a, b;
  if (y.proto || !atom_of(y, b)) return false;
  if (!x) return atom_monad(v, b, out, ctx, here);
  return !x->proto && atom_of(*x, a) && atom_dyad(v, a, b, out, ctx, here);
}

// One application, whichever entry found the thread's counters.
[[gnu::always_inline]] inline Result<Array> apply_monad(const Verb& v, const Array& y, Ctx& ctx, Span span,
                                                        limits::Here& here) {
  NestingGuard level;
  if (auto ok = level.enter_application(here, span); !ok) return std::unexpected(std::move(ok.error()));
  ctx.quiet = 0;
  if (auto d = v.as<form::Deferred>()) return deferred_entry(d->rec.get(), nullptr, y, ctx, span);
  ctx.empty_branch = false;
  if (atom_compound(v, ATOM_MONAD, ctx, here))
    if (Atom out; atom_steps(v, nullptr, y, ctx, here, out)) return out.answer();
  if (!y.sparse && y.layout == Layout::RowMajor) [[likely]]
    return monad_cases(v, y, ctx, span, here);
  return monad_reshaped(v, y, ctx, span, here);
}

[[gnu::always_inline]] inline Result<Array> apply_dyad(const Verb& v, const Array& x, const Array& y, Ctx& ctx,
                                                       Span span, limits::Here& here) {
  NestingGuard level;
  if (auto ok = level.enter_application(here, span); !ok) return std::unexpected(std::move(ok.error()));
  ctx.quiet = 0;
  if (auto d = v.as<form::Deferred>()) return deferred_entry(d->rec.get(), &x, y, ctx, span);
  ctx.empty_branch = false;
  if (atom_compound(v, ATOM_DYAD, ctx, here))
    if (Atom out; atom_steps(v, &x, y, ctx, here, out)) return out.answer();
  if (!x.sparse && !y.sparse && x.layout == Layout::RowMajor && y.layout == Layout::RowMajor) [[likely]]
    return dyad_cases(v, x, y, ctx, span, here);
  return dyad_reshaped(v, x, y, ctx, span, here);
}

}  // namespace

Result<Array> Verb::dyad_rows(const Array& x, const Array& y, Ctx& ctx, Span span, limits::Here& here) const {
  return dyad_cases(*this, x, y, ctx, span, here);
}

Result<Array> Verb::monad(const Array& y, Ctx& ctx, Span span) const {
  return apply_monad(*this, y, ctx, span, limits::here());
}

Result<Array> Verb::monad(const Array& y, Ctx& ctx, Span span, limits::Here& here) const {
  return apply_monad(*this, y, ctx, span, here);
}

Result<Array> Verb::monad_within(const Array& y, Ctx& ctx, Span span, limits::Here& here) const {
  if (!prim() || !row_major_arg(y)) return monad(y, ctx, span, here);
  enter_within(ctx, here);
  return monad_cases(*this, y, ctx, span, here);
}

Result<Array> Verb::dyad(const Array& x, const Array& y, Ctx& ctx, Span span) const {
  return apply_dyad(*this, x, y, ctx, span, limits::here());
}

Result<Array> Verb::dyad(const Array& x, const Array& y, Ctx& ctx, Span span, limits::Here& here) const {
  return apply_dyad(*this, x, y, ctx, span, here);
}

namespace {

// Offers a scalar primitive a temporary argument (Ctx::spare), a float one first, then an integer
// one, for the one application; withdrawn when it returns, taken or not.
struct Spare {
  Ctx& ctx;
  Spare(Ctx& c, const Verb& v, bool dyad, Array* first, Array* second) : ctx(c) {
    const Prim* p = v.prim();
    if (!p || ctx.lifting) return;
    const bool scalar = dyad ? p->dyad.code == DyadOp::Scalar && p->ranks[1] == 0 && p->ranks[2] == 0
                             : p->monad.code == MonadOp::Scalar;
    if (!scalar) return;
    const auto of = [](Array* a, DataKind k) { return a && a->kind() == k; };
    ctx.spare = of(first, DataKind::F64)    ? first
                : of(second, DataKind::F64) ? second
                : of(first, DataKind::I64)  ? first
                : of(second, DataKind::I64) ? second
                                            : nullptr;
  }
  Spare(const Spare&) = delete;
  Spare& operator=(const Spare&) = delete;
  ~Spare() { ctx.spare = nullptr; }
};

}  // namespace

Result<Array> dyad_offering(const Verb& v, const Array& x, const Array& y, Array* x_temp, Array* y_temp, Ctx& ctx,
                            Span span, limits::Here& here) {
  if (!x_temp && !y_temp) return apply_dyad(v, x, y, ctx, span, here);
  const Spare spare(ctx, v, true, y_temp, x_temp);
  return apply_dyad(v, x, y, ctx, span, here);
}

Result<Array> monad_offering(const Verb& v, const Array& y, Array* y_temp, Ctx& ctx, Span span, limits::Here& here) {
  if (!y_temp) return apply_monad(v, y, ctx, span, here);
  const Spare spare(ctx, v, false, y_temp, nullptr);
  return apply_monad(v, y, ctx, span, here);
}


Result<Array> apply_deferred(const Deferred& d, const Array* x, const Array& y, Ctx& ctx, Span span) {
  // A verb made where its sentence runs is reached here only through a verb read late (a
  // modifier read by name, given it as an operand): it is made where it is applied.
  if (d.late || d.make) {
    auto w = d.late ? d.late(ctx, span) : d.make(ctx, span);
    if (!w) return std::unexpected(std::move(w.error()));
    const Verb derived = std::move(*w);
    return x ? derived.dyad(*x, y, ctx, span) : derived.monad(y, ctx, span);
  }
  if (!d.operand) return fail(ErrorKind::Internal, "a deferred verb without an operand");
  auto value = interp::eval_operand(*d.operand, ctx);
  if (!value) return value;
  auto run = [&](const Verb& w) { return x ? w.dyad(*x, y, ctx, span) : w.monad(y, ctx, span); };
  if (!d.choices.empty()) {
    auto parts = split_indirect(d.spelling);
    if (!parts) return fail(ErrorKind::Internal, "a locative verb without a locative name");
    auto locale = locale_of_value(*value, parts->second, span);
    if (!locale) return std::unexpected(std::move(locale.error()));
    auto it = d.choices.find(*locale);
    if (it == d.choices.end()) it = d.choices.find("z");
    if (it == d.choices.end())
      return fail(ErrorKind::Value, "undefined name: " + parts->first + "_" + *locale + "_", span);
    const Verb w = it->second;
    return run(w);
  }
  if (!d.build) return fail(ErrorKind::Internal, "a deferred verb without a way to build it");
  auto w = d.build(d.tmpl, *value, span, ctx.cfg.rules);
  if (!w) return std::unexpected(std::move(w.error()));
  return run(*w);
}

Result<Array> apply_bound_axis(const Verb& u, const Array& axis, const Array* x, const Array& y, Ctx& ctx, Span span) {
  struct Restore {
    Ctx& ctx;
    std::optional<Array> kept;
    ~Restore() { ctx.axis = std::move(kept); }
  } restore{ctx, std::exchange(ctx.axis, axis)};
  return x ? u.dyad(*x, y, ctx, span) : u.monad(y, ctx, span);
}

const std::shared_ptr<const ir::ExplicitDef>* self_def(const Env& env, const form::SelfRef& r) {
  if (env.defs.empty() || r.def == form::SelfRef::OUTSIDE || r.def == form::SelfRef::UNREAD) return nullptr;
  if (r.def == form::SelfRef::RUNNING) return &env.defs.back();
  for (std::size_t d = env.defs.size(); d-- > 0;)
    if (env.defs[d] && interp::definition_id(*env.defs[d]) == r.def) return &env.defs[d];
  return nullptr;
}

Result<const std::shared_ptr<const ir::ExplicitDef>*> self_ref(const Env& env, const form::SelfRef& r, Span span) {
  if (const auto* def = self_def(env, r)) return def;
  return std::unexpected(Error::not_yet("a self-reference in a tacit verb ($: outside a definition)", span));
}

Result<const Verb*> named_verb(const Env& env, std::string_view name, Span span) {
  auto it = env.verbs.find(name);
  if (it == env.verbs.end()) return fail(ErrorKind::Value, "undefined verb: " + std::string(name), span);
  // Executed text may since have given the name a value: the sentence no longer fits it.
  if (env.texts_run > 0 && env.has_value(name)) {
    return fail(ErrorKind::Value,
                std::string(name) + " is a noun now, and this sentence was read with " + std::string(name) +
                    " as a verb",
                span);
  }
  return &it->second;
}

Verb through_names(const Verb& v, const Env& env) {
  // Bounded: names may hold one another round in a ring.
  constexpr int HOPS = 64;
  const Verb* w = &v;
  for (int hop = 0; hop < HOPS; ++hop) {
    const auto* n = w->as<form::Named>();
    if (!n || n->niladic) break;
    const auto it = env.verbs.find(n->name);
    if (it == env.verbs.end() || env.has_value(n->name)) break;
    w = &it->second;
  }
  return *w;
}

bool calls_at_once(const Verb& v, const Array* x, const Array& y) {
  // Row-major arguments go straight to the case switch, and an explicit definition's case straight
  // to the call, which pushes its own reference to the definition before running anything.
  return v.as<form::Explicit>() && row_major_arg(y) && (!x || row_major_arg(*x));
}

}  // namespace vorn::verb
