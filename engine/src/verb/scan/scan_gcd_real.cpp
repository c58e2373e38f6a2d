// Prefix gcd and lcm scans of float data where each prefix's own insert is exact at every
// step, so that it is the running value. Whole numbers fold as integers (and an lcm is kept
// only while every value stays within 2^53, where a float holds it exactly). Other numbers are
// read as multiples of one decimal unit: the scalar dyad takes their gcd exactly from the
// decimals, and with no tolerance large enough to move them; their lcm is the gcd's product
// and quotient in floats, exact only where every value is a multiple of a power of two, read
// as such, and stays below 10^12 units. Any other float list takes each prefix's own steps,
// which end where they meet the steps of an earlier prefix, and pass over a run of elements
// that each keep an lcm already far larger than they are.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "limits/interrupt.hpp"
#include "verb/scalar/lcm_gcd.hpp"
#include "verb/scan/scan.hpp"
#include "verb/scan/walks.hpp"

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

std::optional<Data> float_gcd_prefix_walks(bool lcm, bool tolerant, const rules::Tol& tol,
                                           std::span<const double> x) {
  const std::uint64_t n = x.size();
  if (n < 2) return std::nullopt;
  // A prefix that meets an infinity fails: the general path gives its error.
  for (double v : x)
    if (std::isinf(v)) return std::nullopt;
  // Per k, over x[0 .. k - 1]: where the run of nonzero finite elements that ends there begins,
  // its largest magnitude, the lcm of its whole numbers (0 past 2^62), and whether an odd number
  // of elements are negative.
  std::vector<std::uint64_t> from(n + 1, 0), whole(n + 1, 1);
  std::vector<double> most(n + 1, 0.0);
  std::vector<std::uint8_t> odd(n + 1, 0);
  constexpr std::uint64_t WIDE = std::uint64_t{1} << 62;
  for (std::uint64_t k = 0; k < n; ++k) {
    const double v = x[k];
    const bool plain = v != 0 && std::isfinite(v);
    from[k + 1] = plain ? from[k] : k + 1;
    most[k + 1] = plain ? std::max(most[k], std::fabs(v)) : 0.0;
    std::uint64_t w = plain ? whole[k] : 1;
    if (plain && whole_in_range(v)) {
      const double a = std::fabs(v);
      if (w == 0 || a >= double(WIDE)) {
        w = 0;
      } else {
        const std::uint64_t m = std::uint64_t(a), q = m / std::gcd(w, m);
        w = w > WIDE / q ? 0 : w * q;
      }
    }
    whole[k + 1] = w;
    odd[k + 1] = odd[k] ^ std::uint8_t(std::signbit(v));
  }
  // Each element of the run before k keeps v but for its sign: the fractions (and any element
  // while v is past 64 bits) take the float step, which keeps so large a v; the whole numbers
  // beside a whole v take the integer step, which keeps a multiple of them.
  auto keeps = [&](double v, std::uint64_t k) {
    if (!lcm_keeps_fractions(tolerant, tol, v, most[k])) return false;
    if (!whole_in_range(v)) return true;
    const std::uint64_t w = whole[k];
    return w != 0 && std::uint64_t(std::fabs(v)) % w == 0;
  };
  Walks walks(n);
  std::vector<double> out(n);
  out[0] = x[0];
  for (std::uint64_t i = 1; i < n; ++i) {
    const auto r = walks.finish(x[i], i, [&](double& v, std::uint64_t& k) {
      if (const std::uint64_t z = from[k]; lcm && z < k && keeps(v, k)) {
        if (odd[k] != odd[z]) v = -v;
        k = z;
        return true;
      }
      const auto s = lcm_gcd_real(lcm, tolerant, tol, x[k - 1], v);
      if (!s) return false;
      v = *s;
      --k;
      return true;
    });
    if (!r) return std::nullopt;
    out[i] = *r;
  }
  return Data(std::move(out));
}

}  // namespace vorn::verb
