#include "verb/core/lift.hpp"

#include <utility>

#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/interp.hpp"
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {

namespace {

// Integers and booleans count as one class: a step that leaves some atoms boolean and others
// integer frames to the same numbers.
int kind_class(DataKind k) { return k == DataKind::Bool ? int(DataKind::I64) : int(k); }

// The kinds a lifted step reads: those whose scalar primitives keep one kind for all values
// but an integer overflow, which the step's result shows.
bool steady_input(DataKind k) {
  return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64 || k == DataKind::Char ||
         k == DataKind::Symbol;
}

// Monads whose result kind follows the argument's kind alone (overflow aside). Floor and ceiling
// of floats give integers only when every atom fits, so they lift over integers only.
bool steady_monad(ScalarMonad m, DataKind k) {
  switch (m) {
    case ScalarMonad::Conj: case ScalarMonad::Neg: case ScalarMonad::Signum: case ScalarMonad::Recip:
    case ScalarMonad::Abs: case ScalarMonad::Not: case ScalarMonad::OneMinus: case ScalarMonad::Inc:
    case ScalarMonad::Dec: case ScalarMonad::Double: case ScalarMonad::Halve: case ScalarMonad::Square:
      return true;
    case ScalarMonad::Floor: case ScalarMonad::Ceil:
      return k == DataKind::Bool || k == DataKind::I64;
    default:
      return false;
  }
}

bool steady_dyad(ScalarDyad d, DataKind kx, DataKind ky) {
  switch (d) {
    case ScalarDyad::Add: case ScalarDyad::Sub: case ScalarDyad::Mul: case ScalarDyad::DivJ:
    case ScalarDyad::DivApl: case ScalarDyad::Min: case ScalarDyad::Max: case ScalarDyad::Pow:
    case ScalarDyad::Residue: case ScalarDyad::Eq: case ScalarDyad::Ne: case ScalarDyad::Lt:
    case ScalarDyad::Le: case ScalarDyad::Gt: case ScalarDyad::Ge:
      return true;
    case ScalarDyad::Lcm: case ScalarDyad::Gcd:
      return kind_class(kx) == int(DataKind::I64) && kind_class(ky) == int(DataKind::I64);
    default:
      return false;
  }
}

// A step's result is what the atoms give when it has the class of its arguments' joined kind (or
// is boolean) and the shape the atoms frame to. Anything else (a float from integers: an
// overflow or a division; a complex result) goes back to the atom-by-atom run.
bool steady(const Array& r, DataKind kx, DataKind ky, const Shape& shape) {
  if (r.sparse || r.layout != Layout::RowMajor || r.shape != shape) return false;
  if (r.kind() == DataKind::Bool) return true;
  const bool numbers = array::is_numeric(kx) && array::is_numeric(ky);
  if (!numbers && kx != ky) return false;
  const DataKind joined = numbers ? std::max(kx, ky) : kx;
  return kind_class(r.kind()) == kind_class(joined);
}

// A constant operand that pairs with every atom as it pairs with the whole argument.
bool scalar_constant(const Array& n) { return n.rank() == 0 && liftable_arg(n); }

const Shape& longer(const Array& x, const Array& y) { return x.rank() >= y.rank() ? x.shape : y.shape; }

// An application while lifting that hands the work back: the caller drops the error and runs
// the cells one by one.
std::unexpected<Error> declined() {
  static const Error e = make_error(ErrorKind::Internal, "a lifted application handed its work back");
  return std::unexpected(e);
}

Result<Array> prim_monad_lifting(const Prim& p, const Array& y, Ctx& ctx, Span span) {
  if (!steady_input(y.kind())) return declined();
  if (p.monad.code == MonadOp::Same) return y;
  if (p.monad.code != MonadOp::Scalar || !steady_monad(p.monad.scalar, y.kind())) return declined();
  // The scalar monad's row itself: the application's own entry would ask for lifting again.
  auto r = vocabulary().row(MonadOp::Scalar).fn(p, y, ctx, span);
  if (!r || !steady(*r, y.kind(), y.kind(), y.shape)) return declined();
  return r;
}

Result<Array> prim_dyad_lifting(const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) {
  if (!steady_input(y.kind()) || !steady_input(x.kind())) return declined();
  if (p.dyad.code == DyadOp::Right) return y;
  if (p.dyad.code == DyadOp::Left) return x;
  if (p.dyad.code != DyadOp::Scalar || p.ranks[1] != 0 || p.ranks[2] != 0 ||
      !steady_dyad(p.dyad.scalar, x.kind(), y.kind()))
    return declined();
  auto r = vocabulary().row(DyadOp::Scalar).fn(p, x, y, ctx, span);
  if (!r || !steady(*r, x.kind(), y.kind(), longer(x, y))) return declined();
  return r;
}

// Frames of dyadic lifting are not tracked: no insert may run there.
constexpr std::size_t NO_FRAME = std::size_t(-1);

// Lifting set for one application, and put back as it was when it ends.
class Lifting {
 public:
  Lifting(Ctx& ctx, bool on, std::size_t frame, bool atoms)
      : ctx_(ctx),
        on_(std::exchange(ctx.lifting, on)),
        atoms_(std::exchange(ctx.lift_atoms, atoms)),
        frame_(std::exchange(ctx.lift_frame, frame)) {}
  Lifting(const Lifting&) = delete;
  Lifting& operator=(const Lifting&) = delete;
  ~Lifting() {
    ctx_.lifting = on_;
    ctx_.lift_atoms = atoms_;
    ctx_.lift_frame = frame_;
  }

 private:
  Ctx& ctx_;
  bool on_;
  bool atoms_;
  std::size_t frame_;
};

// An insert of a scalar dyad over the cells of y below the frame, run as rank does it, not
// lifting: cells of one shape give results of one shape, and the kind must stay the arguments'
// (an overflow in one cell would turn every cell to float).
Result<Array> insert_lifting(const Verb& u, const Verb& op, const Array& y, Ctx& ctx, Span span) {
  const std::size_t frame = ctx.lift_frame;
  const Prim* p = op.prim();
  if (!p || p->dyad.code != DyadOp::Scalar || frame >= y.rank() || y.shape[frame] == 0) return declined();
  if (!steady_input(y.kind()) || !steady_dyad(p->dyad.scalar, y.kind(), y.kind())) return declined();
  Lifting off(ctx, false, 0, false);
  auto r = rank_monad(u, std::int64_t(y.rank() - frame), Purity{}, y, ctx, span);
  if (!r) return declined();
  Shape shape(y.shape.begin(), y.shape.begin() + std::ptrdiff_t(frame));
  shape.insert(shape.end(), y.shape.begin() + std::ptrdiff_t(frame) + 1, y.shape.end());
  if (!steady(*r, y.kind(), y.kind(), shape)) return declined();
  return r;
}

}  // namespace

// Arrays without atoms keep to the paths that read a fill cell: lifting has nothing to gain there.
bool liftable_arg(const Array& a) {
  return !a.sparse && a.layout == Layout::RowMajor && a.kind() != DataKind::Box && has_atoms(a);
}

bool pervasive(const Verb& u, bool dyadic, bool reductions) {
  const auto per = [reductions](const Verb& v, bool d) { return pervasive(v, d, reductions); };
  using namespace form;
  return std::visit(
      [&](const auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Prim>) {
          const Vocabulary& voc = vocabulary();
          return dyadic ? voc.flags(c.dyad).pervasive : voc.flags(c.monad).pervasive;
        } else if constexpr (std::is_same_v<T, Rank>) {
          // A rank or each over an insert would cut its cells smaller than the frame's.
          return pervasive(*c.u, dyadic, false);
        } else if constexpr (std::is_same_v<T, Reduce>) {
          const Prim* p = c.u->prim();
          return reductions && !dyadic && p && p->dyad.code == DyadOp::Scalar;
        } else if constexpr (std::is_same_v<T, Each>) {
          return c.rule != BoxRule::Always && pervasive(*c.u, dyadic, false);
        } else if constexpr (std::is_same_v<T, Fork>) {
          return per(*c.f, dyadic) && per(*c.h, dyadic) && per(*c.g, true);
        } else if constexpr (std::is_same_v<T, NounFork>) {
          return scalar_constant(c.n) && per(*c.g, true) && per(*c.h, dyadic);
        } else if constexpr (std::is_same_v<T, Hook>) {
          return per(*c.u, true) && per(*c.v, false);
        } else if constexpr (std::is_same_v<T, Atop>) {
          return per(*c.u, false) && per(*c.v, dyadic);
        } else if constexpr (std::is_same_v<T, Compose> || std::is_same_v<T, Beside>) {
          return per(*c.u, dyadic) && per(*c.v, false);
        } else if constexpr (std::is_same_v<T, BondLeft>) {
          return !dyadic && scalar_constant(c.m) && per(*c.v, true);
        } else if constexpr (std::is_same_v<T, BondRight>) {
          return !dyadic && scalar_constant(c.n) && per(*c.u, true);
        } else if constexpr (std::is_same_v<T, Commute>) {
          return per(*c.u, true);
        } else if constexpr (std::is_same_v<T, Explicit>) {
          return c.def && interp::definition_lifts(*c.def, dyadic, reductions);
        } else {
          return false;
        }
      },
      u.c);
}

std::optional<Result<Array>> lifting_monad(const Verb& u, const Array& y, Ctx& ctx, Span span) {
  using namespace form;
  if (const Prim* p = u.prim()) return prim_monad_lifting(*p, y, ctx, span);
  // The cells of a rank or each inside are no smaller than the atoms the whole run pairs.
  if (const auto* r = u.as<Rank>()) return r->u->monad(y, ctx, span);
  if (const auto* e = u.as<Each>()) {
    if (e->rule == BoxRule::Always) return declined();
    return e->u->monad(y, ctx, span);
  }
  if (const auto* r = u.as<Reduce>()) return insert_lifting(u, *r->u, y, ctx, span);
  return std::nullopt;
}

std::optional<Result<Array>> lifting_dyad(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span) {
  using namespace form;
  if (const Prim* p = u.prim()) return prim_dyad_lifting(*p, x, y, ctx, span);
  if (const auto* r = u.as<Rank>()) {
    // A pervasive verb under a rank pairs atoms as it does bare only when both cells are atoms
    // or both are the whole arguments; any other split pairs one cell of a side with many of
    // the other (x +"1 0 y is a table).
    const std::int64_t a = r->ranks.r[1], b = r->ranks.r[2];
    const auto atoms = [](std::int64_t k) { return k == 0 || k == -INF; };
    const auto whole = [](std::int64_t k, std::uint64_t R) { return k >= 0 && std::uint64_t(k) >= R; };
    if (!(atoms(a) && atoms(b)) && !(whole(a, x.rank()) && whole(b, y.rank()))) return declined();
    return r->u->dyad(x, y, ctx, span);
  }
  if (const auto* e = u.as<Each>()) {
    if (e->rule == BoxRule::Always) return declined();
    return e->u->dyad(x, y, ctx, span);
  }
  if (u.as<Reduce>()) return declined();
  return std::nullopt;
}

std::optional<Array> lifted(const Verb& u, const Array& x, const Array& y, const Shape& shape, bool atoms, Ctx& ctx,
                           Span span) {
  if (ctx.axis || ctx.lifting || !liftable_arg(x) || !liftable_arg(y) || !pervasive(u, true)) return std::nullopt;
  Lifting on(ctx, true, NO_FRAME, atoms);
  auto r = u.dyad(x, y, ctx, span);
  if (!r || r->shape != shape) return std::nullopt;
  return std::move(*r);
}

std::optional<Array> lifted_cells(const Verb& u, const Array& y, std::size_t frame, Ctx& ctx, Span span) {
  if (ctx.axis || ctx.lifting || !liftable_arg(y) || frame > y.rank() || !pervasive(u, false, true))
    return std::nullopt;
  Lifting on(ctx, true, frame, frame == y.rank());
  auto r = u.monad(y, ctx, span);
  // Every value the steps make from y keeps y's frame in front; one that lost it came from
  // constants alone, and the cells would each have given it.
  if (!r || r->rank() < frame || !std::equal(y.shape.begin(), y.shape.begin() + std::ptrdiff_t(frame), r->shape.begin()))
    return std::nullopt;
  return std::move(*r);
}

}  // namespace vorn::verb
