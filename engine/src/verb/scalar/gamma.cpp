#include "verb/scalar/gamma.hpp"

#include <cmath>
#include <limits>

namespace vorn::verb {
namespace {

using I128 = __int128;

constexpr std::int64_t FACTORS_MAX = 4096;

// r * a / f for f = 1 .. steps, each division exact because every prefix is a binomial
// coefficient; none when a product leaves 128 bits. `a(f)` is the f-th numerator factor.
template <class A>
std::optional<I128> falling(std::int64_t steps, A a) {
  I128 r = 1;
  for (std::int64_t f = 1; f <= steps; ++f) {
    I128 p;
    if (__builtin_mul_overflow(r, a(f), &p)) return std::nullopt;
    r = p / f;
    if (r == 0) return I128{0};
  }
  return r;
}

std::optional<std::int64_t> fit(I128 r) {
  if (r < std::numeric_limits<std::int64_t>::min() || r > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::optional<std::int64_t> binomial_i64(std::int64_t x, std::int64_t y) {
  if (x >= 0) {
    if (x > FACTORS_MAX) return std::nullopt;
    auto r = falling(x, [y](std::int64_t f) { return I128{y} - f + 1; });
    if (!r) return std::nullopt;
    return fit(*r);
  }
  if (y >= 0 || y < x) return 0;
  // x <= y < 0: (-1)^(y-x) * C(-x-1, -y-1).
  if (y < -FACTORS_MAX - 1) return std::nullopt;
  auto r = falling(-y - 1, [x](std::int64_t g) { return -I128{x} - g; });
  if (!r) return std::nullopt;
  auto v = fit(*r);
  if (!v) return std::nullopt;
  return ((I128{y} - x) % 2 == 0) ? *v : -*v;
}

}  // namespace vorn::verb

namespace vorn::verb {
namespace {

constexpr double LANCZOS[9] = {0.9999999999998099,    676.5203681218851,     -1259.1392167224028,
                               771.3234287776531,     -176.6150291621406,    12.507343278686905,
                               -0.13857109526572012,  9.984369578019572e-6,  1.5056327351493116e-7};
constexpr double SQRT_2PI = 2.5066282746310002;
constexpr double LN_PI = 1.1447298858494002;
constexpr double HALF_LN_2PI = 0.9189385332046727;
constexpr double PI = 3.141592653589793;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double lanczos_sum(double z) {
  double a = LANCZOS[0];
  for (int i = 1; i < 9; ++i) a += LANCZOS[i] / (z + i);
  return a;
}

bool is_whole(double x) { return std::isfinite(x) && x - std::trunc(x) == 0.0; }

// ln gamma(a + b) - ln gamma(a).
double log_gamma_diff(double a, double b) {
  const double s = a + b;
  if (a < 16 || s < 16) return log_gamma(s).value - log_gamma(a).value;
  double r = ((std::log1p(b / a) * (s - 0.5)) + (std::log(a) * b)) - b;
  r += 1 / (12 * s);
  r -= 1 / (12 * a);
  r -= 1 / (360 * s * s * s);
  r += 1 / (360 * a * a * a);
  return r;
}

// r * ((top - i) + 1) / i for i = 1 .. steps, stopping at 0.
double product_loop(double top, std::int64_t steps) {
  double r = 1;
  for (std::int64_t i = 1; i <= steps && r != 0; ++i) r = (r * ((top - double(i)) + 1)) / double(i);
  return r;
}

}  // namespace

double gamma(double x) {
  if (x < 0.5) return PI / (gamma(1 - x) * std::sin(PI * x));
  const double z = x - 1, t = z + 7.5;
  return (std::exp(-t) * (std::pow(t, z + 0.5) * SQRT_2PI)) * lanczos_sum(z);
}

LogGamma log_gamma(double x) {
  if (x < 0.5) {
    const double a = x - 2 * std::floor(x / 2);
    const double s = std::sin(PI * (a > 1 ? a - 2 : a));
    const LogGamma l = log_gamma(1 - x);
    return {LN_PI - std::log(std::fabs(s)) - l.value, s < 0 ? -l.sign : l.sign};
  }
  const double z = x - 1;
  return {std::log(lanczos_sum(z)) + (std::log(z + 7.5) * (z + 0.5) + HALF_LN_2PI - (z + 7.5)), 1.0};
}

double binomial_by_logs(double x, double y) {
  if (is_whole(y) && y < 0 && is_whole(x) && x >= 0 && x < 1e17) {
    const double r = std::exp(-log_gamma_diff(x - y, y + 1) - log_gamma(-y).value);
    return std::fmod(x, 2) != 0 ? -r : r;
  }
  const double a1 = (y - x) + 1;
  const LogGamma b = log_gamma(y + 1);
  if (a1 < 0.5) {
    const double r = a1 - 2 * std::floor(0.5 * a1);
    const double s = std::sin(PI * (r > 1 ? r - 2 : r));
    if (std::isnan(s)) return NaN;
    const double sigma = std::signbit(s) ? -1.0 : 1.0;
    return sigma * b.sign * std::exp((std::log(std::fabs(s)) + b.value - LN_PI) - log_gamma_diff(x - y, y + 1));
  }
  const LogGamma lx = log_gamma(x + 1);
  if (y + 1 >= 16 && a1 >= 16) return lx.sign * std::exp(log_gamma_diff(a1, x) - lx.value);
  const LogGamma la = log_gamma(a1);
  return std::exp(b.value - lx.value - la.value) * (b.sign * lx.sign * la.sign);
}

double binomial(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return NaN;
  if (std::isinf(x) && std::isinf(y)) return x < 0 && y > 0 ? 0.0 : NaN;
  if (std::isinf(x)) return (y >= 0 || !is_whole(y)) ? 0.0 : NaN;
  if (std::isinf(y)) {
    if (!is_whole(x)) return NaN;
    if (x == 0) return 1;
    if (x < 0) return 0;
    if (y > 0) return INF;
    return std::fmod(x, 2) == 0 ? INF : -INF;
  }
  if (x == y) return 1;
  const bool xw = is_whole(x);
  if (xw && std::fabs(x) <= 9e18) {
    const auto k = static_cast<std::int64_t>(x);
    bool rule7 = false;
    if (k >= 0 && k <= FACTORS_MAX) return product_loop(y, k);
    if (k < 0) {
      if (y < x || y >= 0 || !is_whole(y)) return 0;
      if (-1 - y <= double(FACTORS_MAX)) {
        const double r = product_loop(-1 - x, static_cast<std::int64_t>(-y - 1));
        return std::fmod(y - x, 2) == 0 ? r : -r;
      }
      rule7 = true;
    } else {
      rule7 = true;
    }
    if (rule7) {
      const bool yw = is_whole(y);
      if (yw && y >= 0 && x > y) return 0;
      if (yw && y >= x && y - x <= double(FACTORS_MAX)) return product_loop(y, static_cast<std::int64_t>(y - x));
      if (yw && y < 0 && -1 - y <= double(FACTORS_MAX)) {
        const double r = product_loop(x - y - 1, static_cast<std::int64_t>(-1 - y));
        return (k % 2 != 0) ? -r : r;
      }
    }
  } else if (!xw && is_whole(y) && y < 0) {
    const double s1 = log_gamma(x + 1).sign, s2 = log_gamma((y - x) + 1).sign;
    return s2 * (std::fmod(-1 - y, 2) == 0 ? s1 : -s1) * INF;
  }
  const double r = gamma(y + 1) / (gamma((y - x) + 1) * gamma(x + 1));
  if (std::isfinite(r)) return r;
  return binomial_by_logs(x, y);
}

double factorial(double x) {
  if (std::fabs(x) < 1e17 && x - std::trunc(x) == 0) {
    const auto n = static_cast<std::int64_t>(x);
    if (n < 0) return (n % 2 != 0) ? INF : -INF;
    if (n > 170) return INF;
    if (n < 2) return 1;
    double r = 1;
    for (std::int64_t i = 2; i <= n; ++i) r *= double(i);
    return r;
  }
  return gamma(x + 1);
}

}  // namespace vorn::verb
