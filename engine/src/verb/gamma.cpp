#include "verb/gamma.hpp"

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
