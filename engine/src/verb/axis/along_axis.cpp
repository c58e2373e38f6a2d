// The APL axis operator f[k]: for a few primitives the axis changes the operation itself; any
// other verb runs with the named axis brought to the front and put back afterwards.
#include <algorithm>

#include "verb/axis/axes.hpp"
#include "verb/axis/axis.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/partition/partition.hpp"
#include "verb/select/select.hpp"
#include "verb/structural/strided.hpp"
#include "verb/structural/structural.hpp"
#include "verb/structural/transpose.hpp"

namespace vorn::verb {

namespace {

std::string name_of(const Prim& p) { return std::string(p.name); }

// Any verb along one axis k of y: k goes to the front, and back when the rank is kept.
Result<Array> general(const Verb& u, const Array* x, const Array& y, const AxisSpec& spec, Ctx& ctx, Span span) {
  auto k = one_axis(spec, u, y.rank(), span);
  if (!k) return std::unexpected(std::move(k.error()));
  const std::uint64_t r = y.rank();
  const bool move = r >= 2 && *k != 0;
  const Array moved = move ? permute_axes(y, to_front(r, *k)) : y;
  auto res = x ? u.dyad(*x, moved, ctx, span) : u.monad(moved, ctx, span);
  if (!res || !move || res->rank() != r) return res;
  return permute_axes(*res, from_front(r, *k));
}

// f/[k] y and f⌿[k] y: along the last axis this is f/ itself, each row folded on its own, so a
// row whose sum leaves 64 bits does not turn the others to floats; along any other axis, the
// insert over the items once axis k leads.
Result<Array> fold_along(const Verb& u, const Array& y, const AxisSpec& spec, Ctx& ctx, Span span) {
  auto k = one_axis(spec, u, y.rank(), span);
  if (!k) return std::unexpected(std::move(k.error()));
  if (y.rank() >= 2 && *k == y.rank() - 1)
    return Verb(form::Rank{box(u), Ranks{{1, INF, 1}, 2}}).monad(y, ctx, span);
  return general(u, nullptr, y, spec, ctx, span);
}

// x f[axes] y for a scalar dyad: the lower-rank argument runs along the named axes of the other.
Result<Array> scalar_pairs(const Verb& u, const Prim& p, const Array& x, const Array& y, const AxisSpec& spec,
                           Ctx& ctx, Span span) {
  if (std::holds_alternative<AxisSpec::Between>(spec.v))
    return fail(ErrorKind::Domain, name_of(p) + " takes whole axes, not " + spec.text(), span);
  const bool x_low = x.rank() < y.rank();
  const Array& lo = x_low ? x : y;
  const Array& hi = x_low ? y : x;
  auto axes = paired_axes(spec, hi.rank(), ctx.cfg.rules.axis_order, span);
  if (!axes) return std::unexpected(std::move(axes.error()));
  if (lo.rank() == 0) return u.dyad(x, y, ctx, span);
  if (lo.rank() != axes->size())
    return fail(ErrorKind::Rank,
                "an argument of rank " + std::to_string(lo.rank()) + " for " + std::to_string(axes->size()) +
                    " named axis(es)",
                span);
  Shape at;
  for (std::uint64_t a : *axes) at.push_back(hi.shape[a]);
  if (at != lo.shape)
    return fail(ErrorKind::Length, "shape " + shape_str(lo.shape) + " against axes of shape " + shape_str(at), span);
  const Array l = lo.densified().to_row_major();
  const std::vector<std::uint64_t> st = strides(l.shape);
  std::vector<std::uint64_t> step(hi.rank(), 0);
  for (std::size_t i = 0; i < axes->size(); ++i) step[(*axes)[i]] = st[i];
  const Array spread = strided_copy(l, hi.shape, std::move(step));
  const Array h = hi.densified().to_row_major();
  return x_low ? u.dyad(spread, h, ctx, span) : u.dyad(h, spread, ctx, span);
}

Result<Array> take_drop(const Prim& p, const Array& x, const Array& y, const AxisSpec& spec, Ctx& ctx, Span span) {
  const bool take_ = p.dyad.code == DyadOp::Take;
  auto counts = axis_counts_at(x, y.shape, spec, take_ ? "take" : "drop", take_, ctx.cfg.near_rule(), span);
  if (!counts) return counts;
  const array::NearInt exact{array::NearInt::Fixed{}};
  if (take_) return take(*counts, y, TakeFill{ctx.cfg.fill, !ctx.cfg.fill}, true, true, exact, span);
  return drop_(*counts, y, true, true, exact, span);
}

Result<Array> catenate(const Verb& u, const Array& x, const Array& y, const AxisSpec& spec, Ctx& ctx, Span span) {
  if (const auto* half = std::get_if<AxisSpec::Between>(&spec.v)) return laminate_axis(x, y, half->k, ctx, span);
  auto k = one_axis(spec, u, std::max<std::uint64_t>({x.rank(), y.rank(), 1}), span);
  if (!k) return std::unexpected(std::move(k.error()));
  return catenate_at(x, y, *k, !ctx.cfg.rules.is_apl(), std::nullopt, span);
}

// The partitions cut the last axis: axis k is moved there, and every piece is given it back.
Result<Array> partition_along(const Verb& u, const Prim& p, const Array& x, const Array& y0, const AxisSpec& spec,
                              Ctx& ctx, Span span) {
  auto k = one_axis(spec, u, y0.rank(), span);
  if (!k) return std::unexpected(std::move(k.error()));
  const std::uint64_t r = y0.rank();
  Array y = y0;
  if (r >= 2 && *k != r - 1) {
    Axes order;
    for (std::uint64_t i = 0; i < r; ++i)
      if (i != *k) order.push_back(i);
    order.push_back(*k);
    y = permute_axes(y0, order);
  }
  const array::NearInt near = ctx.cfg.near_rule();
  if (p.dyad.code == DyadOp::PartitionEnclose) {
    auto res = partition_enclose(x, y, near, span);
    if (!res) return res;
    return back_to_axis(*res, *k);
  }
  auto res = partition_counts(x, y, near, span);
  if (!res) return res;
  if (res->kind() != DataKind::Box) return fail(ErrorKind::Internal, "a partition is boxed");
  std::vector<Array> pieces;
  for (const Array& b : res->data.view<Array>()) pieces.push_back(back_to_axis(b, *k));
  return Array(res->shape, Data(std::move(pieces)));
}

// ,[axes] y and ⍪[axes] y: consecutive axes merged into one, or a new axis of length 1.
Result<Array> ravel_axes(const Prim& p, const Array& y, const AxisSpec& spec, Span span) {
  Shape shape = y.shape;
  if (const auto* half = std::get_if<AxisSpec::Between>(&spec.v)) {
    if (half->k > y.rank())
      return fail(ErrorKind::Rank,
                  "axis " + spec.text() + " lies past the end of a rank-" + std::to_string(y.rank()) + " argument",
                  span);
    shape.insert(shape.begin() + std::ptrdiff_t(half->k), 1);
    return reshaped(y, std::move(shape));
  }
  const Axes& named = std::get<AxisSpec::Axes>(spec.v).axes;
  if (named.empty()) {
    shape.insert(p.monad.code == MonadOp::Ravel ? shape.end() : shape.begin(), 1);
    return reshaped(y, std::move(shape));
  }
  if (y.rank() == 0) return y;
  auto axes = axis_list(spec, y.rank(), span);
  if (!axes) return std::unexpected(std::move(axes.error()));
  for (std::size_t i = 1; i < axes->size(); ++i)
    if ((*axes)[i] != (*axes)[i - 1] + 1)
      return fail(ErrorKind::Domain, "`,[" + spec.text() + "]` needs axes that follow one another", span);
  const std::uint64_t first = axes->front(), last = axes->back();
  Shape merged(shape.begin(), shape.begin() + std::ptrdiff_t(first));
  merged.push_back(array::axes_product(shape, first, last + 1));
  merged.insert(merged.end(), shape.begin() + std::ptrdiff_t(last) + 1, shape.end());
  return reshaped(y, std::move(merged));
}

// ↑[axes] y as first: one item along each named axis, every other axis whole.
Result<Array> first_along(const Array& y, const AxisSpec& spec, Ctx& ctx, Span span) {
  auto axes = axis_list(spec, y.rank(), span);
  if (!axes) return std::unexpected(std::move(axes.error()));
  if (y.rank() == 0) return std::unexpected(std::move(check_axis(0, 0, span).error()));
  std::vector<std::int64_t> counts(y.shape.begin(), y.shape.end());
  for (std::uint64_t a : *axes) counts[a] = 1;
  return take(Array::from_i64(std::move(counts)), y, TakeFill{std::nullopt, true}, true, true, ctx.cfg.near_rule(),
              span);
}

}  // namespace

Result<Array> along_axis(const Verb& u, const Array* x, const Array& y, const AxisSpec& spec, Ctx& ctx, Span span) {
  const Prim* p = u.prim();
  if (!x && u.as<form::NWise>()) return fold_along(u, y, spec, ctx, span);
  if (!p) return general(u, x, y, spec, ctx, span);
  if (x) {
    switch (p->dyad.code) {
      case DyadOp::Scalar: return scalar_pairs(u, *p, *x, y, spec, ctx, span);
      case DyadOp::Take: case DyadOp::Drop: return take_drop(*p, *x, y, spec, ctx, span);
      case DyadOp::AppendLeading: case DyadOp::AppendLast: return catenate(u, *x, y, spec, ctx, span);
      case DyadOp::PartitionEnclose: case DyadOp::PartitionCounts:
        return partition_along(u, *p, *x, y, spec, ctx, span);
      case DyadOp::Squad: {
        auto axes = paired_axes(spec, y.rank(), ctx.cfg.rules.axis_order, span);
        if (!axes) return std::unexpected(std::move(axes.error()));
        return squad(*x, y, p->dyad.origin, false, *axes, ctx.cfg.near_rule(), span);
      }
      default: return general(u, x, y, spec, ctx, span);
    }
  }
  switch (p->monad.code) {
    case MonadOp::Scalar:
      return fail(ErrorKind::Domain, name_of(*p) + " takes an axis only with two arguments", span);
    case MonadOp::Ravel: case MonadOp::TableOf: return ravel_axes(*p, y, spec, span);
    case MonadOp::Enclose: {
      auto axes = axis_list(spec, y.rank(), span);
      if (!axes) return std::unexpected(std::move(axes.error()));
      return enclose_axes(y, *axes, span);
    }
    case MonadOp::Split: {
      auto k = one_axis(spec, u, y.rank(), span);
      if (!k) return std::unexpected(std::move(k.error()));
      return enclose_axes(y, {*k}, span);
    }
    case MonadOp::Open: return mix_axes(u, y, spec, name_of(*p), ctx, span);
    case MonadOp::First:
      if (p->name == "↑") return first_along(y, spec, ctx, span);
      return general(u, x, y, spec, ctx, span);
    case MonadOp::Same: case MonadOp::Nest:
      return std::unexpected(Error::not_yet("axis specification for monadic " + name_of(*p), span));
    default: return general(u, x, y, spec, ctx, span);
  }
}

}  // namespace vorn::verb
