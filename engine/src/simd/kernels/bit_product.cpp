// Row blocks of the product of two boolean matrices held as bits: a result counts the inner
// positions where a row of a and a row of bt (a column of the right argument) both hold a
// one, a 64-bit word at a time. Whole numbers, so every level gives the same counts.
#include <algorithm>
#include <bit>

#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {

void matmul_bits(const std::uint64_t* a, const std::uint64_t* bt, std::uint64_t words, std::uint64_t C,
                 std::uint64_t r0, std::int64_t* out, std::uint64_t out_len) {
  if (C == 0) return;
  const std::uint64_t rows = out_len / C;
  // Columns in tiles of about 128 KiB of bits, which stay in cache while every row passes.
  const std::uint64_t tile = std::max<std::uint64_t>(4, (std::uint64_t{1} << 14) / std::max<std::uint64_t>(words, 1));
  for (std::uint64_t c0 = 0; c0 < C; c0 += tile) {
    const std::uint64_t c1 = std::min(C, c0 + tile);
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint64_t* x = a + (r0 + r) * words;
      std::int64_t* o = out + r * C;
      std::uint64_t c = c0;
      // Four columns at a time share each word of the row.
      for (; c + 4 <= c1; c += 4) {
        const std::uint64_t *y0 = bt + c * words, *y1 = y0 + words, *y2 = y1 + words, *y3 = y2 + words;
        std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (std::uint64_t w = 0; w < words; ++w) {
          const std::uint64_t v = x[w];
          s0 += std::uint64_t(std::popcount(v & y0[w]));
          s1 += std::uint64_t(std::popcount(v & y1[w]));
          s2 += std::uint64_t(std::popcount(v & y2[w]));
          s3 += std::uint64_t(std::popcount(v & y3[w]));
        }
        o[c] = std::int64_t(s0), o[c + 1] = std::int64_t(s1), o[c + 2] = std::int64_t(s2), o[c + 3] = std::int64_t(s3);
      }
      for (; c < c1; ++c) {
        const std::uint64_t* y = bt + c * words;
        std::uint64_t s = 0;
        for (std::uint64_t w = 0; w < words; ++w) s += std::uint64_t(std::popcount(x[w] & y[w]));
        o[c] = std::int64_t(s);
      }
    }
  }
}

}  // namespace vorn::simd::VORN_SIMD_NS
