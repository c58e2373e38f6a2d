// The tolerant residue of the two dialects.
#include "rules/tol.hpp"

#include <cmath>
#include <limits>

#include "rules/round.hpp"

namespace vorn::rules {
namespace {

// NaN-blind smaller magnitude: the other one when one is NaN.
double nan_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::fmin(a, b); }

double residue_j(double ct, double x, double y) {
  if (std::isinf(y)) return x == 0 ? y : std::numeric_limits<double>::quiet_NaN();
  if (std::isinf(x)) return (y == 0 || (x > 0 ? y > 0 : y < 0)) ? y : x;
  if (x == 0) return y;
  const double p = x * tol_round<false, SMALLER, OneDouble>(y / x, ct);
  if (y == p) return 0.0;
  const double r = y - p;
  return std::fabs(r) < ct * (std::isnan(y) ? std::fabs(p) : nan_min(std::fabs(y), std::fabs(p))) ? 0.0 : r;
}

double residue_apl(double ct, double x, double y) {
  if (std::isinf(x)) return (y == 0 || (x > 0 && y > 0) || (x < 0 && y < 0)) ? y : x;
  if (x == 0) return y;
  const double r = y - tol_round<false, LARGER, OneDouble>(y / x, ct) * x;
  if (std::fabs(r) < ct * std::fabs(x)) return 0.0;
  if (r == 0 || (r < 0) == (x < 0)) return r;
  return x + r;
}

}  // namespace

double Tol::residue(double x, double y) const { return by_smaller ? residue_j(ct, x, y) : residue_apl(ct, x, y); }

}  // namespace vorn::rules
