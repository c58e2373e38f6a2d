#pragma once
// The powers by 2, -1 and 1/2 as one IEEE operation each, the square, the reciprocal and the square
// root, correctly rounded as *:, % and %: (APL ÷) give them; the C library's pow may be an ulp off
// (glibc's rounds some squares that lie halfway between two doubles, and a few others, away from
// the nearest). The cube of a base whose square is exact is one rounding too, where glibc's pow
// again rounds some halfway cubes away (208069 ^ 3). The power's element rule and its whole-list
// steps share these.
#include <cmath>
#include <cstdint>

namespace vorn::verb::powers {

inline double square(double x) { return x * x; }
inline double reciprocal(double x) { return 1.0 / x; }
// A zero of either sign gives +0, as pow does; a negative base is the caller's.
inline double root(double x) { return std::sqrt(x) + 0.0; }

// The largest integer below which every integer's square is below 2^53, so exact as a double.
inline constexpr std::int64_t EXACT_SQUARES = 94906265;

// (x * x) * x rounds once where the square is exact; elsewhere pow. An underflowing square may
// look exact to the test only where the cube lies far below the least subnormal, and both give a
// zero of x's sign.
inline double cube(double x) {
  const double p = x * x;
  return std::fma(x, x, -p) == 0 ? p * x : std::pow(x, 3.0);
}

}  // namespace vorn::verb::powers
