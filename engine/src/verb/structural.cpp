/*
 * Builds result arrays by bringing operands to dense row-major form, settling the result shape and
 * then copying atoms by flat offset. monad_op dispatches on the operation code and afterwards
 * corrects the kind of results from empty arguments, or tightens the result under APL rules.
 * reshape and take choose a gap value before copying and write it through push_gap, while
 * keep_proto carries a prototype onto empty boxed results. catenate_at promotes both operands to
 * one rank, pads them with take where the rules allow it, and also serves link. Failures travel
 * back as error results, and nothing is remembered between calls.
 */
#include "verb/structural.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "limits/limits.hpp"
#include "verb/assemble.hpp"
#include "verb/ctx.hpp"
#include "verb/represent.hpp"
#include "verb/scalar.hpp"
#include "verb/spell.hpp"

// Interim structural primitives: shape, tally, ravel, box, open, the J index generator, the
// identity monads, reshape, take, catenation, lamination, link and the match rule, enough for
// the interpreter and the rank machinery. Every other code answers "not supported yet"; the
// structural-primitive work replaces the rest of this file.

namespace vorn::verb {

namespace {

Error nyi(std::string what, Span span) { return Error::not_yet(std::move(what), span); }

// Equal values pass first, which is how two infinities of the same sign match; other pairs with a
// NaN or an infinity fail. The allowed gap scales with the smaller or larger magnitude. With ct =
// 0.1, 100 and 111 differ by 11: too much against 10 by the smaller, but within 11.1 by the
// larger.
bool close(double a, double b, const Tol& t) {
  if (a == b) return true;
  if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b)) return false;
  double m = t.by_smaller ? std::min(std::fabs(a), std::fabs(b)) : std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= t.ct * m;
}

// Expects what arrays_match_rule has prepared: equal shapes, and both sides dense and row-major.
// The loops run over x's size and index y with it, so unequal counts would read past the end.
// Boxes recurse through arrays_match_rule, which prepares their contents in the same way.
bool atoms_match(const Array& x, const Array& y, const Tol& tol, bool flag) {
  const DataKind kx = x.kind(), ky = y.kind();
  if (kx == DataKind::Box || ky == DataKind::Box) {
    if (kx != ky) return false;
    auto a = x.data.view<Array>(), b = y.data.view<Array>();
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!arrays_match_rule(a[i], b[i], tol, flag)) return false;
    return true;
  }
  // Characters and symbols match only their own kind, and exactly; without this test they would
  // fall through to the numeric conversions below.
  if (kx == DataKind::Char || ky == DataKind::Char || kx == DataKind::Symbol || ky == DataKind::Symbol) {
    if (kx != ky) return false;
    return x.data == y.data;
  }
  if (kx == DataKind::Complex || ky == DataKind::Complex) {
    auto a = x.to_complex_vec(), b = y.to_complex_vec();
    if (!a || !b) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
      const array::Complex p = (*a)[i], q = (*b)[i];
      if (p == q) continue;
      // Tolerance applies to the distance between the two complex values, not to the real and
      // imaginary parts separately.
      double m = tol.by_smaller ? std::min(std::abs(p), std::abs(q)) : std::max(std::abs(p), std::abs(q));
      if (!(std::abs(p - q) <= tol.ct * m)) return false;
    }
    return true;
  }
  // Exact kinds compare exactly against each other; floats bring tolerance in.
  if (kx != DataKind::F64 && ky != DataKind::F64) {
    // Among these exact kinds the greater enumerator is the wider one, so a boolean and a rational
    // are both compared as rationals. A cast that fails counts as no match.
    DataKind k = std::max(kx, ky);
    auto a = x.cast(k), b = y.cast(k);
    return a && b && a->data == b->data;
  }
  auto a = x.to_f64_vec(), b = y.to_f64_vec();
  if (!a || !b) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (!close((*a)[i], (*b)[i], tol)) return false;
  return true;
}

}  // namespace

// Shapes are compared before anything else, and two empty arrays of the same shape match whatever
// their kinds: an empty character vector matches an empty numeric one. Testing the count before
// atoms_match is what makes this so, since that function would reject the differing kinds.
bool arrays_match_rule(const Array& x0, const Array& y0, const Tol& tol, bool flag) {
  if (x0.shape != y0.shape) return false;
  const Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  if (x.count() == 0) return true;
  return atoms_match(x, y, tol, flag);
}

namespace {

Result<Array> monad_op_inner(const MonadOp& op, const Array& y, Ctx& ctx, Span span) {
  switch (op.code) {
    case MonadOp::Scalar:
      return scalar_monad(op.scalar, y, ctx.cfg, span);
    case MonadOp::Same:
      return y;
    case MonadOp::Tally:
      // A scalar has no leading axis and counts as one item.
      return Array::scalar_i64(y.shape.empty() ? 1 : std::int64_t(y.shape[0]));
    case MonadOp::ShapeOf: {
      std::vector<std::int64_t> s(y.shape.begin(), y.shape.end());
      return Array::from_i64(std::move(s));
    }
    case MonadOp::Ravel: {
      // The data can be relabelled as a vector only once its atoms lie densely in row-major order.
      const Array r = y.densified().to_row_major();
      return Array(Shape{r.count()}, r.data);
    }
    case MonadOp::IotaJ:
      return iota_j(y, ctx.cfg.near_rule(), span);
    case MonadOp::Enclose:
      return enclose(y, op.box);
    case MonadOp::Open:
      return open_cell(y);
    case MonadOp::AtomicRep:
      return atomic_rep(y, ctx, span);
    case MonadOp::BoxedRep: case MonadOp::LinearRep: case MonadOp::ParenRep:
      return representation(op.code, y, ctx, span);
    case MonadOp::NotYet:
      return std::unexpected(nyi(std::string(op.text), span));
    default:
      return std::unexpected(nyi("the monad " + std::string(code_name(op.code)), span));
  }
}

// n zeros of a numeric kind.
Data zeros(DataKind k, std::uint64_t n) {
  // The cast is dereferenced without a check, so k must be a numeric kind. empty_monad_type, where
  // monad_op gets k, names no other.
  return *Data(std::vector<std::uint8_t>(n, 0)).cast(k);
}

// A scalar has no axes and is therefore never empty; otherwise one zero extent is enough.
bool is_empty(const Array& a) {
  if (a.shape.empty()) return false;
  for (std::uint64_t d : a.shape)
    if (d == 0) return true;
  return false;
}

// Decides the kind when both operands are empty; the higher number wins. This is not the widening
// order: an empty character operand beats an empty boolean one but loses to an empty integer one.
int empty_priority(DataKind k) {
  switch (k) {
    case DataKind::Bool: return 0;
    case DataKind::Char: return 1;
    case DataKind::I64: return 2;
    case DataKind::Box: return 3;
    case DataKind::Ext: return 4;
    case DataKind::Rat: return 5;
    case DataKind::F64: return 6;
    case DataKind::Complex: return 7;
    case DataKind::Symbol: return 8;
  }
  return 0;
}

// Numeric, character, symbol or boxed.
int kind_class(DataKind k) {
  if (array::is_numeric(k)) return 0;
  if (k == DataKind::Char) return 1;
  if (k == DataKind::Symbol) return 2;
  return 3;
}

// Covers axes from up to but not including to, and an empty range gives 1. The multiplication is
// unchecked, so the shape's element count has to fit in 64 bits.
std::uint64_t product(const Shape& s, std::size_t from, std::size_t to) {
  std::uint64_t n = 1;
  for (std::size_t i = from; i < to; ++i) n *= s[i];
  return n;
}

// Negating after the conversion to unsigned avoids signed overflow: the smallest 64-bit integer
// gives 2^63.
std::uint64_t magnitude(std::int64_t v) { return v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v); }

// Counts that may hold the infinities: positive infinity is the largest integer, negative the smallest.
Result<std::vector<std::int64_t>> axis_counts_reaching(const Array& x, const char* name, const array::NearInt& near,
                                                       Span span) {
  // The ordinary conversion runs first, and its error is kept when the rank is too high or no
  // infinity is present. Only a scalar or vector holding an infinity gets the second pass, where
  // finite entries still follow the near-integer rule. take later reads the two extreme integers
  // as the whole axis.
  auto counts = axis_counts(x, name, near, span);
  if (counts || x.rank() > 1) return counts;
  auto f = x.to_f64_vec();
  if (!f || std::none_of(f->begin(), f->end(), [](double v) { return std::isinf(v); })) return counts;
  std::vector<std::int64_t> out;
  for (double v : *f) {
    if (std::isinf(v)) {
      out.push_back(v > 0 ? INT64_MAX : INT64_MIN);
    } else if (auto r = near.round(v)) {
      out.push_back(*r);
    } else {
      return fail(ErrorKind::Domain, std::string(name) + " needs integer lengths", span);
    }
  }
  return out;
}

// The counts of a reshape with its one infinite length settled; none when there is none.
Result<std::optional<Array>> infinite_length(const Array& x, const Shape& shape, bool items, Span span) {
  // A non-numeric argument is passed over here so that axis_counts can report it.
  if (!array::is_numeric(x.kind())) return std::nullopt;
  auto f = x.to_f64_vec();
  if (!f) return std::nullopt;
  std::size_t infinite = 0, at = 0;
  for (std::size_t i = 0; i < f->size(); ++i)
    if (std::isinf((*f)[i])) {
      ++infinite;
      at = i;
      // Setting the tally to 2 makes a single negative infinity fail the same test as two infinite
      // lengths.
      if ((*f)[i] < 0) infinite = 2;
    }
  if (infinite == 0) return std::nullopt;
  if (infinite > 1) return fail(ErrorKind::Domain, "a reshape takes one infinite length, and only the positive one", span);
  // The infinite length shares out whole items of y in the item form and single atoms otherwise.
  // With 12 atoms and lengths 3 and infinity, m is 3 and the missing length 4; with 5 in place of
  // 3 the division leaves 2 and the reshape fails.
  const std::uint64_t h = items ? (shape.empty() ? 1 : shape[0]) : product(shape, 0, shape.size());
  std::uint64_t m = 1;
  std::vector<std::int64_t> out(f->size());
  for (std::size_t i = 0; i < f->size(); ++i) {
    if (i == at) continue;
    const double v = (*f)[i];
    if (!(v >= 0) || v != std::trunc(v)) return fail(ErrorKind::Domain, "reshape needs integer lengths", span);
    // As a double this bound is 2^64, the first value that no longer fits, so clamping here keeps
    // the conversion defined. The product below saturates for the same reason instead of wrapping
    // round to a small divisor.
    const std::uint64_t u = v >= 18446744073709551615.0 ? UINT64_MAX : std::uint64_t(v);
    if (__builtin_mul_overflow(m, u, &m)) m = UINT64_MAX;
    out[i] = v >= 9223372036854775807.0 ? INT64_MAX : std::int64_t(v);
  }
  // The zero test must come first, because the remainder by m would otherwise divide by zero.
  if (m == 0 || h % m != 0) {
    return fail(ErrorKind::Domain, "an infinite reshape length needs the other " + std::to_string(m) + " to divide " +
                                       std::to_string(h), span);
  }
  out[at] = std::int64_t(h / m);
  return Array::from_i64(std::move(out));
}

// Keeps the shape and replaces each atom with a neutral one: integer 0 for numeric kinds, a blank
// for characters, 0 for symbols. Boxes keep their nesting and have their contents zeroed in turn.
// Numeric data comes back as 64-bit integers whatever kind it had.
Array zeroed(const Array& a0) {
  const Array a = a0.densified().to_row_major();
  const std::uint64_t n = a.count();
  if (array::is_numeric(a.kind())) return Array(a.shape, Data(std::vector<std::int64_t>(n, 0)));
  if (a.kind() == DataKind::Char) return Array(a.shape, Data(std::vector<char32_t>(n, U' ')));
  if (a.kind() == DataKind::Symbol) return Array(a.shape, Data(std::vector<std::uint32_t>(n, 0)));
  std::vector<Array> boxes;
  boxes.reserve(n);
  for (const Array& b : a.data.view<Array>()) boxes.push_back(zeroed(b));
  return Array(a.shape, Data(std::move(boxes)));
}

Error rank_clash(std::size_t r, std::size_t s, Span span) {
  return make_error(ErrorKind::Rank, "cannot catenate rank " + std::to_string(r) + " with rank " + std::to_string(s), span);
}

// One catenation operand brought to the target rank g.
Result<Array> cat_promote(const Array& a, const Shape& other, std::size_t g, std::size_t axis, bool free_rank, Span span) {
  const std::size_t r = a.rank();
  if (r == g) return a;
  // A scalar is repeated over the other operand's shape with extent 1 on the join axis: 7 joined
  // to a 2 by 3 matrix on axis 1 becomes a 2 by 1 column of sevens. If the other side does not
  // have rank g, as when both are scalars, it becomes all ones.
  if (r == 0) {
    Shape shape = other.size() == g ? other : Shape(g, 1);
    shape[axis] = 1;
    const std::uint64_t n = product(shape, 0, g);
    Data d = Data::empty(a.kind());
    for (std::uint64_t i = 0; i < n; ++i) d.push_from(a.data, 0);
    return Array(std::move(shape), std::move(d));
  }
  // A non-scalar operand may be one rank short; a larger gap is accepted only with free_rank,
  // which catenate_at sets for J rules on axis 0.
  if (!(r + 1 == g || (r < g && free_rank))) return std::unexpected(rank_clash(r, other.size(), span));
  // Unit axes go in at the join axis, so a vector of 3 joined to a matrix on axis 0 becomes 1 by
  // 3. The atoms and their order stay the same.
  Shape shape = a.shape;
  while (shape.size() < g) shape.insert(shape.begin() + std::ptrdiff_t(std::min(axis, shape.size())), 1);
  return Array(std::move(shape), a.data);
}

}  // namespace

Result<Array> monad_op(const MonadOp& op, const Array& y, Ctx& ctx, Span span) {
  auto r = monad_op_inner(op, y, ctx, span);
  if (ctx.cfg.rules.is_apl()) {
    if (r) return tightened_mixed(std::move(*r));
    return r;
  }
  // From here on only an empty, non-scalar argument matters. No atom was there to determine the
  // result's kind, so it comes from the table in empty_monad_type: the reciprocal of an empty
  // integer vector becomes an empty float vector. The result itself can hold atoms, which is why
  // zeros receives its count.
  if (!r || y.rank() == 0 || y.count() != 0) return r;
  if (auto k = empty_monad_type(op, y.kind()); k && *k != r->kind()) {
    return Array(r->shape, zeros(*k, r->count()));
  }
  return r;
}

// Names the result kind for an empty argument of kind y; no value means that monad_op leaves the
// computed kind alone.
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
    // iota_j itself returns extended integers for an extended argument, so only the rational case
    // needs settling here.
    case MonadOp::IotaJ: return y == K::Rat ? std::optional<K>(K::Ext) : std::nullopt;
    case MonadOp::DecodeBits: return K::I64;
    case MonadOp::EncodeBits: return numeric ? std::optional<K>(y) : std::nullopt;
    case MonadOp::Raze: case MonadOp::PrimeFactors: return K::Bool;
    case MonadOp::ToExact: return (y == K::Bool || y == K::I64 || y == K::Ext) ? K::Ext : K::Rat;
    case MonadOp::NthPrime: return (y == K::Ext || y == K::Rat) ? K::Ext : K::F64;
    case MonadOp::ComplexParts: return (op.polar || y == K::Complex) ? K::F64 : K::Bool;
    default: return std::nullopt;
  }
}

Result<std::vector<std::int64_t>> axis_counts(const Array& x, const char* name, const array::NearInt& near, Span span) {
  if (x.rank() > 1) return fail(ErrorKind::Rank, std::string(name) + " needs a scalar or vector left argument", span);
  // Tested before the conversion, so an empty argument of any kind, characters included, means no
  // counts.
  if (x.count() == 0) return std::vector<std::int64_t>{};
  auto v = x.densified().to_row_major().to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, std::string(name) + " needs integer lengths", span);
  return std::move(*v);
}

Result<Array> reshape(const Array& x0, const Array& y0, bool items, bool apl, const std::optional<FillAtom>& fill,
                      const array::NearInt& rule, Span span) {
  Array y = y0.densified().to_row_major();
  // An infinite length has to be replaced by a finite one before axis_counts runs, since that
  // needs integers.
  auto settled = infinite_length(x0, y.shape, items, span);
  if (!settled) return std::unexpected(std::move(settled.error()));
  auto counts = axis_counts(*settled ? **settled : x0, "reshape", rule, span);
  if (!counts) return std::unexpected(std::move(counts.error()));
  for (std::int64_t c : *counts)
    if (c < 0) return fail(ErrorKind::Domain, "reshape lengths must be nonnegative", span);
  Shape shape(counts->begin(), counts->end());
  if (items && y.rank() > 1) shape.insert(shape.end(), y.shape.begin() + 1, y.shape.end());
  // c is the number of atoms copied as a unit and s the number of such units. In the item form,
  // length 5 over a 2 by 3 matrix gives shape 5 by 3, c = 3 and s = 2; the plain form works on
  // single atoms, with c = 1.
  const std::uint64_t c = items && y.rank() > 1 ? product(y.shape, 1, y.rank()) : 1;
  const std::uint64_t s = items ? (y.rank() == 0 ? 1 : y.shape[0]) : y.count();
  auto total = limits::elements(shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  const std::uint64_t t = *total;
  unsigned __int128 have = (unsigned __int128)s * c;
  std::optional<Array> gap;
  // A fill applies only when y has too few atoms for the result; otherwise y is neither refitted
  // nor padded.
  const bool filling = fill && t > 0 && have < t;
  if (filling) {
    auto f = fitted_fill(y, *fill, span);
    if (!f) return std::unexpected(std::move(f.error()));
    y = std::move(f->first);
    gap = std::move(f->second);
  }
  // There is nothing to repeat, and the cyclic copy below would divide by s = 0. The item form
  // without a fill is an error; the other cases produce a result made entirely of gaps.
  if (s == 0 && t > 0) {
    if (!filling && items) return fail(ErrorKind::Length, "reshape of an empty array", span);
    if (!filling && apl) gap = prototype_of(y);
    Data d = Data::empty(y.kind());
    for (std::uint64_t i = 0; i < t; ++i) push_gap(d, gap);
    return Array(std::move(shape), std::move(d));
  }
  if (filling) {
    Data d = Data::empty(y.kind());
    // With a fill the atoms of y appear once and are not recycled; the rest are gaps. The
    // narrowing is exact because have is less than t here.
    d.extend_from(y.data.slice(0, std::uint64_t(have)));
    for (std::uint64_t i = std::uint64_t(have); i < t; ++i) push_gap(d, gap);
    return Array(std::move(shape), std::move(d));
  }
  // Enough atoms means a leading slice will do. An empty result also leaves here, which keeps zero
  // values of s and c away from the divisions below.
  if (have >= t && y.data.len() >= t) return keep_proto(Array(std::move(shape), y.data.slice(0, t)), y, apl);
  Data d = Data::empty(y.kind());
  // Picks the unit i / c cyclically, then the atom within it. In the 5 by 3 example, i = 7 is row
  // 2, column 1, and reads offset (2 % 2) * 3 + 1 = 1, so the rows of y alternate.
  for (std::uint64_t i = 0; i < t; ++i) d.push_from(y.data, ((i / c) % s) * c + i % c);
  return keep_proto(Array(std::move(shape), std::move(d)), y, apl);
}

Result<Array> take(const Array& x, const Array& y0, const TakeFill& fill, bool apl, bool per_axis,
                   const array::NearInt& near, Span span) {
  auto counts = axis_counts_reaching(x, "take", near, span);
  if (!counts) return std::unexpected(std::move(counts.error()));
  Array y = y0.densified().to_row_major();
  std::optional<Array> gap;
  if (fill.atom) {
    auto f = fitted_fill(y, *fill.atom, span);
    if (!f) return std::unexpected(std::move(f.error()));
    y = std::move(f->first);
    gap = std::move(f->second);
  } else if (fill.prototype) {
    gap = prototype_of(y);
  }
  const std::size_t n = counts->size();
  // A scalar is treated as having one axis of length 1 for each count, so taking 3 from it yields
  // the scalar followed by two gaps.
  Shape in = y.rank() == 0 ? Shape(n, 1) : y.shape;
  const std::size_t r = in.size();
  // APL rules want a count for each axis when per_axis is set and otherwise allow fewer. J rules
  // allow fewer too, but accept an empty list of counts only for a scalar.
  const bool fits = apl ? (per_axis ? n == r : n <= r) : (n <= r && (n > 0 || r == 0));
  if (!fits) {
    return fail(ErrorKind::Length, std::to_string(n) + " take counts for a rank-" + std::to_string(r) + " argument",
                span);
  }
  std::vector<std::int64_t> g(*counts);
  for (std::size_t i = 0; i < n; ++i) {
    // The extreme integers become the axis length, with the sign kept. This has to precede the
    // shape computation, which would otherwise ask for an enormous axis.
    if (g[i] == INT64_MAX) g[i] = std::int64_t(in[i]);
    else if (g[i] == INT64_MIN) g[i] = -std::int64_t(in[i]);
  }
  auto finish = [&](Array out) {
    if (fill.prototype && !fill.atom) return keep_proto(std::move(out), y, true);
    return out;
  };
  // When only the first axis is shortened and the other counts span their axes, the wanted atoms
  // are contiguous and one slice suffices. Taking -2 from a 5 by 3 matrix gives len = 2, start = 3
  // and cell = 3, hence atoms 9 to 14.
  bool view = n >= 1 && r >= 1 && y.rank() >= 1 && magnitude(g[0]) <= in[0];
  for (std::size_t i = 1; view && i < n; ++i) view = magnitude(g[i]) == in[i];
  if (view) {
    const std::uint64_t len = magnitude(g[0]), start = g[0] < 0 ? in[0] - len : 0;
    const std::uint64_t cell = product(in, 1, r);
    Shape shape = in;
    shape[0] = len;
    return finish(Array(std::move(shape), y.data.slice(start * cell, (start + len) * cell)));
  }
  Shape shape = in;
  for (std::size_t i = 0; i < n; ++i) shape[i] = magnitude(g[i]);
  auto total = limits::elements(shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  std::vector<std::uint64_t> stride(r, 1);
  // Row-major steps through the source: extents 2, 3, 4 give strides 12, 4, 1.
  for (std::size_t k = r; k-- > 1;) stride[k - 1] = stride[k] * in[k];
  Data d = Data::empty(y.kind());
  std::vector<std::uint64_t> idx(r, 0);
  for (std::uint64_t m = 0; m < *total; ++m) {
    std::uint64_t off = 0;
    bool inside = true;
    for (std::size_t j = 0; j < r && inside; ++j) {
      std::int64_t src = std::int64_t(idx[j]);
      // A negative count aligns the result with the end of the axis. Taking -5 from length 3
      // shifts positions 0 to 4 to -2 to 2, so two gaps come before the three atoms.
      if (j < n && g[j] < 0) src += std::int64_t(in[j]) + g[j];
      if (src < 0 || std::uint64_t(src) >= in[j]) inside = false;
      else off += std::uint64_t(src) * stride[j];
    }
    if (inside) d.push_from(y.data, off);
    else push_gap(d, gap);
    // Advances the index like an odometer, last axis fastest, to match the order in which atoms
    // are appended.
    for (std::size_t k = r; k-- > 0;) {
      if (++idx[k] < shape[k]) break;
      idx[k] = 0;
    }
  }
  return finish(Array(std::move(shape), std::move(d)));
}

// For boxed data the model is the first box with its contents zeroed. An empty boxed array has no
// first box and falls back on the prototype stored with it, if there is one.
std::optional<Array> prototype_of(const Array& y) {
  if (y.kind() != DataKind::Box) return std::nullopt;
  if (y.count() > 0) return zeroed(y.densified().to_row_major().data.view<Array>()[0]);
  if (y.proto) return *y.proto;
  return std::nullopt;
}

// An empty boxed result has no element left to derive a prototype from, so it is copied from y
// now. Other results pass through unchanged.
Array keep_proto(Array result, const Array& y, bool apl) {
  if (!apl || result.rank() == 0 || result.count() != 0 || result.kind() != DataKind::Box) return result;
  if (auto p = prototype_of(y)) return std::move(result).with_proto(std::move(*p));
  return result;
}

// A boxed output takes the whole gap array as one element. Otherwise the gap is used only if it is
// a single atom of the output's kind; failing that, the output's own default fill goes in.
void push_gap(Data& out, const std::optional<Array>& gap) {
  if (gap && out.kind() == DataKind::Box) {
    out.visit([&](auto& b) {
      // The visitor is instantiated for each storage type, and pushing an Array compiles only for
      // the boxed one.
      if constexpr (std::is_same_v<typename std::decay_t<decltype(b)>::Vec::value_type, Array>) b.push(*gap);
    });
  } else if (gap && gap->count() == 1 && gap->kind() == out.kind()) {
    out.push_from(gap->densified().to_row_major().data, 0);
  } else {
    out.push_fill();
  }
}

// An empty operand yields to the kind of a non-empty one. When both are empty empty_priority
// decides, with x winning ties.
std::optional<DataKind> empty_type(const Array& x, const Array& y) {
  const bool ex = is_empty(x), ey = is_empty(y);
  if (!ex && !ey) return std::nullopt;
  if (ex && !ey) return y.kind();
  if (ey && !ex) return x.kind();
  return empty_priority(y.kind()) > empty_priority(x.kind()) ? y.kind() : x.kind();
}

Result<Array> catenate_at(const Array& x0, const Array& y0, std::size_t axis, bool j_rules,
                          const std::optional<FillAtom>& fill, Span span) {
  const Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  // The rank is at least 1, so two scalars join into a two-element vector.
  const std::size_t g = std::max<std::size_t>({x.rank(), y.rank(), 1});
  if (axis >= g) {
    return fail(ErrorKind::Rank, "axis " + std::to_string(axis) + " does not exist: " +
                                     (g == 1 ? std::string("the only axis is 0")
                                             : "the axes are 0 to " + std::to_string(g - 1)), span);
  }
  const bool free_rank = j_rules && axis == 0;
  auto a = cat_promote(x, y.shape, g, axis, free_rank, span);
  if (!a) return a;
  // y is matched against the already promoted shape of x, so this call follows the first.
  auto b = cat_promote(y, a->shape, g, axis, free_rank, span);
  if (!b) return b;
  if (j_rules) {
    if (auto k = empty_type(x, y)) {
      // An empty operand drops its own kind under J rules, so an empty character vector can be
      // joined to numbers. Its shape stays, since it may still matter for padding.
      if (is_empty(*a) && a->kind() != *k) a->data = Data::empty(*k);
      if (is_empty(*b) && b->kind() != *k) b->data = Data::empty(*k);
    }
  }
  const Shape common = shape_max(a->shape, b->shape, 0, g);
  bool mismatch = false;
  // Extents on the join axis may differ freely; the others must agree.
  for (std::size_t k = 0; k < g; ++k) mismatch = mismatch || (k != axis && a->shape[k] != b->shape[k]);
  if (mismatch) {
    if (!j_rules) {
      return fail(ErrorKind::Length,
                  "cannot catenate: left shape " + show_shape(a->shape) + ", right shape " + show_shape(b->shape), span);
    }
    bool all_positive = true;
    for (std::uint64_t d : common) all_positive = all_positive && d > 0;
    for (Array* op : {&*a, &*b}) {
      std::vector<std::int64_t> counts(common.begin(), common.end());
      // Each operand keeps its own length on the join axis and grows to the common extents
      // elsewhere. Joining 2 by 3 to 1 by 5 on axis 0 first widens the left side to 2 by 5.
      counts[axis] = std::int64_t(op->shape[axis]);
      bool shorter = false;
      for (std::size_t k = 0; k < g; ++k) shorter = shorter || op->shape[k] < std::uint64_t(counts[k]);
      TakeFill tf;
      // take refits its argument whenever it is given an atom, so the fill is passed only to an
      // operand that really needs padding.
      if (fill && all_positive && shorter) tf.atom = fill;
      auto t = take(Array::from_i64(std::move(counts)), *op, tf, false, true, array::NearInt{array::NearInt::Fixed{}},
                    span);
      if (!t) return t;
      *op = std::move(*t);
    }
  }
  if (!j_rules) {
    // APL rules allow mixed data by boxing elements: the unboxed side when one is boxed, both
    // sides when they differ in class, such as characters and numbers. This must happen before
    // joined_kind looks for a common kind.
    const bool ba = a->kind() == DataKind::Box, bb = b->kind() == DataKind::Box;
    if (ba != bb) {
      if (!ba) *a = boxed_elements(*a);
      if (!bb) *b = boxed_elements(*b);
    } else if (!ba && kind_class(a->kind()) != kind_class(b->kind())) {
      *a = boxed_elements(*a);
      *b = boxed_elements(*b);
    }
  }
  DataKind kind;
  if (auto j = joined_kind(a->kind(), b->kind())) {
    kind = *j;
  } else if (a->kind() == DataKind::Box || b->kind() == DataKind::Box) {
    return fail(ErrorKind::Type, "cannot catenate boxed and unboxed data; box the other side first", span);
  } else {
    return fail(ErrorKind::Type, "cannot catenate character and numeric data", span);
  }
  for (Array* op : {&*a, &*b}) {
    if (op->kind() == kind) continue;
    // An empty operand has no atoms to convert, so it gets fresh storage and avoids a cast that
    // might not exist.
    if (op->count() == 0) {
      op->data = Data::empty(kind);
      continue;
    }
    auto d = op->data.cast(kind);
    if (!d) return fail(ErrorKind::Internal, "unsupported widening in catenate");
    op->data = std::move(*d);
  }
  // Runs from the two operands alternate, once for each position of the axes before the join. For
  // 2 by 3 and 2 by 1 on axis 1, p = 2, la = 3 and lb = 1, so each output row is three atoms of a
  // and then one of b.
  const std::uint64_t p = product(a->shape, 0, axis), la = product(a->shape, axis, g), lb = product(b->shape, axis, g);
  Data out = Data::empty(kind);
  for (std::uint64_t i = 0; i < p; ++i) {
    out.extend_from(a->data.slice(i * la, (i + 1) * la));
    out.extend_from(b->data.slice(i * lb, (i + 1) * lb));
  }
  Shape shape = a->shape;
  shape[axis] += b->shape[axis];
  return Array(std::move(shape), std::move(out));
}

Result<Array> laminate(const Array& x0, const Array& y0, const std::optional<FillAtom>& fill, Span span) {
  Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  auto spread = [](const Array& s, const Shape& shape) {
    const std::uint64_t n = product(shape, 0, shape.size());
    Data d = Data::empty(s.kind());
    for (std::uint64_t i = 0; i < n; ++i) d.push_from(s.data, 0);
    return Array(shape, std::move(d));
  };
  // Two scalars become one-element vectors, so their lamination is 2 by 1. A lone scalar is
  // instead repeated over the other operand's shape.
  if (x.rank() == 0 && y.rank() == 0) {
    x = Array(Shape{1}, x.data);
    y = Array(Shape{1}, y.data);
  } else if (x.rank() == 0) {
    x = spread(x, y.shape);
  } else if (y.rank() == 0) {
    y = spread(y, x.shape);
  }
  // Empty operands change kind only when the classes differ; within one class they are left for
  // assemble.
  if (auto k = empty_type(x, y); k && kind_class(x.kind()) != kind_class(y.kind())) {
    for (Array* op : {&x, &y})
      if (is_empty(*op) && op->kind() != *k) *op = Array(op->shape, Data::empty(*k));
  }
  std::vector<Array> both{std::move(x), std::move(y)};
  if (fill) {
    auto padded = padded_with(std::move(both), *fill, span);
    if (!padded) return std::unexpected(std::move(padded.error()));
    both = std::move(*padded);
  }
  return assemble(Shape{2}, std::move(both), span);
}

Result<Array> link(const Array& x, const Array& y, Span span) {
  const Array head = Array::boxed(x);
  // A non-empty boxed y is taken as a list already under construction, so linking 1 to the link of
  // 2 and 3 gives three boxes rather than two. Anything else, an empty boxed array included, is
  // enclosed as a single item.
  const Array tail = (y.kind() == DataKind::Box && !is_empty(y)) ? y : Array::boxed(y);
  return catenate_at(head, tail, 0, false, std::nullopt, span);
}

Result<Array> iota_j(const Array& y, const array::NearInt& near, Span span) {
  if (y.rank() > 1) return fail(ErrorKind::Rank, "index generator needs a scalar or vector argument", span);
  auto v = y.densified().to_row_major().to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, "index generator needs integer lengths", span);
  Shape shape;
  // A negative length contributes its magnitude to the shape; the sign returns below as a reversed
  // axis.
  for (std::int64_t len : *v) shape.push_back(magnitude(len));
  auto total = limits::elements(shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  const std::size_t r = shape.size();
  std::vector<std::uint64_t> stride(r, 1);
  for (std::size_t k = r; k-- > 1;) stride[k - 1] = stride[k] * shape[k];
  std::vector<std::int64_t> out(*total);
  std::vector<std::uint64_t> idx(r, 0);
  for (std::uint64_t m = 0; m < *total; ++m) {
    std::uint64_t value = 0;
    // Sums position times stride, counting a negative axis from its far end. Lengths 2 and -3 have
    // strides 3 and 1 and give the rows 2 1 0 and 5 4 3. The unsigned subtraction cannot wrap
    // because idx[j] stays below shape[j].
    for (std::size_t j = 0; j < r; ++j) value += ((*v)[j] < 0 ? shape[j] - 1 - idx[j] : idx[j]) * stride[j];
    out[m] = std::int64_t(value);
    for (std::size_t k = r; k-- > 0;) {
      if (++idx[k] < shape[k]) break;
      idx[k] = 0;
    }
  }
  Array result(std::move(shape), Data(std::move(out)));
  if (y.kind() == DataKind::Ext) return *result.cast(DataKind::Ext);
  return result;
}

Result<Array> table(const Verb& u, const Array&, const Array&, Ctx&, Span span) {
  return std::unexpected(nyi("the table " + u.name() + "/", span));
}
Result<Array> inner_product(const Verb&, const Verb&, bool, const Array&, const Array&, Ctx&, Span span) {
  return std::unexpected(nyi("the inner product", span));
}
Result<Array> determinant(const Verb&, const Verb&, bool, const Array&, Ctx&, Span span) {
  return std::unexpected(nyi("the monad of an inner product", span));
}
Result<Array> amend_gerund_monad(const Gerund&, const Array&, Ctx&, Span span) {
  return std::unexpected(nyi("gerund amend", span));
}
Result<Array> amend_gerund(const Gerund&, const Array&, const Array&, Ctx&, Span span) {
  return std::unexpected(nyi("gerund amend", span));
}

}  // namespace vorn::verb
