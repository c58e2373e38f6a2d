#pragma once
// The element rules every path shares: tolerant equality and the residue. The atom steps, the
// whole-array kernels of every CPU level and the scalar paths read them here, so they cannot
// differ; the shader generator writes the same rules in WGSL (device/codegen).
#include <complex>
#include <cstdint>

namespace vorn::rules {

// The magnitude the tolerance scales with: the smaller of the two (J) or the larger (APL). Where
// one is NaN the distance is NaN too, so which one is taken cannot matter.
template <bool Smaller>
[[gnu::always_inline]] inline double tol_reference(double x, double y) {
  const double ax = __builtin_fabs(x), ay = __builtin_fabs(y);
  return Smaller ? (ay < ax ? ay : ax) : (ay > ax ? ay : ax);
}

// x and y equal within the tolerance ct: equal, or ct times the reference magnitude strictly
// above their distance. An infinity equals only itself, a NaN nothing. Written without short
// cuts, so that the kernels' loops stay branch-free and vectorise.
template <bool Smaller>
[[gnu::always_inline]] inline bool tol_eq(double x, double y, double ct) {
  return (x == y) | (__builtin_fabs(x - y) < ct * tol_reference<Smaller>(x, y));
}

// The same for complex x and y, by magnitudes: equal in both parts, or ct times the reference of
// their magnitudes strictly above the magnitude of their difference. A NaN part makes that
// difference NaN or infinite, so such a pair is never equal.
template <bool Smaller>
inline bool tol_eq(std::complex<double> x, std::complex<double> y, double ct) {
  return x == y || std::abs(x - y) < ct * tol_reference<Smaller>(std::abs(x), std::abs(y));
}

// y modulo x for integers, with the sign of the modulus; the moduli 0 and -1 never divide (0
// gives y back, -1 gives 0, and neither can overflow). Nonnegative operands below 2^32 take the
// narrower division, which gives the same remainder.
template <class I>
[[gnu::always_inline]] inline I int_residue(I x, I y) {
  if (x == 0) return y;
  if (x == -1) return I{0};
  I m;
  if (x > 0 && y >= 0 && static_cast<std::uint64_t>(x) < (std::uint64_t{1} << 32) &&
      static_cast<std::uint64_t>(y) < (std::uint64_t{1} << 32))
    m = static_cast<I>(static_cast<std::uint32_t>(y) % static_cast<std::uint32_t>(x));
  else
    m = y % x;
  return (m != 0 && (m < 0) != (x < 0)) ? m + x : m;
}

// The tolerance record carried to every comparison and float kernel.
struct Tol {
  double ct = 0.0;
  bool by_smaller = false;      // scale by the smaller magnitude (J) instead of the larger (APL)
  std::uint8_t floor_rule = 0;  // 0 "shift", 1 "scaled"

  // x and y equal within the tolerance, under the dialect's reference magnitude.
  [[gnu::always_inline]] bool eq(double x, double y) const {
    return by_smaller ? tol_eq<true>(x, y, ct) : tol_eq<false>(x, y, ct);
  }
  bool eq(std::complex<double> x, std::complex<double> y) const {
    return by_smaller ? tol_eq<true>(x, y, ct) : tol_eq<false>(x, y, ct);
  }
  // The reference magnitude of x and y under the dialect's rule.
  [[gnu::always_inline]] double reference(double x, double y) const {
    return by_smaller ? tol_reference<true>(x, y) : tol_reference<false>(x, y);
  }

  // y modulo x within the tolerance, J's rule when by_smaller is set and APL's otherwise;
  // never fails: a NaN goes back to the caller.
  double residue(double x, double y) const;
};

}  // namespace vorn::rules
