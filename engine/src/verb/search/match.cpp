// The match rule.
#include "verb/search/match.hpp"
#include "limits/stack.hpp"
#include "verb/core/atom.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::verb {

namespace {

// Tolerant equality is strict: ct times the scale must exceed the difference. Whether a NaN
// equals a NaN is the caller's choice.
bool close(double a, double b, const rules::Tol& t, bool nan_equal) {
  if (a == b) return true;
  if (std::isnan(a) || std::isnan(b)) return nan_equal && std::isnan(a) && std::isnan(b);
  return t.eq(a, b);
}

// Only the match primitive counts a NaN equal to a NaN. A search never finds a NaN, not even
// one atom among atoms, so that `i.` agrees with `~.`; in boxes the search keeps its own mode.
bool nan_equal(std::uint8_t mode) { return mode == MatchMode::Primitive; }

bool atoms_match(const Array& x, const Array& y, const rules::Tol& tol, std::uint8_t mode) {
  const DataKind kx = x.kind(), ky = y.kind();
  // Two real atoms, as a power to convergence compares each value with the one before: read in
  // place, with the rules below.
  if (Atom a, b; atom_of(x, a) && atom_of(y, b)) return atoms_match_rule(a, b, tol, mode);
  if (kx == DataKind::Box || ky == DataKind::Box) {
    if (kx != ky) return false;
    const std::uint8_t inner = mode >= MatchMode::Search ? MatchMode::InBoxSearch : MatchMode::Primitive;
    auto a = x.data.view<Array>(), b = y.data.view<Array>();
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!arrays_match_rule(a[i], b[i], tol, inner)) return false;
    return true;
  }
  if (kx == DataKind::Char || ky == DataKind::Char || kx == DataKind::Symbol || ky == DataKind::Symbol) {
    if (kx != ky) return false;
    return x.data == y.data;
  }
  if (kx == DataKind::Complex || ky == DataKind::Complex) {
    // A NaN part makes a pair unequal whatever the mode.
    auto a = x.to_complex_vec(), b = y.to_complex_vec();
    if (!a || !b) return false;
    for (std::size_t i = 0; i < a->size(); ++i)
      if (!tol.eq((*a)[i], (*b)[i])) return false;
    return true;
  }
  // Exact kinds compare exactly against each other; floats bring tolerance in.
  if (kx != DataKind::F64 && ky != DataKind::F64) {
    DataKind k = std::max(kx, ky);
    auto a = x.cast(k), b = y.cast(k);
    return a && b && a->data == b->data;
  }
  const bool nan_eq = nan_equal(mode);
  if (kx == DataKind::F64 && ky == DataKind::F64) {
    auto a = x.data.view<double>(), b = y.data.view<double>();
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!close(a[i], b[i], tol, nan_eq)) return false;
    return true;
  }
  auto a = x.to_f64_vec(), b = y.to_f64_vec();
  if (!a || !b) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (!close((*a)[i], (*b)[i], tol, nan_eq)) return false;
  return true;
}

}  // namespace

bool atoms_match_rule(const Atom& a, const Atom& b, const rules::Tol& tol, std::uint8_t mode) {
  if (a.kind != DataKind::F64 && b.kind != DataKind::F64) return a.i == b.i;
  return close(a.kind == DataKind::F64 ? a.f : double(a.i), b.kind == DataKind::F64 ? b.f : double(b.i), tol,
               nan_equal(mode));
}

bool arrays_match_rule(const Array& x0, const Array& y0, const rules::Tol& tol, std::uint8_t mode) {
  if (x0.shape != y0.shape) return false;
  // Dense row-major arguments, the usual ones, are compared where they lie.
  if (!x0.sparse && !y0.sparse && x0.layout == Layout::RowMajor && y0.layout == Layout::RowMajor) {
    if (x0.count() == 0) return true;
    if (x0.kind() == DataKind::Box || y0.kind() == DataKind::Box) limits::ensure_stack();
    return atoms_match(x0, y0, tol, mode);
  }
  limits::ensure_stack();  // boxes are compared by recursion
  const Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  if (x.count() == 0) return true;
  return atoms_match(x, y, tol, mode);
}

}  // namespace vorn::verb
