#include "verb/structural/strided.hpp"

#include <algorithm>
#include <span>

#include "array/fresh.hpp"
#include "par/fill.hpp"
#include "par/pool.hpp"
#include "verb/core/blocks.hpp"

namespace vorn::verb {

namespace {

using blocks::elem_t;
using blocks::with_elems;
using Steps = std::vector<std::uint64_t>;

// Axes of extent 1 dropped, and each axis that continues the source run of the axis after it
// merged into that one, so the walks below see as few and as long axes as possible.
void simplify(Shape& shape, Steps& step) {
  Shape s;
  Steps st;
  for (std::size_t j = shape.size(); j-- > 0;) {
    if (shape[j] == 1) continue;
    std::uint64_t run = 0;
    if (!s.empty() && !__builtin_mul_overflow(st.back(), s.back(), &run) && run == step[j]) {
      s.back() *= shape[j];
      continue;
    }
    s.push_back(shape[j]);
    st.push_back(step[j]);
  }
  if (s.empty()) {
    s.push_back(1);
    st.push_back(0);
  }
  std::reverse(s.begin(), s.end());
  std::reverse(st.begin(), st.end());
  shape = std::move(s);
  step = std::move(st);
}

// The source offset of result position p, its index left in idx.
std::uint64_t offset_of(std::uint64_t p, const Shape& shape, const Steps& step, Steps& idx) {
  std::uint64_t off = 0;
  for (std::size_t j = shape.size(); j-- > 0;) {
    idx[j] = p % shape[j];
    p /= shape[j];
    off += idx[j] * step[j];
  }
  return off;
}

// Result positions [start, start + len) written in order, one stretch of the last axis at a time.
template <class T, class W>
void by_rows(const T* src, W& w, std::uint64_t start, std::uint64_t len, const Shape& shape, const Steps& step) {
  const std::size_t a = shape.size() - 1;
  const std::uint64_t na = shape[a], sa = step[a];
  Steps idx(shape.size());
  std::uint64_t off = offset_of(start, shape, step, idx);
  while (len) {
    const std::uint64_t ia = idx[a], n = std::min(len, na - ia);
    const T* s = src + off;
    if (sa == 1) w.copy(s, n);
    else if (sa == 0) w.fill(*s, n);
    else
      for (std::uint64_t i = 0; i < n; ++i) w.put(s[i * sa]);
    len -= n;
    off -= ia * sa;
    idx[a] = 0;
    for (std::size_t j = a; j-- > 0;) {
      off += step[j];
      if (++idx[j] < shape[j]) break;
      off -= idx[j] * step[j];
      idx[j] = 0;
    }
  }
}

// Tiles small enough that a tile's source lines and destination rows stay in the first-level
// cache together.
template <class T>
constexpr std::uint64_t TILE = sizeof(T) <= 2 ? 64 : 32;

// A transposing copy: the last result axis a reads the source far apart, result axis b reads it
// close together. The result is cut into tiles over (b, a), each tile one unit of work.
template <class T>
void by_tiles(const T* src, T* dst, const Shape& shape, const Steps& step, std::size_t b) {
  const std::size_t r = shape.size(), a = r - 1;
  const Steps dstep = [&] {
    Steps d(r, 1);
    for (std::size_t j = r - 1; j-- > 0;) d[j] = d[j + 1] * shape[j + 1];
    return d;
  }();
  std::vector<std::size_t> outer;
  for (std::size_t j = 0; j < a; ++j)
    if (j != b) outer.push_back(j);
  const std::uint64_t E = TILE<T>, na = shape[a], nb = shape[b], sa = step[a], sb = step[b], db = dstep[b];
  const std::uint64_t ta = (na + E - 1) / E, tb = (nb + E - 1) / E;
  std::uint64_t items = ta * tb;
  for (std::size_t j : outer) items *= shape[j];
  const auto run = [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t k = lo; k < hi; ++k) {
      std::uint64_t q = k;
      const std::uint64_t ia0 = (q % ta) * E;
      q /= ta;
      const std::uint64_t ib0 = (q % tb) * E;
      q /= tb;
      std::uint64_t s0 = ia0 * sa + ib0 * sb, d0 = ia0 + ib0 * db;
      for (std::size_t i = outer.size(); i-- > 0;) {
        const std::size_t j = outer[i];
        const std::uint64_t c = q % shape[j];
        q /= shape[j];
        s0 += c * step[j];
        d0 += c * dstep[j];
      }
      const std::uint64_t nia = std::min(E, na - ia0), nib = std::min(E, nb - ib0);
      for (std::uint64_t ib = 0; ib < nib; ++ib) {
        const T* s = src + s0 + ib * sb;
        T* d = dst + d0 + ib * db;
        for (std::uint64_t ia = 0; ia < nia; ++ia) d[ia] = s[ia * sa];
      }
    }
    return true;
  };
  const std::uint64_t n = items * E * E;
  if (n < par::PARALLEL_MIN || par::threads() < par::THREADS_MIN || items < 2) {
    run(0, items);
    return;
  }
  par::on_pool([&] { par::detail::halve<bool>(0, items, run, [](bool, bool) { return true; }); });
}

template <class T>
Data copy_flat(const T* src, std::uint64_t n, const Shape& shape, const Steps& step) {
  array::Fresh<T> out(n);
  std::span<T> dst = out.span();
  const std::size_t a = shape.size() - 1;
  std::size_t b = 0;
  for (std::size_t j = 1; j < a; ++j)
    if (step[j] < step[b]) b = j;
  if (a > 0 && step[a] >= 2 && step[b] < step[a]) {
    by_tiles(src, dst.data(), shape, step, b);
  } else {
    par::fill_into(dst, [&](std::uint64_t start, std::span<T> chunk) {
      blocks::ToChunk<T> w{chunk.data()};
      by_rows(src, w, start, chunk.size(), shape, step);
      return true;
    });
  }
  return Data(std::move(out).into_buf());
}

}  // namespace

Array strided_copy(const Array& a, Shape shape, Steps step) {
  const std::uint64_t n = array::axes_product(shape, 0, shape.size());
  if (n == 0) return Array(std::move(shape), Data::empty(a.kind()));
  Shape walk = shape;
  simplify(walk, step);
  Data out = with_elems(a.data, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    if constexpr (blocks::FLAT<T>) {
      return copy_flat<T>(s.data(), n, walk, step);
    } else {
      std::vector<T> o;
      o.reserve(n);
      blocks::ToEnd<T> w{&o};
      by_rows(s.data(), w, 0, n, walk, step);
      return Data(std::move(o));
    }
  });
  return Array(std::move(shape), std::move(out));
}

}  // namespace vorn::verb
