// J amend, x m} y: a copy of y with the cells that m names replaced by atoms of x.
#include <string>

#include "limits/limits.hpp"
#include "par/map.hpp"
#include "verb/core/assemble.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

namespace {

Array row_major(const Array& a) { return a.densified().to_row_major(); }

// The selected cells: their offsets (kept, or computed from the indices), count and size.
struct Positions {
  std::vector<std::uint64_t> cells;
  IndexView items;  // numeric m: the item indices, checked, negative ones still from the end
  bool boxed = false;
  std::uint64_t n = 0, W = 1;
};

Result<Positions> boxed_positions(const Array& m, const Shape& shape, const array::NearInt& near, Span span) {
  const auto boxes = m.data.view<Array>();
  if (m.rank() > 0)
    for (const Array& b : boxes)
      if (b.kind() == DataKind::Box)
        return fail(ErrorKind::Domain, "an index specification in a list of them holds integers, not boxes", span);
  Positions p;
  p.boxed = true;
  std::optional<std::uint64_t> axes;
  for (const Array& b : boxes) {
    auto s = index_spec(b, shape, near, span);
    if (!s) return std::unexpected(std::move(s.error()));
    if (!axes) axes = s->axes;
    else if (*axes != s->axes) {
      // Every specification is read before the axis counts are compared.
      axes = std::uint64_t(-1);
    }
    if (p.cells.empty()) p.cells = std::move(s->cells);
    else p.cells.insert(p.cells.end(), s->cells.begin(), s->cells.end());
    if (auto n = limits::count(p.cells.size(), span); !n) return std::unexpected(std::move(n.error()));
  }
  if (!axes) return fail(ErrorKind::Domain, "an index specification is empty", span);
  if (*axes == std::uint64_t(-1))
    return fail(ErrorKind::Rank, "the index specifications reach different numbers of axes", span);
  p.n = p.cells.size();
  p.W = array::axes_product(shape, *axes, shape.size());
  return p;
}

Result<Positions> item_positions(const Array& m, const Shape& shape, const array::NearInt& near, Span span) {
  auto view = index_view(m, near);
  if (!view) return fail(ErrorKind::Domain, "amend indices must be integers", span);
  const std::int64_t L = std::int64_t(shape[0]);
  const auto outside = [L](std::int64_t v) { return v >= L || v < -L; };
  if (par::any(view->v, outside))  // checked on the pool; the first one found again for the message
    for (std::int64_t v : view->v)
      if (outside(v))
        return fail(ErrorKind::Domain,
                    "index " + std::to_string(v) + " is out of range: the argument has " + std::to_string(L) + " items",
                    span);
  Positions p;
  p.n = view->v.size();
  p.W = array::axes_product(shape, 1, shape.size());
  p.items = std::move(*view);
  if (!p.items.own.empty()) p.items.v = p.items.own;
  return p;
}

}  // namespace

Result<Array> amend(const Array& m, const Array& x, const Array& y, const array::NearInt& near, Span span) {
  return amend(m, x, Array(y), near, span);
}

Result<Array> amend(const Array& m0, const Array& x0, Array&& y, const array::NearInt& near, Span span) {
  if (y.rank() == 0) return fail(ErrorKind::Rank, "cannot amend a scalar", span);
  if (y.sparse || y.layout != Layout::RowMajor) return amend(m0, x0, y.densified().to_row_major(), near, span);
  const Array m = row_major(m0), x = row_major(x0);
  auto pos = m.kind() == DataKind::Box ? boxed_positions(m, y.shape, near, span)
                                       : item_positions(m, y.shape, near, span);
  if (!pos) return std::unexpected(std::move(pos.error()));
  const std::uint64_t n = pos->n, W = pos->W, N = x.count();
  Spread mode;
  if (N == 1 && W != 1) mode = Spread::Atom;
  else if (N == W) mode = Spread::Cell;
  else if ((unsigned __int128)W * n == N) mode = Spread::PerCell;
  else
    return fail(ErrorKind::Length,
                "cannot amend " + std::to_string(n) + (pos->boxed ? " cell(s) of " : " item(s) of ") +
                    std::to_string(W) + " element(s) each with " + std::to_string(N) + " element(s)",
                span);
  const auto kind = amend_kind(x.kind(), y.kind());
  const auto xs = kind ? x.cast(*kind) : std::nullopt;
  auto widened = kind && y.kind() != *kind ? y.data.cast(*kind) : std::nullopt;
  if (!xs || (y.kind() != *kind && !widened))
    return fail(ErrorKind::Type, "the replacement and the argument hold different kinds of value", span);
  // Nothing fails from here on: y's own buffer may be taken and written.
  const Shape shape = y.shape;
  Data ys = widened ? std::move(*widened) : std::move(y.data);
  const auto& items = pos->items.v;
  const auto& cells = pos->cells;
  const std::int64_t L = std::int64_t(shape[0]);
  Data out = blocks::with_elems(xs->data, [&](auto xv) -> Data {
    using T = blocks::elem_t<decltype(xv)>;
    return rewritten<T>(std::move(ys), [&](std::span<T> dst) {
      if (pos->boxed)
        scatter_cells(dst, xv.data(), n, W, mode, [&](std::uint64_t j) { return cells[j]; });
      else
        scatter_cells(dst, xv.data(), n, W, mode, [&](std::uint64_t j) {
          const std::int64_t g = items[j];
          return std::uint64_t(g < 0 ? g + L : g) * W;
        });
    });
  });
  return Array(shape, std::move(out));
}

}  // namespace vorn::verb
