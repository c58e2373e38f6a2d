// Powers by a fixed exponent (2, 3, -1, 1/2) through multiplications, a division or a square
// root, where they give the general power's bits. The general power is the C library's pow,
// within 0.54 ulp of the exact power (glibc's bound; musl's is the same routine): a double
// within 0.45 ulp of the exact power, and not on the short side of a power of two, is the only
// double that close, so pow returns it. Each element's candidate is kept only with that proof
// from its exact residual; any other element (zero, a sign or size at the edges, a NaN, a
// result near a midpoint) is marked NaN for the caller's general path. The residuals are exact
// at every level (a fused multiply-add, or Dekker's product where the level has none), so every
// level keeps the same elements with the same bits.
#include <cmath>
#include <cstring>

#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

constexpr double MARK = __builtin_nan("");
constexpr double NEAR = 0.45;  // ulps from the exact power within which a candidate is proved

std::uint64_t bits(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
double of_bits(std::uint64_t u) {
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// The unit in the last place of a normal double at least 2^-970 in size.
double ulp(double c) { return of_bits(bits(c) & 0x7FF0000000000000ull) * 0x1p-52; }
// Whether c is a power of two, whose lower neighbour lies half an ulp away.
bool even_power(double c) { return (bits(c) & 0x000FFFFFFFFFFFFFull) == 0; }

// a * b - p exactly, for p = a * b rounded and no overflow or underflow on the way.
double product_error(double a, double b, double p) {
#if defined(__FMA__)
  return std::fma(a, b, -p);
#else
  constexpr double SPLIT = 0x1p27 + 1;
  const double ta = SPLIT * a, tb = SPLIT * b;
  const double ah = ta - (ta - a), al = a - ah, bh = tb - (tb - b), bl = b - bh;
  return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
#endif
}

// A candidate c of the exact power c + d (d in c's ulps at most NEAR away when kept), d exact or
// nearly so: c, or the mark.
double proved(double c, double d) {
  if (d == 0) return c;
  return !even_power(c) && std::fabs(d) <= NEAR * ulp(c) ? c : MARK;
}

double square(double x) {
  if (x == 0) return x * x;  // +0, as pow gives for either zero
  const double a = std::fabs(x);
  if (!(a >= 0x1p-480 && a <= 0x1p480)) return MARK;
  const double c = x * x;
  return proved(c, product_error(x, x, c));
}

double cube(double x) {
  if (x == 0) return x * x * x;  // the zero's own sign, as pow gives
  const double a = std::fabs(x);
  if (!(a >= 0x1p-300 && a <= 0x1p300)) return MARK;
  const double p = x * x, pe = product_error(x, x, p);
  const double q = p * x, qe = product_error(p, x, q);
  if (pe == 0 && qe == 0) return q;
  // x^3 = q + t up to about 2^-52 of t's ulp; c its nearest double, up to the same.
  const double t = qe + pe * x, c = q + t;
  const double d = (q - c) + t;
  if (even_power(c) || !(std::fabs(d) <= (NEAR - 0.01) * ulp(c))) return MARK;
  return c;
}

double reciprocal(double x) {
  const double a = std::fabs(x);
  if (!(a >= 0x1p-960 && a <= 0x1p960)) return MARK;  // zeros too: their rules are the caller's
  const double c = 1.0 / x;
  // 1 - c x, exact for a correctly rounded quotient; the quotient's error is that over x.
  const double p = c * x;
  const double r = (1.0 - p) - product_error(c, x, p);
  if (r == 0) return c;
  return !even_power(c) && std::fabs(r) <= NEAR * (ulp(c) * a) ? c : MARK;
}

double root(double x) {
  if (x == 0) return 0.0;  // +0 for either zero, as pow gives
  if (!(x >= 0x1p-960 && x <= __DBL_MAX__)) return MARK;
  const double c = std::sqrt(x);
  // x - c^2, exact for a correctly rounded root; the root's error is about that over 2c.
  const double p = c * c;
  const double r = (x - p) - product_error(c, c, p);
  if (r == 0) return c;
  return !even_power(c) && std::fabs(r) <= 2 * NEAR * (ulp(c) * c) ? c : MARK;
}

template <class T, class F>
std::uint64_t each(const T* x, double* out, std::uint64_t n, F f) {
  std::uint64_t marked = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    const double v = f(static_cast<double>(x[k]));
    out[k] = v;
    marked += v != v;
  }
  return marked;
}

template <class T>
std::uint64_t by(PowBy e, const T* x, double* out, std::uint64_t n) {
  switch (e) {
    case PowBy::Square: return each(x, out, n, square);
    case PowBy::Cube: return each(x, out, n, cube);
    case PowBy::Reciprocal: return each(x, out, n, reciprocal);
    case PowBy::Root: return each(x, out, n, root);
  }
  return 0;
}

}  // namespace

std::uint64_t pow_by(PowBy e, const Operand& l, std::uint64_t start, double* out, std::uint64_t count) {
  const std::uint64_t at = l.offset + start;
  switch (l.elem) {
    case Elem::Bool: return by(e, static_cast<const std::uint8_t*>(l.at) + at, out, count);
    case Elem::I64: return by(e, static_cast<const std::int64_t*>(l.at) + at, out, count);
    case Elem::F64: return by(e, static_cast<const double*>(l.at) + at, out, count);
    case Elem::Char: break;
  }
  for (std::uint64_t k = 0; k < count; ++k) out[k] = MARK;
  return count;
}

}  // namespace vorn::simd::VORN_SIMD_NS
