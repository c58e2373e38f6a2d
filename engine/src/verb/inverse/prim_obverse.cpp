// The inverses of primitives, decided by their codes alone, so an APL primitive inverts as its
// J counterpart does.
#include <cmath>

#include "verb/inverse/obverse.hpp"
#include "verb/inverse/rules.hpp"

namespace vorn::verb::inverse {

namespace {

using M = MonadOp;
using D = DyadOp;

// The inverses that are primitives of their own rather than entries of the J table.
Verb built(std::string_view name, MonadOp monad, DyadOp dyad, RankTriple ranks) {
  return Verb(Prim{name, monad, dyad, ranks});
}

bool self_inverse(const MonadOp& m) {
  if (m.code == M::Scalar)
    return m.scalar == ScalarMonad::Conj || m.scalar == ScalarMonad::Neg || m.scalar == ScalarMonad::Recip ||
           m.scalar == ScalarMonad::OneMinus;
  switch (m.code) {
    case M::TransposeAxes: case M::Reverse: case M::GradeUp: case M::Same: case M::MatrixInverse:
    case M::PolyRoots: case M::CycleForm:
      return true;
    default:
      return false;
  }
}

std::optional<Verb> scalar_obverse(ScalarMonad s) {
  using S = ScalarMonad;
  switch (s) {
    case S::Sqrt: return j("*:");
    case S::Square: return j("%:");
    case S::Exp: return j("^.");
    case S::Ln: return j("^");
    case S::Inc: return j("<:");
    case S::Dec: return j(">:");
    case S::Double: return j("-:");
    case S::Halve: return j("+:");
    case S::Pi: return left_bond(Array::scalar_f64(1 / M_PI), j("*"));
    case S::Factorial: return built("!^:_1", M::of(M::FactorialInverse), D::of(D::None), {0, 0, 0});
    case S::Imaginary: return atop(j("-"), j("j."));
    case S::Polar: return atop(atop(j("-"), j("j.")), j("^."));
    default: return std::nullopt;
  }
}

// The insert of a verb over rank-1 cells.
Verb rows_insert(std::string_view spelling) {
  return ranked(Verb(form::Reduce{jref(spelling)}), {1, INF, INF});
}

}  // namespace

Verb expand() { return built("#^:_1", M::of(M::None), D::of(D::Expand), {INF, 1, INF}); }

std::optional<Verb> prim_obverse(const Verb& v, const Prim& p) {
  const MonadOp& m = p.monad;
  if (self_inverse(m)) return v;
  if (p.dyad.code == D::Copy) return expand();
  switch (m.code) {
    case M::Scalar: return scalar_obverse(m.scalar);
    case M::Execute:
      if (m.apl) return built("\u2355", M::of(M::Format), D::of(D::FormatSpec), {INF, 1, INF});
      return j("\":");
    case M::Format:
      if (p.name == "\u2355") return built("\u234E", M{.code = M::Execute, .apl = true}, D::of(D::None), {1, INF, INF});
      return j("\".");
    case M::ComplexParts: return rows_insert(m.polar ? "r." : "j.");
    case M::ToExact: return left_bond(Array::scalar_i64(-1), j("x:"));
    case M::PrimeFactors: return rows_insert("*");
    case M::FactorialInverse: return j("!");
    case M::GradeDown:
      return atop(built("/:", M{.code = M::GradeUp, .origin = m.origin}, D{.code = D::GradeSelect, .down = false},
                        {INF, INF, INF}),
                  j("|."));
    case M::EncodeBits: return j("#.");
    case M::DecodeBits: return j("#:");
    case M::NthPrime: return built("p:^:_1", M::of(M::PrimeCount), D::of(D::None), {0, 0, 0});
    case M::Head: return j(",:");
    case M::Itemize: return j("{.");
    case M::Enclose: return j(">");
    case M::Open: return j("<");
    case M::Unicode: return left_bond(Array::scalar_i64(3), j("u:"));
    case M::Symbols: return left_bond(Array::scalar_i64(5), j("s:"));
    case M::Indices:
      if (m.origin != 0 || m.boxed_coords) return std::nullopt;
      return built("I.^:_1", M::of(M::IndicesInverse), D::of(D::None), {1, INF, INF});
    case M::Words: {
      // Each word gets a blank, the words are razed, and the last blank goes; row by row, so
      // a table of words gives a table of lines.
      Verb blank = right_bond(j(","), Array::from_chars({U' '}));
      return ranked(atop(j("}:"), atop(j(";"), Verb(form::Each{box(std::move(blank)), BoxRule::Always}))),
                    {1, INF, INF});
    }
    case M::Sparse: return built("$.^:_1", M::of(M::Dense), D::of(D::None), {INF, INF, INF});
    default: return std::nullopt;
  }
}

}  // namespace vorn::verb::inverse
