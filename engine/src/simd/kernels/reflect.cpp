// Householder reflections applied to a strip of columns. The strip is cut into tiles a few
// vectors wide; each tile takes every reflector in turn, so its rows are read from cache rather
// than from memory once per reflector (callers keep a strip's rows next to each other). A column's sum starts at +0 and adds one rounded product
// per row in increasing row order, and its update subtracts one rounded product per row, whatever
// the tile or the vector width, so every level gives the same bits (no fused multiply-add).
#include <cstring>

#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {

namespace {

#if defined(__AVX512F__)
constexpr int LANES = 8;
#elif defined(__AVX2__)
constexpr int LANES = 4;
#else
constexpr int LANES = 2;
#endif
constexpr int WIDE = 4;  // vectors in the wide tile: four sums in flight hide the adder's latency

template <int W>
struct VecOf {
  typedef double type __attribute__((vector_size(W * sizeof(double))));
};
template <>
struct VecOf<1> {
  using type = double;
};
template <int W>
using Vec = typename VecOf<W>::type;

template <int W>
inline Vec<W> splat(double x) {
  if constexpr (W == 1) {
    return x;
  } else {
    return x - Vec<W>{};  // x - (+0) is x, -0 included
  }
}

template <class V>
inline V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
inline void store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Every reflector on NV vectors of W lanes starting at column c. The pass that subtracts reflector j also sums the
// updated rows for reflector j + 1, in the same increasing row order a pass of its own would
// take, so each reflector costs one pass instead of two.
template <int W, int NV>
inline void tile(const double* vs, const std::uint64_t* starts, const double* us, std::uint64_t r, std::uint64_t m,
                 double* t, std::uint64_t stride, std::uint64_t c) {
  using V = Vec<W>;
  const std::uint64_t end = m;
  V s[NV];
#pragma GCC unroll 8
  for (int q = 0; q < NV; ++q) s[q] = splat<W>(0.0);
  for (std::uint64_t i = starts[0]; i < end; ++i) {
    const double* row = t + i * stride + c;
    const V vi = splat<W>(vs[i]);
#pragma GCC unroll 8
    for (int q = 0; q < NV; ++q) s[q] = s[q] + vi * load<V>(row + q * W);
  }
  for (std::uint64_t j = 0; j < r; ++j) {
    const double* v = vs + j * m;
#pragma GCC unroll 8
    for (int q = 0; q < NV; ++q) s[q] = (s[q] * splat<W>(2.0)) / splat<W>(us[j]);
    const std::uint64_t first = starts[j], split = j + 1 < r ? starts[j + 1] : end;
    for (std::uint64_t i = first; i < split; ++i) {
      double* row = t + i * stride + c;
      const V vi = splat<W>(v[i]);
#pragma GCC unroll 8
      for (int q = 0; q < NV; ++q) store<V>(row + q * W, load<V>(row + q * W) - s[q] * vi);
    }
    if (j + 1 == r) break;
    const double* next = v + m;
    V sn[NV];
#pragma GCC unroll 8
    for (int q = 0; q < NV; ++q) sn[q] = splat<W>(0.0);
    for (std::uint64_t i = split; i < end; ++i) {
      double* row = t + i * stride + c;
      const V vi = splat<W>(v[i]), ni = splat<W>(next[i]);
#pragma GCC unroll 8
      for (int q = 0; q < NV; ++q) {
        const V e = load<V>(row + q * W) - s[q] * vi;
        store<V>(row + q * W, e);
        sn[q] = sn[q] + ni * e;
      }
    }
#pragma GCC unroll 8
    for (int q = 0; q < NV; ++q) s[q] = sn[q];
  }
}

}  // namespace

void reflect_f64(const double* vs, const std::uint64_t* starts, const double* us, std::uint64_t r, std::uint64_t m,
                 double* t, std::uint64_t stride, std::uint64_t c0, std::uint64_t w) {
  std::uint64_t c = c0;
  const std::uint64_t end = c0 + w;
  for (; c + WIDE * LANES <= end; c += WIDE * LANES) tile<LANES, WIDE>(vs, starts, us, r, m, t, stride, c);
  for (; c + LANES <= end; c += LANES) tile<LANES, 1>(vs, starts, us, r, m, t, stride, c);
  for (; c < end; ++c) tile<1, 1>(vs, starts, us, r, m, t, stride, c);
}

}  // namespace vorn::simd::VORN_SIMD_NS
