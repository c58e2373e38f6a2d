/*
 * Chooses a SIMD level from what the processor and operating system support, which a setting in
 * the environment may lower but not raise. Raw CPUID and XCR0 words are read once, decoded into
 * feature flags and ranked as a level. Decoding, ranking and choosing work only on their
 * arguments, so made-up inputs can drive them without the hardware. A separate check tells whether
 * a given build's instructions are all present.
 */
#include "simd/level.hpp"

#include <cpuid.h>

#include <string>

#include "par/env.hpp"

namespace vorn::simd {
namespace {

constexpr bool bit(std::uint64_t word, int n) { return ((word >> n) & 1) != 0; }

CpuBits read_cpu() {
  CpuBits bits;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // A leaf above the reported maximum may return unrelated data, so each one is read only after
  // its range's maximum is checked.
  const unsigned top = __get_cpuid_max(0, nullptr);
  if (top >= 1) {
    __cpuid(1, a, b, c, d);
    bits.leaf1_ecx = c;
  }
  if (top >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    bits.leaf7_ebx = b;
  }
  if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000001) {
    __cpuid(0x80000001, a, b, c, d);
    bits.ext1_ecx = c;
  }
  if (bit(bits.leaf1_ecx, 27)) {  // OSXSAVE: XGETBV may be used
    unsigned lo = 0, hi = 0;
    // With ECX = 0 this reads XCR0, its high half in EDX; without OSXSAVE the instruction would
    // fault.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    bits.xcr0 = (static_cast<std::uint64_t>(hi) << 32) | lo;
  }
  return bits;
}

}  // namespace

Features features_of(const CpuBits& bits) {
  const std::uint32_t c1 = bits.leaf1_ecx, b7 = bits.leaf7_ebx;
  // SSE and AVX state (XCR0 bits 1, 2) for AVX, AVX2 and FMA; opmask and ZMM state
  // (bits 5, 6, 7) besides for AVX-512.
  const bool os_avx = bit(c1, 26) && bit(c1, 27) && bit(bits.xcr0, 1) && bit(bits.xcr0, 2);
  const bool os_avx512 = os_avx && bit(bits.xcr0, 5) && bit(bits.xcr0, 6) && bit(bits.xcr0, 7);
  Features f{};
  f.sse3 = bit(c1, 0);
  f.ssse3 = bit(c1, 9);
  f.fma = bit(c1, 12) && os_avx;
  f.sse41 = bit(c1, 19);
  f.sse42 = bit(c1, 20);
  f.popcnt = bit(c1, 23);
  f.avx = bit(c1, 28) && os_avx;
  // Not tied to os_avx here, but level_of and build_runs both ask for avx2 beside it, which is.
  f.f16c = bit(c1, 29);
  f.bmi1 = bit(b7, 3);
  f.avx2 = bit(b7, 5) && os_avx;
  f.bmi2 = bit(b7, 8);
  f.avx512f = bit(b7, 16) && os_avx512;
  f.avx512dq = bit(b7, 17) && os_avx512;
  f.avx512cd = bit(b7, 28) && os_avx512;
  f.avx512bw = bit(b7, 30) && os_avx512;
  f.avx512vl = bit(b7, 31) && os_avx512;
  f.lzcnt = bit(bits.ext1_ecx, 5);
  return f;
}

const Features& features() {
  static const Features F = features_of(read_cpu());
  return F;
}

// Levels are cumulative: a processor with AVX-512 but no BMI2 stops at V2.
std::uint8_t level_of(const Features& f) {
  if (!(f.sse42 && f.popcnt)) return BASELINE;
  if (!(f.avx2 && f.fma && f.bmi1 && f.bmi2 && f.f16c && f.lzcnt)) return V2;
  if (!(f.avx512f && f.avx512bw && f.avx512cd && f.avx512dq && f.avx512vl)) return V3;
  return V4;
}

std::uint8_t detected() { return level_of(features()); }

// Stricter than level_of on SSE3, SSSE3 and SSE4.1, which that ranking does not look at.
bool build_runs(std::uint8_t level, const Features& f) {
  const bool sse = f.sse3 && f.ssse3 && f.sse41;
  switch (level) {
    case BASELINE:
      return true;
    case V2:
      return sse && f.sse42 && f.popcnt;
    // The compiler takes SSE4.2 and POPCNT along with AVX, so the later builds need them too.
    case V3:
      return sse && f.sse42 && f.popcnt && f.avx && f.avx2 && f.bmi1 && f.bmi2 && f.f16c && f.fma && f.lzcnt;
    case V4:
      return sse && f.sse42 && f.popcnt && f.avx && f.avx2 && f.f16c && f.fma && f.avx512f && f.avx512bw &&
             f.avx512cd && f.avx512dq && f.avx512vl;
    default:
      return false;
  }
}

std::uint8_t choose_level(std::optional<std::string_view> raw, std::uint8_t detected) {
  if (!raw) return detected;
  std::optional<std::string_view> trimmed = par::trim_setting(*raw);
  if (!trimmed) return detected;
  std::string text(*trimmed);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::uint8_t asked;
  if (text == "v1" || text == "none" || text == "baseline")
    asked = BASELINE;
  else if (text == "v2")
    asked = V2;
  else if (text == "v3")
    asked = V3;
  else if (text == "v4")
    asked = V4;
  else
    return detected;  // "max", "auto", "native" and anything unknown
  // Relies on the level constants rising from BASELINE to V4: "v4" on a V3 machine gives V3, "v2"
  // gives V2.
  return asked < detected ? asked : detected;
}

std::uint8_t from_env() {
  std::optional<std::string> raw = par::env_value("ROZUZAZ_EDU_VUZEZ");
  // The view points into raw, which must outlive the call.
  return choose_level(raw ? std::optional<std::string_view>(*raw) : std::nullopt, detected());
}

}  // namespace vorn::simd
