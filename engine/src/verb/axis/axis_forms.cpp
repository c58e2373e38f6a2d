#include "verb/axis/axis.hpp"

#include <algorithm>

#include "verb/core/ctx.hpp"
#include "verb/structural/strided.hpp"
#include "verb/structural/structural.hpp"
#include "verb/structural/transpose.hpp"

namespace vorn::verb {

Result<Array> laminate_axis(const Array& x, const Array& y, std::uint64_t k, Ctx& ctx, Span span) {
  const std::uint64_t r = std::max(x.rank(), y.rank());
  if (r == 0) return fail(ErrorKind::Rank, "laminate needs an argument with an axis", span);
  if (k > r)
    return fail(ErrorKind::Rank,
                "axis " + std::to_string(k) + ".5 lies past the end of a rank-" + std::to_string(r) + " argument",
                span);
  const auto raised = [&](const Array& a, const Array& other) -> Result<Array> {
    if (a.rank() == r) {
      Shape s = a.shape;
      s.insert(s.begin() + std::ptrdiff_t(k), 1);
      return reshaped(a, std::move(s));
    }
    if (a.rank() == 0 && other.rank() == r) {
      Shape s = other.shape;
      s.insert(s.begin() + std::ptrdiff_t(k), 1);
      const std::size_t n = s.size();
      return strided_copy(a.densified().to_row_major(), std::move(s), std::vector<std::uint64_t>(n, 0));
    }
    return fail(ErrorKind::Rank,
                "cannot laminate rank " + std::to_string(x.rank()) + " with rank " + std::to_string(y.rank()), span);
  };
  auto a = raised(x, y);
  if (!a) return a;
  auto b = raised(y, x);
  if (!b) return b;
  return catenate_at(*a, *b, k, !ctx.cfg.rules.is_apl(), std::nullopt, span);
}

Result<Array> enclose_axes(const Array& y, const Axes& axes, Span span) {
  if (y.rank() == 0) return fail(ErrorKind::Rank, "an axis specification needs an argument with an axis", span);
  Axes order;
  for (std::uint64_t i = 0; i < y.rank(); ++i)
    if (std::find(axes.begin(), axes.end(), i) == axes.end()) order.push_back(i);
  const std::size_t f = order.size();
  order.insert(order.end(), axes.begin(), axes.end());
  const Array moved = permute_axes(y, order);
  const Shape frame(moved.shape.begin(), moved.shape.begin() + std::ptrdiff_t(f));
  const Shape cell(moved.shape.begin() + std::ptrdiff_t(f), moved.shape.end());
  const std::uint64_t c = array::axes_product(cell, 0, cell.size()), n = array::axes_product(frame, 0, f);
  std::vector<Array> items;
  items.reserve(n);
  for (std::uint64_t j = 0; j < n; ++j) items.push_back(Array(cell, moved.data.slice(j * c, (j + 1) * c)));
  return Array(frame, Data(std::move(items)));
}

Result<Array> mix_axes(const Verb& mix, const Array& y, const AxisSpec& spec, const std::string& name, Ctx& ctx,
                       Span span) {
  auto m = mix.monad(y, ctx, span);
  if (!m) return m;
  const std::uint64_t u = m->rank(), t = y.rank(), v = u > t ? u - t : 0;
  const bool up = name == "↑";
  Axes at;
  if (const auto* half = std::get_if<AxisSpec::Between>(&spec.v)) {
    if (!up) return fail(ErrorKind::Domain, name + " takes a whole axis", span);
    if (half->k + v > u)
      return fail(ErrorKind::Rank,
                  "axis " + spec.text() + " leaves no room for " + std::to_string(v) + " item axis(es)", span);
    for (std::uint64_t i = 0; i < v; ++i) at.push_back(half->k + i);
  } else {
    const std::uint64_t named = std::get<AxisSpec::Axes>(spec.v).axes.size();
    if (up && named != std::max<std::uint64_t>(v, 1))
      return fail(ErrorKind::Length,
                  std::to_string(named) + " axis(es) for items of rank " + std::to_string(v), span);
    if (up && v == 0) return m;
    auto axes = axis_list(spec, up ? u : std::max<std::uint64_t>(u, 1), span);
    if (!axes) return std::unexpected(std::move(axes.error()));
    if (axes->size() > u)
      return fail(ErrorKind::Length,
                  std::to_string(axes->size()) + " axis(es) for an answer of rank " + std::to_string(u), span);
    at = std::move(*axes);
  }
  if (at.empty()) return m;
  const std::uint64_t w = at.size();
  std::vector<std::int64_t> entry(u, -1);
  for (std::uint64_t i = 0; i < w; ++i) entry[at[i]] = std::int64_t(u - w + i);
  std::int64_t next = 0;
  Axes perm(u);
  for (std::uint64_t j = 0; j < u; ++j) perm[j] = std::uint64_t(entry[j] >= 0 ? entry[j] : next++);
  return permute_axes(*m, perm);
}

}  // namespace vorn::verb
