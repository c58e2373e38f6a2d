// The stope.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/cells.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/core/spell.hpp"

namespace vorn::verb {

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
  if (count != 0 && (xs->empty() || ys->empty())) invariant("a stope with elements on one side only");
  std::vector<double> out;
  out.reserve(count);
  for (std::uint64_t j = 0; j < count; ++j) {
    const double a = (*xs)[(j / ag->left_repeat) % xs->size()];
    const double b = (*ys)[(j / ag->right_repeat) % ys->size()];
    if (!(b >= 0) || !std::isfinite(b) || b != std::trunc(b))
      return fail(ErrorKind::Domain, "the stope counts whole terms, and " + j_number(b) + " is not one", span);
    // The same bound as the element ceiling keeps one element's work finite.
    if (b > static_cast<double>(limits::ceiling()))
      return fail(ErrorKind::Limit, j_number(b) + " terms are too many for the stope; it counts at most " +
                      limits::decimal(limits::ceiling()),
                  span);
    const auto n = static_cast<std::uint64_t>(b);
    double p = 1;
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) p = (static_cast<double>(i) * step + a) * p;
    });
    limits::poll_work(n);
    out.push_back(p);
  }
  return Array(std::move(ag->frame), Data(std::move(out)));
}

}  // namespace vorn::verb
