#pragma once
// The exponential of a block of doubles, giving the C library's bits without a call per
// element. The C library's exp is within 0.511 ulp of the truth, so wherever the true value is
// sure to lie well away from a rounding midpoint, the library returns the correctly rounded
// value; a plain pass that every level's build widens to its vectors works that value out and
// says whether it is sure (at AVX-512, the same steps written with the vector instructions, as
// the compiler reads the table one element at a time). The elements it cannot vouch for (a few in a hundred), and those
// outside |x| <= 708 (results near or past the ends of the normal range, infinities, NaN), go
// to the library afterwards. Every function here is static: each level keeps its own copy.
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
#include <cstdint>
#ifdef __AVX512F__
#include <immintrin.h>
#endif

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
constexpr std::uint64_t FRACTION = (std::uint64_t{1} << 52) - 1, ONE = 0x3ff0000000000000, SIGN = 1ULL << 63;

// a * b + c, fused where the level has the instruction: one rounding in place of two.
inline double mul_add(double a, double b, double c) {
#ifdef __FMA__
  return __builtin_fma(a, b, c);
#else
  return a * b + c;
#endif
}

constexpr std::uint64_t bits(double v) { return __builtin_bit_cast(std::uint64_t, v); }
constexpr double from_bits(std::uint64_t b) { return __builtin_bit_cast(double, b); }

// Results where sure over one block, and miss[i] = 1 where the library must answer instead.
// miss has the width of a double so that the loop keeps one vector per step on every level.
inline void pass(const double* __restrict x, double* __restrict out, std::uint64_t* __restrict miss,
                 std::uint64_t len) {
  for (std::uint64_t i = 0; i < len; ++i) {
    const double v = x[i];
    const bool in = __builtin_fabs(v) <= LIMIT;  // false for NaN
    // Outside the range the lane works on whatever it gets (the index stays in the table) and
    // is marked.
    const double shifted = mul_add(v, exp_table::INV_STEP, SHIFT);
    const std::uint64_t k = bits(shifted);  // the shift's bits plus k, k in the low 19 bits
    const double kd = shifted - SHIFT;
    const double r = mul_add(-kd, exp_table::STEP_LO, mul_add(-kd, exp_table::STEP_HI, v));
    const std::uint64_t t = exp_table::T[k & ((1u << STEP_BITS) - 1)];
    const double hi = from_bits((t & FRACTION) | ONE);
    const double lo = (from_bits((t >> 52) | 0x4330000000000000) - 0x1p52) * 0x1p-64 - 0x1p-53;  // exact
    const double p = mul_add(r * r, mul_add(r, mul_add(r, mul_add(r, C5, C4), C3), 0.5), r);
    const double small = mul_add(hi, p, lo);
    const double s = hi + small;
    const double e = (hi - s) + small;
    // Only the side e points to can fail: on the other, e - MARGIN stays within MARGIN of 0.
    const double toward = from_bits(bits(MARGIN) | (bits(e) & SIGN));
    const bool sure = s + (e + toward) == s;
    // (k >> 8) << 52 is 2^(k>>8) in the exponent field; the shift's own bits leave by the top.
    out[i] = from_bits(bits(s) + ((k >> STEP_BITS) << 52));
    miss[i] = !(in & sure);
  }
}

// The bits of the misses of a block of up to BLOCK elements, 64 to a word.
inline void misses(const double* __restrict x, double* __restrict out, std::uint64_t len,
                   std::uint64_t (&words)[BLOCK / 64]) {
  alignas(64) std::uint64_t miss[BLOCK];
  pass(x, out, miss, len);
  for (std::uint64_t g = 0; g < len; g += 64) {
    const std::uint64_t m = len - g < 64 ? len - g : 64;
    std::uint64_t word = 0;
    for (std::uint64_t i = 0; i < m; ++i) word |= miss[g + i] << i;  // a loop the vectors carry
    words[g / 64] = word;
  }
}

#if defined(__AVX512F__) && defined(__FMA__)
// The compiler builds no gather from the plain pass, and eight scalar reads of the table cost
// more than the arithmetic around them. Here the table is read with gathers, hi and lo each from
// a table of their own (unpacking one word costs two more vector operations than a second
// gather): the same operations in the same order as the plain pass, hence the same values.
struct Split {
  double hi[1u << STEP_BITS], lo[1u << STEP_BITS];
};

constexpr Split split_table() {
  Split t{};
  for (unsigned j = 0; j < (1u << STEP_BITS); ++j) {
    const std::uint64_t w = exp_table::T[j];
    t.hi[j] = from_bits((w & FRACTION) | ONE);
    t.lo[j] = (from_bits((w >> 52) | 0x4330000000000000) - 0x1p52) * 0x1p-64 - 0x1p-53;
  }
  return t;
}

alignas(64) constexpr Split SPLIT = split_table();

// Eight lanes of the pass; the lanes outside `live` are neither read nor written, and never miss.
inline std::uint64_t lanes8(const double* x, double* out, __mmask8 live) {
  const __m512d v = _mm512_maskz_loadu_pd(live, x);
  const __mmask8 in = _mm512_cmp_pd_mask(_mm512_abs_pd(v), _mm512_set1_pd(LIMIT), _CMP_LE_OQ);
  const __m512d shifted = _mm512_fmadd_pd(v, _mm512_set1_pd(exp_table::INV_STEP), _mm512_set1_pd(SHIFT));
  const __m512d kd = _mm512_sub_pd(shifted, _mm512_set1_pd(SHIFT));
  const __m512d r = _mm512_fnmadd_pd(kd, _mm512_set1_pd(exp_table::STEP_LO),
                                     _mm512_fnmadd_pd(kd, _mm512_set1_pd(exp_table::STEP_HI), v));
  const __m512i k = _mm512_castpd_si512(shifted);
  const __m512i j = _mm512_and_si512(k, _mm512_set1_epi64((1u << STEP_BITS) - 1));
  // A gather merges into its destination, so it waits for that register's last value: start
  // from this step's own v, or each step's gathers wait on the last step's (a chain that took a
  // third of the time). The plain forms also make GCC 12 warn of their undefined start.
  const __m512d hi = _mm512_mask_i64gather_pd(v, live, j, SPLIT.hi, 8);
  const __m512d lo = _mm512_mask_i64gather_pd(v, live, j, SPLIT.lo, 8);
  const __m512d q = _mm512_fmadd_pd(
      r, _mm512_fmadd_pd(r, _mm512_fmadd_pd(r, _mm512_set1_pd(C5), _mm512_set1_pd(C4)), _mm512_set1_pd(C3)),
      _mm512_set1_pd(0.5));
  const __m512d p = _mm512_fmadd_pd(_mm512_mul_pd(r, r), q, r);
  const __m512d small = _mm512_fmadd_pd(hi, p, lo);
  const __m512d s = _mm512_add_pd(hi, small);
  const __m512d e = _mm512_add_pd(_mm512_sub_pd(hi, s), small);
  // MARGIN with e's sign: (a & b) | c.
  const __m512i toward = _mm512_ternarylogic_epi64(_mm512_castpd_si512(e), _mm512_set1_epi64(SIGN),
                                                   _mm512_set1_epi64(bits(MARGIN)), 0xEA);
  const __mmask8 sure =
      _mm512_cmp_pd_mask(_mm512_add_pd(s, _mm512_add_pd(e, _mm512_castsi512_pd(toward))), s, _CMP_EQ_OQ);
  const __m512i scale = _mm512_maskz_slli_epi64(0xFF, _mm512_maskz_srli_epi64(0xFF, k, STEP_BITS), 52);
  _mm512_mask_storeu_pd(out, live, _mm512_castsi512_pd(_mm512_add_epi64(_mm512_castpd_si512(s), scale)));
  return static_cast<std::uint8_t>(live & ~(in & sure));
}

inline void misses_gathered(const double* __restrict x, double* __restrict out, std::uint64_t len,
                            std::uint64_t (&words)[BLOCK / 64]) {
  for (std::uint64_t g = 0; g < len; g += 64) {
    std::uint64_t word = 0;
    for (std::uint64_t i = g; i < g + 64 && i < len; i += 8) {
      const std::uint64_t m = len - i < 8 ? len - i : 8;
      word |= lanes8(x + i, out + i, static_cast<__mmask8>((1u << m) - 1)) << (i - g);
    }
    words[g / 64] = word;
  }
}
#endif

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
#if defined(__AVX512F__) && defined(__FMA__)
    expv::misses_gathered(x + b, out + b, len, words);
#else
    expv::misses(x + b, out + b, len, words);
#endif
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
