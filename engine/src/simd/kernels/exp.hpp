#pragma once
// The exponential of a block of doubles, giving the C library's bits without a call per
// element, for the levels with AVX2 and the fused multiply-add (below them the library's own
// loop is faster). The C library's exp is within 0.511 ulp of the truth, so wherever the true
// value is sure to lie well away from a rounding midpoint, the library returns the correctly
// rounded value; a vector pass works that value out and says whether it is sure. The elements
// it cannot vouch for (a few in a hundred), and those outside |x| <= 708 (results near or past
// the ends of the normal range, infinities, NaN), go to the library afterwards. Every function
// here is static: each level keeps its own copy.
//
// x = k ln2/256 + r with |r| <= ln2/512 (1 + 2^-30) < 2^-9.5, and
// exp(x) = 2^(k>>8) T[k & 255] exp(r), T[j] = 2^(j/256) = hi + lo + d with |d| <= 2^-65.
// Error of z = hi + small (= s + e exactly) against T exp(r), hi < 2, counting each product
// and sum rounded on its own (a fused multiply-add rounds once, within the same bound):
//   r:     x - k L1 exact (k L1 fits 53 bits; for k != 0 both are multiples of 2^-62 and the
//          difference is below 2^-9); the second subtraction rounds by <= 2^-63, k L2 and L2
//          itself by <= 2^-77                                       -> hi * 1.0015 * 2^-63
//   p:     degree-5 truncation <= 2^-66.7; r + r^2 q rounds by <= 2^-63,
//          r^2 q carries <= 2^-71.4                                 -> hi * 1.08 * 2^-63
//   small: hi p and lo + hi p round by <= 2^-62 each; lo p left out (<= 2^-62.5); d
//          (<= 2^-65 * 1.0014)
//   total <= 4.95 * 2^-62 < 0.0049 * 2^-52.
// The test puts z at least MARGIN inside the rounding interval of s, so the truth is at least
// (0.02 - 0.0049) 2^-52 > 0.015 2^-52 from them: more than 0.011 ulp for s in [1, 2), twice
// that for s below 1, and the library's answer is s. Scaling by 2^(k>>8) is exact: every
// result for |x| <= 708 is normal.
#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include <cstdint>

#include "simd/kernels/exp_table.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

namespace expv {

constexpr std::uint64_t BLOCK = 256;
constexpr std::uint64_t AHEAD = 4 * BLOCK;  // elements: the reads are asked for this far ahead
constexpr unsigned STEP_BITS = 8;  // the table's 256 steps per power of 2
constexpr double LIMIT = 708;
constexpr double SHIFT = 0x1.8p52;  // adding it rounds to an integer held in the low bits
constexpr double MARGIN = 0.02 * 0x1p-52;
constexpr double C3 = 1.0 / 6, C4 = 1.0 / 24, C5 = 1.0 / 120;
constexpr std::uint64_t SIGN = 1ULL << 63;

constexpr std::uint64_t bits(double v) { return __builtin_bit_cast(std::uint64_t, v); }

// The pass is written for the vectors by hand: from a plain loop the compiler reads the table
// one element at a time, which cost more than the arithmetic around it. What it needs of one
// vector width beyond the operators: loads and stores of the first m lanes (the others read as
// 0 and are left alone), the fused multiply-add, gathers, and the lanes of a comparison as bits.
#ifdef __AVX512F__
struct Wide {
  using D = __m512d;
  using I = __m512i;
  using U = std::uint64_t __attribute__((vector_size(64)));
  static constexpr unsigned N = 8;
  static D load(const double* x, unsigned m) { return _mm512_maskz_loadu_pd(first(m), x); }
  static void store(double* out, D v, unsigned m) { _mm512_mask_storeu_pd(out, first(m), v); }
  static D set(double c) { return _mm512_set1_pd(c); }
  static D fma(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
  // The masked form: GCC 12 warns of the undefined start of the plain one.
  static D gather(const double* t, I j, D from) { return _mm512_mask_i64gather_pd(from, 0xFF, j, t, 8); }
  static unsigned at_most(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static unsigned equal(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  static __mmask8 first(unsigned m) { return static_cast<__mmask8>((1u << m) - 1); }
};
#else
struct Wide {
  using D = __m256d;
  using I = __m256i;
  using U = std::uint64_t __attribute__((vector_size(32)));
  static constexpr unsigned N = 4;
  static D load(const double* x, unsigned m) { return m == N ? _mm256_loadu_pd(x) : _mm256_maskload_pd(x, first(m)); }
  static void store(double* out, D v, unsigned m) {
    if (m == N) _mm256_storeu_pd(out, v);
    else _mm256_maskstore_pd(out, first(m), v);
  }
  static D set(double c) { return _mm256_set1_pd(c); }
  static D fma(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
  static D gather(const double* t, I j, D from) {
    return _mm256_mask_i64gather_pd(from, t, j, __builtin_bit_cast(D, _mm256_set1_epi64x(-1)), 8);
  }
  static unsigned at_most(D a, D b) { return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LE_OQ))); }
  static unsigned equal(D a, D b) { return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_EQ_OQ))); }
  static I first(unsigned m) { return _mm256_cmpgt_epi64(_mm256_set1_epi64x(m), _mm256_setr_epi64x(0, 1, 2, 3)); }
};
#endif

// The pass over the first m lanes from x: their misses as bits.
// Outside the range a lane works on whatever it gets (its index stays in the table) and misses.
inline std::uint64_t lanes(const double* x, double* out, unsigned m) {
  using D = Wide::D;
  using I = Wide::I;
  const D v = Wide::load(x, m);
  const D shifted = Wide::fma(v, Wide::set(exp_table::INV_STEP), Wide::set(SHIFT));
  const D kd = shifted - SHIFT;
  const D r = Wide::fma(-kd, Wide::set(exp_table::STEP_LO), Wide::fma(-kd, Wide::set(exp_table::STEP_HI), v));
  const I k = __builtin_bit_cast(I, shifted);  // the shift's bits plus k, k in the low 19 bits
  const I j = k & static_cast<long long>((1u << STEP_BITS) - 1);
  // A gather merges into its destination and so waits for that register's last value: given v,
  // it starts from a value of this step, not from whatever the register held before.
  const D hi = Wide::gather(exp_table::HI, j, v);
  const D lo = Wide::gather(exp_table::LO, j, v);
  const D q = Wide::fma(r, Wide::fma(r, Wide::fma(r, Wide::set(C5), Wide::set(C4)), Wide::set(C3)), Wide::set(0.5));
  const D p = Wide::fma(r * r, q, r);
  const D small = Wide::fma(hi, p, lo);
  const D s = hi + small;
  const D e = (hi - s) + small;
  // Only the side e points to can fail: on the other, e - MARGIN stays within MARGIN of 0.
  const I toward = (__builtin_bit_cast(I, e) & static_cast<long long>(SIGN)) | static_cast<long long>(bits(MARGIN));
  const unsigned sure = Wide::equal(s + (e + __builtin_bit_cast(D, toward)), s);
  const I magnitude = __builtin_bit_cast(I, v) & static_cast<long long>(~SIGN);
  const unsigned in = Wide::at_most(__builtin_bit_cast(D, magnitude), Wide::set(LIMIT));
  // 2^(k>>8) in the exponent field; the shift's own bits leave by the top. Unsigned: AVX2 has
  // no 64-bit arithmetic shift, and the sum wraps in the lanes out of range.
  using U = Wide::U;
  const U scale = (__builtin_bit_cast(U, k) >> STEP_BITS) << 52;
  Wide::store(out, __builtin_bit_cast(D, __builtin_bit_cast(U, s) + scale), m);
  return ((1u << m) - 1) & ~(in & sure);
}

// The bits of the misses of a block of up to BLOCK elements, 64 to a word.
inline void misses(const double* __restrict x, double* __restrict out, std::uint64_t len,
                   std::uint64_t (&words)[BLOCK / 64]) {
  // Whole blocks by loops of fixed length: GCC then reads the constants from memory where it
  // needs them, where otherwise it kept them all in registers and spilled the rest (at AVX2, a
  // fifth slower).
  if (len == BLOCK) {
    for (std::uint64_t g = 0; g < BLOCK; g += 64) {
      std::uint64_t word = 0;
      for (unsigned i = 0; i < 64; i += Wide::N) word |= lanes(x + g + i, out + g + i, Wide::N) << i;
      words[g / 64] = word;
    }
    return;
  }
  for (std::uint64_t g = 0; g < len; g += 64) {
    const std::uint64_t end = len - g < 64 ? len : g + 64;
    std::uint64_t word = 0;
    std::uint64_t i = g;
    for (; i + Wide::N <= end; i += Wide::N) word |= lanes(x + i, out + i, Wide::N) << (i - g);
    if (i < end) word |= lanes(x + i, out + i, static_cast<unsigned>(end - i)) << (i - g);
    words[g / 64] = word;
  }
}

}  // namespace expv

// out[i] = exp(x[i]) with the library's bits; false when any result is a NaN.
inline bool exp_each(const double* __restrict x, double* __restrict out, std::uint64_t n) {
  std::uint64_t bad = 0;
  std::uint64_t words[expv::BLOCK / 64];
  for (std::uint64_t b = 0; b < n; b += expv::BLOCK) {
    const std::uint64_t len = n - b < expv::BLOCK ? n - b : expv::BLOCK;
    // Without asking ahead the pass spends much of its time waiting on its reads of x (measured
    // on long lists: a sixth of the time goes).
    if (n - b >= expv::AHEAD + expv::BLOCK)
      for (std::uint64_t i = 0; i < expv::BLOCK; i += 8) __builtin_prefetch(x + b + expv::AHEAD + i);
    expv::misses(x + b, out + b, len, words);
    // One call per miss.
    for (std::uint64_t g = 0; g < len; g += 64) {
      std::uint64_t word = words[g / 64];
      while (word != 0) {
        const std::uint64_t i = b + g + static_cast<std::uint64_t>(__builtin_ctzll(word));
        word &= word - 1;
        const double v = __builtin_exp(x[i]);
        bad |= static_cast<std::uint64_t>(v != v);
        out[i] = v;
      }
    }
  }
  return bad == 0;
}

}  // namespace
}  // namespace vorn::simd::VORN_SIMD_NS
#endif
