// The structural family's rows: shape and tally, ravels, item selection, reversal and rotation,
// transposes, reshape, take and drop, catenation, copy and expansion, enclosing and nesting,
// the index generators, complex parts and the default format.
#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/structural/structural.hpp"
#include "verb/structural/transpose.hpp"

namespace vorn::verb {

namespace {

using array::axes_product;

}  // namespace

void register_structural(Vocabulary& v) {
  using M = MonadOp;
  using D = DyadOp;
  const char* f = "structural";
  // ---- monads ----
  v.monad(M::ShapeOf, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    return carry_exact(Array::from_i64(std::vector<std::int64_t>(y.shape.begin(), y.shape.end())), y.kind());
  });
  v.monad(M::Tally, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    const std::int64_t n = y.rank() == 0 ? 1 : std::int64_t(y.shape[0]);
    // An exact argument gives an exact count; any other gets the integer, made in place.
    if (y.kind() == DataKind::Ext || y.kind() == DataKind::Rat) return carry_exact(Array::scalar_i64(n), y.kind());
    return Result<Array>(std::in_place, Shape{}, array::Buf<std::int64_t>::one(n));
  });
  v.monad(M::Ravel, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    const Array r = row_major(y);
    return Array(Shape{r.count()}, r.data);
  });
  v.monad(M::RavelItems, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    const Array r = row_major(y);
    const std::uint64_t lead = r.rank() == 0 ? 1 : r.shape[0];
    return Array(Shape{lead, r.rank() <= 1 ? 1 : axes_product(r.shape, 1, r.rank())}, r.data);
  });
  v.monad(M::Itemize, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    const Array r = row_major(y);
    Shape s{1};
    s.insert(s.end(), r.shape.begin(), r.shape.end());
    return Array(std::move(s), r.data);
  });
  v.monad(M::TableOf, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    // The argument's data seen as a matrix: the first axis by the rest.
    const Array r = row_major(y);
    const std::uint64_t n = r.rank() == 0 ? 1 : r.shape[0];
    return Array(Shape{n, r.rank() <= 1 ? 1 : axes_product(r.shape, 1, r.rank())}, r.data);
  });
  v.monad(M::TransposeAxes, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    return transpose_axes(y);
  });
  v.monad(M::Head, f, [](const Prim&, const Array& y, Ctx& ctx, Span) -> Result<Array> { return head(y, ctx.cfg.fill); });
  v.monad(M::Behead, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return behead(y); });
  v.monad(M::Tail, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return tail(y); });
  v.monad(M::Curtail, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return curtail(y); });
  v.monad(M::Reverse, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return reverse(y); });
  v.monad(M::IotaJ, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return iota_j(y, ctx.cfg.near_rule(), span);
  });
  v.monad(M::IotaApl, f, [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return iota_apl(y, p.monad.origin, ctx.cfg.near_rule(), span);
  });
  v.monad(M::Same, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return y; }, {.pervasive = true});
  v.monad(M::Format, f, [](const Prim&, const Array& y, Ctx& ctx, Span) -> Result<Array> {
    return format_chars(y, ctx.cfg.style);
  });
  v.monad(M::Enclose, f, [](const Prim& p, const Array& y, Ctx&, Span) -> Result<Array> {
    return enclose(y, p.monad.box);
  });
  v.monad(M::Open, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return open_cell(y); });
  v.monad(M::Raze, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return raze(y, ctx.cfg.fill, span);
  });
  v.monad(M::First, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return first(y); });
  v.monad(M::Enlist, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return enlist(y); });
  v.monad(M::Depth, f, [](const Prim& p, const Array& y, Ctx&, Span) -> Result<Array> {
    const std::int64_t d = std::int64_t(depth(y));
    return Array::scalar_i64(p.monad.is_signed && d >= 2 && !uniform(y) ? -d : d);
  });
  v.monad(M::Nest, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return nest(y); });

  // ---- dyads ----
  v.dyad(D::Reshape, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const EvalCfg& cfg = ctx.cfg;
    return reshape(x, y, !cfg.apl_agreement, cfg.rules.is_apl(), cfg.fill, cfg.near_rule(), span);
  });
  v.dyad(D::Take, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const EvalCfg& cfg = ctx.cfg;
    TakeFill fill{cfg.fill, !cfg.fill && cfg.apl_agreement};
    return take(x, y, fill, cfg.rules.is_apl(), cfg.rules.axis_counts == rules::AxisCounts::PerAxis, cfg.near_rule(),
                span);
  });
  v.dyad(D::Drop, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const EvalCfg& cfg = ctx.cfg;
    return drop_(x, y, cfg.rules.is_apl(), cfg.rules.axis_counts == rules::AxisCounts::PerAxis, cfg.near_rule(), span);
  });
  v.dyad(D::Rotate, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return rotate(x, y, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::RotateApl, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return rotate_apl(x, y, p.dyad.last, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::Copy, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return copy_items(x, y, ctx.cfg.apl_agreement, ctx.cfg.fill, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::Strand, f, [](const Prim&, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return strand(x, y, span);
  });
  v.dyad(D::Right, f, [](const Prim&, const Array&, const Array& y, Ctx&, Span) -> Result<Array> { return y; },
         {.pervasive = true});
  v.dyad(D::Left, f, [](const Prim&, const Array& x, const Array&, Ctx&, Span) -> Result<Array> { return x; },
         {.pervasive = true});
  v.dyad(D::AppendLeading, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return catenate_at(x, y, 0, !ctx.cfg.apl_agreement, ctx.cfg.fill, span);
  });
  v.dyad(D::Stitch, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    // Lists and tables of one item count join as columns: each list stands as a one-column
    // table, and the tables are joined along their second axis in one pass.
    if (!ctx.cfg.apl_agreement && x.rank() >= 1 && x.rank() <= 2 && y.rank() >= 1 && y.rank() <= 2 &&
        (x.rank() == 1 || y.rank() == 1) && x.shape[0] == y.shape[0] && x.shape[0] > 0) {
      auto column = [](const Array& a) {
        if (a.rank() == 2) return a;
        const Array d = row_major(a);
        return Array(Shape{d.shape[0], 1}, d.data);
      };
      return catenate_at(column(x), column(y), 1, true, ctx.cfg.fill, span);
    }
    // Items joined pair by pair: the join at ranks _1 _1, whose frames agree as J's do.
    static const Verb items_joined(Prim{",.", MonadOp::of(MonadOp::RavelItems), DyadOp::of(DyadOp::AppendLeading),
                                        {INF, -1, -1}});
    return items_joined.dyad(x, y, ctx, span);
  });
  v.dyad(D::AppendLast, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const std::size_t r = std::max(x.rank(), y.rank());
    return catenate_at(x, y, r == 0 ? 0 : r - 1, !ctx.cfg.apl_agreement, ctx.cfg.fill, span);
  });
  v.dyad(D::Laminate, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return laminate(x, y, ctx.cfg.fill, span);
  });
  v.dyad(D::Link, f, [](const Prim&, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return link(x, y, span);
  });
  v.dyad(D::TransposeJ, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return transpose_j(x, y, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::TransposeApl, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return transpose_apl(x, y, ctx.cfg.rules.index_origin, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::Expand, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return expand(x, y, ctx.cfg.rules.is_apl(), ctx.cfg.rules.expansion, ctx.cfg.near_rule(), span);
  });

  v.form_monad<form::UnderRavel>([](const Verb& d, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const std::uint64_t t = y.count();
    Array ravel(Shape{t}, y.data);
    auto r = d.as<form::UnderRavel>()->u->monad(ravel, ctx, span);
    if (!r) return r;
    if (r->rank() > 0 && r->count() == 0 && t > 0)
      return fail(ErrorKind::Length, "u&., has no atom to put back under the shape", span);
    std::vector<std::int64_t> shape(y.shape.begin(), y.shape.end());
    return reshape(Array::from_i64(std::move(shape)), *r, !ctx.cfg.apl_agreement, ctx.cfg.rules.is_apl(),
                   std::nullopt, ctx.cfg.near_rule(), span);
  });
  v.form_dyad<form::UnderRavel>([](const Verb& d, const Array&, const Array&, Ctx&, Span span) -> Result<Array> {
    return fail(ErrorKind::Domain, d.name() + " has no dyadic meaning", span);
  });
  v.form_monad<form::ShiftFill>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    return shift_fill(Array::scalar_i64(-1), y, d.as<form::ShiftFill>()->fill, ctx.cfg.near_rule(), span);
  });
  v.form_dyad<form::ShiftFill>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    return shift_fill(x, y, d.as<form::ShiftFill>()->fill, ctx.cfg.near_rule(), span);
  });

  // Items joined pair by pair, over two arrays of one rank and one item count, are the arrays
  // joined along their second axis: done whole rather than item by item.
  v.dyad_pairs(DyadOp::AppendLeading,
               [](const Prim&, const Array& x, const Array& y, const Pairing& at, Ctx& ctx,
                  Span span) -> std::optional<Result<Array>> {
                 if (!at.direct || ctx.cfg.apl_agreement || x.rank() < 2 || x.rank() != y.rank() ||
                     at.lc + 1 != x.rank() || at.rc + 1 != y.rank() || x.shape[0] != y.shape[0] || x.shape[0] == 0)
                   return std::nullopt;
                 return catenate_at(x, y, 1, true, ctx.cfg.fill, span);
               },
               nullptr);
  // Rows rotated by one amount: over the whole array.
  v.dyad_pairs(DyadOp::Rotate, nullptr,
               [](const Prim&, const Array& x, const Array& y, const Pairing& at, Ctx& ctx,
                  Span span) -> std::optional<Result<Array>> {
                 if (at.fx != 0 || at.left_repeat < at.cells || x.sparse || y.sparse || at.rc != 1 || x.rank() > 1 ||
                     x.count() != 1 || (x.kind() != DataKind::Bool && x.kind() != DataKind::I64) || y.count() == 0)
                   return std::nullopt;
                 return rotate_apl(x, y, true, ctx.cfg.near_rule(), span);
               });
}

}  // namespace vorn::verb
