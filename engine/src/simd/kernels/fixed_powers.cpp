// The powers by one fixed exponent that are one IEEE operation on every element (the root and the
// reciprocal). The loop bodies are branch-free, so each level's build may widen them to its
// vectors without changing any value: the builds agree bit for bit.
#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {

bool root_f64(const double* __restrict x, double* __restrict out, std::uint64_t n) {
  std::uint64_t negative = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double v = x[i];
    negative |= static_cast<std::uint64_t>(v < 0);
    out[i] = __builtin_sqrt(v) + 0.0;
  }
  return negative == 0;
}

bool reciprocal_f64(const double* __restrict x, double* __restrict out, std::uint64_t n, bool zero_own) {
  const double low = -__builtin_inf(), zero = zero_own ? 0.0 : low;
  std::uint64_t own = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double v = x[i];
    own |= static_cast<std::uint64_t>(v == low) | static_cast<std::uint64_t>(v == zero);
    out[i] = 1.0 / v;
  }
  return own == 0;
}

}  // namespace vorn::simd::VORN_SIMD_NS
