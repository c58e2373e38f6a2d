// APL selection along one axis of brackets, x[i;j].
#include "verb/core/blocks.hpp"
#include "verb/core/ctx.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

// The index as whole numbers, each checked to lie along an axis of `len` items from the origin.
Result<IndexView> positions(const Array& x, std::uint64_t len, std::uint64_t axis, std::int64_t origin,
                            const array::NearInt& near, Span span) {
  // An empty index names no position, so it passes whatever its kind, without being read.
  if (x.count() == 0) return IndexView{};
  auto v = index_view(x, near);
  if (!v) return fail(ErrorKind::Domain, "index must be an integer", span);
  // The test against origin comes first, so the difference cast to unsigned is not negative. With
  // origin 1 and len 3, the values 1 to 3 pass while 0 and 4 fail.
  for (const std::int64_t w : v->v)
    if (w < origin || std::uint64_t(w - origin) >= len)
      return fail(ErrorKind::Domain,
                  "index " + std::to_string(w) + " is out of range: axis " + std::to_string(axis) + " has " +
                      std::to_string(len) + " items",
                  span);
  return std::move(*v);
}

}  // namespace

Result<Array> select_axis(const Array& x, const Array& y0, std::uint64_t k, std::uint64_t slots, std::int64_t origin,
                          const array::NearInt& near, Span span) {
  const Array y = row_major(y0);
  if (slots != 0 && slots != y.rank())
    return fail(ErrorKind::Rank,
                std::to_string(slots) + " index slot(s) for an argument of rank " + std::to_string(y.rank()), span);
  // This must come before y.shape[k] is read below; it also turns away a scalar y, which has no
  // axes.
  if (k >= y.rank())
    return fail(ErrorKind::Rank,
                "axis " + std::to_string(k) + " does not exist on an argument of rank " + std::to_string(y.rank()),
                span);
  auto idx = positions(x, y.shape[k], k, origin, near, span);
  if (!idx) return std::unexpected(std::move(idx.error()));
  // The shape of x takes the place of axis k: y of shape 2 3 4 with k = 1 and x of shape 5 6 gives
  // 2 5 6 4.
  Shape shape(y.shape.begin(), y.shape.begin() + std::ptrdiff_t(k));
  shape.insert(shape.end(), x.shape.begin(), x.shape.end());
  shape.insert(shape.end(), y.shape.begin() + std::ptrdiff_t(k) + 1, y.shape.end());
  const std::uint64_t inner = array::axes_product(y.shape, k + 1, y.rank()), len = y.shape[k];
  const std::uint64_t m = idx->v.size(), total = array::axes_product(shape, 0, shape.size());
  // Leaving here keeps the divisions below sound: were inner or m zero, total would be zero too.
  if (total == 0) return keep_proto(Array(std::move(shape), Data::empty(y.kind())), y, true);
  // Cells of `inner` elements: cell j is item ix[j mod m] of outer cell j / m.
  const std::int64_t* ix = idx->v.data();
  const std::uint64_t cells = total / inner;
  // With k = 0 there is a single outer cell, so j is below m and needs no division or remainder.
  auto item = [ix, origin, inner](std::uint64_t j) { return std::uint64_t(ix[j] - origin) * inner; };
  // For y of shape 2 3, k = 1, origin 0 and indices 2 0, m is 2 and len is 3: cell 2 lies at 1 * 3
  // + 2 = 5 and cell 3 at 1 * 3 + 0 = 3.
  Data out = k == 0 ? gather_cells(y.data, cells, inner, item)
                    : gather_cells(y.data, cells, inner, [ix, origin, inner, m, len](std::uint64_t j) {
                        return ((j / m) * len + std::uint64_t(ix[j % m] - origin)) * inner;
                      });
  return Array(std::move(shape), std::move(out));
}

}  // namespace vorn::verb
