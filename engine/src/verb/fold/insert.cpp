// The insert u/ y over the leading axis: typed folds, fixed points over items without atoms,
// joins done at once, the APL insert of any verb and the identities of empty inserts.
#include <algorithm>
#include <optional>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/apply.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

std::unexpected<Error> err(ErrorKind k, std::string msg, Span span) { return fail(k, std::move(msg), span); }

// The items' shape: the argument's shape without its first axis.
Shape item_shape(const Array& y) { return Shape(y.shape.begin() + 1, y.shape.end()); }

// Held at 2^64 - 1 past it: the items of an empty argument may be larger than any result.
std::uint64_t atoms_per_item(const Array& y) {
  if (y.rank() < 2) return 1;
  return limits::product(std::span<const std::uint64_t>(y.shape.data() + 1, y.rank() - 1));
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
  if (auto chars = razed_words(y)) return done(std::move(*chars));  // words: no box made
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

// APL folds each atom position through the items on its own: where integer columns meet a step
// that leaves 64 bits, each column is folded strictly by itself, so only the columns that left
// 64 bits turn to floats. None when a column's fold declines (a NaN step): the item fold decides.
bool strict_op(ScalarDyad s) { return s == ScalarDyad::Add || s == ScalarDyad::Sub || s == ScalarDyad::Mul; }

std::optional<Array> columns_apart(ScalarDyad s, const Array& y, std::uint64_t n, std::uint64_t atoms) {
  const Array rows = y.to_row_major();
  const auto x = rows.data.view<std::int64_t>();
  std::vector<std::int64_t> whole(atoms);
  std::vector<double> real(atoms);
  bool floating = false;
  std::vector<std::int64_t> column(n);
  for (std::uint64_t j = 0; j < atoms; ++j) {
    limits::poll_work(n);
    for (std::uint64_t i = 0; i < n; ++i) column[i] = x[i * atoms + j];
    const Array c(Shape{n}, Data(column));
    const auto f = fold_list_strict(s, c, n, false);
    if (!f) return std::nullopt;
    floating = floating || f->floating;
    whole[j] = f->whole;
    real[j] = f->floating ? f->real : static_cast<double>(f->whole);
  }
  if (!floating) return Array(item_shape(y), Data(std::move(whole)));
  return Array(item_shape(y), Data(std::move(real)));
}

}  // namespace

// u/ y over the leading axis.
Result<Array> insert(const Verb& u, const Array& y, Ctx& ctx, Span span) {
  if (y.rank() == 0) return y;
  const std::uint64_t n = y.shape[0];
  if (n == 1) return y.cell_at(1, 0);
  // A name that holds a primitive folds as the primitive, and has its identity.
  const std::optional<Verb> held = u.as<form::Named>() ? std::optional(through_names(u, ctx.env)) : std::nullopt;
  const Prim* p = (held ? *held : u).prim();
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
      // One application per item: past the ceiling they cannot all run. Within it the check has
      // nothing to say, so it is asked only past it, for its error.
      const std::uint64_t steps = n - 1;
      if (steps > limits::ceiling())
        if (auto ok = limits::cells(std::span<const std::uint64_t>(&steps, 1), span); !ok)
          return std::unexpected(std::move(ok.error()));
    }
    if (scalar && array::is_numeric(y.kind())) {
      const ScalarDyad s = p->dyad.scalar;
      const std::uint64_t atoms = atoms_per_item(y);
      // Integer and float items of one atom: the folded atom is made where the result is returned.
      if (atoms == 1 && y.kind() == DataKind::I64) {
        if (auto v = fold_list<std::int64_t>(s, y, n))
          return Result<Array>(std::in_place, item_shape(y), array::Buf<std::int64_t>::one(*v));
        if (auto f = fold_list_strict(s, y, n, ctx.cfg.tol.by_smaller)) {
          if (!f->floating) return Result<Array>(std::in_place, item_shape(y), array::Buf<std::int64_t>::one(f->whole));
          return Result<Array>(std::in_place, item_shape(y), array::Buf<double>::one(f->real));
        }
      } else if (atoms == 1 && y.kind() == DataKind::F64) {
        if (auto v = fold_list<double>(s, y, n))
          return Result<Array>(std::in_place, item_shape(y), array::Buf<double>::one(*v));
      } else if (auto d = reduce_typed(s, y, n, atoms)) {
        return Result<Array>(std::in_place, item_shape(y), std::move(*d));
      } else if (ctx.cfg.rules.is_apl() && y.kind() == DataKind::I64 && atoms > 1 && strict_op(s)) {
        if (auto r = columns_apart(s, y, n, atoms)) return std::move(*r);
        return item_fold(u, y, ctx, span);
      }
      if (y.kind() == DataKind::F64 && (s == ScalarDyad::Add || s == ScalarDyad::Sub || s == ScalarDyad::Mul)) {
        const Array rows = y.to_row_major();
        auto d = fold_float_strict(s, rows.data.view<double>(), n, atoms_per_item(y), ctx.cfg.tol, span);
        if (!d) return std::unexpected(std::move(d.error()));
        return Array(item_shape(y), std::move(*d));
      }
      Array acc = y.cell_at(1, n - 1);
      std::uint64_t from = n - 1;  // the items below this are still to fold into acc
      if ((s == ScalarDyad::Gcd || s == ScalarDyad::Lcm) && atoms > 0 &&
          (y.kind() == DataKind::I64 || y.kind() == DataKind::F64)) {
        const bool lcm = s == ScalarDyad::Lcm;
        const bool tolerant = ctx.cfg.rules.is_apl() && ctx.cfg.rules.gcd_rule != rules::GcdRule::Exact;
        const Array rows = y.to_row_major();
        if (y.kind() == DataKind::F64) {
          auto r = fold_gcd_rows_real(lcm, tolerant, ctx.cfg.tol, rows.data.view<double>(), n, atoms);
          if (!r) return fail(ErrorKind::Domain, "LCM/GCD needs finite values", span);
          return Array(item_shape(y), Data(std::move(*r)));
        }
        if (atoms == 1) {
          const simd::GcdRun r = fold_gcd_list(lcm, tolerant, rows, n);
          acc = Array(item_shape(y), array::Buf<std::int64_t>::one(r.acc));
          from = r.left;
        } else {
          GcdRows r = fold_gcd_rows(lcm, tolerant, rows.data.view<std::int64_t>(), n, atoms);
          acc = Array(item_shape(y), Data(std::move(r.acc)));
          from = r.left;
        }
        if (from == 0) return acc;  // else a step that leaves 64 bits: the scalar dyad goes on from there in floats
      }
      for (std::uint64_t i = from; i-- > 0;) {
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
  // The identity fills an item, which the empty argument may make larger than any result.
  auto atoms = limits::count(atoms_per_item(y), span);
  if (!atoms) return std::unexpected(std::move(atoms.error()));
  if (auto d = reduce_identity(held ? *held : u, *atoms, ctx.cfg.rules.is_apl())) return Array(item_shape(y), std::move(*d));
  return err(ErrorKind::Domain, "empty reduction has no identity for " + u.name(), span);
}

}  // namespace vorn::verb
