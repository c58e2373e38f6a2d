// Inserts of gcd and lcm down the columns of a table, a row at a time across all its columns,
// as the scalar dyad takes two rows: integers until a step leaves 64 bits, floats with their
// own rule (whole numbers exactly, others by the tolerant Euclid).
#include <algorithm>

#include "limits/interrupt.hpp"
#include "simd/kernels/gcd.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/scalar/lcm_gcd.hpp"

namespace vorn::verb {

template <class E>
GcdRows fold_gcd_rows(bool lcm, bool tolerant, std::span<const E> x, std::uint64_t items, std::uint64_t atoms) {
  if (items < 2 || atoms == 0 || items * atoms > x.size()) invariant("a gcd insert over a source of the wrong length");
  const std::int64_t done = lcm ? 0 : 1;  // the value no later step changes
  GcdRows out{std::vector<std::int64_t>(atoms), 0};
  for (std::uint64_t j = 0; j < atoms; ++j) out.acc[j] = std::int64_t(x[(items - 1) * atoms + j]);
  std::vector<std::int64_t> next(atoms);
  for (std::uint64_t i = items - 1; i > 0; --i) {
    const E* row = x.data() + (i - 1) * atoms;
    bool fits = true, settled = true;
    for (std::uint64_t j = 0; j < atoms; ++j) {
      const std::int64_t a = out.acc[j];
      std::int64_t r = 0;
      fits &= simd::steps::running_step(lcm, tolerant, std::int64_t(row[j]), a, r);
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

template GcdRows fold_gcd_rows(bool, bool, std::span<const std::int64_t>, std::uint64_t, std::uint64_t);
template GcdRows fold_gcd_rows(bool, bool, std::span<const double>, std::uint64_t, std::uint64_t);

std::optional<std::vector<double>> fold_gcd_rows_real(bool lcm, bool tolerant, const rules::Tol& tol,
                                                      std::span<const double> x, std::uint64_t items,
                                                      std::uint64_t atoms) {
  if (items < 2 || atoms == 0 || items * atoms > x.size()) invariant("a gcd insert over a source of the wrong length");
  std::vector<double> acc(x.begin() + std::ptrdiff_t((items - 1) * atoms), x.begin() + std::ptrdiff_t(items * atoms));
  if (!lcm) {
    // Whole numbers within 64 bits take integer steps, and a gcd of such is one (a divisor of a
    // float is a float): the integer fold, unless a gcd of -2^63 and 0 leaves 64 bits.
    bool whole = true;
    limits::in_blocks(items * atoms, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t k = lo; k < hi; ++k) whole &= whole_in_range(x[k]);
    });
    if (whole)
      if (GcdRows r = fold_gcd_rows(false, tolerant, x, items, atoms); r.left == 0)
        return std::vector<double>(r.acc.begin(), r.acc.end());
  }
  const double done = lcm ? 0.0 : 1.0;
  bool looked = false;
  for (std::uint64_t i = items - 1; i-- > 0;) {
    if (!lcm_gcd_rows(lcm, tolerant, tol, x.subspan(i * atoms, atoms), acc)) return std::nullopt;
    limits::poll_work(atoms);
    // A gcd of 1 (an lcm of 0) in every column is settled if every row left is of whole numbers
    // within 64 bits: each of those steps is an integer one. Looked for once, not at every row.
    if (!looked && i > 0 && std::ranges::all_of(acc, [&](double v) { return v == done; })) {
      looked = true;
      bool whole = true;
      limits::in_blocks(i * atoms, [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t k = lo; k < hi && whole; ++k) whole = whole_in_range(x[k]);
      });
      if (whole) return std::vector<double>(atoms, done);
    }
  }
  return acc;
}

}  // namespace vorn::verb
