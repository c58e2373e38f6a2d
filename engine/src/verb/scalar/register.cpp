// The scalar family's rows: the scalar functions, exact forms, boolean and bitwise functions.
#include <utility>

#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/scalar/atom_dyad.hpp"
#include "verb/scalar/exact_form.hpp"
#include "verb/scalar/logic.hpp"
#include "verb/scalar/scalar.hpp"

namespace vorn::verb {

namespace {

Identity identity_of(ScalarDyad s) {
  using S = ScalarDyad;
  switch (s) {
    case S::Min: return Identity::Largest;
    case S::Max: return Identity::Smallest;
    case S::Log: case S::Circle: return Identity::None;
    case S::Mul: case S::DivJ: case S::DivApl: case S::Pow: case S::Eq: case S::Le: case S::Ge: case S::Lcm:
    case S::Root: case S::Binomial:
      return Identity::One;
    case S::Add: case S::Sub: case S::Residue: case S::Ne: case S::Lt: case S::Gt: case S::Gcd: case S::MakeComplex:
    case S::PolarBy:
      return Identity::Zero;
  }
  return Identity::None;
}

}  // namespace

void register_scalar(Vocabulary& v) {
  using M = MonadOp;
  using D = DyadOp;
  const char* f = "scalar";
  // A spare argument (Ctx::spare) is taken first, so nothing this application runs sees it.
  v.monad(M::Scalar, f, [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    Array* spare = std::exchange(ctx.spare, nullptr);
    return scalar_monad(p.monad.scalar, y, ctx.cfg, span, spare == &y ? spare : nullptr);
  });
  v.dyad(D::Scalar, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    Array* spare = std::exchange(ctx.spare, nullptr);
    return scalar_dyad(p.dyad.scalar, x, y, ctx.cfg, span, spare == &x || spare == &y ? spare : nullptr);
  });
  // On plain atoms, the rules the two above apply to an atom before anything else.
  v.atom_monad(M::Scalar, [](const Prim& p, const Atom& y, Atom& out, Ctx& ctx) {
    const auto a = scalar_monad_atom(p.monad.scalar, y, ctx.cfg.tol);
    if (a) out = *a;
    return a.has_value();
  });
  v.atom_dyad(D::Scalar, scalar_dyad_atom);
  // Every scalar function is pervasive; these also read the tolerance.
  for (int i = 0; i < SCALAR_MONAD_COUNT; ++i) {
    const auto s = ScalarMonad(i);
    v.scalar_monad(s, {.tolerant = s == ScalarMonad::Floor || s == ScalarMonad::Ceil, .pervasive = true});
  }
  for (int i = 0; i < SCALAR_DYAD_COUNT; ++i) {
    using S = ScalarDyad;
    const auto s = S(i);
    const bool tolerant = s == S::Mul || s == S::Residue || s == S::Eq || s == S::Ne || s == S::Lt || s == S::Le ||
                          s == S::Gt || s == S::Ge || s == S::Lcm || s == S::Gcd;
    v.scalar_dyad(s, {.tolerant = tolerant, .pervasive = true}, identity_of(s));
  }

  v.monad(M::ComplexParts, f, [](const Prim& p, const Array& y, Ctx&, Span span) -> Result<Array> {
    return complex_parts(y, p.monad.polar, span);
  });
  v.monad(M::ToExact, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return to_exact(y, span);
  });
  v.dyad(D::ExactForm, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return exact_form(x, y, ctx.cfg, ctx.cfg.near_rule(), span);
  });
  v.monad(M::Bitwise, f, [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return bit_monad(p.monad.bitwise, y, ctx.cfg.tol.by_smaller, ctx.cfg.tol.ct, span);
  });
  v.dyad(D::Boolean, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const EvalCfg& cfg = ctx.cfg;
    if (cfg.rules.is_apl() && (x.kind() == DataKind::Box || y.kind() == DataKind::Box))
      return bool_nested(p.dyad.boolean, x, y, cfg.tol.by_smaller, cfg.tol.ct, cfg.apl_agreement, span);
    return bool_dyad(p.dyad.boolean, x, y, cfg.tol.by_smaller, cfg.tol.ct, span);
  });
  v.dyad(D::Bitwise, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return bit_dyad(p.dyad.bitwise, x, y, ctx.cfg.tol.by_smaller, ctx.cfg.tol.ct, span);
  });

  // u!.t: u with the tolerance t; ^!.s is the stope.
  v.form_monad<form::Fit>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Fit>();
    return ctx.with_tol(rules::Tol{c.tolerance, ctx.cfg.tol.by_smaller, ctx.cfg.tol.floor_rule}, *c.u, y, span);
  });
  v.form_dyad<form::Fit>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Fit>();
    if (const Prim* p = c.u->prim(); p && p->name == "^") return stope(x, y, ctx.cfg.apl_agreement, c.tolerance, span);
    return ctx.with_tol(rules::Tol{c.tolerance, ctx.cfg.tol.by_smaller, ctx.cfg.tol.floor_rule}, *c.u, x, y, span);
  });

  // Over arrays of atoms, the boolean and bit-wise functions take all pairs (or atoms) at once.
  v.monad_atoms(M::Bitwise, [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return bit_monad_atoms(p.monad.bitwise, y, ctx.cfg.tol.by_smaller, ctx.cfg.tol.ct, span);
  });
  const PairsFn logic_pairs = [](const Prim& p, const Array& x, const Array& y, const Pairing& at, Ctx& ctx,
                                 Span span) -> std::optional<Result<Array>> {
    if (!at.direct || at.lc != 0 || at.rc != 0) return std::nullopt;
    const EvalCfg& cfg = ctx.cfg;
    if (p.dyad.code == D::Boolean && cfg.rules.is_apl() && (x.kind() == DataKind::Box || y.kind() == DataKind::Box))
      return bool_nested(p.dyad.boolean, x, y, cfg.tol.by_smaller, cfg.tol.ct, cfg.apl_agreement, span);
    return logic_atoms(p.dyad, x, y, at.left_repeat, at.right_repeat, at.cells, Shape(at.frame.begin(), at.frame.end()),
                       cfg.tol.by_smaller, cfg.tol.ct, span);
  };
  v.dyad_pairs(D::Boolean, nullptr, logic_pairs);
  v.dyad_pairs(D::Bitwise, nullptr, logic_pairs);
}

}  // namespace vorn::verb
