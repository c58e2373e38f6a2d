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

// Fill elements of a kind in the given shape.
Array filled(Shape shape, DataKind k) {
  const std::uint64_t n = axes_product(shape, 0, shape.size());
  return Array(std::move(shape), with_elems(Data::empty(k), [&](auto s) -> Data {
                 using T = elem_t<decltype(s)>;
                 return Data(std::vector<T>(n, blocks::kind_fill<T>()));
               }));
}

// ---- nesting ----

void leaves_into(const Array& y, std::vector<Array>& out) {
  limits::ensure_stack();
  limits::poll();
  const Array a = row_major(y);
  if (a.kind() != DataKind::Box) {
    out.push_back(a);
    return;
  }
  for (const Array& b : a.data.view<Array>()) leaves_into(b, out);
}

}  // namespace

// ---- item selection and transpose ----

Array head(const Array& y0, const std::optional<FillAtom>& fill) {
  if (y0.rank() == 0) return y0;
  const Array y = row_major(y0);
  if (y.shape[0] != 0) return y.cell_at(1, 0);
  Shape shape = item_shape(y);
  if (fill) {
    const Array atom = fill->array();
    const std::uint64_t n = axes_product(shape, 0, shape.size());
    return Array(std::move(shape), with_elems(atom.data, [&](auto s) -> Data {
                   using T = elem_t<decltype(s)>;
                   return Data(std::vector<T>(n, s[0]));
                 }));
  }
  return filled(std::move(shape), y.kind());
}

Array tail(const Array& y0) {
  if (y0.rank() == 0) return y0;
  const Array y = row_major(y0);
  if (y.shape[0] != 0) return y.cell_at(1, y.shape[0] - 1);
  return filled(item_shape(y), y.kind());
}

Array behead(const Array& y0) {
  if (y0.rank() == 0) return Array::empty(y0.kind());
  const Array y = row_major(y0);
  if (y.shape[0] == 0) return y0;
  return section(y, 1, y.shape[0]);
}

Array curtail(const Array& y0) {
  if (y0.rank() == 0) return Array::empty(y0.kind());
  const Array y = row_major(y0);
  if (y.shape[0] == 0) return y0;
  return section(y, 0, y.shape[0] - 1);
}

Array reverse(const Array& y0) {
  if (y0.rank() == 0) return y0;
  const Array y = row_major(y0);
  const std::uint64_t items = y.shape[0], cell = axes_product(y.shape, 1, y.rank()), total = y.count();
  if (total == 0) return Array(y.shape, Data::empty(y.kind()));
  return Array(y.shape, with_elems(y.data, [&](auto s) -> Data {
                 using T = elem_t<decltype(s)>;
                 const T* src = s.data();
                 return blocks::build<T>(total, [=](std::uint64_t start, std::uint64_t len, auto& w) {
                   if (cell == 1) {
                     for (std::uint64_t p = start; p < start + len; ++p) w.put(src[items - 1 - p]);
                     return;
                   }
                   std::uint64_t q = start / cell, at = start % cell;
                   while (len) {
                     const std::uint64_t n = std::min(len, cell - at);
                     w.copy(src + (items - 1 - q) * cell + at, n);
                     len -= n;
                     at = 0;
                     ++q;
                   }
                 });
               }));
}

Array transpose_axes(const Array& y) {
  if (y.rank() <= 1) return y;
  Shape shape(y.shape.rbegin(), y.shape.rend());
  return Array(std::move(shape), y.data, y.layout == Layout::RowMajor ? Layout::ColMajor : Layout::RowMajor);
}

// ---- index generators ----

Result<Array> iota_j(const Array& y0, const array::NearInt& near, Span span) {
  if (y0.rank() > 1) return fail(ErrorKind::Rank, "index generator needs a scalar or vector argument", span);
  const Array y = row_major(y0);
  auto v = y.to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, "index generator needs integer lengths", span);
  Shape shape;
  bool reversed = false;
  for (std::int64_t len : *v) {
    shape.push_back(len < 0 ? 0 - std::uint64_t(len) : std::uint64_t(len));
    reversed = reversed || len < 0;
  }
  auto total = limits::elements(shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  // An empty axis leaves nothing to number, and no position to find by division.
  if (*total == 0) return Array(std::move(shape), Data::empty(DataKind::I64));
  const std::size_t r = shape.size();
  std::vector<std::uint64_t> stride(r, 1);
  for (std::size_t k = r; k-- > 1;) stride[k - 1] = stride[k] * shape[k];
  auto [out, ok] = par::fill<std::int64_t>(*total, [&](std::uint64_t start, std::span<std::int64_t> chunk) {
    if (!reversed) {
      for (std::uint64_t i = 0; i < chunk.size(); ++i) chunk[i] = std::int64_t(start + i);
      return true;
    }
    std::vector<std::uint64_t> idx(r);
    std::uint64_t q = start;
    for (std::size_t k = r; k-- > 0;) {
      idx[k] = q % shape[k];
      q /= shape[k];
    }
    for (std::uint64_t i = 0; i < chunk.size(); ++i) {
      std::uint64_t value = 0;
      for (std::size_t j = 0; j < r; ++j) value += ((*v)[j] < 0 ? shape[j] - 1 - idx[j] : idx[j]) * stride[j];
      chunk[i] = std::int64_t(value);
      for (std::size_t k = r; k-- > 0;) {
        if (++idx[k] < shape[k]) break;
        idx[k] = 0;
      }
    }
    return true;
  });
  (void)ok;
  Array result(std::move(shape), Data(std::move(out)));
  if (y.kind() == DataKind::Ext) return *result.cast(DataKind::Ext);
  return result;
}

Result<Array> iota_apl(const Array& y0, std::int64_t origin, const array::NearInt& near, Span span) {
  if (y0.rank() > 1) return fail(ErrorKind::Rank, "the index generator takes a shape, which is a scalar or a vector", span);
  auto v = row_major(y0).to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, "index generator needs an integer argument", span);
  for (std::int64_t len : *v)
    if (len < 0) return fail(ErrorKind::Domain, "index generator needs nonnegative lengths", span);
  const auto plus = [origin](std::uint64_t i) { return std::int64_t(std::uint64_t(origin) + i); };
  if (v->empty() || (v->size() == 1 && (*v)[0] == 0)) return Array::empty(DataKind::I64);
  if (v->size() == 1) {
    auto n = limits::count((*v)[0], span);
    if (!n) return std::unexpected(std::move(n.error()));
    auto [out, ok] = par::fill<std::int64_t>(*n, [&](std::uint64_t start, std::span<std::int64_t> chunk) {
      for (std::uint64_t i = 0; i < chunk.size(); ++i) chunk[i] = plus(start + i);
      return true;
    });
    (void)ok;
    return Array::from_i64(std::move(out));
  }
  const Shape shape(v->begin(), v->end());
  auto total = limits::elements(shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  const std::size_t r = shape.size();
  std::vector<Array> boxes;
  boxes.reserve(*total);
  std::vector<std::uint64_t> idx(r, 0);
  for (std::uint64_t m = 0; m < *total; ++m) {
    limits::poll();
    std::vector<std::int64_t> at(r);
    for (std::size_t j = 0; j < r; ++j) at[j] = plus(idx[j]);
    boxes.push_back(Array::from_i64(std::move(at)));
    for (std::size_t k = r; k-- > 0;) {
      if (++idx[k] < shape[k]) break;
      idx[k] = 0;
    }
  }
  return Array(shape, Data(std::move(boxes)));
}

// ---- complex parts and default format ----

Result<Array> complex_parts(const Array& y0, bool polar, Span span) {
  const Array y = row_major(y0);
  auto v = y.to_complex_vec();
  if (!v) return std::unexpected(wrong_type(y.kind(), span));
  const array::Complex z = v->empty() ? array::Complex(0, 0) : (*v)[0];
  if (polar) return Array::from_f64({std::hypot(z.real(), z.imag()), std::atan2(z.imag(), z.real())});
  const bool has = y.data.len() > 0;
  switch (y.kind()) {
    case DataKind::Bool:
      if (has) return Array(Shape{2}, Data(std::vector<std::uint8_t>{y.data.view<std::uint8_t>()[0], 0}));
      break;
    case DataKind::I64:
      if (has) return Array::from_i64({y.data.view<std::int64_t>()[0], 0});
      break;
    case DataKind::Ext:
      if (has) return Array(Shape{2}, Data(std::vector<mpz_class>{y.data.view<mpz_class>()[0], mpz_class(0)}));
      break;
    case DataKind::Rat:
      if (has) {
        return Array(Shape{2},
                     Data(std::vector<array::Rat>{y.data.view<array::Rat>()[0], array::Rat{mpz_class(0), mpz_class(1)}}));
      }
      break;
    default:
      break;
  }
  return Array::from_f64({z.real(), z.imag()});
}

Array format_chars(const Array& y, const fmt::DisplayOptions& display) {
  if (y.kind() == DataKind::Char && !y.sparse) return y;
  if (!y.sparse && y.rank() >= 1 && y.count() == 0) return Array(y.shape, Data::empty(DataKind::Char));
  const std::string text = fmt::format_raw(y, display);
  // Lines as characters; a carriage return before a line feed belongs to the break.
  std::vector<std::vector<char32_t>> lines;
  {
    std::vector<char32_t> all = from_utf8(text);
    std::vector<char32_t> line;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i % limits::POLL_BLOCK == 0 && i != 0) limits::poll_now();
      if (all[i] == U'\n') {
        if (!line.empty() && line.back() == U'\r') line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
      } else {
        line.push_back(all[i]);
      }
    }
    if (!line.empty() || (!all.empty() && all.back() != U'\n')) lines.push_back(std::move(line));
  }
  auto table = [](Shape lead, const std::vector<const std::vector<char32_t>*>& rows) {
    std::size_t w = 0;
    for (const auto* l : rows) w = std::max(w, l->size());
    const std::uint64_t want = axes_product(lead, 0, lead.size());
    std::vector<char32_t> out;
    out.reserve(want * w);
    for (std::uint64_t i = 0; i < want; ++i) {
      limits::poll_work(w + 1);
      const std::vector<char32_t>* l = i < rows.size() ? rows[i] : nullptr;
      const std::size_t have = l ? l->size() : 0;
      if (l) out.insert(out.end(), l->begin(), l->end());
      out.insert(out.end(), w - have, U' ');
    }
    lead.push_back(w);
    return Array(std::move(lead), Data(std::move(out)));
  };
  std::vector<const std::vector<char32_t>*> all, filled_lines;
  for (const auto& l : lines) {
    all.push_back(&l);
    if (!l.empty()) filled_lines.push_back(&l);
  }
  if (y.sparse) return table(Shape{all.size()}, all);
  const std::size_t r = y.rank();
  if (y.kind() == DataKind::Box) {
    const std::uint64_t p = r >= 1 ? axes_product(y.shape, 0, r - 1) : 1;
    if (filled_lines.size() != p) {
      const std::uint64_t q = r >= 2 ? axes_product(y.shape, 0, r - 2) : 1;
      Shape lead(y.shape.begin(), y.shape.begin() + std::ptrdiff_t(r >= 2 ? r - 2 : 0));
      lead.push_back(filled_lines.size() / (q == 0 ? 1 : q));
      return table(std::move(lead), filled_lines);
    }
  }
  if (r >= 2) return table(Shape(y.shape.begin(), y.shape.end() - 1), filled_lines);
  return Array::from_chars(from_utf8(text));
}

// ---- nesting ----

Array first(const Array& y0) {
  if (y0.rank() > 0 && y0.count() == 0) {
    if (y0.proto) return *y0.proto;
    return open_cell(filled({}, y0.kind()));
  }
  const Array y = row_major(y0);
  return open_cell(Array({}, y.data.slice(0, 1)));
}

std::uint64_t depth(const Array& y0) {
  // An explicit stack: boxes may nest deeper than the machine stack holds.
  std::uint64_t deepest = 0;
  std::vector<std::pair<const Array*, std::uint64_t>> todo{{&y0, 0}};
  while (!todo.empty()) {
    const auto [a, above] = todo.back();
    todo.pop_back();
    limits::poll();
    if (a->kind() != DataKind::Box) {
      deepest = std::max(deepest, above + (a->rank() == 0 ? 0 : 1));
      continue;
    }
    deepest = std::max(deepest, above + 1);
    for (const Array& b : a->data.view<Array>()) todo.emplace_back(&b, above + 1);
  }
  return deepest;
}

bool uniform(const Array& y0) {
  if (y0.kind() != DataKind::Box || y0.count() == 0) return true;
  limits::ensure_stack();
  const Array y = row_major(y0);
  const auto boxes = y.data.view<Array>();
  const std::uint64_t d = depth(boxes[0]);
  for (const Array& b : boxes)
    if (depth(b) != d || !uniform(b)) return false;
  return true;
}

void leaves(const Array& y, std::vector<Array>& out) { leaves_into(y, out); }

Result<Array> enlist(const Array& y) {
  std::vector<Array> ls;
  leaves_into(y, ls);
  std::optional<DataKind> kind;
  bool mixed = false;
  std::uint64_t n = 0;
  for (const Array& l : ls) {
    if (l.count() == 0) continue;
    n += l.count();
    if (!kind) kind = l.kind();
    else if (auto j = joined_kind(*kind, l.kind()); j && *j != DataKind::Box) kind = j;
    else mixed = true;
  }
  if (mixed) {
    std::vector<Array> boxes;
    boxes.reserve(n);
    for (const Array& l : ls)
      for (std::uint64_t i = 0; i < l.count(); ++i) {
        limits::poll();
        boxes.push_back(Array({}, l.data.slice(i, i + 1)));
      }
    return Array(Shape{n}, Data(std::move(boxes)));
  }
  const DataKind k = kind ? *kind : ls.empty() ? DataKind::I64 : ls[0].kind();
  Data out = Data::empty(k);
  for (const Array& l : ls) {
    limits::poll_work(l.count() + 64);  // each leaf costs a copy besides its atoms
    if (l.count() == 0) continue;
    auto d = l.data.cast(k);
    if (!d) return fail(ErrorKind::Internal, "unsupported widening in enlist");
    out.extend_from(*d);
  }
  return Array(Shape{n}, std::move(out));
}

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
