// Tolerant floor and ceiling of floats into 64-bit integers. Each element is rounded and
// compared in IEEE double arithmetic alone, so every level gives the same integers.
#include "simd/kernels/build.hpp"
#include "rules/tol.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

constexpr double LO = -9223372036854775808.0, HI = 9223372036854775808.0;

// The floor of x (ceiling: Up) under the tolerance rule: J's (Rule 0, the smaller magnitude),
// APL's shifted one (1) or APL's scaled one (2).
template <bool Up, int Rule>
inline double rounded(double x, double ct) {
  // The whole number on the other side, and the one on this side, one step away unless x is whole
  // (or beyond 2^52, where every float is, or not finite).
  const double near = Up ? __builtin_floor(x) : __builtin_ceil(x);
  const double far = near == x ? x : (Up ? near + 1.0 : near - 1.0);
  const double gap = __builtin_fabs(x - near);
  if constexpr (Rule == 0) {
    const double ax = __builtin_fabs(x), an = __builtin_fabs(near);
    const double m = x != x ? an : (ax < an ? ax : an);
    return (near == x) | (ct * m > gap) ? near : far;
  } else if constexpr (Rule == 2) {
    const double ax = __builtin_fabs(x);
    return gap <= ct * (ax > 1.0 ? ax : 1.0) ? near : far;
  } else {
    return Up ? __builtin_ceil(x - ct) : __builtin_floor(x + ct);
  }
}

template <bool Up, int Rule>
bool round_all(const double* __restrict x, std::int64_t* __restrict out, std::uint64_t n, double ct) {
  bool ok = true;
  for (std::uint64_t k = 0; k < n; ++k) {
    const double r = rounded<Up, Rule>(x[k], ct);
    const bool fits = (r >= LO) & (r < HI);  // false for a NaN
    ok &= fits;
    out[k] = static_cast<std::int64_t>(fits ? r : 0.0);  // converts a value in range, without a branch
  }
  return ok;
}

template <bool Up>
bool round_rule(const double* x, std::int64_t* out, std::uint64_t n, const rules::Tol& t) {
  if (t.by_smaller) return round_all<Up, 0>(x, out, n, t.ct);
  if (t.floor_rule == 1) return round_all<Up, 2>(x, out, n, t.ct);
  return round_all<Up, 1>(x, out, n, t.ct);
}

}  // namespace

bool round_i64(bool up, const double* x, std::int64_t* out, std::uint64_t n, const rules::Tol& t) {
  return up ? round_rule<true>(x, out, n, t) : round_rule<false>(x, out, n, t);
}

}  // namespace vorn::simd::VORN_SIMD_NS
