#pragma once
// The powers by 2, -1 and 1/2 as one IEEE operation each, the square, the reciprocal and the square
// root, correctly rounded as *:, % and %: (APL ÷) give them; the C library's pow may be an ulp off
// (glibc's rounds some squares that lie halfway between two doubles, and a few others, away from
// the nearest). The power's element rule and its whole-list steps share these.
#include <cmath>

namespace vorn::verb::powers {

inline double square(double x) { return x * x; }
inline double reciprocal(double x) { return 1.0 / x; }
// A zero of either sign gives +0, as pow does; a negative base is the caller's.
inline double root(double x) { return std::sqrt(x) + 0.0; }

}  // namespace vorn::verb::powers
