// APL selection along axes (x[i;j]) and indexed amendment (x[i;j]←v).
#include <numeric>

#include "verb/core/blocks.hpp"
#include "verb/core/ctx.hpp"
#include "verb/select/select.hpp"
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

Result<Array> select_axis(const Array& x, const Array& y0, std::uint64_t k, std::uint64_t n, bool whole,
                          std::int64_t origin, const array::NearInt& near, Span span) {
  const Array y = row_major(y0);
  if (k >= y.rank())
    return fail(ErrorKind::Rank,
                "axis " + std::to_string(k + origin) + " does not exist on an argument of rank " +
                    std::to_string(y.rank()),
                span);
  if (whole && y.rank() != n)
    return fail(ErrorKind::Rank, "the brackets name " + axes_word(n) + " of an array of rank " + std::to_string(y.rank()),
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
    return Data(blocks::build<T>(total, [&](std::uint64_t start, std::uint64_t count, auto& w) {
      std::uint64_t run = start / inner, off = start % inner;
      while (count) {
        const std::uint64_t take = std::min(count, inner - off);
        w.copy(src + ((run / m) * len + ix[run % m]) * inner + off, take);
        count -= take;
        off = 0;
        ++run;
      }
    }));
  });
  return Array(std::move(shape), std::move(out));
}

Result<Array> amend_at(const Array& target0, const std::vector<std::optional<Array>>& slots, const Array& value0,
                       std::int64_t origin, const array::NearInt& near, Span span) {
  const Array target = row_major(target0);
  const Array value = row_major(value0);
  const std::size_t r = target.rank();
  if (slots.size() != r)
    return fail(ErrorKind::Rank,
                "the brackets name " + axes_word(slots.size()) + " of an array of rank " + std::to_string(r), span);
  std::vector<std::vector<std::uint64_t>> idx(r);
  Shape region;
  for (std::size_t k = 0; k < r; ++k) {
    if (slots[k]) {
      auto p = positions(*slots[k], target.shape[k], k, origin, near, span);
      if (!p) return std::unexpected(std::move(p.error()));
      idx[k] = std::move(*p);
      region.insert(region.end(), slots[k]->shape.begin(), slots[k]->shape.end());
    } else {
      idx[k].resize(target.shape[k]);
      std::iota(idx[k].begin(), idx[k].end(), std::uint64_t{0});
      region.push_back(target.shape[k]);
    }
  }
  const std::uint64_t cells = array::axes_product(region, 0, region.size());
  if (value.rank() != 0) {
    const auto unit = [](const Shape& s) {
      Shape o;
      for (std::uint64_t d : s)
        if (d != 1) o.push_back(d);
      return o;
    };
    if (value.shape != region && unit(value.shape) != unit(region))
      return fail(value.rank() == region.size() ? ErrorKind::Length : ErrorKind::Rank,
                  "the value's shape does not match the indexed positions", span);
  }
  if (cells == 0) return target;
  // One buffer of the joint kind: the target's elements, then the value's.
  const std::uint64_t nt = target.count();
  auto joined = catenate_at(Array(Shape{nt}, target.data), Array(Shape{value.count()}, value.data), 0, false,
                            std::nullopt, span);
  if (!joined) return joined;
  std::vector<std::uint64_t> from(nt);
  std::iota(from.begin(), from.end(), std::uint64_t{0});
  const auto st = strides_of(target.shape);
  std::vector<std::uint64_t> c(r, 0);
  for (std::uint64_t p = 0; p < cells; ++p) {
    std::uint64_t off = 0;
    for (std::size_t k = 0; k < r; ++k) off += idx[k][c[k]] * st[k];
    from[off] = nt + (value.rank() == 0 ? 0 : p);
    for (std::size_t k = r; k-- > 0;) {
      if (++c[k] < idx[k].size()) break;
      c[k] = 0;
    }
  }
  Data out = with_elems(joined->data, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    std::vector<T> o;
    o.reserve(nt);
    for (std::uint64_t f : from) o.push_back(s[f]);
    return Data(std::move(o));
  });
  return Array(target.shape, std::move(out));
}

}  // namespace vorn::verb
