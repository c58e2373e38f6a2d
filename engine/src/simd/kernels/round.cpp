// Tolerant floor and ceiling of floats into 64-bit integers. Each element is rounded and
// compared in IEEE double arithmetic alone, so every level gives the same integers.
#include "simd/kernels/build.hpp"
#include "simd/kernels/lanes.hpp"
#include "rules/round.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

using lanes::FP;
using lanes::IP;

constexpr double LO = -9223372036854775808.0, HI = 9223372036854775808.0;

constexpr double TWO52 = 4503599627370496.0;
constexpr std::int64_t SIGN = std::int64_t(0x8000000000000000ULL);

// A double's steps (rules::OneDouble) on the level's vector of doubles, in IEEE arithmetic (levels below v2 have no rounding
// instruction for vectors): below 2^52 in magnitude, adding and taking away 2^52 rounds the
// magnitude to the nearest whole number, which is then moved one step where it lies on the wrong
// side; from 2^52 on, and for what is not finite, the element itself.
struct Lanes {
  using F = FP;
  [[gnu::always_inline]] static FP abs(FP v) { return reinterpret_cast<FP>(reinterpret_cast<IP>(v) & ~SIGN); }
  [[gnu::always_inline]] static FP nearest(FP v) {
    const IP sign = reinterpret_cast<IP>(v) & SIGN;
    const FP t = (abs(v) + TWO52) - TWO52;
    return reinterpret_cast<FP>(reinterpret_cast<IP>(t) | sign);
  }
  [[gnu::always_inline]] static FP floor(FP v) {
    const FP t = nearest(v);
    return abs(v) < TWO52 ? (t > v ? t - 1.0 : t) : v;
  }
  [[gnu::always_inline]] static FP ceil(FP v) {
    const FP t = nearest(v);
    return abs(v) < TWO52 ? (t < v ? t + 1.0 : t) : v;
  }
  template <class C>
  [[gnu::always_inline]] static FP pick(C c, FP a, FP b) { return c ? a : b; }
};

// Elements rounded at once: their integers are converted together when all are short.
constexpr std::uint64_t BLOCK = 16;
constexpr std::uint64_t PER = sizeof(FP) / sizeof(double);
// A whole double of magnitude below 2^51 plus 1.5 * 2^52 lies where doubles step by one, so the
// difference of the two bit patterns is its integer: a conversion the vector units do at every
// level, where a conversion instruction for 64-bit integers is AVX-512's alone.
constexpr double SHORT = TWO52 / 2;
constexpr double MAGIC = TWO52 + SHORT;

// Rounds n elements one at a time, converting each whole double that fits.
template <bool Up, int Rule>
bool round_each(const double* __restrict x, std::int64_t* __restrict out, std::uint64_t n, double ct) {
  bool ok = true;
  for (std::uint64_t k = 0; k < n; ++k) {
    const double r = rules::tol_round<Up, Rule, rules::OneDouble>(x[k], ct);
    const bool fits = (r >= LO) & (r < HI);  // false for a NaN
    ok &= fits;
    out[k] = static_cast<std::int64_t>(fits ? r : 0.0);  // converts a value in range, without a branch
  }
  return ok;
}

template <bool Up, int Rule>
bool round_all(const double* __restrict x, std::int64_t* __restrict out, std::uint64_t n, double ct) {
  bool ok = true;
  std::uint64_t k = 0;
  for (; k + BLOCK <= n; k += BLOCK) {
    FP r[BLOCK / PER];
    IP longer{};  // lanes not zero where a result is not short, or is no number
    for (std::uint64_t j = 0; j < BLOCK / PER; ++j) {
      FP v;
      __builtin_memcpy(&v, x + k + j * PER, sizeof v);
      r[j] = rules::tol_round<Up, Rule, Lanes>(v, ct);
      longer |= ~(Lanes::abs(r[j]) < SHORT);
    }
    bool all_short = true;
    for (std::uint64_t l = 0; l < PER; ++l) all_short &= longer[l] == 0;
    if (all_short) {
      for (std::uint64_t j = 0; j < BLOCK / PER; ++j) {
        const IP w = reinterpret_cast<IP>(r[j] + MAGIC) - __builtin_bit_cast(std::int64_t, MAGIC);
        __builtin_memcpy(out + k + j * PER, &w, sizeof w);
      }
    } else {
      ok &= round_each<Up, Rule>(x + k, out + k, BLOCK, ct);
    }
  }
  return round_each<Up, Rule>(x + k, out + k, n - k, ct) & ok;
}

template <bool Up>
bool round_rule(const double* x, std::int64_t* out, std::uint64_t n, const rules::Tol& t) {
  switch (rules::round_rule(t)) {
    case rules::SMALLER: return round_all<Up, rules::SMALLER>(x, out, n, t.ct);
    case rules::SCALED: return round_all<Up, rules::SCALED>(x, out, n, t.ct);
    default: return round_all<Up, rules::SHIFT>(x, out, n, t.ct);
  }
}

}  // namespace

bool round_i64(bool up, const double* x, std::int64_t* out, std::uint64_t n, const rules::Tol& t) {
  return up ? round_rule<true>(x, out, n, t) : round_rule<false>(x, out, n, t);
}

}  // namespace vorn::simd::VORN_SIMD_NS
