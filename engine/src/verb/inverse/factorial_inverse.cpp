// The inverse of the factorial, by bisection on the branch of gamma(x + 1) with x >= 0.
#include <cmath>

#include "par/map.hpp"
#include "verb/inverse/obverse.hpp"
#include "verb/numbase/numbase.hpp"
#include "verb/scalar/gamma.hpp"

namespace vorn::verb {

namespace {

constexpr double LEAST = 0.8856031944108889;  // the minimum of gamma(x + 1) for x >= 0
constexpr double AT_LEAST = 0.4616321449683623;  // where it lies

}  // namespace

double factorial_inverse(double y) {
  if (std::isnan(y)) return y;
  if (y == INFINITY || y < LEAST) return NAN;
  const bool rising = y > 1;
  double lo = 0, hi = AT_LEAST;
  if (rising) {
    lo = AT_LEAST;
    hi = 1;
    while (factorial(hi) < y && hi * 2 < 1024) hi *= 2;
    if (factorial(hi) < y) hi *= 2;
  }
  for (int round = 0; round < 100; ++round) {
    const double mid = (lo + hi) * 0.5;
    if (mid <= lo || mid >= hi) return mid;
    const double f = factorial(mid);
    const bool up = rising ? !(y < f) : y < f;  // a NaN value counts as below y on the rising branch
    (up ? lo : hi) = mid;
  }
  return (lo + hi) * 0.5;
}

Result<Array> factorial_inverse_cells(const Array& y, const rules::Tol& tol, Span span) {
  auto v = digits_of(y, span);
  if (!v) return std::unexpected(std::move(v.error()));
  // A hundred bisection rounds an element: large arguments go to the pool.
  std::vector<double> out = par::map(*v, [](double x) { return factorial_inverse(x); });
  if (tol.by_smaller)
    for (std::size_t i = 0; i < out.size(); ++i)
      if (std::isnan(out[i]) && !std::isnan((*v)[i]))
        return fail(ErrorKind::Nan, "this factorial has no argument", span);
  return Array(y.shape, Data(std::move(out)));
}

}  // namespace vorn::verb
