// Folds and running scans of the integer gcd and lcm, one element after another: each step
// waits on the one before, so there are no lanes, but a gcd of 1 or an lcm of 0 settles every
// step after it, and the rest is answered at once.
#include "simd/kernels/build.hpp"
#include "simd/kernels/gcd.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

// The value that no later step changes: 1 for the gcd, 0 for the lcm.
std::int64_t settled(bool lcm) { return lcm ? 0 : 1; }

template <bool LCM>
GcdRun fold_as(bool tolerant, const std::int64_t* x, std::uint64_t n, std::int64_t acc) {
  constexpr std::int64_t done = LCM ? 0 : 1;
  for (std::uint64_t i = n; i > 0; --i) {
    if constexpr (!LCM) {
      // A positive gcd divides every later one, so none leaves 64 bits and a zero keeps it.
      if (acc > 1) {
        std::uint64_t g = std::uint64_t(acc);
        for (; i > 0 && g != 1; --i) g = steps::gcd_into(g, steps::magnitude(x[i - 1]));
        return {std::int64_t(g), 0};
      }
    }
    if constexpr (LCM) {
      // On magnitudes, the sign kept apart: the lcm's is that of the product. A zero settles it;
      // a step past 63 bits is left to the exact step below.
      if (acc != 0 && acc != INT64_MIN) {
        std::uint64_t l = steps::magnitude(acc);
        bool neg = acc < 0;
        for (; i > 0; --i) {
          const std::int64_t v = x[i - 1];
          if (v == 0) return {0, 0};
          std::uint64_t next;
          if (!steps::lcm_into(l, steps::magnitude(v), next)) break;
          l = next;
          neg ^= v < 0;
        }
        acc = neg ? -std::int64_t(l) : std::int64_t(l);
        if (i == 0) return {acc, 0};
      }
    }
    if (acc == done) return {acc, 0};
    std::int64_t r;
    if (!steps::gcd_step(LCM, tolerant, x[i - 1], acc, r)) return {acc, i};
    acc = r;
  }
  return {acc, 0};
}

}  // namespace

GcdRun fold_gcd_i64(bool lcm, bool tolerant, const std::int64_t* x, std::uint64_t n, std::int64_t acc) {
  return lcm ? fold_as<true>(tolerant, x, n, acc) : fold_as<false>(tolerant, x, n, acc);
}

std::uint64_t scan_gcd_i64(bool lcm, bool tolerant, const std::int64_t* x, std::uint64_t n, bool suffix,
                           std::int64_t carry, std::int64_t* out) {
  const std::int64_t done = settled(lcm);
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t i = suffix ? n - 1 - k : k;
    if (carry == done) {
      if (suffix)
        for (std::uint64_t j = 0; j <= i; ++j) out[j] = done;
      else
        for (std::uint64_t j = i; j < n; ++j) out[j] = done;
      return n;
    }
    if (!steps::running_step(lcm, tolerant, x[i], carry, carry)) return k;
    out[i] = carry;
  }
  return n;
}

}  // namespace vorn::simd::VORN_SIMD_NS
