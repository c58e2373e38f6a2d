#include "simd/kernels.hpp"

#include "simd/level.hpp"

namespace vorn::simd {

const Kernels& kernels_at(std::uint8_t level) {
  static const Kernels* const AT[4] = {
      &baseline::TABLE,
      build_runs(V2, features()) ? &v2::TABLE : &baseline::TABLE,
      build_runs(V3, features()) ? &v3::TABLE : &baseline::TABLE,
      build_runs(V4, features()) ? &v4::TABLE : &baseline::TABLE,
  };
  return *AT[level <= V4 ? level : BASELINE];
}

const Kernels& kernels() { return kernels_at(level()); }

}  // namespace vorn::simd
