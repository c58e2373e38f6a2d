// The inverses of bonded verbs, m&v and u&n; every dyadic inverse x u^:_1 y comes here as x&u.
#include <cmath>

#include "verb/inverse/obverse.hpp"
#include "verb/inverse/rules.hpp"

namespace vorn::verb::inverse {

namespace {

using D = DyadOp;

// The number of items of a noun, a scalar counting as one.
std::int64_t items(const Array& a) { return a.rank() == 0 ? 1 : static_cast<std::int64_t>(a.shape[0]); }

// m&}. undone: take back -(|m| + #y) items for m >= 0 (fill in front), |m| + #y for m < 0.
std::optional<Verb> undrop(const Array& m) {
  auto v = m.to_f64_vec();
  if (!v || v->size() != 1 || m.rank() > 1) return std::nullopt;
  const double x = (*v)[0];
  Verb count = atop(left_bond(Array::scalar_f64(std::fabs(x)), j("+")), j("#"));
  if (x >= 0) count = atop(j("-"), std::move(count));
  return hook(Verb(form::Commute{jref("{.")}), std::move(count));
}

// m&#. undone: for one radix, y in as many digits of it as repeated division takes (which ends
// for any radix that gives y finite digits); for a list of radices, y encoded in those.
Verb undecode(const Array& m) {
  if (m.count() != 1) return left_bond(m, j("#:"));
  const DyadOp needed{.code = DyadOp::EncodeWidth, .width = 0};
  return left_bond(m, Verb(Prim{"#.^:_1", MonadOp::of(MonadOp::None), needed, {INF, INF, INF}}));
}

// m&A. and m&C. undone: the items of y in the order that grades m w i.#y.
Verb unpermute(const Array& m, std::string_view w) {
  Verb order = atop(atop(j("/:"), left_bond(m, j(w))), atop(j("i."), j("#")));
  return fork(std::move(order), j("{"), j("]"));
}

// The items m ,. y puts in front of each item of y: one for an atom of m, else an item of m's items.
std::int64_t stitched(const Array& m) { return m.rank() <= 1 ? 1 : static_cast<std::int64_t>(m.shape[1]); }

// m&,. and ,.&n undone: k items dropped from each item (from the end for k < 0), not k items.
Verb unstitch(std::int64_t k) { return ranked(left_bond(Array::scalar_i64(k), j("}.")), {-1, -1, -1}); }

std::optional<Verb> structural_left(const Array& m, const Verb& v, const Prim& p) {
  switch (p.dyad.code) {
    case D::Rotate: case D::RotateApl: {
      auto back = negated(m);
      if (!back) return std::nullopt;
      return left_bond(std::move(*back), v);
    }
    case D::AppendLeading: case D::AppendLast: return left_bond(Array::scalar_i64(items(m)), j("}."));
    case D::Stitch: return unstitch(stitched(m));
    case D::Copy: return left_bond(m, expand());
    case D::Drop: return undrop(m);
    case D::Decode: return undecode(m);
    case D::Encode: return left_bond(m, j("#."));
    case D::AnagramFrom: return unpermute(m, "A.");
    case D::Permute: return unpermute(m, "C.");
    default: return std::nullopt;
  }
}

// The scalar dyads and p.. : only a plain primitive.
std::optional<Verb> scalar_bond(const Array& n, const Verb& v, const Prim& p, bool left) {
  if (left && p.dyad.code == D::PolyIntegral) return j("p..");
  if (p.dyad.code != D::Scalar) return std::nullopt;
  using S = ScalarDyad;
  switch (p.dyad.scalar) {
    case S::Circle: {
      if (!left) return std::nullopt;
      auto opposite = negated(n);
      if (!opposite) return std::nullopt;
      return left_bond(std::move(*opposite), j("o."));
    }
    case S::Add: return right_bond(j("-"), n);
    case S::Sub: return left ? left_bond(n, v) : right_bond(j("+"), n);
    case S::Mul: return right_bond(j("%"), n);
    case S::DivJ: case S::DivApl: return left ? left_bond(n, v) : right_bond(j("*"), n);
    case S::Pow: return left ? left_bond(n, j("^.")) : left_bond(n, j("%:"));
    case S::Log: return left ? left_bond(n, j("^")) : right_bond(j("%:"), n);
    case S::Root: return left ? right_bond(j("^"), n) : right_bond(j("^."), n);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<Verb> bond_obverse(const Array& noun, const Verb& verb, bool left) {
  const Verb* v = &verb;
  // (u~)&n is n&u; a commuted verb inside a left bond, or commuted twice, has none.
  if (const auto* c = v->as<form::Commute>()) {
    if (left || c->u->as<form::Commute>()) return std::nullopt;
    left = true;
    v = c->u.get();
  }
  const Prim* p = v->prim();
  if (!p)
    if (const auto* r = v->as<form::Rank>()) p = r->u->prim();
  if (!p) return std::nullopt;
  if (left) {
    if (auto s = structural_left(noun, *v, *p)) return s;
  } else if (p->dyad.code == D::AppendLeading || p->dyad.code == D::AppendLast) {
    return left_bond(Array::scalar_i64(-items(noun)), j("}."));
  } else if (p->dyad.code == D::Stitch) {
    return unstitch(-stitched(noun));
  }
  // The scalar rules take a plain primitive only.
  if (!v->prim()) return std::nullopt;
  return scalar_bond(noun, *v, *p, left);
}

}  // namespace vorn::verb::inverse
