// APL selection along one axis of brackets, x[i;j].
#include "verb/core/blocks.hpp"
#include "verb/core/ctx.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

using blocks::elem_t;
using blocks::with_elems;

// Zero-based positions along an axis of `len` items.
Result<std::vector<std::uint64_t>> positions(const Array& x, std::uint64_t len, std::uint64_t axis,
                                             std::int64_t origin, const array::NearInt& near, Span span) {
  if (x.count() == 0) return std::vector<std::uint64_t>{};
  const auto v = row_major(x).to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, "index must be an integer", span);
  std::vector<std::uint64_t> out;
  if (auto bad = from_origin(*v, len, origin, out))
    return fail(ErrorKind::Domain,
                "index " + std::to_string(*bad) + " is out of range: axis " + std::to_string(axis) + " has " +
                    std::to_string(len) + " items",
                span);
  return out;
}

}  // namespace

Result<Array> select_axis(const Array& x, const Array& y0, std::uint64_t k, std::uint64_t slots, std::int64_t origin,
                          const array::NearInt& near, Span span) {
  const Array y = row_major(y0);
  if (slots != 0 && slots != y.rank())
    return fail(ErrorKind::Rank,
                std::to_string(slots) + " index slot(s) for an argument of rank " + std::to_string(y.rank()), span);
  if (k >= y.rank())
    return fail(ErrorKind::Rank,
                "axis " + std::to_string(k) + " does not exist on an argument of rank " + std::to_string(y.rank()),
                span);
  auto idx = positions(x, y.shape[k], k, origin, near, span);
  if (!idx) return std::unexpected(std::move(idx.error()));
  Shape shape(y.shape.begin(), y.shape.begin() + std::ptrdiff_t(k));
  shape.insert(shape.end(), x.shape.begin(), x.shape.end());
  shape.insert(shape.end(), y.shape.begin() + std::ptrdiff_t(k) + 1, y.shape.end());
  const std::uint64_t inner = array::axes_product(y.shape, k + 1, y.rank()), len = y.shape[k];
  const std::uint64_t m = idx->size(), total = array::axes_product(shape, 0, shape.size());
  if (total == 0) return keep_proto(Array(std::move(shape), Data::empty(y.kind())), y, true);
  const std::vector<std::uint64_t>& ix = *idx;
  Data out = with_elems(y.data, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    const T* src = s.data();
    // Runs of `inner` elements: run r is item ix[r mod m] of outer cell r / m.
    return blocks::build<T>(total, [&](std::uint64_t start, std::uint64_t count, auto& w) {
      std::uint64_t run = start / inner, off = start % inner;
      while (count) {
        const std::uint64_t take = std::min(count, inner - off);
        w.copy(src + ((run / m) * len + ix[run % m]) * inner + off, take);
        count -= take;
        off = 0;
        ++run;
      }
    });
  });
  return Array(std::move(shape), std::move(out));
}

}  // namespace vorn::verb
