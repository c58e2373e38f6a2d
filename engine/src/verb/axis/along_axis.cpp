// Functions with an axis (f[k]).
#include "verb/axis/axis.hpp"

#include <numeric>

#include "verb/core/blocks.hpp"
#include "verb/core/ctx.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

using blocks::elem_t;
using blocks::with_elems;

Array row_major(const Array& a) { return a.densified().to_row_major(); }

std::vector<std::uint64_t> strides_of(const Shape& s) {
  std::vector<std::uint64_t> st(s.size(), 1);
  for (std::size_t i = s.size(); i-- > 1;) st[i - 1] = st[i] * s[i];
  return st;
}

// Zero-based positions along an axis of `len` items.
Result<std::vector<std::uint64_t>> positions(const Array& x, std::uint64_t len, std::uint64_t axis,
                                             std::int64_t origin, const array::NearInt& near, Span span) {
  if (x.count() == 0) return std::vector<std::uint64_t>{};
  const auto v = row_major(x).to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, "index must be an integer", span);
  std::vector<std::uint64_t> out;
  out.reserve(v->size());
  for (std::int64_t i : *v) {
    const std::int64_t z = i - origin;
    if (z < 0 || std::uint64_t(z) >= len)
      return fail(ErrorKind::Domain,
                  "index " + std::to_string(i) + " is out of range: axis " + std::to_string(axis + origin) + " has " +
                      std::to_string(len) + (len == 1 ? " item" : " items"),
                  span);
    out.push_back(std::uint64_t(z));
  }
  return out;
}

std::string axes_word(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " axis" : " axes"); }

}  // namespace

// ---- functions with an axis ----

namespace {

// Elements of a row-major y read through strides: result position c (in `shape`) takes
// y's element sum of c[j] × step[j]. Permuted axes and spread copies are both such views.
Array strided(const Array& y, Shape shape, std::vector<std::uint64_t> step) {
  const std::uint64_t n = array::axes_product(shape, 0, shape.size());
  if (n == 0) return Array(std::move(shape), Data::empty(y.kind()));
  const std::size_t r = shape.size();
  Data out = with_elems(y.data, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    const T* src = s.data();
    return Data(blocks::build<T>(n, [&](std::uint64_t start, std::uint64_t len, auto& w) {
      std::vector<std::uint64_t> c(r, 0);
      std::uint64_t off = 0, rest = start;
      for (std::size_t j = r; j-- > 0;) {
        c[j] = rest % shape[j];
        rest /= shape[j];
        off += c[j] * step[j];
      }
      for (std::uint64_t i = 0; i < len; ++i) {
        w.put(src[off]);
        for (std::size_t j = r; j-- > 0;) {
          off += step[j];
          if (++c[j] < shape[j]) break;
          off -= c[j] * step[j];
          c[j] = 0;
        }
      }
    }));
  });
  return Array(std::move(shape), std::move(out));
}

// Result axis j is y's axis perm[j].
Array permuted(const Array& y0, const std::vector<std::size_t>& perm) {
  const Array y = row_major(y0);
  const auto st = strides_of(y.shape);
  Shape shape;
  std::vector<std::uint64_t> step;
  for (std::size_t a : perm) {
    shape.push_back(y.shape[a]);
    step.push_back(st[a]);
  }
  return strided(y, std::move(shape), std::move(step));
}

// Axis k moved to the front, the others in order; and the way back.
std::vector<std::size_t> to_front(std::size_t r, std::size_t k) {
  std::vector<std::size_t> p{k};
  for (std::size_t i = 0; i < r; ++i)
    if (i != k) p.push_back(i);
  return p;
}
std::vector<std::size_t> from_front(std::size_t r, std::size_t k) {
  std::vector<std::size_t> p;
  for (std::size_t i = 0; i < r; ++i) p.push_back(i < k ? i + 1 : i == k ? 0 : i);
  return p;
}

std::string axis_text(std::uint64_t k, std::int64_t origin) { return std::to_string(std::int64_t(k) + origin); }

Result<void> check_axes(const std::vector<std::uint64_t>& axes, std::size_t rank, std::int64_t origin, Span span) {
  std::vector<bool> seen(rank, false);
  for (std::uint64_t a : axes) {
    if (a >= rank)
      return fail(ErrorKind::Rank,
                  "axis " + axis_text(a, origin) + " lies past the end of a rank-" + std::to_string(rank) + " argument",
                  span);
    if (seen[a]) return fail(ErrorKind::Domain, "axis " + axis_text(a, origin) + " is named twice", span);
    seen[a] = true;
  }
  return {};
}

// The one axis of a spec that names exactly one, or why not.
Result<std::uint64_t> one_axis(const AxisSpec& spec, const Verb& u, Span span) {
  const auto* a = std::get_if<AxisSpec::Axes>(&spec.v);
  if (!a || a->axes.size() != 1)
    return fail(ErrorKind::Domain, u.name() + " takes one whole axis, not " + spec.text(), span);
  return a->axes[0];
}

// A verb of the leading axis applied along axis k: k is brought to the front and put back.
Result<Array> at_front(const Verb& u, const Array* x, const Array& y, std::uint64_t k, std::int64_t origin, Ctx& ctx,
                       Span span) {
  const std::size_t r = std::max<std::size_t>(y.rank(), 1);
  const Array yy = y.rank() == 0 ? Array(Shape{1}, y.data) : y;
  if (auto ok = check_axes({k}, r, origin, span); !ok) return std::unexpected(std::move(ok.error()));
  const Array moved = permuted(yy, to_front(r, k));
  auto res = x ? u.dyad(*x, moved, ctx, span) : u.monad(moved, ctx, span);
  if (!res) return res;
  if (res->rank() != r) return res;
  Array back = permuted(*res, from_front(r, k));
  // A scalar argument was taken as a one-item list; its result is a scalar again.
  if (y.rank() == 0 && back.count() == 1) back.shape.clear();
  return back;
}

// x f[axes] y for a scalar dyad: the argument of lower rank runs along the named axes of the
// other.
Result<Array> scalar_along(const Verb& u, const Array& x, const Array& y, const std::vector<std::uint64_t>& axes,
                           std::int64_t origin, Ctx& ctx, Span span) {
  const bool x_low = x.rank() < y.rank();
  const Array& lo = x_low ? x : y;
  const Array& hi = x_low ? y : x;
  if (lo.rank() == hi.rank()) {
    for (std::size_t i = 0; i < axes.size(); ++i)
      if (axes.size() != hi.rank() || axes[i] != i)
        return fail(ErrorKind::Domain, "an axis of a function on arguments of equal rank names every axis in order",
                    span);
    return u.dyad(x, y, ctx, span);
  }
  if (auto ok = check_axes(axes, hi.rank(), origin, span); !ok) return std::unexpected(std::move(ok.error()));
  if (lo.rank() == 0) return u.dyad(x, y, ctx, span);
  if (axes.size() != lo.rank())
    return fail(ErrorKind::Rank,
                "the axis names " + axes_word(axes.size()) + " for an argument of rank " + std::to_string(lo.rank()),
                span);
  for (std::size_t i = 0; i < axes.size(); ++i)
    if (lo.shape[i] != hi.shape[axes[i]])
      return fail(ErrorKind::Length,
                  "axis " + axis_text(axes[i], origin) + " has " + std::to_string(hi.shape[axes[i]]) +
                      " items, and the other argument " + std::to_string(lo.shape[i]),
                  span);
  const Array l = row_major(lo);
  const auto st = strides_of(l.shape);
  std::vector<std::uint64_t> step(hi.rank(), 0);
  for (std::size_t i = 0; i < axes.size(); ++i) step[axes[i]] = st[i];
  const Array spread = strided(l, hi.shape, std::move(step));
  return x_low ? u.dyad(spread, y, ctx, span) : u.dyad(x, spread, ctx, span);
}

// An array with a new axis of length 1 before axis g.
Array with_unit_axis(const Array& a, std::uint64_t g) {
  Shape s = a.shape;
  s.insert(s.begin() + std::ptrdiff_t(g), 1);
  return Array(std::move(s), row_major(a).data);
}

// x,[g.5]y: the two arguments stacked along a new axis before axis g.
Result<Array> laminate_at(const Array& x0, const Array& y0, std::uint64_t g, std::int64_t origin, Span span) {
  Array x = row_major(x0), y = row_major(y0);
  if (x.rank() == 0 && y.rank() != 0) x = strided(x, y.shape, std::vector<std::uint64_t>(y.rank(), 0));
  if (y.rank() == 0 && x.rank() != 0) y = strided(y, x.shape, std::vector<std::uint64_t>(x.rank(), 0));
  if (x.shape != y.shape)
    return fail(x.rank() == y.rank() ? ErrorKind::Length : ErrorKind::Rank,
                "cannot laminate: left shape and right shape differ", span);
  if (g > x.rank())
    return fail(ErrorKind::Rank,
                "axis " + axis_text(g, origin) + " lies past the end of a rank-" + std::to_string(x.rank()) + " argument",
                span);
  return catenate_at(with_unit_axis(x, g), with_unit_axis(y, g), g, false, std::nullopt, span);
}

// ,[axes]y: the named axes, adjacent and in order, become one; a gap adds an axis of length 1.
Result<Array> ravel_along(const Array& y, const AxisSpec& spec, std::int64_t origin, Span span) {
  if (const auto* b = std::get_if<AxisSpec::Between>(&spec.v)) {
    if (b->k > y.rank())
      return fail(ErrorKind::Rank,
                  "axis " + axis_text(b->k, origin) + " lies past the end of a rank-" + std::to_string(y.rank()) +
                      " argument",
                  span);
    return with_unit_axis(y, b->k);
  }
  const auto& axes = std::get<AxisSpec::Axes>(spec.v).axes;
  if (auto ok = check_axes(axes, y.rank(), origin, span); !ok) return std::unexpected(std::move(ok.error()));
  if (axes.empty()) return fail(ErrorKind::Domain, ",[k] needs at least one axis", span);
  for (std::size_t i = 1; i < axes.size(); ++i)
    if (axes[i] != axes[i - 1] + 1) return fail(ErrorKind::Domain, ",[k] joins adjacent axes, in order", span);
  Shape s(y.shape.begin(), y.shape.begin() + std::ptrdiff_t(axes.front()));
  s.push_back(array::axes_product(y.shape, axes.front(), axes.back() + 1));
  s.insert(s.end(), y.shape.begin() + std::ptrdiff_t(axes.back()) + 1, y.shape.end());
  return Array(std::move(s), row_major(y).data);
}

// x↑[axes]y and x↓[axes]y: the counts of x apply to the named axes; the others stay whole.
Result<Array> take_drop_along(const Prim& p, const Array& x, const Array& y, const std::vector<std::uint64_t>& axes,
                              std::int64_t origin, Ctx& ctx, Span span) {
  const Array yy = y.rank() == 0 ? Array(Shape{1}, y.data) : y;
  if (auto ok = check_axes(axes, yy.rank(), origin, span); !ok) return std::unexpected(std::move(ok.error()));
  const bool take_ = p.dyad.code == DyadOp::Take;
  auto counts = axis_counts(x, take_ ? "take" : "drop", ctx.cfg.near_rule(), span);
  if (!counts) return std::unexpected(std::move(counts.error()));
  if (counts->size() != axes.size())
    return fail(ErrorKind::Length,
                "the axis names " + axes_word(axes.size()) + ", and the left argument has " +
                    std::to_string(counts->size()) + (counts->size() == 1 ? " count" : " counts"),
                span);
  std::vector<std::int64_t> all(yy.rank(), 0);
  if (take_)
    for (std::size_t i = 0; i < yy.rank(); ++i) all[i] = std::int64_t(yy.shape[i]);
  for (std::size_t i = 0; i < axes.size(); ++i) all[axes[i]] = (*counts)[i];
  const array::NearInt fixed{array::NearInt::Fixed{}};
  if (take_) return take(Array::from_i64(std::move(all)), yy, TakeFill{ctx.cfg.fill, !ctx.cfg.fill}, true, true, fixed, span);
  return drop_(Array::from_i64(std::move(all)), yy, true, true, fixed, span);
}

}  // namespace

Result<Array> along_axis(const Verb& u, const Array* x, const Array& y, const AxisSpec& spec, Ctx& ctx, Span span) {
  const std::int64_t origin = ctx.cfg.rules.index_origin;
  const auto refuse = [&]() -> Result<Array> {
    return std::unexpected(Error::not_yet(u.name() + "[k]" + (x ? " with a left argument" : ""), span));
  };
  const Prim* p = u.prim();
  if (!p) return refuse();
  const auto* axes = std::get_if<AxisSpec::Axes>(&spec.v);
  const auto* gap = std::get_if<AxisSpec::Between>(&spec.v);
  // Reversal, rotation, replication and expansion work on the leading axis of their copy.
  if (p->monad.code == MonadOp::Reverse || p->dyad.code == DyadOp::Copy || p->dyad.code == DyadOp::Expand) {
    auto k = one_axis(spec, u, span);
    if (!k) return std::unexpected(std::move(k.error()));
    return at_front(u, x, y, *k, origin, ctx, span);
  }
  if (!x) {
    if (p->monad.code == MonadOp::Scalar) return u.monad(y, ctx, span);
    if (p->monad.code == MonadOp::Ravel) return ravel_along(y, spec, origin, span);
    return refuse();
  }
  if (p->dyad.code == DyadOp::Scalar) {
    if (gap) return fail(ErrorKind::Domain, u.name() + " takes whole axes, not " + spec.text(), span);
    return scalar_along(u, *x, y, axes->axes, origin, ctx, span);
  }
  if (p->dyad.code == DyadOp::AppendLast || p->dyad.code == DyadOp::AppendLeading) {
    if (gap) return laminate_at(*x, y, gap->k, origin, span);
    if (axes->axes.size() != 1)
      return fail(ErrorKind::Domain, u.name() + " takes one whole axis, not " + spec.text(), span);
    const std::uint64_t k = axes->axes[0];
    const std::size_t g = std::max<std::size_t>({x->rank(), y.rank(), 1});
    if (k >= g)
      return fail(ErrorKind::Rank,
                  "axis " + axis_text(k, origin) + " lies past the end of a rank-" + std::to_string(g) + " argument",
                  span);
    return catenate_at(*x, y, k, false, ctx.cfg.fill, span);
  }
  if ((p->dyad.code == DyadOp::Take || p->dyad.code == DyadOp::Drop) && axes)
    return take_drop_along(*p, *x, y, axes->axes, origin, ctx, span);
  return refuse();
}

}  // namespace vorn::verb
