// The polynomial family's rows: roots, evaluation, derivative and integral, product and division.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/poly/poly.hpp"

namespace vorn::verb {

void register_poly(Vocabulary& v) {
  using M = MonadOp;
  using D = DyadOp;
  const char* f = "poly";
  v.monad(M::PolyRoots, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return poly_roots(y, span);
  });
  v.monad(M::PolyDeriv, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return poly_deriv(y, span);
  });
  v.dyad(D::PolyEval, f, [](const Prim&, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return poly_eval(x, y, span);
  });
  // Coefficients bound on the left, one real point on the right: the value where it is finite.
  v.atom_bond(D::PolyEval, [](const Prim&, const Array& x, const Atom& y, Atom& out, Ctx&) {
    const auto r = poly_real_at(x, y.kind == DataKind::F64 ? y.f : double(y.i));
    if (r) out = Atom{DataKind::F64, 0, *r};
    return r.has_value();
  });
  v.dyad(D::PolyIntegral, f, [](const Prim&, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return poly_integral(x, y, span);
  });
  v.dyad(D::PolyMultiply, f, [](const Prim&, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return poly_multiply(x, y, span);
  });
  v.dyad(D::PolyDivide, f, [](const Prim&, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return poly_divide(x, y, span);
  });
  v.cell_dyad<form::Hypergeometric>(
      [](const Verb& d, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
        const auto* h = d.as<form::Hypergeometric>();
        return hypergeometric_dyad(h->num, h->den, x, y, span);
      });

  v.form_monad<form::Hypergeometric>([](const Verb& d, const Array& y, Ctx&, Span span) {
    const auto& c = *d.as<form::Hypergeometric>();
    return hypergeometric(c.num, c.den, y, span);
  });

  // One polynomial at many points: one pass over the points, not a cell each.
  v.dyad_pairs(D::PolyEval, nullptr,
               [](const Prim&, const Array& x, const Array& y, const Pairing& at, Ctx&,
                  Span span) -> std::optional<Result<Array>> {
                 if (!at.direct || at.fx != 0 || at.rc != 0 || at.left_repeat < at.cells) return std::nullopt;
                 return poly_eval_points(x, y, span);
               });
}

}  // namespace vorn::verb
