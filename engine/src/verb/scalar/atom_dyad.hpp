#pragma once
// A scalar dyad on two atoms computed directly, for the cases whose answer cannot differ from
// the whole-array path: integer and boolean atoms without overflow, finite floats with a finite
// answer, comparisons under the same tolerance formula the comparison kernels use. Anything else
// (another kind, an overflow, a division by zero, an operation not listed) is left to the
// whole-array path, which also gives every error.
#include <cmath>
#include <cstdint>
#include <optional>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/tol.hpp"
#include "verb/core/codes.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {

// Inline, as a loop step asks for it once or twice: its answer then stays in registers, not
// handed back through memory. Always inline: a unit with many callers must not make the steps of
// its loops call out for each of these.
namespace atom_detail {

[[gnu::always_inline]] inline Atom of_int(std::int64_t v) { return Atom{DataKind::I64, v, 0}; }

[[gnu::always_inline]] inline std::optional<Atom> ints(ScalarDyad op, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  switch (op) {
    case ScalarDyad::Add: if (__builtin_add_overflow(a, b, &r)) return std::nullopt; return of_int(r);
    case ScalarDyad::Sub: if (__builtin_sub_overflow(a, b, &r)) return std::nullopt; return of_int(r);
    case ScalarDyad::Mul: if (__builtin_mul_overflow(a, b, &r)) return std::nullopt; return of_int(r);
    case ScalarDyad::Min: return of_int(a < b ? a : b);
    case ScalarDyad::Max: return of_int(a < b ? b : a);
    case ScalarDyad::Residue: return of_int(rules::int_residue(a, b));
    default: return std::nullopt;
  }
}

// A comparison of two finite numbers, one of them a float, under the tolerance.
[[gnu::always_inline]] inline std::optional<bool> tolerant(ScalarDyad op, double a, double b, const rules::Tol& t) {
  const auto lt = [&](double u, double w) { return u < w && !(w - u < t.ct * t.reference(u, w)); };
  const auto le = [&](double u, double w) { return u <= w || std::fabs(u - w) < t.ct * t.reference(u, w); };
  switch (op) {
    case ScalarDyad::Eq: return t.eq(a, b);
    case ScalarDyad::Ne: return !t.eq(a, b);
    case ScalarDyad::Lt: return lt(a, b);
    case ScalarDyad::Le: return le(a, b);
    case ScalarDyad::Gt: return lt(b, a);
    case ScalarDyad::Ge: return le(b, a);
    default: return std::nullopt;
  }
}

// b modulo a for integral a and b small enough that the tolerance cannot move the quotient to
// another integer nor make a remainder of 1 or more count as 0: the tolerant residue of either
// dialect is then the exact one, with the sign of a. False for any other pair.
[[gnu::always_inline]] inline bool exact_residue(double a, double b, const rules::Tol& tol, double& r) {
  constexpr double BOUND = 0x1p52;
  const double aa = std::fabs(a), ab = std::fabs(b);
  if (!(aa < BOUND && ab < BOUND) || a == 0) return false;
  const auto x = static_cast<std::int64_t>(a), y = static_cast<std::int64_t>(b);
  if (static_cast<double>(x) != a || static_cast<double>(y) != b || !(tol.ct * (aa + ab) < 0.25)) return false;
  r = static_cast<double>(rules::int_residue(x, y));
  return true;
}

[[gnu::always_inline]] inline std::optional<Atom> floats(ScalarDyad op, double a, double b, const rules::Tol& tol) {
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  if (auto c = tolerant(op, a, b, tol)) return Atom{DataKind::Bool, *c ? 1 : 0, 0};
  double r = 0;
  switch (op) {
    case ScalarDyad::Add: r = a + b; break;
    case ScalarDyad::Sub: r = a - b; break;
    case ScalarDyad::Mul: r = a * b; break;
    case ScalarDyad::DivJ:
    case ScalarDyad::DivApl:
      if (b == 0) return std::nullopt;  // the whole-array path has the rules for zero
      r = a / b;
      break;
    case ScalarDyad::Min: r = b < a ? b : a; break;
    case ScalarDyad::Max: r = b > a ? b : a; break;
    case ScalarDyad::Residue:
      if (!exact_residue(a, b, tol, r)) r = tol.residue(a, b);
      break;
    default: return std::nullopt;
  }
  if (!std::isfinite(r)) return std::nullopt;
  return Atom{DataKind::F64, 0, r};
}

[[gnu::always_inline]] inline std::optional<bool> compare(ScalarDyad op, std::int64_t a, std::int64_t b) {
  switch (op) {
    case ScalarDyad::Eq: return a == b;
    case ScalarDyad::Ne: return a != b;
    case ScalarDyad::Lt: return a < b;
    case ScalarDyad::Le: return a <= b;
    case ScalarDyad::Gt: return a > b;
    case ScalarDyad::Ge: return a >= b;
    default: return std::nullopt;
  }
}

}  // namespace atom_detail

// x op y on two atoms; none when the whole-array path is to give the answer.
// `tol`: the tolerance the whole-array path would apply (comparisons and the float residue).
[[gnu::always_inline]] inline std::optional<Atom> atom_dyad_value(ScalarDyad op, const Atom& x, const Atom& y,
                                                                  const rules::Tol& tol) {
  if (x.kind != DataKind::F64 && y.kind != DataKind::F64) {
    // Integers compare exactly, under any tolerance.
    if (auto c = atom_detail::compare(op, x.i, y.i)) return Atom{DataKind::Bool, *c ? 1 : 0, 0};
    // Two booleans have dialect rules of their own for the kind of the answer.
    if (x.kind == DataKind::Bool && y.kind == DataKind::Bool) return std::nullopt;
    // Division of integers gives a float.
    if (op == ScalarDyad::DivJ || op == ScalarDyad::DivApl) return atom_detail::floats(op, double(x.i), double(y.i), tol);
    return atom_detail::ints(op, x.i, y.i);
  }
  const double a = x.kind == DataKind::F64 ? x.f : double(x.i), b = y.kind == DataKind::F64 ? y.f : double(y.i);
  return atom_detail::floats(op, a, b, tol);
}

[[gnu::always_inline]] inline std::optional<Atom> atom_dyad_value(ScalarDyad op, const Array& x, const Array& y,
                                                                  const rules::Tol& tol) {
  Atom a, b;
  if (!atom_of(x, a) || !atom_of(y, b)) return std::nullopt;
  return atom_dyad_value(op, a, b, tol);
}

// The scalar family's atom step of its dyads, as its row registers it.
[[gnu::always_inline]] inline bool scalar_dyad_atom(const Prim& p, const Atom& x, const Atom& y, Atom& out, Ctx& ctx) {
  const auto a = atom_dyad_value(p.dyad.scalar, x, y, ctx.cfg.tol);
  if (!a) return false;
  // Field by field: the answer was written so just now, and a whole copy read back stalls.
  out.kind = a->kind;
  out.i = a->i;
  out.f = a->f;
  return true;
}

// Whether the scalar dyads' row holds the family's own atom step. The marks ask, once, when
// they are made: a node they mark as a scalar dyad then takes that step, atom_dyad_value,
// inline; else the verb's atom step, through whatever the row holds. So a change to the row
// reaches every evaluation step.
inline bool scalar_row_steps_inline() { return vocabulary().row(DyadOp::Scalar).atom == &scalar_dyad_atom; }

}  // namespace vorn::verb
