#pragma once
// The x86-64 instruction-set level whose kernel builds run, chosen once per process from the
// processor's features and `ROZUZAZ_EDU_VUZEZ`, which may lower it but never raise it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::simd {

inline constexpr std::uint8_t BASELINE = 0, V2 = 1, V3 = 2, V4 = 3, UNSET = 255;

// UNSET until the first dispatching call stores what `from_env` gives; concurrent first
// callers all store the same value.
inline std::atomic<std::uint8_t> LEVEL{UNSET};

// What the processor reports: CPUID leaf 1 ECX, leaf 7 subleaf 0 EBX, leaf 0x80000001 ECX,
// and XCR0 (0 when the operating system has not enabled XGETBV).
struct CpuBits {
  std::uint32_t leaf1_ecx = 0;
  std::uint32_t leaf7_ebx = 0;
  std::uint32_t ext1_ecx = 0;
  std::uint64_t xcr0 = 0;
};

// A feature counts only when the operating system also saves the registers it needs.
struct Features {
  bool sse3, ssse3, sse41, sse42, popcnt, avx, avx2, fma, bmi1, bmi2, f16c, lzcnt;
  bool avx512f, avx512bw, avx512cd, avx512dq, avx512vl;
};

Features features_of(const CpuBits& bits);
// This processor's features, read once.
const Features& features();

// The highest level whose features are all present.
std::uint8_t level_of(const Features& f);
std::uint8_t detected();
// Whether the processor has every target feature the build of `level` was compiled with.
bool build_runs(std::uint8_t level, const Features& f);

// The level for a raw `ROZUZAZ_EDU_VUZEZ` value (none when unset), never above `detected`.
std::uint8_t choose_level(std::optional<std::string_view> raw, std::uint8_t detected);
// The same for the environment as it is now.
std::uint8_t from_env();

// The chosen level, choosing it on the first call.
inline std::uint8_t level() {
  std::uint8_t l = LEVEL.load(std::memory_order_relaxed);
  if (l == UNSET) {
    l = from_env();
    LEVEL.store(l, std::memory_order_relaxed);
  }
  return l;
}

}  // namespace vorn::simd
