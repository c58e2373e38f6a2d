// Roots of a polynomial (simultaneous iteration, repair of clustered roots, exact confirmation of
// rational roots), and the expansion of a boxed form back into coefficients.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/poly/poly.hpp"

namespace vorn::verb {

using exact::Rat;

namespace {

constexpr int SWEEPS = 500;
constexpr int NEWTON_STEPS = 40;
// Above this degree the roots come from Aberth's iteration rather than the product form, whose
// 500 sweeps of every pair would take too long.
constexpr std::size_t PRODUCT_DEGREE = 1024;
constexpr int ABERTH_SWEEPS = 200;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool is_zero(Cx z) { return z.real() == 0 && z.imag() == 0; }
bool has_nan(Cx z) { return std::isnan(z.real()) || std::isnan(z.imag()); }
bool finite(Cx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }
double magnitude(Cx z) { return std::hypot(z.real(), z.imag()); }
// The larger of the two, a NaN losing to a number.
double max_of(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
double plus_zero(double v) { return v == 0 ? 0.0 : v; }

std::unexpected<Error> no_value(Span span) {
  return fail(ErrorKind::Nan, "this polynomial's roots have no value", span);
}

// Horner from the top coefficient.
Cx value_at(const std::vector<Cx>& a, Cx z) {
  Cx acc{0, 0};
  for (std::size_t k = a.size(); k-- > 0;) acc = complex::mul(acc, z) + a[k];
  return acc;
}

// The largest relative gap between the monic coefficients and the expansion of the roots.
double coefficient_error(const std::vector<Cx>& m, const std::vector<Cx>& z) {
  const std::vector<Cx> e = expand_roots(Cx{1, 0}, z);
  double worst = 0;
  for (std::size_t k = 0; k < m.size(); ++k) {
    const Cx ek = k < e.size() ? e[k] : Cx{0, 0};
    worst = max_of(worst, magnitude(ek - m[k]) / (magnitude(m[k]) + 1));
  }
  return worst;
}

// All roots at once: each sweep moves every root by its Newton step divided by its distances to
// the others, the moved values seen at once by the roots after it.
// A root that turns NaN stays NaN, so with finite coefficients the run can end there: its
// answer will not be used.
std::vector<Cx> iterate(const std::vector<Cx>& m, bool finite_m) {
  const std::size_t d = m.size() - 1;
  std::vector<Cx> z(d);
  z[0] = {1, 0};
  for (std::size_t k = 0; k + 1 < d; ++k)
    z[k + 1] = {z[k].real() * 0.4 - z[k].imag() * 0.9, z[k].real() * 0.9 + z[k].imag() * 0.4};
  for (int sweep = 0; sweep < SWEEPS; ++sweep) {
    double largest = 0;
    for (std::size_t i = 0; i < d; ++i) {
      limits::poll_work(2 * d);
      Cx q{1, 0};
      for (std::size_t j = 0; j < d; ++j)
        if (j != i) q = complex::mul(q, z[i] - z[j]);
      if (is_zero(q)) continue;
      const Cx step = complex::smith(value_at(m, z[i]), q);
      z[i] -= step;
      if (finite_m && has_nan(z[i])) return z;
      largest = max_of(largest, magnitude(step));
    }
    if (largest < 1e-15) break;
  }
  return z;
}

std::vector<Cx> derivative(const std::vector<Cx>& a) {
  if (a.size() < 2) return {Cx{0, 0}};
  std::vector<Cx> out(a.size() - 1);
  for (std::size_t k = 1; k < a.size(); ++k) out[k - 1] = complex::mul(Cx{static_cast<double>(k), 0}, a[k]);
  return out;
}

// High derivatives of a polynomial of high degree overflow (the 199th of x^200 has 200!), so a
// polynomial with a coefficient past 2^900 is scaled down by a power of two: that is exact and
// changes neither its roots nor any Newton step.
std::vector<Cx> within_range(std::vector<Cx> g) {
  int top = std::numeric_limits<int>::min();
  for (const Cx& c : g)
    for (double v : {c.real(), c.imag()})
      if (std::isfinite(v) && v != 0) top = std::max(top, std::ilogb(v));
  if (top < 900) return g;
  for (Cx& c : g) c = {std::ldexp(c.real(), -top), std::ldexp(c.imag(), -top)};
  return g;
}

// Newton's method on g from z, g' evaluated alongside.
Cx newton(const std::vector<Cx>& g, Cx z) {
  for (int n = 0; n < NEWTON_STEPS; ++n) {
    limits::poll_work(g.size());
    Cx p{0, 0}, dp{0, 0};
    for (std::size_t k = g.size(); k-- > 0;) {
      dp = complex::mul(dp, z) + p;
      p = complex::mul(p, z) + g[k];
    }
    if (is_zero(dp)) break;
    const Cx step = complex::smith(p, dp);
    const Cx next = z - step;
    if (!finite(next)) break;
    z = next;
    if ((magnitude(z) + 1) * 1e-17 >= magnitude(step)) break;
  }
  return z;
}

// A multiple root comes out of the iteration as a ring of near-equal values. Each tolerance
// groups close roots and replaces each group by the root of the matching derivative near its
// mean; the first grouping whose expansion is as good as the iteration's is kept.
std::vector<Cx> cluster(const std::vector<Cx>& m, std::vector<Cx> z) {
  const std::size_t d = z.size();
  double scale = 1;
  for (const Cx& c : m) scale = max_of(scale, magnitude(c));
  const double err0 = coefficient_error(m, z);
  // An expansion past the float range (thousands of roots) measures nothing: any grouping
  // would pass, so none is tried.
  if (std::isinf(err0)) return z;
  const double limit = std::isnan(err0) ? 1e-13 * scale : std::max(1e-13 * scale, err0);
  for (double tol : {1e-3, 1e-4, 1e-5, 1e-6, 1e-7}) {
    std::vector<std::size_t> label(d);
    std::iota(label.begin(), label.end(), 0);
    for (std::size_t i = 1; i < d; ++i) {
      limits::poll_work(i);
      for (std::size_t j = 0; j < i; ++j) {
        if (label[i] == label[j]) continue;
        if (!(tol * (std::max(magnitude(z[i]), magnitude(z[j])) + 1) >= magnitude(z[i] - z[j]))) continue;
        const std::size_t lo = std::min(label[i], label[j]), hi = std::max(label[i], label[j]);
        limits::poll_work(d);
        for (std::size_t& l : label) if (l == hi) l = lo;
      }
    }
    std::vector<Cx> sum(d, Cx{0, 0});
    std::vector<std::size_t> count(d, 0);
    for (std::size_t i = 0; i < d; ++i) {
      sum[label[i]] += z[i];
      ++count[label[i]];
    }
    if (std::all_of(count.begin(), count.end(), [](std::size_t c) { return c < 2; })) break;
    std::vector<Cx> value(d);
    for (std::size_t l = 0; l < d; ++l) {
      const std::size_t k = count[l];
      if (k == 0) continue;
      limits::poll();
      const double kk = static_cast<double>(k);
      const Cx mean{sum[l].real() / kk, sum[l].imag() / kk};
      if (k == 1) {
        value[l] = mean;
        continue;
      }
      std::vector<Cx> g = m;
      for (std::size_t r = 1; r < k; ++r) {
        limits::poll_work(g.size());
        g = within_range(derivative(g));
      }
      value[l] = newton(g, mean);
    }
    std::vector<Cx> next(d);
    for (std::size_t i = 0; i < d; ++i) next[i] = value[label[i]];
    if (!std::all_of(next.begin(), next.end(), finite)) continue;
    if (coefficient_error(m, next) <= limit) return next;
  }
  return z;
}

// A power-of-two exponent e with every root at most about 2^e in magnitude: the largest of
// log2 |m_k| / (d - k).
long root_scale(const std::vector<Cx>& m) {
  const std::size_t d = m.size() - 1;
  double top = -1100;
  for (std::size_t k = 0; k < d; ++k) {
    const double a = std::max(std::abs(m[k].real()), std::abs(m[k].imag()));
    if (a != 0) top = std::max(top, (std::log2(a) + 1) / static_cast<double>(d - k));
  }
  return static_cast<long>(std::clamp(std::ceil(top), -1100.0, 1100.0));
}

Cx scaled(Cx z, long e) {
  const int k = static_cast<int>(std::clamp(e, -4400L, 4400L));
  return {std::ldexp(z.real(), k), std::ldexp(z.imag(), k)};
}

// The monic polynomial of z / 2^e: its roots are m's divided by 2^e.
std::vector<Cx> rescaled(const std::vector<Cx>& m, long e) {
  const long d = static_cast<long>(m.size()) - 1;
  std::vector<Cx> ms(m.size());
  for (long k = 0; k <= d; ++k) ms[static_cast<std::size_t>(k)] = scaled(m[static_cast<std::size_t>(k)], -e * (d - k));
  return ms;
}

// p(w) / p'(w), and whether p(w) is within the rounding error of its evaluation (w is then a
// root as closely as floats tell). Outside the unit circle the reversed polynomial in 1/w is
// evaluated instead, so that no power of w overflows: p / p' = w R / (d R - v R') with v = 1/w.
std::pair<Cx, bool> newton_ratio(const std::vector<Cx>& a, Cx w) {
  const std::size_t d = a.size() - 1;
  Cx p{0, 0}, dp{0, 0};
  double bound = 0;
  const double r = magnitude(w);
  if (r <= 1) {
    for (std::size_t k = a.size(); k-- > 0;) {
      dp = complex::mul(dp, w) + p;
      p = complex::mul(p, w) + a[k];
      bound = bound * r + magnitude(a[k]);
    }
  } else {
    const Cx v = complex::recip(w);
    const double rv = 1 / r;
    for (std::size_t k = 0; k <= d; ++k) {
      dp = complex::mul(dp, v) + p;
      p = complex::mul(p, v) + a[k];
      bound = bound * rv + magnitude(a[k]);
    }
    dp = complex::mul(Cx{static_cast<double>(d), 0}, p) - complex::mul(v, dp);
    p = complex::mul(w, p);
  }
  const bool settled = magnitude(p) <= 4e-16 * static_cast<double>(2 * d + 1) * bound * std::max(1.0, r);
  if (is_zero(dp)) return {Cx{0, 0}, true};
  return {complex::smith(p, dp), settled};
}

// Aberth's iteration: each root moves by its Newton step corrected by its distances to the
// others; sums of reciprocal distances neither overflow nor underflow the way products of
// hundreds of distances do. The roots start on the unit circle of the polynomial scaled so
// that the product of its roots has magnitude 1; each root stops once it is settled.
std::vector<Cx> aberth(const std::vector<Cx>& m) {
  const std::size_t n = m.size() - 1;
  // Zero roots are exact: the leading zero coefficients.
  std::size_t zeros = 0;
  while (zeros < n && is_zero(m[zeros])) ++zeros;
  std::vector<Cx> z(zeros, Cx{0, 0});
  const std::size_t d = n - zeros;
  if (d == 0) return z;
  std::vector<Cx> a(m.begin() + static_cast<std::ptrdiff_t>(zeros), m.end());
  const double lo = std::log2(magnitude(a[0]));
  const long e = std::isfinite(lo) ? std::lround(lo / static_cast<double>(d)) : 0;
  a = rescaled(a, e);
  // Scaling every coefficient by one power of two changes no root and keeps Horner in range.
  double top = 0;
  for (const Cx& c : a) top = max_of(top, magnitude(c));
  if (top > 0 && std::isfinite(top)) {
    const int t = -std::ilogb(top);
    for (Cx& c : a) c = {std::ldexp(c.real(), t), std::ldexp(c.imag(), t)};
  }
  std::vector<Cx> w(d);
  const double turn = 6.283185307179586 / static_cast<double>(d);
  for (std::size_t k = 0; k < d; ++k) w[k] = {std::cos(turn * static_cast<double>(k) + 0.4), std::sin(turn * static_cast<double>(k) + 0.4)};
  std::vector<bool> done(d, false);
  for (int sweep = 0; sweep < ABERTH_SWEEPS; ++sweep) {
    bool moved = false;
    for (std::size_t i = 0; i < d; ++i) {
      if (done[i]) continue;
      limits::poll_work(d);
      const auto [ratio, settled] = newton_ratio(a, w[i]);
      if (settled) {
        done[i] = true;
        continue;
      }
      Cx sum{0, 0};
      for (std::size_t j = 0; j < d; ++j)
        if (j != i && w[j] != w[i]) sum += complex::recip(w[i] - w[j]);
      const Cx step = complex::smith(ratio, Cx{1, 0} - complex::mul(ratio, sum));
      if (!finite(step)) {
        done[i] = true;
        continue;
      }
      w[i] -= step;
      moved = true;
      if (magnitude(step) <= 1e-16 * magnitude(w[i])) done[i] = true;
    }
    if (!moved) break;
  }
  for (Cx& r : w) z.push_back(scaled(r, e));
  return z;
}

// Starting near the unit circle, the iteration overflows when the roots are far larger than 1
// (roots 1 to 20, or x^4 + 1e100). Then it runs again on the polynomial of z / 2^e, which has
// its roots near the unit circle, and the roots are scaled back; scaling by a power of two is
// exact. When both runs fail (products of hundreds of distances overflow wherever the roots
// are), and past a high degree, Aberth's iteration finds the roots instead.
std::vector<Cx> find_roots(const std::vector<Cx>& m) {
  const bool finite_m = std::all_of(m.begin(), m.end(), finite);
  if (m.size() - 1 > PRODUCT_DEGREE && finite_m) return cluster(m, aberth(m));
  std::vector<Cx> z = iterate(m, finite_m);
  if (std::all_of(z.begin(), z.end(), finite) || !finite_m) return cluster(m, std::move(z));
  const long e = root_scale(m);
  const std::vector<Cx> ms = rescaled(m, e);
  std::vector<Cx> w = cluster(ms, iterate(ms, std::all_of(ms.begin(), ms.end(), finite)));
  for (Cx& r : w) r = scaled(r, e);
  if (std::all_of(w.begin(), w.end(), finite)) return w;
  return cluster(m, aberth(m));
}

// v to 12 significant digits, as the ordering compares magnitudes and parts.
double round12(double v) {
  if (v == 0 || !std::isfinite(v)) return v;
  char buf[40];
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 11).ptr;
  double out = v;
  std::from_chars(buf, end, out);
  return out;
}

// Decreasing magnitude, then decreasing real part, then decreasing imaginary part.
void order(std::vector<Cx>& z) {
  struct Keyed {
    double a, re, im;
    Cx z;
  };
  std::vector<Keyed> k;
  k.reserve(z.size());
  for (const Cx& r : z) k.push_back({round12(magnitude(r)), round12(r.real()), round12(r.imag()), r});
  std::stable_sort(k.begin(), k.end(), [](const Keyed& x, const Keyed& y) {
    if (x.a != y.a) return x.a > y.a;
    if (x.re != y.re) return x.re > y.re;
    return x.im > y.im;
  });
  for (std::size_t i = 0; i < z.size(); ++i) z[i] = k[i].z;
}

// The roots as rationals when the coefficients are exact, or floats holding exact values, and
// the numeric roots are close to multiples of 1/D (D the common denominator) that expand back to
// the coefficients exactly.
std::optional<Array> exact_roots(const Array& y, std::size_t n, const std::vector<Cx>& roots) {
  const DataKind kind = y.kind();
  if (kind > DataKind::F64) return std::nullopt;
  std::vector<Rat> c;
  c.reserve(n);
  if (kind == DataKind::F64) {
    const Array rows = y.to_row_major();  // held: a few coefficients live inside the array
    const auto v = rows.data.view<double>();
    for (std::size_t k = 0; k < n; ++k) {
      auto r = exact::f64_to_rat(v[k]);
      if (!r) return std::nullopt;
      c.push_back(std::move(*r));
    }
  } else {
    auto v = exact_values(y);
    if (!v) return std::nullopt;
    c.assign(std::make_move_iterator(v->begin()), std::make_move_iterator(v->begin() + static_cast<std::ptrdiff_t>(n)));
  }
  for (const Rat& r : c) if (r.is_infinite()) return std::nullopt;
  if (n == 2) {
    if (kind != DataKind::Ext && kind != DataKind::Rat) return std::nullopt;
    auto root = c[0].neg().div(c[1]);
    if (!root) return std::nullopt;
    return exact_typed(kind == DataKind::Rat, Shape{1}, {std::move(*root)});
  }
  auto den = exact::common_denominator(c);
  if (!den) return std::nullopt;
  const std::size_t bits = mpz_sizeinbase(den->get_mpz_t(), 2);
  if (bits > 100000 / n) return std::nullopt;
  const double df = exact::ext_to_f64(*den);
  if (!std::isfinite(df)) return std::nullopt;
  std::vector<Rat> cand;
  cand.reserve(roots.size());
  for (const Cx& r : roots) {
    if (r.imag() != 0) return std::nullopt;
    auto num = exact::f64_to_ext(std::round(r.real() * df));
    if (!num) return std::nullopt;
    auto q = Rat::make(std::move(*num), *den);
    if (!q) return std::nullopt;
    cand.push_back(std::move(*q));
  }
  auto back = exact_expand_roots(c[n - 1], cand);
  if (!back || *back != c) return std::nullopt;
  std::stable_sort(cand.begin(), cand.end(), [](const Rat& a, const Rat& b) {
    const auto by_size = cmp(a.abs(), b.abs());
    return by_size != 0 ? by_size > 0 : a > b;
  });
  const std::uint64_t d = cand.size();
  return Array(Shape{d}, Data(std::move(cand)));
}

Array two_boxes(Array multiplier, Array roots) {
  return Array(Shape{2}, Data(std::vector<Array>{std::move(multiplier), std::move(roots)}));
}

Array no_roots() { return two_boxes(Array::scalar_bool(false), Array::empty(DataKind::Bool)); }

// y's element k as a scalar of y's kind; a complex one on the real axis becomes a float.
Array element(const Array& y, std::size_t k) {
  const Array rm = y.to_row_major();
  if (rm.kind() == DataKind::Complex) return scalar_complex_or_real(rm.data.view<Cx>()[k]);
  return Array(Shape{}, rm.data.slice(k, k + 1));
}

// The coefficients of a boxed form, exactly when its data allows.
Result<Array> expansion(const Array& y, Span span) {
  auto sparse = exact_sparse_poly(y, span);
  if (!sparse) return std::unexpected(std::move(sparse.error()));
  if (*sparse) return std::move(**sparse);
  if (auto ok = expansion_work(y, span); !ok) return std::unexpected(std::move(ok.error()));
  if (auto e = exact_root_form(y)) return std::move(*e);
  auto c = root_form_coeffs(y, span);
  if (!c) return std::unexpected(std::move(c.error()));
  return complex_or_real(std::move(*c));
}

}  // namespace

Result<Array> poly_roots(const Array& y, Span span) {
  if (y.count() == 0) return no_roots();
  if (y.kind() == DataKind::Box) return expansion(y, span);
  auto cr = poly_coeffs(y, span);
  if (!cr) return std::unexpected(std::move(cr.error()));
  const std::vector<Cx>& c = *cr;
  std::size_t n = c.size();
  while (n > 0 && is_zero(c[n - 1])) --n;
  if (n == 0) return no_roots();
  if (n == 1) return fail(ErrorKind::Domain, "a polynomial's roots need a coefficient of x", span);
  // A sweep pairs every root with every other: the degree squared stays within the ceiling.
  const auto most = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(limits::ceiling())));
  if (n - 1 > most)
    return fail(ErrorKind::Limit,
                "the roots of a polynomial of degree " + std::to_string(n - 1) + " are past the limit of degree " +
                    std::to_string(most),
                span);
  const Cx lead = c[n - 1];
  std::vector<Cx> m(n);
  for (std::size_t k = 0; k + 1 < n; ++k)
    m[k] = c[k].imag() == 0 && lead.imag() == 0 ? Cx{c[k].real() / lead.real(), 0} : complex::smith(c[k], lead);
  m[n - 1] = {1, 0};
  std::vector<Cx> z;
  if (n == 2) {
    z = {Cx{plus_zero(-m[0].real()), plus_zero(-m[0].imag())}};
  } else {
    z = find_roots(m);
    for (Cx& r : z) {
      if (std::abs(r.imag()) < 1e-9) r = {r.real(), 0};
      if (std::abs(r.real()) < 1e-12) r = {0, r.imag()};
    }
    if (std::none_of(z.begin(), z.end(), has_nan)) order(z);
  }
  if (std::any_of(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n), has_nan)) return no_value(span);
  const bool nan_root = std::any_of(z.begin(), z.end(), has_nan);
  if (nan_root && z.size() == 1) return no_value(span);
  const bool infinite_lead = std::isinf(lead.real()) || std::isinf(lead.imag());
  if (nan_root || (infinite_lead && !is_zero(c[0]) && z.size() >= 2)) {
    const double re = is_zero(c[1]) ? 0.0 : NaN;
    for (Cx& r : z) r = {re, NaN};
  }
  Array roots;
  if (auto e = exact_roots(y, n, z)) roots = std::move(*e);
  else roots = complex_or_real(std::move(z));
  return two_boxes(element(y, n - 1), std::move(roots));
}

}  // namespace vorn::verb
