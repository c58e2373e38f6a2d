#pragma once
// The integer gcd and lcm of two 64-bit integers, in 64 bits: the element step of the scalar
// dyads and of their folds and scans. Every function here is static: each file, and so each
// level's build, keeps its own copy.
#include <bit>
#include <cstdint>

namespace vorn::simd::steps {

static inline std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? std::uint64_t{0} - std::uint64_t(v) : std::uint64_t(v);
}

// The gcd of two magnitudes. Far apart (the running gcd of a fold against a new element), one
// remainder brings the larger down at once; then Stein's binary method: b stays odd, a loses
// its factors of two, and each step takes the smaller and the difference of the two without a
// branch, which random operands would mispredict.
static inline std::uint64_t gcd_of(std::uint64_t a, std::uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  if (a >> 16 >= b) {
    a %= b;
    if (a == 0) return b;
  } else if (b >> 16 >= a) {
    b %= a;
    if (b == 0) return a;
  }
  int az = std::countr_zero(a);
  const int bz = std::countr_zero(b), shift = az < bz ? az : bz;
  b >>= bz;
  while (a != 0) {
    a >>= az;
    const std::uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
    az = std::countr_zero(hi - lo);
    b = lo;
    a = hi - lo;
  }
  return b << shift;
}

// The gcd of a magnitude m with a running gcd g >= 1, which every later one divides: one
// remainder, in 32 bits where both fit (the shorter division), and most often that is all.
static inline std::uint64_t gcd_into(std::uint64_t g, std::uint64_t m) {
  const std::uint64_t r = (g | m) >> 32 ? m % g : std::uint32_t(m) % std::uint32_t(g);
  return r == 0 ? g : gcd_of(g, r);
}

// The lcm of a running lcm l >= 1 with a magnitude m >= 1 into out, false when it leaves 63
// bits (out then holds no answer): l times m over their gcd, which is that of m and l's remainder, and most often that
// remainder is 0 (m divides l already).
static inline bool lcm_into(std::uint64_t l, std::uint64_t m, std::uint64_t& out) {
  const std::uint64_t r = (l | m) >> 32 ? l % m : std::uint32_t(l) % std::uint32_t(m);
  if (r == 0) {
    out = l;
    return true;
  }
  return !__builtin_mul_overflow(l, m / gcd_of(m, r), &out) && out >> 63 == 0;
}

// x gcd y (x lcm y when `lcm`) into out; false when the answer leaves 64 bits. Under the
// tolerant rule a zero gives the other operand as it is (0 and -6 give -6); otherwise the gcd
// is that of the magnitudes. The lcm is 0 when the gcd is, else (x / gcd) * y, signed as x * y.
static inline bool gcd_step(bool lcm, bool tolerant, std::int64_t x, std::int64_t y, std::int64_t& out) {
  std::int64_t g;
  if (tolerant && x == 0) {
    g = y;
  } else if (tolerant && y == 0) {
    g = x;
  } else {
    const std::uint64_t u = gcd_of(magnitude(x), magnitude(y));
    if (u >> 63) return false;
    g = std::int64_t(u);
  }
  if (!lcm || g == 0) {
    out = lcm ? 0 : g;
    return true;
  }
  return !__builtin_mul_overflow(x / g, y, &out);  // x / g is exact, and no quotient overflows
}

// gcd_step of x with a running value acc, by the shortcuts of a fold: a positive running gcd
// divides the answer, so one remainder of it is most often all; a running lcm and x, on
// magnitudes with the sign of the product, while it stays within 63 bits.
static inline bool running_step(bool lcm, bool tolerant, std::int64_t x, std::int64_t acc, std::int64_t& out) {
  if (!lcm && acc > 1) {
    out = std::int64_t(gcd_into(std::uint64_t(acc), magnitude(x)));
    return true;
  }
  std::uint64_t l;
  if (lcm && acc != 0 && acc != INT64_MIN && x != 0 && lcm_into(magnitude(acc), magnitude(x), l)) {
    out = (acc < 0) != (x < 0) ? -std::int64_t(l) : std::int64_t(l);
    return true;
  }
  return gcd_step(lcm, tolerant, x, acc, out);
}

}  // namespace vorn::simd::steps
