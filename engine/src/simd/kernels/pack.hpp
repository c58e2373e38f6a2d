#pragma once
// Results of 0 and 1 as bytes, a vector of them at a time. Vector comparisons give lanes of all
// ones or all zeros, 64 or 32 bits wide; packing them with saturation keeps -1 and 0, so three
// packs (two for 32-bit lanes) make one byte per lane. Left to itself the compiler widened,
// masked and shuffled each lane on its way down, at twice the instructions. A result too large
// to stay in the cache is stored past it (see store.hpp).
// Every function here is static: each level keeps its own copy.
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "simd/kernels/store.hpp"

namespace vorn::simd::pack {

using store::put;
using store::put_past;
using store::V;
using store::W;  // bytes of results per vector

// The lanes the comparisons are written on; the compiler picks each level's instructions.
typedef std::int64_t QV __attribute__((vector_size(W)));
typedef std::uint32_t DV __attribute__((vector_size(W)));
typedef std::uint8_t BV __attribute__((vector_size(W)));
typedef double FV __attribute__((vector_size(W)));

template <class Lanes, class T>
[[gnu::always_inline]] static inline Lanes load(const T* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

#if defined(__AVX2__)
// Whether any lane of a mask of 64-bit lanes is set.
[[gnu::always_inline]] static inline bool any(QV m) { return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) != 0; }

// Eight vectors of four 64-bit masks as 32 bytes in lane order. The packs work within each
// 128-bit half, so lanes 2 and 3 of every vector end up in the high half: the quarters are put
// back in order, then the pairs of bytes within each half.
[[gnu::always_inline]] static inline V bytes_q(const V (&c)[8]) {
  const V p0 = _mm256_packs_epi32(c[0], c[1]), p1 = _mm256_packs_epi32(c[2], c[3]);
  const V p2 = _mm256_packs_epi32(c[4], c[5]), p3 = _mm256_packs_epi32(c[6], c[7]);
  V r = _mm256_packs_epi16(_mm256_packs_epi16(p0, p1), _mm256_packs_epi16(p2, p3));
  r = _mm256_permute4x64_epi64(r, 0xD8);
  const V pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                   0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  return _mm256_shuffle_epi8(r, pairs);
}

// Four vectors of eight 32-bit masks as 32 bytes in lane order: each vector's first four bytes
// land in the low half and its last four in the high half.
[[gnu::always_inline]] static inline V bytes_d(const V (&c)[4]) {
  const V r = _mm256_packs_epi16(_mm256_packs_epi32(c[0], c[1]), _mm256_packs_epi32(c[2], c[3]));
  return _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}
#else
[[gnu::always_inline]] static inline bool any(QV m) { return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0; }

// Without halves the packs keep lane order.
[[gnu::always_inline]] static inline V bytes_q(const V (&c)[8]) {
  const V p0 = _mm_packs_epi32(c[0], c[1]), p1 = _mm_packs_epi32(c[2], c[3]);
  const V p2 = _mm_packs_epi32(c[4], c[5]), p3 = _mm_packs_epi32(c[6], c[7]);
  return _mm_packs_epi16(_mm_packs_epi16(p0, p1), _mm_packs_epi16(p2, p3));
}
[[gnu::always_inline]] static inline V bytes_d(const V (&c)[4]) {
  return _mm_packs_epi16(_mm_packs_epi32(c[0], c[1]), _mm_packs_epi32(c[2], c[3]));
}
#endif

// out[k] for k < n: vec(k) gives the W results from k on as one vector, one(k) the result at k
// alone. The stores inside are whole W-byte blocks of out: one store across two cache lines
// costs as much as several. The first and the last vector are stored where they fall, over
// results the aligned ones store again with the same values.
template <class Vec, class One>
[[gnu::always_inline]] static inline void emit(std::uint8_t* __restrict out, std::uint64_t n, bool stream, Vec vec,
                                               One one) {
  if (n < W) {
    for (std::uint64_t k = 0; k < n; ++k) out[k] = one(k);
    return;
  }
  put(out, vec(0));
  std::uint64_t k = (W - reinterpret_cast<std::uintptr_t>(out) % W) % W;
  if (k == 0) k = W;
  if (stream) {
    for (; k + W <= n; k += W) put_past(out + k, vec(k));
    store::fence();
  } else {
    for (; k + W <= n; k += W) put(out + k, vec(k));
  }
  if (k < n) put(out + n - W, vec(n - W));
}

}  // namespace vorn::simd::pack
