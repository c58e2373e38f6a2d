// Row blocks of the whole-matrix products. The inner index runs in blocks of 128 so a strip of
// b stays in cache; each result element still sums its products in increasing inner index,
// which keeps the float bits equal at every level (the build turns fused multiply-add off).
#include <type_traits>

#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {

namespace {

template <class T>
void matmul(const T* __restrict a, const T* __restrict b, std::uint64_t k, std::uint64_t C, std::uint64_t r0,
            T* __restrict out, std::uint64_t out_len) {
  if (C == 0 || out_len < C) return;
  const std::uint64_t rows = out_len / C;
  constexpr std::uint64_t block = 128;
  for (std::uint64_t o0 = 0; o0 < k; o0 += block) {
    const std::uint64_t o1 = o0 + block < k ? o0 + block : k;
    for (std::uint64_t e = 0; e < rows; ++e) {
      const T* arow = a + (r0 + e) * k;
      T* orow = out + e * C;
      for (std::uint64_t o = o0; o < o1; ++o) {
        const T x = arow[o];
        const T* brow = b + o * C;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          for (std::uint64_t j = 0; j < C; ++j)
            orow[j] = std::int64_t(std::uint64_t(orow[j]) + std::uint64_t(brow[j]) * std::uint64_t(x));
        } else {
          for (std::uint64_t j = 0; j < C; ++j) orow[j] = orow[j] + brow[j] * x;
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
