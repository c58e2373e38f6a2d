// Reading positions out of an array: J from, APL squad, and the multi-index of one cell.
#include <string>

#include "array/fresh.hpp"
#include "limits/limits.hpp"
#include "par/fill.hpp"
#include "simd/kernels.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

namespace {

Array row_major(const Array& a) { return a.densified().to_row_major(); }

Shape tail_of(const Shape& s, std::size_t k) { return Shape(s.begin() + std::ptrdiff_t(k), s.end()); }

Shape joined(Shape a, const Shape& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::unexpected<Error> item_out_of_range(std::int64_t g, std::uint64_t l, Span span) {
  return fail(ErrorKind::Domain,
              "index " + std::to_string(g) + " is out of range: the argument has " + std::to_string(l) + " items", span);
}

// Whether y is a list of characters holding each code at its own position (J a. and any prefix
// of it), up to a length that costs no more to check than the indices cost to read.
bool codes_in_place(const Array& y, std::uint64_t indices) {
  if (y.kind() != DataKind::Char || y.rank() != 1 || y.shape[0] == 0 || y.shape[0] > indices ||
      y.shape[0] > (std::uint64_t{1} << 30))
    return false;
  const auto c = y.data.view<char32_t>();
  for (std::uint64_t i = 0; i < c.size(); ++i)
    if (c[i] != i) return false;
  return true;
}

// The characters at v in such a list are the indices themselves, counted from the end when
// negative; none when an index is out of range, for the general way to name it.
std::optional<Data> chars_at_codes(std::span<const std::int64_t> v, std::uint64_t l) {
  array::Fresh<char32_t> out(v.size());
  const bool stream = simd::streams_pass<std::int64_t, char32_t>(v.size());
  // No branch on the indices: the chunk runs whole, and one out of range sends all of it back.
  // The list is no longer than 2^30 items, so the level's narrowing kernel takes it as its wrap.
  const bool ok = par::fill_into(out.span(), [ix = v.data(), l, stream](std::uint64_t start, std::span<char32_t> chunk) {
    return simd::kernels().narrow_codes(ix + start, chunk.data(), chunk.size(), std::uint32_t(l), false, stream);
  });
  if (!ok) return std::nullopt;
  return Data(std::move(out).into_buf());
}

}  // namespace

Result<Array> from_index(const Array& x0, const Array& y0, const array::NearInt& near, Span span) {
  const Array x = row_major(x0), y = row_major(y0);
  if (x.kind() == DataKind::Box && x.count() > 0) {
    auto s = index_spec(x.data.view<Array>()[0], y.shape, near, span);
    if (!s) return std::unexpected(std::move(s.error()));
    const Shape shape = joined(s->frame, tail_of(y.shape, s->axes));
    auto n = limits::elements(shape, span);
    if (!n) return std::unexpected(std::move(n.error()));
    const std::uint64_t t = array::axes_product(y.shape, s->axes, y.rank());
    const auto& cells = s->cells;
    if (*n == 0) return Array(shape, Data::empty(y.kind()));
    return Array(shape, gather_cells(y.data, cells.size(), t, [c = cells.data()](std::uint64_t j) { return c[j]; }));
  }
  auto v = index_ints(x, near);
  if (!v) return fail(ErrorKind::Domain, "index must be an integer", span);
  if (v->empty()) return fail(ErrorKind::Internal, "from_index with no index");
  const std::int64_t g = (*v)[0];
  const std::uint64_t l = y.rank() == 0 ? 1 : y.shape[0];
  const std::int64_t p = g < 0 ? g + std::int64_t(l) : g;
  if (p < 0 || std::uint64_t(p) >= l) return item_out_of_range(g, l, span);
  return y.rank() == 0 ? y : y.cell_at(1, std::uint64_t(p));
}

Result<Array> from_items(const Array& x, const Array& y0, const array::NearInt& near, Span span) {
  const Array y = row_major(y0);
  auto view = index_view(x, near);
  if (!view) return fail(ErrorKind::Domain, "index must be an integer", span);
  const std::span<const std::int64_t> v = view->v;
  const std::uint64_t l = y.rank() == 0 ? 1 : y.shape[0];
  const std::int64_t sl = std::int64_t(l);
  if (x.rank() != 0 && codes_in_place(y, v.size()))
    if (auto d = chars_at_codes(v, l)) return Array(x.shape, std::move(*d));
  for (std::int64_t g : v)
    if (g >= sl || g < -sl) return item_out_of_range(g, l, span);
  const Shape shape = joined(x.shape, y.rank() == 0 ? Shape{} : tail_of(y.shape, 1));
  auto n = limits::elements(shape, span);
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n == 0) return Array(shape, Data::empty(y.kind()));
  const std::uint64_t t = y.rank() == 0 ? 1 : array::axes_product(y.shape, 1, y.rank());
  const std::int64_t* ix = v.data();
  return Array(shape, gather_cells(y.data, v.size(), t, [ix, sl, t](std::uint64_t j) {
                 const std::int64_t g = ix[j];
                 return std::uint64_t(g < 0 ? g + sl : g) * t;
               }));
}

Result<Array> squad(const Array& x0, const Array& y0, std::int64_t origin, bool leading,
                    const std::optional<std::vector<std::uint64_t>>& axes, const array::NearInt& near, Span span) {
  const Array x = row_major(x0);
  if (x.rank() >= 2) return fail(ErrorKind::Rank, "the index of \u2337 must be a scalar or a vector", span);
  const std::uint64_t count = x.rank() == 0 ? 1 : x.shape[0];
  const std::size_t r = y0.rank();
  if (axes) {
    if (count != axes->size())
      return fail(ErrorKind::Length,
                  std::to_string(count) + " index(es) for " + std::to_string(axes->size()) + " axis(es)", span);
  } else if (count > r || (count != r && !leading)) {
    return fail(ErrorKind::Rank,
                std::to_string(count) + " index(es) for an argument of rank " + std::to_string(r), span);
  }
  std::vector<std::optional<Array>> index_of(r);
  for (std::uint64_t i = 0; i < count; ++i) index_of[axes ? (*axes)[i] : i] = x.rank() == 0 ? x : x.cell_at(1, i);
  const Array y = row_major(y0);
  auto grid = axis_grid(y.shape, index_of, [&](std::size_t a, Array I, auto& list, Shape& shape) -> Result<void> {
    // An item of a nested index is held in a box; an enclosed item indexes its axis with the list it holds.
    for (int level = 0; level < 2 && I.rank() == 0 && I.kind() == DataKind::Box; ++level) I = open_cell(I);
    auto v = index_ints(I, near);
    if (!v) return fail(ErrorKind::Domain, "index must be an integer", span);
    if (auto bad = from_origin(*v, y.shape[a], origin, list))
      return fail(ErrorKind::Domain, "index " + std::to_string(*bad) + " is out of range on axis " + std::to_string(a),
                  span);
    shape.insert(shape.end(), I.shape.begin(), I.shape.end());
    return {};
  });
  if (!grid) return std::unexpected(std::move(grid.error()));
  auto total = limits::elements(grid->shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  if (*total == 0) return Array(grid->shape, Data::empty(y.kind()));
  auto cells = cross_offsets(grid->lists, y.shape, span);
  if (!cells) return std::unexpected(std::move(cells.error()));
  const auto& c = *cells;
  return Array(grid->shape,
               gather_cells(y.data, c.size(), grid->cell, [at = c.data()](std::uint64_t j) { return at[j]; }));
}

Result<std::uint64_t> cell_index(const Shape& shape, const std::vector<std::int64_t>& indices, Span span) {
  std::uint64_t position = 0;
  for (std::size_t m = 0; m < indices.size(); ++m) {
    const std::int64_t i = indices[m];
    const std::int64_t n = std::int64_t(shape[m]);
    const std::int64_t c = i < 0 ? i + n : i;
    if (c < 0 || c >= n)
      return fail(ErrorKind::Domain,
                  "index " + std::to_string(i) + " is out of range: axis " + std::to_string(m) + " has " +
                      std::to_string(shape[m]) + " items",
                  span);
    position = position * shape[m] + std::uint64_t(c);
  }
  return position;
}

}  // namespace vorn::verb
