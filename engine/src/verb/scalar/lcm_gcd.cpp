// Least common multiples and greatest common divisors of boolean, integer and float data: in 64
// bits where every answer fits, else exact in 128 bits for whole values; by exact decimal forms
// or a tolerant Euclid for fractions.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "verb/scalar/lcm_gcd.hpp"
#include "simd/kernels/gcd.hpp"
#include "simd/kernels/walk.hpp"
#include "verb/core/views.hpp"
#include "verb/scalar/dyad_tasks.hpp"

namespace vorn::verb {
namespace {

using I128 = __int128;
using U128 = unsigned __int128;

U128 mag(I128 v) { return v < 0 ? U128(0) - U128(v) : U128(v); }

U128 euclid(U128 a, U128 b) {
  while (b != 0) {
    const U128 r = a % b;
    a = b;
    b = r;
  }
  return a;
}

constexpr I128 I64_LO = -(I128(1) << 63), I64_HI = I128(1) << 63;

// Integer results of boolean or integer sides in 64 bits; none when one leaves them.
template <class L, class R>
std::optional<Data> lcm_gcd_64(bool lcm, bool tolerant, std::span<const L> a, std::uint64_t lo, std::uint64_t lr,
                               std::span<const R> b, std::uint64_t rr, std::uint64_t n) {
  const simd::Operand l = side(a, lo, lr), r = side(b, 0, rr);
  return fill_result<std::int64_t>(n, [&](std::uint64_t start, std::span<std::int64_t> chunk) {
    check_sides(l, r, start, chunk.size());
    return simd::walk::each(l, r, start, chunk.size(), [&](std::uint64_t i, std::uint64_t li, std::uint64_t ri) {
      return simd::steps::gcd_step(lcm, tolerant, std::int64_t(a[li]), std::int64_t(b[ri]), chunk[i]);
    });
  });
}

I128 int_one(bool lcm, bool tolerant, std::int64_t x, std::int64_t y) {
  I128 g;
  if (tolerant && x == 0) g = y;
  else if (tolerant && y == 0) g = x;
  else g = I128(simd::steps::gcd_of(simd::steps::magnitude(x), simd::steps::magnitude(y)));  // magnitudes fit 64 bits
  if (!lcm) return g;
  if (g == 0) return 0;
  return (I128(x) / g) * I128(y);
}

std::string u128_digits(U128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  }
  return s;
}

struct Decimal {
  I128 mantissa;
  std::uint32_t scale;
};

std::optional<Decimal> decimal_parts(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf - 1, x, std::chars_format::scientific);
  *res.ptr = '\0';
  const char* const e = std::find(buf, res.ptr, 'e');
  const int exp10 = std::atoi(e + 1);
  // Read in place, with no text made: this runs for every float element.
  bool neg = false, point = false;
  int digits = 0, after = 0;
  I128 mant = 0;
  for (const char* c = buf; c != e; ++c) {
    if (*c == '-') neg = true;
    else if (*c == '.') point = true;
    else {
      if (++digits > 12) return std::nullopt;
      mant = mant * 10 + (*c - '0');
      if (point) ++after;
    }
  }
  if (neg) mant = -mant;
  const int d = after - exp10;
  if (d < 0) {
    for (int i = 0; i < -d; ++i)
      if (__builtin_mul_overflow(mant, I128(10), &mant)) return std::nullopt;
    return Decimal{mant, 0};
  }
  if (d > 34) return std::nullopt;
  return Decimal{mant, std::uint32_t(d)};
}

// One float element; none when an operand is infinite.
std::optional<double> real_one(bool lcm, bool tolerant, const rules::Tol& tol, double x, double y) {
  if (tolerant) {
    const double rx = std::round(x), ry = std::round(y);
    if (x != rx && tol.eq(x, rx)) x = rx;
    if (y != ry && tol.eq(y, ry)) y = ry;
    if (std::isfinite(x) && std::isfinite(y)) {
      const double ax = std::fabs(x), ay = std::fabs(y);
      if (x != 0 && ax <= tol.ct * ay) x = 0;
      if (y != 0 && ay <= tol.ct * ax) y = 0;
    }
  }
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  std::optional<double> gv;
  auto dx = decimal_parts(x), dy = decimal_parts(y);
  if (dx && dy) {
    const std::uint32_t s = std::max(dx->scale, dy->scale);
    I128 X = dx->mantissa, Y = dy->mantissa;
    bool over = false;
    for (std::uint32_t i = dx->scale; i < s && !over; ++i) over = __builtin_mul_overflow(X, I128(10), &X);
    for (std::uint32_t i = dy->scale; i < s && !over; ++i) over = __builtin_mul_overflow(Y, I128(10), &Y);
    if (!over) {
      const U128 g = euclid(mag(X), mag(Y));
      const std::string text = u128_digits(g) + "e-" + std::to_string(s);
      double v = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (r.ec == std::errc{}) gv = v;
    }
  }
  if (!gv) {
    if (std::isinf(x) || std::isinf(y)) return std::nullopt;
    double a = std::fabs(x), b = std::fabs(y);
    const double eps = tol.ct * std::max(a, b);
    double g = a;
    bool ended = false;
    for (int it = 0; it < 1000; ++it) {
      if (b == 0) { g = a; ended = true; break; }
      if (a == 0) { g = b; ended = true; break; }
      const double q = a / b, f = std::floor(q);
      const double n = tol.eq(q, f + 1) ? f + 1 : f;
      double r = a - b * n;
      if (n > 0 && (r <= eps || tol.eq(r, b))) r = 0;
      a = b;
      b = r;
    }
    if (!ended) g = a;
    gv = g;
  }
  if (!lcm) return *gv;
  if (*gv == 0) return 0.0;
  return y * (x / *gv);
}

}  // namespace

bool whole_in_range(double v) { return v - std::trunc(v) == 0 && v >= -9223372036854775808.0 && v < 9223372036854775808.0; }

double lcm_gcd_wide(bool lcm, bool tolerant, std::int64_t x, std::int64_t y) {
  return double(int_one(lcm, tolerant, x, y));
}

std::optional<double> lcm_gcd_real(bool lcm, bool tolerant, const rules::Tol& tol, double x, double y) {
  if (whole_in_range(x) && whole_in_range(y)) return lcm_gcd_wide(lcm, tolerant, std::int64_t(x), std::int64_t(y));
  return real_one(lcm, tolerant, tol, x, y);
}

bool lcm_gcd_rows(bool lcm, bool tolerant, const rules::Tol& tol, std::span<const double> x, std::span<double> acc) {
  if (std::all_of(x.begin(), x.end(), whole_in_range) && std::all_of(acc.begin(), acc.end(), whole_in_range)) {
    for (std::size_t j = 0; j < x.size(); ++j) {
      const auto a = std::int64_t(x[j]), b = std::int64_t(acc[j]);
      std::int64_t r;
      acc[j] = simd::steps::running_step(lcm, tolerant, a, b, r) ? double(r) : lcm_gcd_wide(lcm, tolerant, a, b);
    }
    return true;
  }
  for (std::size_t j = 0; j < x.size(); ++j) {
    const auto v = real_one(lcm, tolerant, tol, x[j], acc[j]);
    if (!v) return false;
    acc[j] = *v;
  }
  return true;
}

std::optional<std::vector<std::int64_t>> decimal_units(std::span<const double> x, std::uint32_t& scale) {
  constexpr I128 MOST = 1000000000000;  // 10^12
  constexpr std::uint32_t FINEST = 15;
  std::vector<Decimal> parts;
  parts.reserve(x.size());
  scale = 0;
  for (double v : x) {
    auto d = decimal_parts(v);
    if (!d || d->scale > FINEST || d->mantissa >= MOST || d->mantissa <= -MOST) return std::nullopt;
    scale = std::max(scale, d->scale);
    parts.push_back(*d);
  }
  std::vector<std::int64_t> units(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    I128 m = parts[i].mantissa;
    for (std::uint32_t k = parts[i].scale; k < scale && m < MOST && m > -MOST; ++k) m *= 10;
    if (m >= MOST || m <= -MOST) return std::nullopt;
    units[i] = std::int64_t(m);
  }
  return units;
}

double from_units(std::int64_t units, std::uint32_t scale) {
  if (scale == 0) return double(units);  // below 10^12: exact
  const std::string text = std::to_string(units) + "e-" + std::to_string(scale);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

bool lcm_keeps_fractions(bool tolerant, const rules::Tol& tol, double y, double m) {
  // The tolerant Euclid's second remainder is at most |x| + 2^-50 |y| (the remainder and the
  // rounding of the quotient and product), which a tolerance of (|x| + 2^-50 |y|) / |y| or more
  // takes as zero: the gcd is |x|, and y * (x / |x|) is exact.
  constexpr double least = 0x1p-48, most = 0x1p-20;
  if (tolerant || !(tol.ct >= least && tol.ct <= most) || !std::isfinite(y)) return false;
  return m <= (tol.ct - 0x1p-50) * std::fabs(y) && !decimal_parts(y);
}

bool lcm_keeps(bool tolerant, const rules::Tol& tol, double y, double m) {
  // A whole y beside a whole x takes the integer step instead.
  return !whole_in_range(y) && lcm_keeps_fractions(tolerant, tol, y, m);
}

Result<Data> lcm_gcd_data(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                          std::uint64_t rr, std::uint64_t n, const rules::Tol& tol, bool tolerant, Span span) {
  const bool lcm = op == ScalarDyad::Lcm;
  const auto int_path = [&](std::span<const std::int64_t> a, std::span<const std::int64_t> b, bool int_source,
                            bool both_bool) -> Data {
    std::vector<I128> wide(n);
    bool fits = true;
    for (std::uint64_t i = 0; i < n; ++i) {
      wide[i] = int_one(lcm, tolerant, a[lo + i / lr], b[i / rr]);
      fits = fits && wide[i] >= I64_LO && wide[i] < I64_HI;
    }
    if (int_source && fits) {
      if (both_bool) {
        std::vector<std::uint8_t> out(n);
        for (std::uint64_t i = 0; i < n; ++i) out[i] = std::uint8_t(wide[i]);
        return Data(std::move(out));
      }
      std::vector<std::int64_t> out(n);
      for (std::uint64_t i = 0; i < n; ++i) out[i] = std::int64_t(wide[i]);
      return Data(std::move(out));
    }
    std::vector<double> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = double(wide[i]);
    return Data(std::move(out));
  };
  const auto ints = [](const Data& d) {
    std::vector<std::int64_t> v;
    if (const auto* b = d.get<std::uint8_t>())
      for (std::uint8_t x : b->as_slice()) v.push_back(x);
    else
      for (std::int64_t x : d.view<std::int64_t>()) v.push_back(x);
    return v;
  };
  const DataKind lk = left.kind(), rk = right.kind();
  const auto intlike = [](DataKind k) { return k == DataKind::Bool || k == DataKind::I64; };
  if (intlike(lk) && intlike(rk)) {
    if (lk == DataKind::I64 || rk == DataKind::I64) {
      const auto fast = [&](auto a, auto b) { return lcm_gcd_64(lcm, tolerant, a, lo, lr, b, rr, n); };
      const std::optional<Data> d =
          lk == DataKind::Bool   ? fast(left.view<std::uint8_t>(), right.view<std::int64_t>())
          : rk == DataKind::Bool ? fast(left.view<std::int64_t>(), right.view<std::uint8_t>())
                                 : fast(left.view<std::int64_t>(), right.view<std::int64_t>());
      if (d) return std::move(*d);
    }
    const auto a = ints(left), b = ints(right);
    return int_path(a, b, true, lk == DataKind::Bool && rk == DataKind::Bool);
  }
  std::vector<double> ls, rs;
  const std::span<const double> a = borrow_f64(left, ls), b = borrow_f64(right, rs);
  bool all_whole = true;
  for (double v : a) all_whole = all_whole && whole_in_range(v);
  for (double v : b) all_whole = all_whole && whole_in_range(v);
  if (all_whole) {
    std::vector<std::int64_t> ai(a.size()), bi(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ai[i] = std::int64_t(a[i]);
    for (std::size_t i = 0; i < b.size(); ++i) bi[i] = std::int64_t(b[i]);
    return int_path(ai, bi, false, false);
  }
  std::vector<double> out(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    auto v = real_one(lcm, tolerant, tol, a[lo + i / lr], b[i / rr]);
    if (!v) return fail(ErrorKind::Domain, "LCM/GCD needs finite values", span);
    out[i] = *v;
  }
  return Data(std::move(out));
}

}  // namespace vorn::verb
