// The stope and the tolerant residue.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "limits/limits.hpp"
#include "verb/cells.hpp"
#include "verb/scalar.hpp"
#include "verb/spell.hpp"
#include "verb/tol.hpp"

namespace vorn::verb {
namespace {

// NaN-blind larger and smaller magnitude: the other one when one is NaN.
double nan_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::fmin(a, b); }
double nan_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::fmax(a, b); }

// The quotient counts as whole when it is within ct of its ceiling, relative to the smaller
// magnitude, and a remainder that is tiny beside y and x * n becomes 0. With x = 3 and y = -7, n
// is -3, p is -9 and the result is 2, so it takes the sign of x.
double residue_j(double ct, double x, double y) {
  if (std::isinf(y)) return x == 0 ? y : std::numeric_limits<double>::quiet_NaN();
  if (std::isinf(x)) return (y == 0 || (x > 0 ? y > 0 : y < 0)) ? y : x;
  if (x == 0) return y;
  const double q = y / x, c = std::ceil(q);
  const double n = (q == c || std::fabs(q - c) < ct * (std::isnan(q) ? std::fabs(c) : std::fmin(std::fabs(q), std::fabs(c))))
                       ? c
                       : std::floor(q);
  const double p = x * n;
  if (y == p) return 0.0;
  const double r = y - p;
  return std::fabs(r) < ct * (std::isnan(y) ? std::fabs(p) : nan_min(std::fabs(y), std::fabs(p))) ? 0.0 : r;
}

// The last snap to 0 is relative to |x| alone. With ct = 0.01, x = 1 and y = 9.95, n rounds up to
// 10 and r is -0.05: too large to drop and opposite in sign to x, so adding x gives 0.95.
// residue_j returns 0 for the same input.
double residue_apl(double ct, double x, double y) {
  if (std::isinf(x)) return (y == 0 || (x > 0 && y > 0) || (x < 0 && y < 0)) ? y : x;
  if (x == 0) return y;
  const double q = y / x, c = std::ceil(q), d = c - q;
  const double m = std::isnan(q) ? std::fabs(c) : nan_max(std::fabs(q), std::fabs(c));
  const double n = (d <= ct || d < ct * m) ? c : std::floor(q);
  const double r = y - n * x;
  if (std::fabs(r) < ct * std::fabs(x)) return 0.0;
  if (r == 0 || (r < 0) == (x < 0)) return r;
  return x + r;
}

}  // namespace

double Tol::residue(double x, double y) const { return by_smaller ? residue_j(ct, x, y) : residue_apl(ct, x, y); }

Result<Array> stope(const Array& x, const Array& y, bool apl_agreement, double step, Span span) {
  const auto floats = [&](const Array& a) -> Result<std::vector<double>> {
    auto v = a.densified().to_row_major().to_f64_vec();
    if (!v) return fail(ErrorKind::Domain, "the stope needs numeric data", span);
    return std::move(*v);
  };
  auto xs = floats(x);
  if (!xs) return std::unexpected(std::move(xs.error()));
  auto ys = floats(y);
  if (!ys) return std::unexpected(std::move(ys.error()));
  auto ag = agree(x.shape, y.shape, x.shape, y.shape, apl_agreement, span);
  if (!ag) return std::unexpected(std::move(ag.error()));
  const std::uint64_t count = ag->cells;
  // The loop takes indices modulo each size, so an empty side with cells to fill would divide by
  // zero.
  if (count != 0 && (xs->empty() || ys->empty())) invariant("a stope with elements on one side only");
  std::vector<double> out;
  out.reserve(count);
  for (std::uint64_t j = 0; j < count; ++j) {
    const double a = (*xs)[(j / ag->left_repeat) % xs->size()];
    const double b = (*ys)[(j / ag->right_repeat) % ys->size()];
    // The negated comparison rejects NaN as well. These tests keep the cast to an unsigned integer
    // below well defined.
    if (!(b >= 0) || !std::isfinite(b) || b != std::trunc(b))
      return fail(ErrorKind::Domain, "the stope counts whole terms, and " + j_number(b) + " is not one", span);
    // The same bound as the element ceiling keeps one element's work finite.
    if (b > static_cast<double>(limits::CEILING))
      return fail(ErrorKind::Limit, j_number(b) + " terms are too many for the stope; it counts at most 4294967296",
                  span);
    const auto n = static_cast<std::uint64_t>(b);
    double p = 1;
    // A count of 0 leaves 1. With a = 5, step = -1 and n = 3 the factors are 5, 4 and 3, giving
    // 60; step = 1 gives 5 * 6 * 7 = 210.
    for (std::uint64_t i = 0; i < n; ++i) p = (static_cast<double>(i) * step + a) * p;
    out.push_back(p);
  }
  return Array(std::move(ag->frame), Data(std::move(out)));
}

}  // namespace vorn::verb
