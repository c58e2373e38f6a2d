// Inserts of gcd and lcm down the columns of a table, a row at a time across all its columns,
// as the scalar dyad takes two rows: integers until a step leaves 64 bits, floats with their
// own rule (whole numbers exactly, others by the tolerant Euclid).
#include "limits/interrupt.hpp"
#include "simd/kernels/gcd.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/scalar/lcm_gcd.hpp"

namespace vorn::verb {

GcdRows fold_gcd_rows(bool lcm, bool tolerant, std::span<const std::int64_t> x, std::uint64_t items,
                      std::uint64_t atoms) {
  if (items < 2 || atoms == 0 || items * atoms > x.size()) invariant("a gcd insert over a source of the wrong length");
  const std::int64_t done = lcm ? 0 : 1;  // the value no later step changes
  GcdRows out{{x.begin() + std::ptrdiff_t((items - 1) * atoms), x.begin() + std::ptrdiff_t(items * atoms)}, 0};
  std::vector<std::int64_t> next(atoms);
  for (std::uint64_t i = items - 1; i > 0; --i) {
    const std::int64_t* row = x.data() + (i - 1) * atoms;
    bool fits = true, settled = true;
    for (std::uint64_t j = 0; j < atoms; ++j) {
      const std::int64_t a = out.acc[j];
      std::int64_t r = 0;
      if (!lcm && a > 1)  // a positive gcd divides every later one
        r = std::int64_t(simd::steps::gcd_into(std::uint64_t(a), simd::steps::magnitude(row[j])));
      else
        fits &= simd::steps::gcd_step(lcm, tolerant, row[j], a, r);
      next[j] = r;
      settled &= r == done;
    }
    if (!fits) {
      out.left = i;  // the row stays for the scalar dyad, which makes the whole row floats
      return out;
    }
    out.acc.swap(next);
    if (settled) return out;
    limits::poll_work(atoms);
  }
  return out;
}

std::optional<std::vector<double>> fold_gcd_rows_real(bool lcm, bool tolerant, const rules::Tol& tol,
                                                      std::span<const double> x, std::uint64_t items,
                                                      std::uint64_t atoms) {
  if (items < 2 || atoms == 0 || items * atoms > x.size()) invariant("a gcd insert over a source of the wrong length");
  std::vector<double> acc(x.begin() + std::ptrdiff_t((items - 1) * atoms), x.begin() + std::ptrdiff_t(items * atoms));
  for (std::uint64_t i = items - 1; i-- > 0;) {
    if (!lcm_gcd_rows(lcm, tolerant, tol, x.subspan(i * atoms, atoms), acc)) return std::nullopt;
    limits::poll_work(atoms);
  }
  return acc;
}

}  // namespace vorn::verb
