// J x |.!.f y: items move by x places along the leading axes without wrapping round; the places
// they leave take the fill.
#include <algorithm>

#include "verb/core/blocks.hpp"
#include "verb/core/cells.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

using blocks::elem_t;
using blocks::with_elems;

// The kind that y and the fill share: the wider of two numeric kinds, or one non-numeric kind.
std::optional<DataKind> common_kind(DataKind a, DataKind b) {
  if (array::is_numeric(a) && array::is_numeric(b)) return std::max(a, b);
  if (a == b) return a;
  return std::nullopt;
}

// Per axis, the result positions [lo, hi) whose source lies inside the axis.
struct Window {
  std::uint64_t lo, hi;
  std::int64_t by;
};

Window window_of(std::uint64_t extent, std::int64_t by) {
  const __int128 e = extent, lo = -__int128(by), hi = e - by;
  const auto clamp = [&](__int128 v) { return std::uint64_t(std::clamp<__int128>(v, 0, e)); };
  return {clamp(lo), clamp(hi), by};
}

// Result positions [start, start + len), one stretch of the last axis at a time.
template <class T, class W>
void shifted(const T* src, const T& fill, W& w, std::uint64_t start, std::uint64_t len, const Shape& shape,
             const std::vector<Window>& win, const std::vector<std::uint64_t>& st) {
  const std::size_t a = shape.size() - 1;
  const std::uint64_t e = shape[a];
  std::vector<std::uint64_t> idx(shape.size());
  for (std::size_t j = shape.size(), p = start; j-- > 0;) {
    idx[j] = p % shape[j];
    p /= shape[j];
  }
  while (len) {
    const std::uint64_t ia = idx[a], end = std::min(e, ia + len);
    bool inside = true;
    std::uint64_t off = 0;
    for (std::size_t j = 0; j < a && inside; ++j) {
      inside = idx[j] >= win[j].lo && idx[j] < win[j].hi;
      // inside the window the source coordinate lies on the axis, so the sum cannot overflow
      if (inside) off += std::uint64_t(std::int64_t(idx[j]) + win[j].by) * st[j];
    }
    std::uint64_t p = ia;
    if (inside) {
      const Window& wa = win[a];
      if (p < wa.lo) {
        const std::uint64_t n = std::min(end, wa.lo) - p;
        w.fill(fill, n);
        p += n;
      }
      if (p < end && p < wa.hi) {
        const std::uint64_t n = std::min(end, wa.hi) - p;
        w.copy(src + off + std::uint64_t(std::int64_t(p) + wa.by), n);
        p += n;
      }
    }
    if (p < end) w.fill(fill, end - p);
    len -= end - ia;
    idx[a] = 0;
    for (std::size_t j = a; j-- > 0;) {
      if (++idx[j] < shape[j]) break;
      idx[j] = 0;
    }
  }
}

}  // namespace

Result<Array> shift_fill(const Array& x, const Array& y0, const Array& fill0, const array::NearInt& near, Span span) {
  auto amounts = axis_counts(x, "shift", near, span);
  if (!amounts) return std::unexpected(std::move(amounts.error()));
  if (y0.rank() == 0) return y0;
  if (amounts->size() > y0.rank())
    return fail(ErrorKind::Length,
                "shift has " + std::to_string(amounts->size()) + " amounts for an argument of rank " +
                    std::to_string(y0.rank()),
                span);
  if (fill0.count() != 1) return fail(ErrorKind::Length, "a fill is one atom", span);
  if (y0.count() == 0) return Array(y0.shape, Data::empty(y0.kind()));
  const auto kind = common_kind(y0.kind(), fill0.kind());
  const Array y = y0.densified().to_row_major();
  const Array f = fill0.densified().to_row_major();
  std::optional<Data> yd = kind ? y.data.cast(*kind) : std::nullopt;
  std::optional<Data> fd = kind ? f.data.cast(*kind) : std::nullopt;
  if (!yd || !fd) return fail(ErrorKind::Type, "the fill and the argument differ in kind", span);
  std::vector<Window> win;
  for (std::size_t j = 0; j < y.rank(); ++j) win.push_back(window_of(y.shape[j], j < amounts->size() ? (*amounts)[j] : 0));
  const std::vector<std::uint64_t> st = strides(y.shape);
  const std::uint64_t n = y.count();
  Data out = with_elems(*yd, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    const T atom = fd->template view<T>()[0];
    return blocks::build<T>(n, [&](std::uint64_t start, std::uint64_t len, auto& w) {
      shifted(s.data(), atom, w, start, len, y.shape, win, st);
    });
  });
  return Array(y.shape, std::move(out));
}

}  // namespace vorn::verb
