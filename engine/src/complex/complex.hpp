#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>

// Scalar functions of the complex element kind. Pure, allocation-free and never failing: callers
// detect what J and APL call errors, and these produce IEEE infinities and NaNs instead. Every
// product goes through the zero-absorbing rule, so 0 times an infinity is 0, never NaN.
namespace vorn::complex {

using Cx = std::complex<double>;

// u * v, except that zero times an infinity or NaN is +0.
inline double zmul(double u, double v) {
    if ((u == 0 && !std::isfinite(v)) || (v == 0 && !std::isfinite(u))) return 0.0;
    return u * v;
}

// The product with every partial product zero-absorbing; four roundings, then one each for the
// difference and the sum (no fused multiply-add).
inline Cx mul(Cx z, Cx w) {
    return {zmul(z.real(), w.real()) - zmul(z.imag(), w.imag()),
            zmul(z.real(), w.imag()) + zmul(z.imag(), w.real())};
}

inline Cx neg(Cx z) { return {-z.real(), -z.imag()}; }
inline Cx conj(Cx z) { return {z.real(), -z.imag()}; }

// n / d for a nonzero d by Smith's method, which neither overflows nor underflows in |d|^2; a
// product with a ratio of exactly 0 counts as 0.
Cx smith(Cx n, Cx d);
// smith, except that a finite n over an infinite d is 0.
Cx quot(Cx n, Cx d);
// 1 / z; zero (of either sign) gives (+inf, 0).
Cx recip(Cx z);
// e^z; (0, 0) once e^re is at most the smallest subnormal; a cosine or sine of exactly zero
// gives a +0 part.
Cx exp(Cx z);
// (log |z|, atan2(im, re)) with -0 read as +0, so ln 0 is (-inf, 0) and ln(-1 - 0i) is (0, pi).
Cx ln(Cx z);
// The principal root; a negative real gets a positive imaginary root, with either sign of zero.
Cx sqrt(Cx z);
// McDonnell's complex floor, exact, without tolerance; ties go to the real part.
Cx floor(Cx z);
Cx ceil(Cx z);
// y modulo x: y - x * floor(y / x); y itself when x is zero.
Cx residue(Cx x, Cx y);
// x to the power y; whole real exponents up to 1024 by repeated squaring, so they are exact.
Cx pow(Cx x, Cx y);
// Gaussian Euclid on floats (at most 1024 steps), normalised by first_quadrant; a NaN part in
// either argument gives 0.
Cx gcd(Cx x, Cx y);
// The associate i^k * z with re > 0 and im >= 0; zero gives (0, 0).
Cx first_quadrant(Cx z);
Cx asin(Cx z);
Cx asinh(Cx z);
// r at angle d degrees; multiples of 90 degrees are exact.
Cx from_degrees(double r, double d);
// Circle function k (J o., APL circle); none when k is outside -12..12.
std::optional<Cx> circle(std::int64_t k, Cx z);
// Lanczos (g = 7, nine terms) with reflection below re 1/2; (+inf, 0) at the poles it meets
// exactly, 0 among them.
Cx gamma(Cx z);
// gamma(z + 1).
Cx factorial(Cx z);
// gamma(y + 1) / (gamma(x + 1) * gamma(y - x + 1)).
Cx binomial(Cx x, Cx y);

}  // namespace vorn::complex
