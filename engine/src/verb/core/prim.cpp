// A primitive applied to one argument cell through its row, then the language's rule for the
// result: APL narrows boxed simple scalars, J gives a result from an empty argument its
// prescribed kind. Also the dyad of the verbs whose cells the frame code hands over whole; the
// families of cuts, windows and series register theirs.
#include <array>

#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/monads.hpp"
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {

std::optional<Data> empty_of_type(DataKind k, std::uint64_t n) {
  if (n == 0) return Data::empty(k);
  if (!array::is_numeric(k)) return std::nullopt;
  return *Data(std::vector<std::uint8_t>(n, 0)).cast(k);
}

void monad_rule(const Prim& p, const Array& y, Result<Array>& r, const Ctx& ctx) {
  if (ctx.cfg.rules.is_apl()) {
    if (r) *r = tightened_mixed(std::move(*r));
    return;
  }
  if (y.rank() == 0 || y.count() != 0) return;
  const std::optional<DataKind> k = empty_monad_type(p.monad, y.kind());
  if (!r) {
    if (p.monad.code == MonadOp::ToExact && k) r = Array(y.shape, Data::empty(*k));
    return;
  }
  if (k && *k != r->kind())
    if (auto d = empty_of_type(*k, r->count())) *r = Array(r->shape, std::move(*d));
}

std::optional<DataKind> empty_monad_type(const MonadOp& op, DataKind y) {
  using K = DataKind;
  const bool numeric = array::is_numeric(y);
  switch (op.code) {
    case MonadOp::Scalar: {
      // Columns: boolean, integer, extended, rational, float, complex; other kinds read as boolean.
      const int col = numeric ? static_cast<int>(y) : 0;
      auto row = [&](std::array<K, 6> kinds) { return std::optional<K>(kinds[col]); };
      switch (op.scalar) {
        case ScalarMonad::Conj: return row({K::Bool, K::I64, K::Ext, K::Rat, K::F64, K::Complex});
        case ScalarMonad::Neg: case ScalarMonad::Inc: case ScalarMonad::Dec: case ScalarMonad::Double:
          return row({K::I64, K::I64, K::Ext, K::Rat, K::F64, K::Complex});
        // 1 - y of booleans is boolean, with elements or without.
        case ScalarMonad::OneMinus: return row({K::Bool, K::I64, K::Ext, K::Rat, K::F64, K::Complex});
        case ScalarMonad::Signum: return row({K::Bool, K::I64, K::Ext, K::Ext, K::I64, K::Complex});
        case ScalarMonad::Recip: case ScalarMonad::Halve:
          return row({K::F64, K::F64, K::Ext, K::Rat, K::F64, K::Complex});
        case ScalarMonad::Sqrt: case ScalarMonad::Factorial:
          return row({K::Bool, K::F64, K::Ext, K::Rat, K::F64, K::Complex});
        case ScalarMonad::Exp: case ScalarMonad::Ln: return row({K::F64, K::F64, K::Ext, K::F64, K::F64, K::Complex});
        case ScalarMonad::Abs: return row({K::Bool, K::I64, K::Ext, K::Rat, K::F64, K::F64});
        case ScalarMonad::Square: return row({K::Bool, K::I64, K::Ext, K::Rat, K::F64, K::Complex});
        case ScalarMonad::Pi: return row({K::F64, K::F64, K::F64, K::F64, K::F64, K::Complex});
        case ScalarMonad::Imaginary: case ScalarMonad::Polar: return K::Complex;
        case ScalarMonad::Floor: case ScalarMonad::Ceil: case ScalarMonad::Not: return std::nullopt;
      }
      return std::nullopt;
    }
    case MonadOp::IotaJ: return y == K::Rat ? std::optional<K>(K::Ext) : std::nullopt;
    case MonadOp::DecodeBits: return K::I64;
    case MonadOp::EncodeBits: return numeric ? std::optional<K>(y) : std::nullopt;
    case MonadOp::Raze: case MonadOp::PrimeFactors: return K::Bool;
    case MonadOp::ToExact: return (y == K::Bool || y == K::I64 || y == K::Ext) ? K::Ext : K::Rat;
    case MonadOp::NthPrime: return (y == K::Ext || y == K::Rat) ? K::Ext : K::F64;
    case MonadOp::FactorialInverse: return K::F64;
    case MonadOp::ComplexParts: return (op.polar || y == K::Complex) ? K::F64 : K::Bool;
    default: return std::nullopt;
  }
}

namespace {

Result<Array> prim_dyad_cell(const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) {
  auto r = vocabulary().row(p.dyad.code).fn(p, x, y, ctx, span);
  if (r && ctx.cfg.rules.is_apl()) return tightened_mixed(std::move(*r));
  return r;
}

}  // namespace

Result<Array> dyad_cell(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span) {
  if (const Prim* p = v.prim()) return prim_dyad_cell(*p, x, y, ctx, span);
  if (const auto* r = v.as<form::Rank>()) return r->u->dyad(x, y, ctx, span);
  if (const auto* e = v.as<form::Each>()) {
    auto r = e->u->dyad(open_cell(x), open_cell(y), ctx, span);
    if (!r) return r;
    return enclose(std::move(*r), e->rule);
  }
  if (const CellDyadFn fn = vocabulary().cell_dyad(v.index())) return fn(v, x, y, ctx, span);
  return fail(ErrorKind::Internal, "dyad_cell on a verb without cell ranks");
}

}  // namespace vorn::verb
