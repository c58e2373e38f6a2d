// Prefix gcd and lcm scans of float data where each prefix's own insert is exact at every
// step, so that it is the running value. Whole numbers fold as integers (and an lcm is kept
// only while every value stays within 2^53, where a float holds it exactly). Other numbers are
// read as multiples of one decimal unit: the scalar dyad takes their gcd exactly from the
// decimals, and with no tolerance large enough to move them; their lcm is the gcd's product
// and quotient in floats, exact only where every value is a multiple of a power of two, read
// as such, and stays below 10^12 units.
#include <cmath>
#include <numeric>

#include "limits/interrupt.hpp"
#include "verb/scalar/lcm_gcd.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::verb {

namespace {

constexpr double EXACT = 9007199254740992.0;  // 2^53
constexpr std::int64_t UNITS = 1000000000000;  // 10^12
// Below this tolerance no decimal of at most 12 digits is moved to a whole number, or to zero
// beside another such decimal.
constexpr double STILL = 5e-13;

// The whole-number case: the integer scan, as floats.
std::optional<Data> whole_scan(bool lcm, bool tolerant, std::span<const double> x, std::uint64_t items,
                               std::uint64_t atoms) {
  const std::uint64_t n = items * atoms;
  std::vector<std::int64_t> ints(n);
  for (std::uint64_t i = 0; i < n; ++i) ints[i] = std::int64_t(x[i]);
  auto d = logic_scan(lcm ? ScalarDyad::Lcm : ScalarDyad::Gcd, Array(Shape{n}, Data(std::move(ints))), items, atoms,
                      false, tolerant);
  if (!d || d->kind() != DataKind::I64) return std::nullopt;
  const auto r = d->view<std::int64_t>();
  std::vector<double> out(x.begin(), x.begin() + std::ptrdiff_t(atoms));  // the first item is itself
  out.reserve(n);
  for (std::uint64_t i = atoms; i < n; ++i) {
    const double v = double(r[i]);
    if (lcm && std::fabs(v) > EXACT) return std::nullopt;
    out.push_back(v);
  }
  return Data(std::move(out));
}

}  // namespace

std::optional<Data> float_gcd_prefix_scan(bool lcm, bool tolerant, const rules::Tol& tol, std::span<const double> x,
                                          std::uint64_t items, std::uint64_t atoms) {
  const std::uint64_t n = items * atoms;
  if (items < 2 || atoms == 0 || n > x.size()) return std::nullopt;
  x = x.first(n);
  bool whole = true;
  for (double v : x) whole = whole && whole_in_range(v);
  if (whole) return whole_scan(lcm, tolerant, x, items, atoms);
  if (tolerant && !(tol.ct < STILL)) return std::nullopt;
  // Signs and negative zeros take other ways in the decimal steps and the integer ones.
  for (double v : x)
    if (std::signbit(v)) return std::nullopt;
  std::uint32_t scale = 0;
  auto units = decimal_units(x, scale);
  if (!units) return std::nullopt;
  std::int64_t five = 1;  // 5^scale: a unit of 10^-scale times it is one of 2^-scale
  for (std::uint32_t k = 0; k < scale; ++k) five *= 5;
  if (lcm)
    for (std::int64_t u : *units)
      if (u % five != 0) return std::nullopt;
  std::vector<std::int64_t> acc(units->begin(), units->begin() + std::ptrdiff_t(atoms));
  std::vector<double> out(x.begin(), x.begin() + std::ptrdiff_t(atoms));
  out.reserve(n);
  for (std::uint64_t i = 1; i < items; ++i) {
    limits::poll_work(atoms);
    for (std::uint64_t j = 0; j < atoms; ++j) {
      const std::int64_t u = (*units)[i * atoms + j];
      std::int64_t& a = acc[j];
      if (lcm) {
        if (a != 0 && u != 0) {
          const std::int64_t q = u / std::gcd(a, u);
          if (a > UNITS / q) return std::nullopt;
          a *= q;
        } else {
          a = 0;
        }
        if (a >= UNITS) return std::nullopt;
      } else {
        a = std::gcd(a, u);
      }
      out.push_back(from_units(a, scale));
    }
  }
  return Data(std::move(out));
}

}  // namespace vorn::verb
