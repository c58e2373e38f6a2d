// The square roots of the power by one half. The loop body is branch-free, so each level's build
// may widen it to its vectors without changing any value: the builds agree bit for bit.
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

}  // namespace vorn::simd::VORN_SIMD_NS
