// The executor of the non-scalar monads and the monads of the structural family: item
// selection, transpose, index generators, complex parts, default format, first, depth and
// enlist.
#include <algorithm>
#include <array>
#include <cmath>

#include "fmt/format.hpp"
#include "foreign/foreign.hpp"
#include "foreign/numfmt.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/blocks.hpp"
#include "verb/core/ctx.hpp"
#include "verb/random/random.hpp"
#include "verb/scalar/logic.hpp"
#include "verb/search/intervals.hpp"
#include "verb/search/sets.hpp"
#include "verb/scalar/exact_form.hpp"
#include "verb/core/monads.hpp"
#include "verb/system/names.hpp"
#include "verb/system/system.hpp"
#include "verb/matrix/matrix.hpp"
#include "verb/prime/permute.hpp"
#include "verb/prime/prime.hpp"
#include "verb/modifier/modifier.hpp"
#include "verb/modifier/level.hpp"
#include "verb/select/select.hpp"
#include "verb/text/text.hpp"
#include "verb/search/order.hpp"
#include "verb/numbase/numbase.hpp"
#include "verb/poly/poly.hpp"
#include "verb/system/represent.hpp"
#include "verb/system/sparse_form.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/structural/structural.hpp"
#include "verb/system/sysargs.hpp"
#include "verb/text/utf8.hpp"
#include "limits/stack.hpp"
#include "verb/inverse/obverse.hpp"

namespace vorn::verb {

using blocks::elem_t;
using blocks::with_elems;

namespace {

Array row_major(const Array& a) { return a.densified().to_row_major(); }

using array::axes_product;

Shape item_shape(const Array& y) { return Shape(y.shape.begin() + 1, y.shape.end()); }


// A primitive whose leaf belongs to a family not built yet.
std::unexpected<Error> later(const Prim& p, Span span) {
  return std::unexpected(Error::not_yet(std::string(p.name) + " y", span));
}

}  // namespace

// ---- the executor ----

std::optional<Data> empty_of_type(DataKind k, std::uint64_t n) {
  if (n == 0) return Data::empty(k);
  if (!array::is_numeric(k)) return std::nullopt;
  return *Data(std::vector<std::uint8_t>(n, 0)).cast(k);
}

namespace {

Result<Array> monad_op_inner(const Prim& p, const Array& y, Ctx& ctx, Span span) {
  const MonadOp& op = p.monad;
  const EvalCfg& cfg = ctx.cfg;
  if (op.code == MonadOp::PolyRoots) return poly_roots(y, span);
  if (op.code == MonadOp::PolyDeriv) return poly_deriv(y, span);
  switch (op.code) {
    case MonadOp::Scalar:
      return scalar_monad(op.scalar, y, cfg, span);
    case MonadOp::ShapeOf:
      return carry_exact(Array::from_i64(std::vector<std::int64_t>(y.shape.begin(), y.shape.end())), y.kind());
    case MonadOp::Tally:
      return carry_exact(Array::scalar_i64(y.rank() == 0 ? 1 : std::int64_t(y.shape[0])), y.kind());
    case MonadOp::Ravel: {
      const Array r = row_major(y);
      return Array(Shape{r.count()}, r.data);
    }
    case MonadOp::RavelItems: {
      const Array r = row_major(y);
      const std::uint64_t lead = r.rank() == 0 ? 1 : r.shape[0];
      return Array(Shape{lead, r.rank() <= 1 ? 1 : axes_product(r.shape, 1, r.rank())}, r.data);
    }
    case MonadOp::Itemize: {
      const Array r = row_major(y);
      Shape s{1};
      s.insert(s.end(), r.shape.begin(), r.shape.end());
      return Array(std::move(s), r.data);
    }
    case MonadOp::TransposeAxes:
      return transpose_axes(y);
    case MonadOp::Head:
      return head(y, cfg.fill);
    case MonadOp::Behead:
      return behead(y);
    case MonadOp::Tail:
      return tail(y);
    case MonadOp::Curtail:
      return curtail(y);
    case MonadOp::Reverse:
      return reverse(y);
    case MonadOp::GradeUp:
    case MonadOp::GradeDown:
      if (y.kind() == DataKind::Complex && cfg.rules.complex_order == rules::ComplexOrder::MagnitudeThenAngle)
        return std::unexpected(Error::not_yet("grading complex values by magnitude and angle", span));
      return grade_monad(y, op.code == MonadOp::GradeDown, op.origin, cfg.rules.is_apl(),
                         item_order(cfg.rules, cfg.tol), span);
    case MonadOp::Nub:
      return nub(y, cfg.tol);
    case MonadOp::Catalogue:
      return catalogue(y, span);
    case MonadOp::RazeIn:
      return raze_in(y, cfg.tol, span);
    case MonadOp::TableOf: {
      // The argument's data seen as a matrix: the first axis by the rest.
      const Array r = row_major(y);
      const std::uint64_t n = r.rank() == 0 ? 1 : r.shape[0];
      return Array(Shape{n, r.rank() <= 1 ? 1 : axes_product(r.shape, 1, r.rank())}, r.data);
    }
    case MonadOp::DecodeBits: {
      auto r = decode(std::nullopt, y, cfg.tol, span);
      if (!r) return r;
      return carry_exact(std::move(*r), y.kind());
    }
    case MonadOp::EncodeBits: {
      auto r = encode_bits(y, cfg.tol, span);
      if (!r) return r;
      return carry_exact(std::move(*r), y.kind());
    }
    case MonadOp::IotaJ:
      return iota_j(y, cfg.near_rule(), span);
    case MonadOp::IotaApl:
      return iota_apl(y, op.origin, cfg.near_rule(), span);
    case MonadOp::Echo: case MonadOp::ReadStream: case MonadOp::CoCurrent: case MonadOp::LocaleKind:
    case MonadOp::LocaleNames: case MonadOp::LocalePath: case MonadOp::LocaleCreate: case MonadOp::LocaleCurrent:
    case MonadOp::LocaleErase: case MonadOp::NameClasses: case MonadOp::NamesOfClass: case MonadOp::EraseNames:
    case MonadOp::PrintPrecision: case MonadOp::SetPrintPrecision: case MonadOp::Tolerance:
    case MonadOp::SetTolerance:
      return system_foreign(op, y, ctx, span);
    case MonadOp::TypeCode:
      return Array::scalar_i64(type_code(y.kind(), y.sparse != nullptr));
    case MonadOp::Same:
      return y;
    case MonadOp::Format:
      return format_chars(y, cfg.style);
    case MonadOp::Enclose:
      return enclose(y, op.box);
    case MonadOp::Open:
      return open_cell(y);
    case MonadOp::Raze:
      return raze(y, cfg.fill, span);
    case MonadOp::First:
      return first(y);
    case MonadOp::Enlist:
      return enlist(y);
    case MonadOp::Depth: {
      const std::int64_t d = std::int64_t(depth(y));
      return Array::scalar_i64(op.is_signed && d >= 2 && !uniform(y) ? -d : d);
    }
    case MonadOp::NthPrime: {
      return nth_primes(y, cfg.near_rule(), span);
    }
    case MonadOp::PrimeCount: {
      auto v = complex_digits_of(y, span);
      if (!v) return std::unexpected(std::move(v.error()));
      if (!v->empty() && ((*v)[0].imag() != 0 || std::isnan((*v)[0].imag())))
        return fail(ErrorKind::Domain, "the prime count has no answer for a complex number", span);
      return prime_count(y, span);
    }
    case MonadOp::ComplexParts:
      return complex_parts(y, op.polar, span);
    case MonadOp::ToExact:
      return to_exact(y, span);
    case MonadOp::PrimeFactors:
      return prime_factor_rows(y, cfg.near_rule(), span);
    case MonadOp::LevelOf:
      return Array::scalar_i64(std::int64_t(boxing_level(y)));
    case MonadOp::MapPaths:
      return map_paths(y, span);
    case MonadOp::Split:
      return split_items(y, span);
    case MonadOp::Nest:
      return nest(y);
    case MonadOp::FactorialInverse:
      return factorial_inverse_cells(y, cfg.tol, span);
    case MonadOp::Dense:
      return y.densified();
    case MonadOp::NotYet:
      return std::unexpected(Error::not_yet(op.text, span));
    case MonadOp::None:
      return fail(ErrorKind::Domain, std::string(p.name) + " has no monadic meaning", span);
    // The leaves of the selection, ordering, conversion, number-theory, representation and other
    // families, not built yet.
    case MonadOp::AtomicRep:
      return atomic_rep(y, ctx, span);
    case MonadOp::BoxedRep: case MonadOp::LinearRep: case MonadOp::ParenRep:
      return representation(op.code, y, ctx, span);
    case MonadOp::Crc32:
      return foreign::crc32(y, span);
    case MonadOp::BinaryRep:
      return foreign::binary_rep(y, span);
    case MonadOp::FromBinaryRep:
      return foreign::from_binary_rep(y, span);
    case MonadOp::HexRep:
      return foreign::hex_rep(y, span);
    case MonadOp::FormatForeign:
      return foreign::format_foreign(y, static_cast<int>(op.format), std::nullopt, span);
    case MonadOp::MatrixInverse:
      return matrix_inverse(y, ctx, span);
    case MonadOp::Indices:
      return where_indices(y, op.origin, op.boxed_coords, cfg.rules.where_rank == rules::WhereRank::ByRank,
                           cfg.near_rule(), span);
    case MonadOp::IndicesInverse:
      return indices_inverse(y, cfg.near_rule(), span);
    case MonadOp::Steps:
      return steps(y, span);
    case MonadOp::Roll:
      return roll(y, op.origin, op.fixed, op.float_at_zero, cfg.near_rule(), span);
    case MonadOp::SelfClassify:
      return self_classify(y, cfg.tol, span);
    case MonadOp::NubSieve:
      return nub_sieve(y, cfg.tol, cfg.rules.is_apl() && cfg.rules.unique_mask == rules::UniqueMask::Elements, span);
    case MonadOp::Bitwise:
      return bit_monad(op.bitwise, y, cfg.tol.by_smaller, cfg.tol.ct, span);
    case MonadOp::Unicode:
      return unicode(y, op.pass_chars, cfg.near_rule(), span);
    case MonadOp::Symbols:
      return to_symbols(y, cfg.style.byte_mode, span);
    case MonadOp::Execute:
      return execute(y, op.apl, ctx, span);
    case MonadOp::Words:
      return words(y, span);
    case MonadOp::NameClass:
      return name_class(y, ctx.env, span);
    case MonadOp::CharClass:
      return char_class(y, cfg.near_rule(), span);
    case MonadOp::CharRep:
      return char_rep(y, ctx.env, span);
    case MonadOp::AnagramIndex:
      return anagram_index(y, cfg.rules, cfg.tol, span);
    case MonadOp::CycleForm:
      return cycle_form(y, cfg.near_rule(), span);
    case MonadOp::TruthTable:
      return truth_table(op.function, Array::scalar_i64(0), y, span);
    case MonadOp::Sparse:
      return sparse_monad(y, span);
    case MonadOp::PolyRoots: case MonadOp::PolyDeriv:
      return later(p, span);
  }
  return fail(ErrorKind::Internal, "an unknown monad code reached the executor");
}

}  // namespace

Result<Array> monad_op(const Prim& p, const Array& y, Ctx& ctx, Span span) {
  auto r = monad_op_inner(p, y, ctx, span);
  if (ctx.cfg.rules.is_apl()) {
    if (r) return tightened_mixed(std::move(*r));
    return r;
  }
  if (y.rank() == 0 || y.count() != 0) return r;
  const std::optional<DataKind> k = empty_monad_type(p.monad, y.kind());
  if (!r) {
    if (p.monad.code == MonadOp::ToExact && k) return Array(y.shape, Data::empty(*k));
    return r;
  }
  if (k && *k != r->kind())
    if (auto d = empty_of_type(*k, r->count())) return Array(r->shape, std::move(*d));
  return r;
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
        case ScalarMonad::Neg: case ScalarMonad::OneMinus: case ScalarMonad::Inc: case ScalarMonad::Dec:
        case ScalarMonad::Double:
          return row({K::I64, K::I64, K::Ext, K::Rat, K::F64, K::Complex});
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

}  // namespace vorn::verb
