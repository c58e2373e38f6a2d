#include "verb/core/apply.hpp"

#include <algorithm>
#include <bit>

#include "limits/axes.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "sparse/sparse.hpp"
#include "verb/core/interp.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/lift.hpp"
#include "verb/core/monads.hpp"
#include "verb/matrix/matrix.hpp"
#include "verb/power/power.hpp"
#include "verb/select/select.hpp"
#include "verb/partition/partition.hpp"
#include "verb/axis/axis.hpp"
#include "verb/window/windows.hpp"
#include "verb/core/assemble.hpp"
#include "verb/poly/poly.hpp"
#include "verb/modifier/modifier.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/scan/scan.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

// The entry's way into a deferred verb; a verb without its record is a broken tree.
Result<Array> deferred_entry(const Deferred* rec, const Array* x, const Array& y, Ctx& ctx, Span span) {
  if (!rec) return fail(ErrorKind::Internal, "a deferred verb without its record");
  return apply_deferred(*rec, x, y, ctx, span);
}

// The six monads that take a sparse argument as it is.
bool keeps_sparse_monad(const Verb& v) {
  const Prim* p = v.prim();
  if (!p) return false;
  switch (p->monad.code) {
    case MonadOp::ShapeOf: case MonadOp::Tally: case MonadOp::Echo: case MonadOp::TypeCode:
    case MonadOp::TableOf: case MonadOp::Sparse:
      return true;
    default:
      return false;
  }
}

// The monads that read nothing but the shape, or only flip the layout, take a column-major
// argument as it is.
bool keeps_layout_monad(const Verb& v) {
  const Prim* p = v.prim();
  if (!p) return false;
  const MonadOp::Code c = p->monad.code;
  return c == MonadOp::ShapeOf || c == MonadOp::Tally || c == MonadOp::TransposeAxes;
}

std::unexpected<Error> err(ErrorKind k, std::string msg, Span span) { return fail(k, std::move(msg), span); }

Error no_dyad(const Verb& v, Span span) { return make_error(ErrorKind::Domain, v.name() + " has no dyadic meaning", span); }

// The items' shape: the argument's shape without its first axis.
Shape item_shape(const Array& y) { return Shape(y.shape.begin() + 1, y.shape.end()); }

std::uint64_t atoms_per_item(const Array& y) {
  std::uint64_t n = 1;
  for (std::size_t i = 1; i < y.rank(); ++i) n *= y.shape[i];
  return n;
}

// Steps of an insert over items without atoms tried for a fixed point before the count decides.
constexpr std::uint64_t ALIKE_STEPS = 16;

// u/ over n >= 2 items that have no atoms, so are all alike: acc = item u acc repeated, until
// the running value stops changing (a pure u then gives it at every later step too), within
// a few steps. None when it keeps changing; then every step has to run.
std::optional<Result<Array>> insert_alike(const Verb& u, const Array& y, std::uint64_t n, bool scalar, Ctx& ctx,
                                          Span span) {
  if (!u.is_pure()) return std::nullopt;
  const Array item = y.cell_at(1, 0);
  Array acc = item;
  for (std::uint64_t step = 0; step < std::min(n - 1, ALIKE_STEPS); ++step) {
    auto r = scalar ? scalar_dyad(u.prim()->dyad.scalar, item, acc, ctx.cfg, span) : u.dyad(item, acc, ctx, span);
    if (!r) return r;
    const bool same = !r->sparse && !acc.sparse && !r->proto && !acc.proto && r->kind() == acc.kind() && *r == acc;
    acc = std::move(*r);
    if (same || step + 2 == n) return acc;
  }
  return std::nullopt;
}

// Inserting a join between the items joins them all at once where the fold's result is plain:
// `,/` of items of one shape and kind, `;/` of unboxed items, and J `,&.>/` and APL `,/` of
// contents of one simple kind and rank below 2, which the fold lays end to end.
std::optional<Array> joined_insert(const Verb& u, const Array& y0, const Ctx& ctx) {
  const bool apl = ctx.cfg.rules.is_apl();
  const Prim* p = u.prim();
  const auto* each = u.as<form::Each>();
  if (!p && !each) return std::nullopt;
  if (y0.sparse || y0.rank() == 0 || y0.shape[0] < 2 || y0.count() == 0) return std::nullopt;
  const Array y = y0.to_row_major();
  const std::uint64_t n = y.shape[0];
  if (!apl && p && p->dyad.code == DyadOp::AppendLeading && !ctx.cfg.apl_agreement) {
    Shape s{y.rank() == 1 ? n : n * y.shape[1]};
    if (y.rank() > 1) s.insert(s.end(), y.shape.begin() + 2, y.shape.end());
    return Array(std::move(s), y.data);
  }
  if (!apl && p && p->dyad.code == DyadOp::Link) {
    if (y.kind() == DataKind::Box) return std::nullopt;
    std::vector<Array> items;
    items.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) items.push_back(y.cell_at(1, i));
    return Array(Shape{n}, Data(std::move(items)));
  }
  bool contents = false;
  if (apl) {
    contents = p && p->dyad.code == DyadOp::AppendLast;
  } else if (each && each->rule == BoxRule::Always && y.kind() == DataKind::Box) {
    const Prim* q = each->u->prim();
    contents = q && q->dyad.code == DyadOp::AppendLeading && !ctx.cfg.apl_agreement;
  }
  if (!contents || y.rank() != 1) return std::nullopt;
  auto done = [&](Array out) {
    return apl ? enclose(std::move(out), BoxRule::ExceptSimpleScalar) : Array::boxed(std::move(out));
  };
  if (y.kind() != DataKind::Box) return done(Array(Shape{n}, y.data));  // simple scalars, laid end to end
  const auto boxes = y.data.view<Array>();
  const DataKind kind = boxes[0].kind();
  std::uint64_t len = 0;
  for (const Array& c : boxes) {
    if (c.sparse || c.proto || c.rank() > 1 || c.layout != Layout::RowMajor || c.kind() != kind ||
        kind == DataKind::Box)
      return std::nullopt;
    len += c.count();
  }
  Data joined = boxes[0].data.visit([&](const auto& first) {
    using T = typename std::decay_t<decltype(first)>::Vec::value_type;
    std::vector<T> out;
    out.reserve(len);
    for (const Array& c : boxes) {
      const auto v = c.data.template view<T>();
      out.insert(out.end(), v.begin(), v.end());
    }
    return Data(std::move(out));
  });
  return done(Array(Shape{len}, std::move(joined)));
}

// u/ y over the leading axis.
Result<Array> insert(const Verb& u, const Array& y, Ctx& ctx, Span span) {
  if (y.rank() == 0) return y;
  const std::uint64_t n = y.shape[0];
  if (n == 1) return y.cell_at(1, 0);
  const Prim* p = u.prim();
  const bool scalar = p && p->dyad.code == DyadOp::Scalar;
  if (n >= 2 && atoms_per_item(y) == 0) {
    // Items without atoms: the typed fold answers alike for any count, so two stand for all.
    if (scalar && array::is_numeric(y.kind()))
      if (auto d = reduce_typed(p->dyad.scalar, y, 2, 0)) return Array(item_shape(y), std::move(*d));
    if (!ctx.cfg.rules.is_apl() || (scalar && array::is_numeric(y.kind())))
      if (auto r = insert_alike(u, y, n, scalar && array::is_numeric(y.kind()), ctx, span)) return std::move(*r);
  }
  if (n >= 2) {
    if (!ctx.cfg.rules.is_apl() || (scalar && array::is_numeric(y.kind()))) {
      // One application per item: past the ceiling they cannot all run.
      const std::uint64_t steps = n - 1;
      if (auto ok = limits::cells(std::span<const std::uint64_t>(&steps, 1), span); !ok)
        return std::unexpected(std::move(ok.error()));
    }
    if (scalar && array::is_numeric(y.kind())) {
      if (auto d = reduce_typed(p->dyad.scalar, y, n, atoms_per_item(y))) return Array(item_shape(y), std::move(*d));
      const ScalarDyad s = p->dyad.scalar;
      if (y.kind() == DataKind::F64 && (s == ScalarDyad::Add || s == ScalarDyad::Sub || s == ScalarDyad::Mul)) {
        const Array rows = y.to_row_major();
        auto d = fold_float_strict(s, rows.data.view<double>(), n, atoms_per_item(y), ctx.cfg.tol, span);
        if (!d) return std::unexpected(std::move(d.error()));
        return Array(item_shape(y), std::move(*d));
      }
      Array acc = y.cell_at(1, n - 1);
      for (std::uint64_t i = n - 1; i-- > 0;) {
        limits::poll();
        auto r = scalar_dyad(p->dyad.scalar, y.cell_at(1, i), acc, ctx.cfg, span);
        if (!r) return r;
        acc = std::move(*r);
      }
      return acc;
    }
    if (auto r = joined_insert(u, y, ctx)) return std::move(*r);
    if (ctx.cfg.rules.is_apl()) return item_fold(u, y, ctx, span);
    Array acc = y.cell_at(1, n - 1);
    for (std::uint64_t i = n - 1; i-- > 0;) {
      limits::poll();
      auto r = u.dyad(y.cell_at(1, i), acc, ctx, span);
      if (!r) return r;
      acc = std::move(*r);
    }
    return acc;
  }
  // An empty insert.
  if (p && (p->dyad.code == DyadOp::AppendLeading || p->dyad.code == DyadOp::AppendLast ||
            p->dyad.code == DyadOp::Stitch)) {
    if (!ctx.cfg.rules.is_apl()) return Array(y.shape, Data::empty(y.kind()));
    // An APL reduction drops the axis, empty or not: each position joins no items, an enclosed
    // empty list of the items' kind.
    auto n = limits::count(atoms_per_item(y), span);
    if (!n) return std::unexpected(std::move(n.error()));
    const std::optional<Array> proto = prototype_of(y);
    const DataKind kind = proto ? proto->kind() : y.kind();
    const Array none(Shape{0}, Data::empty(kind));
    std::vector<Array> boxes;
    boxes.reserve(*n);
    limits::in_blocks(*n, [&](std::uint64_t lo, std::uint64_t hi) { boxes.insert(boxes.end(), hi - lo, none); });
    return Array(item_shape(y), Data(std::move(boxes)));
  }
  if (ctx.cfg.rules.is_j() && p && (p->dyad.code == DyadOp::From || p->dyad.code == DyadOp::Permute)) {
    const std::uint64_t k = y.rank() >= 2 ? y.shape[1] : 1;
    std::vector<std::int64_t> v(k);
    for (std::uint64_t i = 0; i < k; ++i) v[i] = std::int64_t(i);
    return Array::from_i64(std::move(v));
  }
  if (auto d = reduce_identity(u, atoms_per_item(y), ctx.cfg.rules.is_apl())) return Array(item_shape(y), std::move(*d));
  return err(ErrorKind::Domain, "empty reduction has no identity for " + u.name(), span);
}

// The scalar dyad of an insert applied to whole lists: u/ or u/"r with r at least 1.
const Prim* list_insert(const Verb& v) {
  const Verb* w = &v;
  if (const auto* r = w->as<form::Rank>(); r && r->ranks.r[0] >= 1) w = r->u.get();
  const Verb* u = nullptr;
  if (const auto* red = w->as<form::Reduce>()) u = red->u.get();
  if (const auto* red = w->as<form::NWise>()) u = red->u.get();
  const Prim* p = u ? u->prim() : nullptr;
  return p && p->dyad.code == DyadOp::Scalar ? p : nullptr;
}

// u/¨ over boxes of integer lists, u one of + × ⌊ ⌈: each insert folded straight into one integer
// list. Booleans, floats, empty lists and any overflow go the general way, whose kinds and
// rounding they follow.
std::optional<Array> integer_inserts(const form::Each& e, const Array& y) {
  if (e.rule != BoxRule::ExceptSimpleScalar || y.kind() != DataKind::Box || y.count() == 0) return std::nullopt;
  const Prim* p = list_insert(*e.u);
  if (!p) return std::nullopt;
  const ScalarDyad op = p->dyad.scalar;
  if (op != ScalarDyad::Add && op != ScalarDyad::Mul && op != ScalarDyad::Min && op != ScalarDyad::Max)
    return std::nullopt;
  const auto boxes = y.data.view<Array>();
  std::vector<std::int64_t> out;
  out.reserve(boxes.size());
  for (const Array& b : boxes) {
    if (b.kind() != DataKind::I64 || b.rank() > 1 || b.sparse) return std::nullopt;
    const auto v = b.data.view<std::int64_t>();
    if (v.empty() || v.size() != b.count()) return std::nullopt;
    std::int64_t acc = v.back();
    for (std::size_t i = v.size() - 1; i-- > 0;) {
      const std::int64_t a = v[i];
      bool over = false;
      switch (op) {
        case ScalarDyad::Add: over = __builtin_add_overflow(a, acc, &acc); break;
        case ScalarDyad::Mul: over = __builtin_mul_overflow(a, acc, &acc); break;
        case ScalarDyad::Min: acc = std::min(a, acc); break;
        default: acc = std::max(a, acc); break;
      }
      if (over) return std::nullopt;
    }
    out.push_back(acc);
  }
  return Array(y.shape, Data(std::move(out)));
}

// ⍳¨ over integers: the index lists laid end to end in one buffer, each box a view of its own
// stretch. Negative lengths and totals past the element limit go the general way for its errors.
std::optional<Array> index_lists(const form::Each& e, const Array& y, Span span) {
  const Prim* p = e.u->prim();
  if (!p || p->monad.code != MonadOp::IotaApl || e.rule != BoxRule::ExceptSimpleScalar ||
      y.kind() != DataKind::I64 || y.count() == 0)
    return std::nullopt;
  const auto lengths = y.data.view<std::int64_t>();
  if (lengths.size() != y.count()) return std::nullopt;
  unsigned __int128 total = 0;
  for (std::int64_t n : lengths) {
    if (n < 0) return std::nullopt;
    total += std::uint64_t(n);
  }
  auto t = limits::count(total, span);
  if (!t) return std::nullopt;
  std::vector<std::int64_t> all;
  all.reserve(*t);
  const std::uint64_t origin = std::uint64_t(p->monad.origin);
  for (std::int64_t n : lengths) {
    limits::poll_work(std::uint64_t(n) + 1);
    for (std::uint64_t i = 0; i < std::uint64_t(n); ++i) all.push_back(std::int64_t(origin + i));
  }
  const Data whole(std::move(all));
  std::vector<Array> boxes;
  boxes.reserve(lengths.size());
  std::uint64_t at = 0;
  for (std::int64_t n : lengths) {
    if (n == 0) {
      boxes.push_back(Array::empty(DataKind::I64));
      continue;
    }
    boxes.emplace_back(Shape{std::uint64_t(n)}, whole.slice(at, at + std::uint64_t(n)));
    at += std::uint64_t(n);
  }
  return Array(y.shape, Data(std::move(boxes)));
}

// ⊂¨ (or {⊂⍵}¨) with atoms, no cell run: a simple atom encloses to itself, so over a simple array
// the result is the array's own data; over boxes that all hold arrays or boxes, each is boxed once
// more, as boxed_elements builds the boxes over y's storage. Boxes holding simple scalars (mixed
// arrays), whose results the general way frames, stay there.
std::optional<Array> enclosed_each(const form::Each& e, const Array& y) {
  const Verb* u = e.u.get();
  if (const auto* d = u->as<form::Explicit>(); d && d->def) u = interp::sole_monad(*d->def);
  const Prim* p = u ? u->prim() : nullptr;
  if (!p || p->monad.code != MonadOp::Enclose || p->monad.box != BoxRule::ExceptSimpleScalar ||
      e.rule != BoxRule::ExceptSimpleScalar || y.sparse || y.count() == 0)
    return std::nullopt;
  const Array a = y.to_row_major();
  if (a.kind() != DataKind::Box) return Array(a.shape, a.data);
  const auto all = a.data.view<Array>();
  if (all.size() < a.count()) return std::nullopt;  // the general way reports the broken data
  const auto contents = all.first(a.count());
  const auto simple_scalar = [](const Array& c) { return c.rank() == 0 && c.kind() != DataKind::Box; };
  if (std::any_of(contents.begin(), contents.end(), simple_scalar)) return std::nullopt;
  return boxed_elements(a);
}

Result<Array> each_monad(const form::Each& e, const Array& y, Ctx& ctx, Span span) {
  const std::uint64_t k = y.count();
  if (!ctx.axis) {
    if (auto boxed = enclosed_each(e, y)) return std::move(*boxed);
  }
  if (k > 0) {
    if (auto whole = lifted_cells(*e.u, y, y.rank(), ctx, span))
      return e.rule == BoxRule::Always ? boxed_elements(*whole) : std::move(*whole);
  }
  if (e.rule == BoxRule::ExceptScalar) {
    auto results = each_cell(k, k, e.u->is_pure(), ctx, [&](std::uint64_t i, Ctx& c) -> Result<Array> {
      Array atom({}, y.data.slice(i, i + 1));
      auto r = e.u->monad(open_cell(atom), c, span);
      if (!r) return r;
      return enclose(std::move(*r), e.rule);
    });
    if (!results) return std::unexpected(std::move(results.error()));
    if (!results->empty())
      return assemble_each_in(ctx.cfg.rules.lang, ctx.cfg.fill, y.shape, std::move(*results), span);
    return Array(y.shape, Data::empty(DataKind::Box));
  }
  if (!ctx.axis) {
    if (auto folded = integer_inserts(e, y)) return std::move(*folded);
    if (auto lists = index_lists(e, y, span)) return std::move(*lists);
  }
  // Boxes are opened in place and atoms are views of the argument: no copy per item.
  const bool boxes = y.kind() == DataKind::Box && k > 0;
  const std::span<const Array> contents = boxes ? y.data.view<Array>() : std::span<const Array>();
  auto results = each_cell(k, k, e.u->is_pure(), ctx, [&](std::uint64_t i, Ctx& c) -> Result<Array> {
    if (!boxes) return e.u->monad(Array({}, y.data.slice(i, i + 1)), c, span);
    const Array& content = contents[i];
    if (content.layout == Layout::RowMajor) return e.u->monad(content, c, span);
    return e.u->monad(content.to_row_major(), c, span);
  });
  if (!results) return std::unexpected(std::move(results.error()));
  if (results->empty()) {
    if (e.rule == BoxRule::ExceptSimpleScalar)
      return assemble_each_in(ctx.cfg.rules.lang, ctx.cfg.fill, y.shape, std::move(*results), span);
    return Array(y.shape, Data::empty(DataKind::Box));
  }
  // Once one result is boxed every result is, each whole: the results are the boxes' contents.
  const bool boxed = e.rule == BoxRule::Always || std::any_of(results->begin(), results->end(), [](const Array& r) {
                       return r.rank() != 0 || r.kind() == DataKind::Box;
                     });
  if (boxed) return Array(y.shape, Data(std::move(*results)));
  return assemble_in(ctx.cfg.rules.lang, ctx.cfg.fill, y.shape, std::move(*results), span);
}

Result<Array> under_ravel(const Verb& u, const Array& y, Ctx& ctx, Span span) {
  const std::uint64_t t = y.count();
  Array ravel(Shape{t}, y.data);
  auto r = u.monad(ravel, ctx, span);
  if (!r) return r;
  if (r->rank() > 0 && r->count() == 0 && t > 0)
    return err(ErrorKind::Length, "u&., has no atom to put back under the shape", span);
  std::vector<std::int64_t> shape(y.shape.begin(), y.shape.end());
  return reshape(Array::from_i64(std::move(shape)), *r, !ctx.cfg.apl_agreement, ctx.cfg.rules.is_apl(), std::nullopt,
                 ctx.cfg.near_rule(), span);
}

Result<Array> amend_monad(const Array& m, const Array& y, Ctx& ctx, Span span) {
  if (m.rank() > 0 || y.rank() > 1) return err(ErrorKind::Rank, "selecting with m} takes one index into a list", span);
  return from_index(m, y, ctx.cfg.near_rule(), span);
}

rules::Tol fit_tol(const Ctx& ctx, double t) { return rules::Tol{t, ctx.cfg.tol.by_smaller, ctx.cfg.tol.floor_rule}; }

Result<Array> prim_monad(const Verb& v, const Prim& p, const Array& y, Ctx& ctx, Span span) {
  if (p.monad.code == MonadOp::Scalar) return scalar_monad(p.monad.scalar, y, ctx.cfg, span);
  // p: y answers every atom in one pass over one prime table.
  if (p.monad.code == MonadOp::NthPrime) return monad_op(p, y, ctx, span);
  if (p.monad.code == MonadOp::Open && is_mixed_simple(y)) return y;
  if (opens_to_itself(p, y, ctx.cfg.rules.lang)) return y;
  const std::uint64_t c = cell_rank(p.ranks[0], y.rank());
  if (c == y.rank()) return monad_op(p, y, ctx, span);
  return prim_monad_frame(p, y.rank() - c, v.is_pure(), y, ctx, span);
}

// A gerund's first verb, for a cycle applied directly.
Result<const Verb*> first_of(const Gerund& g, Span span) {
  if (g.empty()) return err(ErrorKind::Domain, "an adverb's gerund is empty", span);
  return g[0].get();
}

// Applying a verb that calls_at_once takes, as monad or dyad does it for such a verb and
// arguments: a level of nesting, then the call. The application that found the verb has already
// cleared the context's flags.
Result<Array> call_at_once(const Verb& v, const Array* x, const Array& y, Ctx& ctx, Span span) {
  NestingGuard level;
  if (auto ok = level.enter_application(span); !ok) return std::unexpected(std::move(ok.error()));
  ctx.quiet = 0;
  ctx.empty_branch = false;
  return interp::call_explicit(v.as<form::Explicit>()->def, x, y, ctx, span);
}

// A result past the axis ceiling ends the application that made it: shapes that only grow by
// joining (tables, frames around cells) stop there, whichever primitive joined them.
// An application copies its arguments' and result's shapes a few times, so with many axes
// those copies are its work even when the arrays are empty: they count towards the next stop
// check, else a loop of such applications (each milliseconds long) ran on without one.
// A power of two, so or-ed ranks compare as their largest.
static_assert(std::has_single_bit(limits::MANY_AXES) && limits::MANY_AXES <= limits::AXES_CEILING);
[[gnu::noinline, gnu::cold]] void many_axes(Result<Array>& r, const Array* x, const Array& y, Span span) {
  limits::poll_work((r ? r->rank() : 0) + y.rank() + (x ? x->rank() : 0));
  if (r && r->rank() > limits::AXES_CEILING) r = std::unexpected(limits::too_many_axes(r->rank(), span));
}
[[gnu::always_inline]] inline void held_to_axes(Result<Array>& r, const Array* x, const Array& y, Span span) {
  const std::uint64_t axes = (r ? r->rank() : 0) | y.rank() | (x ? x->rank() : 0);
  if (axes >= limits::MANY_AXES) [[unlikely]]
    many_axes(r, x, y, span);
}

const Error& deferred_reached() {
  static const Error e = make_error(ErrorKind::Internal, "a deferred operand reached the verb table");
  return e;
}

}  // namespace

const Verb& in_turn(const Verb& u, std::uint64_t i) {
  const auto* cycle = u.as<form::Cycle>();
  return cycle && !cycle->gerund.empty() ? *cycle->gerund[i % cycle->gerund.size()] : u;
}

Result<Array> Verb::monad(const Array& y, Ctx& ctx, Span span) const {
  NestingGuard level;
  if (auto ok = level.enter_application(span); !ok) return std::unexpected(std::move(ok.error()));
  ctx.quiet = 0;
  if (auto d = as<form::Deferred>()) return deferred_entry(d->rec.get(), nullptr, y, ctx, span);
  ctx.empty_branch = false;
  if (!y.sparse && y.layout == Layout::RowMajor) return monad_rows(y, ctx, span);
  Array arg = y;
  if (y.sparse && !keeps_sparse_monad(*this)) {
    auto d = sparse::dense_form(y, span);
    if (!d) return d;
    arg = std::move(*d);
  }
  if (arg.layout == Layout::ColMajor && keeps_layout_monad(*this)) return monad_rows(arg, ctx, span);
  if (arg.layout == Layout::ColMajor) {
    if (auto r = monad_columns(*this, arg, ctx, span)) return std::move(*r);
    arg = arg.to_row_major();
  }
  return monad_rows(arg, ctx, span);
}

Result<Array> Verb::dyad(const Array& x, const Array& y, Ctx& ctx, Span span) const {
  NestingGuard level;
  if (auto ok = level.enter_application(span); !ok) return std::unexpected(std::move(ok.error()));
  ctx.quiet = 0;
  if (auto d = as<form::Deferred>()) return deferred_entry(d->rec.get(), &x, y, ctx, span);
  ctx.empty_branch = false;
  const Prim* p = prim();
  const bool plain = !x.sparse && !y.sparse && x.layout == Layout::RowMajor && y.layout == Layout::RowMajor;
  if (plain) return dyad_rows(x, y, ctx, span);
  auto da = sparse::dense_form(x, span);
  if (!da) return da;
  auto db = (y.sparse && p && p->dyad.code == DyadOp::SparseForm) ? Result<Array>(y) : sparse::dense_form(y, span);
  if (!db) return db;
  const Array &a = *da, &b = *db;
  if (a.layout == Layout::RowMajor && b.layout == Layout::RowMajor) return dyad_rows(a, b, ctx, span);
  // The scalar dyads read storage order themselves, and say which order their result is in.
  if (p && p->dyad.code == DyadOp::Scalar) return dyad_rows(a, b, ctx, span);
  return dyad_rows(a.to_row_major(), b.to_row_major(), ctx, span);
}

Result<Array> Verb::monad_rows(const Array& y, Ctx& ctx, Span span) const {
  using namespace form;
  auto mon = [&](const Verb& u, const Array& a) { return u.monad(a, ctx, span); };
  auto dy = [&](const Verb& u, const Array& a, const Array& b) { return u.dyad(a, b, ctx, span); };
  Result<Array> r = std::visit(
      [&](const auto& c) -> Result<Array> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Prim>) {
          return prim_monad(*this, c, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Constant>) {
          return c.noun;
        } else if constexpr (std::is_same_v<T, Rank>) {
          return rank_monad(*c.u, c.ranks.atoms == 0 ? ranks()[0] : c.ranks.r[0], is_pure(), y, ctx, span);
        } else if constexpr (std::is_same_v<T, Reduce> || std::is_same_v<T, NWise>) {
          return insert(*c.u, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Windowed>) {
          return runs(*c.u, y, c.kind == WindowKind::Suffix, ctx, span);
        } else if constexpr (std::is_same_v<T, Commute>) {
          return dy(*c.u, y, y);
        } else if constexpr (std::is_same_v<T, PowerN>) {
          return power(*c.u, c.power, nullptr, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Fork>) {
          auto l = mon(*c.f, y);
          if (!l) return l;
          auto r = mon(*c.h, y);
          if (!r) return r;
          return dy(*c.g, *l, *r);
        } else if constexpr (std::is_same_v<T, NounFork>) {
          auto r = mon(*c.h, y);
          if (!r) return r;
          return dy(*c.g, c.n, *r);
        } else if constexpr (std::is_same_v<T, Hook>) {
          auto r = mon(*c.v, y);
          if (!r) return r;
          return dy(*c.u, y, *r);
        } else if constexpr (std::is_same_v<T, Atop> || std::is_same_v<T, Compose> || std::is_same_v<T, Beside>) {
          auto r = mon(*c.v, y);
          if (!r) return r;
          return mon(*c.u, *r);
        } else if constexpr (std::is_same_v<T, BondLeft>) {
          return dy(*c.v, c.m, y);
        } else if constexpr (std::is_same_v<T, BondRight>) {
          return dy(*c.u, y, c.n);
        } else if constexpr (std::is_same_v<T, Each>) {
          return each_monad(c, y, ctx, span);
        } else if constexpr (std::is_same_v<T, UnderRavel>) {
          return under_ravel(*c.u, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Fit>) {
          return ctx.with_tol(fit_tol(ctx, c.tolerance), *c.u, y, span);
        } else if constexpr (std::is_same_v<T, Fill>) {
          return monad_filled(*c.u, c.fill, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Amend>) {
          return amend_monad(c.m, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Choose>) {
          return err(ErrorKind::Domain, "\u22A2[m] selects between two arguments and needs both", span);
        } else if constexpr (std::is_same_v<T, AmendVerb>) {
          auto m = mon(*c.u, y);
          if (!m) return m;
          return amend_monad(*m, y, ctx, span);
        } else if constexpr (std::is_same_v<T, AmendGerund>) {
          return amend_gerund_monad(c.gerund, y, ctx, span);
        } else if constexpr (std::is_same_v<T, ShiftFill>) {
          return shift_fill(Array::scalar_i64(-1), y, c.fill, ctx.cfg.near_rule(), span);
        } else if constexpr (std::is_same_v<T, Memo>) {
          return memoised(*c.u, *c.cache, nullptr, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Level>) {
          return at_level(*c.u, c.levels, c.spread, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Characteristics>) {
          return characteristics(*c.u, y, span);
        } else if constexpr (std::is_same_v<T, Before>) {
          auto l = mon(*c.u, y);
          if (!l) return l;
          return dy(*c.v, *l, y);
        } else if constexpr (std::is_same_v<T, UserDerived>) {
          auto body = c.def->pick(c.alpha, c.omega ? &*c.omega : nullptr);
          if (!body) return std::unexpected(std::move(body.error()));
          const Verb copy = **body;
          return with_operands(c.alpha, c.omega, ctx, [&](Ctx& k) { return copy.monad(y, k, span); });
        } else if constexpr (std::is_same_v<T, KeyPairs>) {
          return key_pairs(*c.u, nullptr, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Key>) {
          return oblique(*c.u, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Cut>) {
          return cut(*c.u, nullptr, y, c.code, ctx, span);
        } else if constexpr (std::is_same_v<T, PowerV>) {
          return power_v(*c.u, *c.v, nullptr, y, ctx, span);
        } else if constexpr (std::is_same_v<T, PowerUntil>) {
          return power_until(*c.u, *c.v, y, ctx, span);
        } else if constexpr (std::is_same_v<T, AlongAxis>) {
          return along_axis(*c.u, nullptr, y, c.axis, ctx, span);
        } else if constexpr (std::is_same_v<T, Explicit>) {
          return interp::call_explicit(c.def, nullptr, y, ctx, span);
        } else if constexpr (std::is_same_v<T, SelfRef>) {
          auto def = self_ref(ctx.env, span);
          if (!def) return std::unexpected(std::move(def.error()));
          return interp::call_explicit(**def, nullptr, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Named>) {
          auto w = named_verb(ctx.env, c.name, span);
          if (!w) return std::unexpected(std::move(w.error()));
          if (calls_at_once(**w, nullptr, y)) return call_at_once(**w, nullptr, y, ctx, span);
          const Verb copy = **w;  // the application may define the name again
          return mon(copy, y);
        } else if constexpr (std::is_same_v<T, Ambivalent> || std::is_same_v<T, WithObverse>) {
          return mon(*c.u, y);
        } else if constexpr (std::is_same_v<T, Agenda>) {
          auto w = agenda_pick(c.gerund, *c.v, nullptr, y, ctx, span);
          if (!w) return std::unexpected(std::move(w.error()));
          return mon(*w, y);
        } else if constexpr (std::is_same_v<T, Adverse>) {
          auto r = mon(*c.u, y);
          if (r || r.error().kind == ErrorKind::NotYet) return r;
          return mon(*c.v, y);
        } else if constexpr (std::is_same_v<T, Hypergeometric>) {
          return hypergeometric(c.num, c.den, y, span);
        } else if constexpr (std::is_same_v<T, Fold>) {
          return fold_family(*c.u, *c.v, c.multiple, c.reverse, nullptr, y, ctx, span);
        } else if constexpr (std::is_same_v<T, At>) {
          return at(c.left, c.right, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Stencil>) {
          return stencil(*c.u, c.sizes, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Evoke>) {
          return evoke(c.gerund, c.code, nullptr, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Cycle>) {
          auto f = first_of(c.gerund, span);
          if (!f) return std::unexpected(std::move(f.error()));
          return mon(**f, y);
        } else if constexpr (std::is_same_v<T, form::Deferred>) {
          return std::unexpected(deferred_reached());
        } else if constexpr (std::is_same_v<T, BoundAxis>) {
          return apply_bound_axis(*c.u, c.axis, nullptr, y, ctx, span);
        } else {
          static_assert(std::is_same_v<T, InnerProduct>);
          return determinant(*c.u, *c.v, c.apl, y, ctx, span);
        }
      },
      c);
  held_to_axes(r, nullptr, y, span);
  return r;
}

Result<Array> Verb::dyad_rows(const Array& x, const Array& y, Ctx& ctx, Span span) const {
  using namespace form;
  auto mon = [&](const Verb& u, const Array& a) { return u.monad(a, ctx, span); };
  auto dy = [&](const Verb& u, const Array& a, const Array& b) { return u.dyad(a, b, ctx, span); };
  Result<Array> r = std::visit(
      [&](const auto& c) -> Result<Array> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Prim> || std::is_same_v<T, Rank> || std::is_same_v<T, Each> ||
                      std::is_same_v<T, Cut> || std::is_same_v<T, Hypergeometric>) {
          return dyad_ranked(*this, x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Windowed>) {
          if (c.kind == WindowKind::Scan) return std::unexpected(Error::not_yet("dyadic scan (x f\\ y)", span));
          return dyad_ranked(*this, x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Constant>) {
          return c.noun;
        } else if constexpr (std::is_same_v<T, Reduce>) {
          return table(*c.u, x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, NWise>) {
          return nwise(*c.u, x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Commute>) {
          return dy(*c.u, y, x);
        } else if constexpr (std::is_same_v<T, PowerN>) {
          return power(*c.u, c.power, &x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Fork>) {
          auto l = dy(*c.f, x, y);
          if (!l) return l;
          auto r = dy(*c.h, x, y);
          if (!r) return r;
          return dy(*c.g, *l, *r);
        } else if constexpr (std::is_same_v<T, NounFork>) {
          auto r = dy(*c.h, x, y);
          if (!r) return r;
          return dy(*c.g, c.n, *r);
        } else if constexpr (std::is_same_v<T, Hook> || std::is_same_v<T, Beside>) {
          auto r = mon(*c.v, y);
          if (!r) return r;
          return dy(*c.u, x, *r);
        } else if constexpr (std::is_same_v<T, Atop>) {
          auto r = dy(*c.v, x, y);
          if (!r) return r;
          return mon(*c.u, *r);
        } else if constexpr (std::is_same_v<T, Compose>) {
          auto l = mon(*c.v, x);
          if (!l) return l;
          auto r = mon(*c.v, y);
          if (!r) return r;
          return dy(*c.u, *l, *r);
        } else if constexpr (std::is_same_v<T, BondLeft> || std::is_same_v<T, BondRight> ||
                             std::is_same_v<T, UnderRavel>) {
          return std::unexpected(no_dyad(*this, span));
        } else if constexpr (std::is_same_v<T, Fit>) {
          if (const Prim* p = c.u->prim(); p && p->name == "^") return stope(x, y, ctx.cfg.apl_agreement, c.tolerance, span);
          return ctx.with_tol(fit_tol(ctx, c.tolerance), *c.u, x, y, span);
        } else if constexpr (std::is_same_v<T, Fill>) {
          return dyad_filled(*c.u, c.fill, x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Amend>) {
          return amend(c.m, x, y, ctx.cfg.near_rule(), span);
        } else if constexpr (std::is_same_v<T, Choose>) {
          return choose(c.m, x, y, span);
        } else if constexpr (std::is_same_v<T, AmendVerb>) {
          auto m = dy(*c.u, x, y);
          if (!m) return m;
          return amend(*m, x, y, ctx.cfg.near_rule(), span);
        } else if constexpr (std::is_same_v<T, AmendGerund>) {
          return amend_gerund(c.gerund, x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, ShiftFill>) {
          return shift_fill(x, y, c.fill, ctx.cfg.near_rule(), span);
        } else if constexpr (std::is_same_v<T, Memo>) {
          return memoised(*c.u, *c.cache, &x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Level>) {
          return at_level_dyad(*c.u, c.levels, c.spread, x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Characteristics>) {
          return err(ErrorKind::Domain, "u b. has no dyadic meaning", span);
        } else if constexpr (std::is_same_v<T, Before>) {
          auto l = mon(*c.u, x);
          if (!l) return l;
          return dy(*c.v, *l, y);
        } else if constexpr (std::is_same_v<T, UserDerived>) {
          auto body = c.def->pick(c.alpha, c.omega ? &*c.omega : nullptr);
          if (!body) return std::unexpected(std::move(body.error()));
          const Verb copy = **body;
          return with_operands(c.alpha, c.omega, ctx, [&](Ctx& k) { return copy.dyad(x, y, k, span); });
        } else if constexpr (std::is_same_v<T, KeyPairs>) {
          return key_pairs(*c.u, &x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Key>) {
          return key(*c.u, x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, PowerV>) {
          return power_v(*c.u, *c.v, &x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, PowerUntil>) {
          return std::unexpected(Error::not_yet("dyadic power with a function operand (x f\u2363g y)", span));
        } else if constexpr (std::is_same_v<T, AlongAxis>) {
          return along_axis(*c.u, &x, y, c.axis, ctx, span);
        } else if constexpr (std::is_same_v<T, Explicit>) {
          return interp::call_explicit(c.def, &x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, SelfRef>) {
          auto def = self_ref(ctx.env, span);
          if (!def) return std::unexpected(std::move(def.error()));
          return interp::call_explicit(**def, &x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Named>) {
          auto w = named_verb(ctx.env, c.name, span);
          if (!w) return std::unexpected(std::move(w.error()));
          if (calls_at_once(**w, &x, y)) return call_at_once(**w, &x, y, ctx, span);
          const Verb copy = **w;  // the application may define the name again
          return dy(copy, x, y);
        } else if constexpr (std::is_same_v<T, Ambivalent>) {
          return dy(*c.v, x, y);
        } else if constexpr (std::is_same_v<T, WithObverse>) {
          return dy(*c.u, x, y);
        } else if constexpr (std::is_same_v<T, Agenda>) {
          auto w = agenda_pick(c.gerund, *c.v, &x, y, ctx, span);
          if (!w) return std::unexpected(std::move(w.error()));
          return dy(*w, x, y);
        } else if constexpr (std::is_same_v<T, Adverse>) {
          auto r = dy(*c.u, x, y);
          if (r || r.error().kind == ErrorKind::NotYet) return r;
          return dy(*c.v, x, y);
        } else if constexpr (std::is_same_v<T, Fold>) {
          return fold_family(*c.u, *c.v, c.multiple, c.reverse, &x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, At>) {
          return std::unexpected(Error::not_yet("the dyadic at (x f@g y)", span));
        } else if constexpr (std::is_same_v<T, Stencil>) {
          return err(ErrorKind::Domain, "f\u233Aw has no dyadic meaning", span);
        } else if constexpr (std::is_same_v<T, Evoke>) {
          return evoke(c.gerund, c.code, &x, y, ctx, span);
        } else if constexpr (std::is_same_v<T, Cycle>) {
          auto f = first_of(c.gerund, span);
          if (!f) return std::unexpected(std::move(f.error()));
          return dy(**f, x, y);
        } else if constexpr (std::is_same_v<T, form::Deferred>) {
          return std::unexpected(deferred_reached());
        } else if constexpr (std::is_same_v<T, BoundAxis>) {
          return apply_bound_axis(*c.u, c.axis, &x, y, ctx, span);
        } else {
          static_assert(std::is_same_v<T, InnerProduct>);
          return inner_product(*c.u, *c.v, c.apl, x, y, ctx, span);
        }
      },
      c);
  held_to_axes(r, &x, y, span);
  return r;
}

Result<Array> apply_deferred(const Deferred& d, const Array* x, const Array& y, Ctx& ctx, Span span) {
  if (d.late) {
    auto w = d.late(ctx, span);
    if (!w) return std::unexpected(std::move(w.error()));
    const Verb derived = std::move(*w);
    return x ? derived.dyad(*x, y, ctx, span) : derived.monad(y, ctx, span);
  }
  if (!d.operand) return fail(ErrorKind::Internal, "a deferred verb without an operand");
  auto value = interp::eval_operand(*d.operand, ctx);
  if (!value) return value;
  auto run = [&](const Verb& w) { return x ? w.dyad(*x, y, ctx, span) : w.monad(y, ctx, span); };
  if (!d.choices.empty()) {
    auto parts = split_indirect(d.spelling);
    if (!parts) return fail(ErrorKind::Internal, "a locative verb without a locative name");
    auto locale = locale_of_value(*value, parts->second, span);
    if (!locale) return std::unexpected(std::move(locale.error()));
    auto it = d.choices.find(*locale);
    if (it == d.choices.end()) it = d.choices.find("z");
    if (it == d.choices.end())
      return fail(ErrorKind::Value, "undefined name: " + parts->first + "_" + *locale + "_", span);
    const Verb w = it->second;
    return run(w);
  }
  if (!d.build) return fail(ErrorKind::Internal, "a deferred verb without a way to build it");
  auto w = d.build(d.tmpl, *value, span, ctx.cfg.rules);
  if (!w) return std::unexpected(std::move(w.error()));
  return run(*w);
}

Result<Array> apply_bound_axis(const Verb& u, const Array& axis, const Array* x, const Array& y, Ctx& ctx, Span span) {
  struct Restore {
    Ctx& ctx;
    std::optional<Array> kept;
    ~Restore() { ctx.axis = std::move(kept); }
  } restore{ctx, std::exchange(ctx.axis, axis)};
  return x ? u.dyad(*x, y, ctx, span) : u.monad(y, ctx, span);
}

Result<const std::shared_ptr<const ir::ExplicitDef>*> self_ref(const Env& env, Span span) {
  if (env.defs.empty())
    return std::unexpected(Error::not_yet("a self-reference in a tacit verb ($: outside a definition)", span));
  return &env.defs.back();
}

Result<const Verb*> named_verb(const Env& env, std::string_view name, Span span) {
  auto it = env.verbs.find(name);
  if (it == env.verbs.end()) return fail(ErrorKind::Value, "undefined verb: " + std::string(name), span);
  // Executed text may since have given the name a value: the sentence no longer fits it.
  if (env.texts_run > 0 && env.has_value(name)) {
    return fail(ErrorKind::Value,
                std::string(name) + " is a noun now, and this sentence was read with " + std::string(name) +
                    " as a verb",
                span);
  }
  return &it->second;
}

bool calls_at_once(const Verb& v, const Array* x, const Array& y) {
  // Plain arguments go straight to the case switch, and an explicit definition's case straight
  // to the call, which pushes its own reference to the definition before running anything.
  const auto plain = [](const Array& a) { return !a.sparse && a.layout == Layout::RowMajor; };
  return v.as<form::Explicit>() && plain(y) && (!x || plain(*x));
}

}  // namespace vorn::verb
