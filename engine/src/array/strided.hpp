#pragma once
// Reading a dense buffer through per-axis steps into a row-major result: the one kernel behind
// layout conversion, axis permutations, diagonals and spread copies. A copy whose last result
// axis reads the source far apart goes tile by tile, so that a tile's source lines and result
// rows stay in the first-level cache together; the tiles are independent units of work.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "array/array.hpp"
#include "simd/kernels.hpp"

namespace vorn::array {

using Steps = std::vector<std::uint64_t>;

// Axes of extent 1 dropped, and each axis that continues the source run of the axis after it
// merged into that one, so the walks see as few and as long axes as possible. Never empty.
inline void simplify_steps(Shape& shape, Steps& step) {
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

// Writes runs into consecutive memory.
template <class T>
struct ToMemory {
  T* at;
  void copy(const T* src, std::uint64_t n) {
    if (n) std::memcpy(static_cast<void*>(at), src, n * sizeof(T));
    at += n;
  }
  void fill(const T& v, std::uint64_t n) {
    std::fill_n(at, n, v);
    at += n;
  }
  void put(const T& v) { *at++ = v; }
};

// Result positions [start, start + len) of a simplified walk written in order, one stretch of
// the last axis at a time, to a writer with copy, fill and put.
template <class T, class W>
void copy_rows(const T* src, W& w, std::uint64_t start, std::uint64_t len, const Shape& shape, const Steps& step) {
  const std::size_t a = shape.size() - 1;
  const std::uint64_t na = shape[a], sa = step[a];
  Steps idx(shape.size());
  std::uint64_t off = 0;
  for (std::size_t j = shape.size(), p = start; j-- > 0;) {
    idx[j] = p % shape[j];
    p /= shape[j];
    off += idx[j] * step[j];
  }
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

// Whether plain elements of T go through the level's transposing and reversing kernels.
template <class T>
inline constexpr bool BY_WIDTH =
    std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 4 || sizeof(T) == 8);

// d[j * ds + i] = s[i * ss + j] for i < rows, j < cols (steps in elements).
template <class T>
void transpose_block(const T* s, std::uint64_t ss, T* d, std::uint64_t ds, std::uint64_t rows, std::uint64_t cols) {
  if constexpr (BY_WIDTH<T>) {
    const simd::Kernels& k = simd::kernels();
    const auto f = sizeof(T) == 1 ? k.transpose_1 : sizeof(T) == 4 ? k.transpose_4 : k.transpose_8;
    f(s, ss, d, ds, rows, cols);
  } else {
    for (std::uint64_t i = 0; i < rows; ++i)
      for (std::uint64_t j = 0; j < cols; ++j) d[j * ds + i] = s[i * ss + j];
  }
}

// d[i] = s[n - 1 - i] for i < n.
template <class T>
void reverse_block(const T* s, T* d, std::uint64_t n) {
  if constexpr (BY_WIDTH<T>) {
    const simd::Kernels& k = simd::kernels();
    const auto f = sizeof(T) == 1 ? k.reverse_1 : sizeof(T) == 4 ? k.reverse_4 : k.reverse_8;
    f(s, d, n);
  } else {
    for (std::uint64_t i = 0; i < n; ++i) d[i] = s[n - 1 - i];
  }
}

// A transposing copy of a simplified walk: the last result axis a reads the source far apart and
// result axis b close together, so the result is cut into tiles over (b, a).
struct Tiles {
  Shape shape;
  Steps step, dstep;
  std::vector<std::size_t> outer;
  std::size_t b = 0;
  std::uint64_t edge = 32, ta = 0, tb = 0, items = 0;

  // The tiling of a walk, when tiling pays.
  static std::optional<Tiles> plan(const Shape& shape, const Steps& step, std::size_t elem_size) {
    const std::size_t r = shape.size(), a = r - 1;
    if (r < 2 || step[a] < 2) return std::nullopt;
    Tiles t{shape, step, Steps(r, 1), {}, 0, elem_size <= 2 ? 64u : 32u};
    for (std::size_t j = 1; j < a; ++j)
      if (step[j] < step[t.b]) t.b = j;
    if (step[t.b] >= step[a]) return std::nullopt;
    // Tiles read along b go through the transposing kernels, which block for the cache within.
    if (step[t.b] == 1 && (elem_size == 1 || elem_size == 4 || elem_size == 8)) t.edge = 256;
    for (std::size_t j = r - 1; j-- > 0;) t.dstep[j] = t.dstep[j + 1] * shape[j + 1];
    for (std::size_t j = 0; j < a; ++j)
      if (j != t.b) t.outer.push_back(j);
    t.ta = (shape[a] + t.edge - 1) / t.edge;
    t.tb = (shape[t.b] + t.edge - 1) / t.edge;
    t.items = t.ta * t.tb;
    for (std::size_t j : t.outer) t.items *= shape[j];
    return t;
  }

  // Tiles [lo, hi), in the order a, then b, then the outer axes.
  template <class T>
  void run(const T* src, T* dst, std::uint64_t lo, std::uint64_t hi) const {
    const std::size_t a = shape.size() - 1;
    const std::uint64_t E = edge, na = shape[a], nb = shape[b], sa = step[a], sb = step[b], db = dstep[b];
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
      if constexpr (BY_WIDTH<T>) {
        if (sb == 1) {
          transpose_block(src + s0, sa, dst + d0, db, nia, nib);
          continue;
        }
      }
      for (std::uint64_t ib = 0; ib < nib; ++ib) {
        const T* s = src + s0 + ib * sb;
        T* d = dst + d0 + ib * db;
        for (std::uint64_t ia = 0; ia < nia; ++ia) d[ia] = s[ia * sa];
      }
    }
  }
};

// The whole copy of n elements on the calling thread.
template <class T>
void copy_strided(const T* src, T* dst, std::uint64_t n, Shape shape, Steps step) {
  simplify_steps(shape, step);
  if (const auto t = Tiles::plan(shape, step, sizeof(T))) {
    t->run(src, dst, 0, t->items);
    return;
  }
  ToMemory<T> w{dst};
  copy_rows(src, w, 0, n, shape, step);
}

}  // namespace vorn::array
