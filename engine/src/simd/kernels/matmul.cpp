// Row blocks of the whole-matrix products. The inner index runs in blocks of 128 so a strip of
// b stays in cache; each result element still sums its products in increasing inner index,
// which keeps the float bits equal at every level (the build turns fused multiply-add off).
#include <type_traits>

#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {

namespace {

template <class T>
inline T madd(T acc, T b, T x) {
  if constexpr (std::is_same_v<T, std::int64_t>)
    return std::int64_t(std::uint64_t(acc) + std::uint64_t(b) * std::uint64_t(x));
  else
    return acc + b * x;
}

// Four result rows share each read of a row of b; every element still adds its products in
// increasing inner index.
template <class T>
void matmul(const T* __restrict a, const T* __restrict b, std::uint64_t k, std::uint64_t C, std::uint64_t r0,
            T* __restrict out, std::uint64_t out_len) {
  if (C == 0 || out_len < C) return;
  const std::uint64_t rows = out_len / C;
  constexpr std::uint64_t block = 128, cols = 512;
  for (std::uint64_t o0 = 0; o0 < k; o0 += block) {
    const std::uint64_t o1 = o0 + block < k ? o0 + block : k;
    for (std::uint64_t j0 = 0; j0 < C; j0 += cols) {
      const std::uint64_t j1 = j0 + cols < C ? j0 + cols : C;
      std::uint64_t e = 0;
      for (; e + 4 <= rows; e += 4) {
        const T* a0 = a + (r0 + e) * k;
        const T* a1 = a0 + k;
        const T* a2 = a1 + k;
        const T* a3 = a2 + k;
        T* q0 = out + e * C;
        T* q1 = q0 + C;
        T* q2 = q1 + C;
        T* q3 = q2 + C;
        for (std::uint64_t o = o0; o < o1; ++o) {
          const T x0 = a0[o], x1 = a1[o], x2 = a2[o], x3 = a3[o];
          const T* brow = b + o * C;
          for (std::uint64_t j = j0; j < j1; ++j) {
            const T bj = brow[j];
            q0[j] = madd(q0[j], bj, x0);
            q1[j] = madd(q1[j], bj, x1);
            q2[j] = madd(q2[j], bj, x2);
            q3[j] = madd(q3[j], bj, x3);
          }
        }
      }
      for (; e < rows; ++e) {
        const T* arow = a + (r0 + e) * k;
        T* orow = out + e * C;
        for (std::uint64_t o = o0; o < o1; ++o) {
          const T x = arow[o];
          const T* brow = b + o * C;
          for (std::uint64_t j = j0; j < j1; ++j) orow[j] = madd(orow[j], brow[j], x);
        }
      }
    }
  }
}

}  // namespace

void matmul_f64(const double* a, const double* b, std::uint64_t k, std::uint64_t C, std::uint64_t r0, double* out,
                std::uint64_t out_len) {
  matmul(a, b, k, C, r0, out, out_len);
}

void matmul_i64(const std::int64_t* a, const std::int64_t* b, std::uint64_t k, std::uint64_t C, std::uint64_t r0,
                std::int64_t* out, std::uint64_t out_len) {
  matmul(a, b, k, C, r0, out, out_len);
}

}  // namespace vorn::simd::VORN_SIMD_NS
