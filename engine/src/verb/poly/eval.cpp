// Reading the three forms of a polynomial (coefficients, multiplier and roots, sparse terms),
// evaluating one at a point, and the helpers that shape numeric results.
#include <algorithm>
#include <cmath>
#include <string>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "par/fill.hpp"
#include "verb/poly/poly.hpp"

namespace vorn::verb {

using exact::Rat;

namespace {

const char* const NO_VALUE = "this polynomial has no value here";

bool is_exact(DataKind k) { return k <= DataKind::Rat; }
// The fixed cost of one product of exact numbers, in limbs: allocation and reduction.
constexpr std::uint64_t EXACT_PRODUCT_UNITS = 16;
// The most units an expansion may take: a few seconds.
constexpr std::uint64_t EXPANSION_UNITS = std::uint64_t{1} << 29;
bool is_big(DataKind k) { return k == DataKind::Ext || k == DataKind::Rat; }
bool has_nan(Cx v) { return std::isnan(v.real()) || std::isnan(v.imag()); }

std::string rank_text(std::size_t r) { return std::to_string(r); }

std::unexpected<Error> roots_rank(std::size_t r, Span span) {
  return fail(ErrorKind::Rank, "a polynomial's roots are a list, and these have rank " + rank_text(r), span);
}

std::unexpected<Error> sparse_rank(std::size_t r, Span span) {
  return fail(ErrorKind::Rank, "a sparse polynomial is a table of terms, and this has rank " + rank_text(r), span);
}

std::unexpected<Error> sparse_columns(std::uint64_t c, Span span) {
  return fail(ErrorKind::Length,
              "a sparse polynomial's rows are `coefficient, exponent`, and these have " + std::to_string(c) + " columns",
              span);
}

std::unexpected<Error> bad_exponent(Span span) {
  return fail(ErrorKind::Domain, "a sparse polynomial's exponent is a whole number at or above zero", span);
}

// Float or complex data holding a NaN in either part.
bool data_has_nan(const Array& a) {
  if (a.kind() == DataKind::F64) {
    for (double v : a.data.view<double>()) if (std::isnan(v)) return true;
  } else if (a.kind() == DataKind::Complex) {
    for (Cx v : a.data.view<Cx>()) if (has_nan(v)) return true;
  }
  return false;
}

// Complex data anywhere inside, boxes searched at every depth.
bool holds_complex(const Array& a) {
  if (a.kind() == DataKind::Complex) return true;
  if (a.kind() != DataKind::Box) return false;
  for (const Array& b : a.data.view<Array>()) if (holds_complex(b)) return true;
  return false;
}

Array box_content(const Array& y, std::uint64_t i) { return y.to_row_major().data.view<Array>()[i]; }

// v = m (x - r1) (x - r2) ... over values of kind T.
template <class T, class Mul, class Sub>
T root_product(T v, const T& x, std::span<const T> roots, Mul mul, Sub sub) {
  for (const T& r : roots) v = mul(v, sub(x, r));
  return v;
}

// body(i) for every point i < points, each worth `terms` steps, with a stop check every block
// of work: with many coefficients one block of points is long.
template <class F>
void each_point_block(std::size_t points, std::size_t terms, F&& body) {
  const std::size_t per = std::max<std::uint64_t>(1, limits::POLL_BLOCK / std::max<std::size_t>(terms, 1));
  for (std::size_t lo = 0; lo < points; lo += per) {
    const std::size_t hi = std::min(points, lo + per);
    for (std::size_t i = lo; i < hi; ++i) body(i);
    limits::poll_work((hi - lo) * terms);
  }
}

// Horner's rule from the highest coefficient.
Cx horner(std::span<const Cx> c, Cx x) {
  Cx v{0, 0};
  for (std::size_t k = c.size(); k-- > 0;) v = complex::mul(v, x) + c[k];
  return v;
}

std::optional<Rat> exact_horner(const std::vector<Rat>& c, const Rat& x) {
  Rat v = Rat::integer(0);
  for (std::size_t k = c.size(); k-- > 0;) {
    auto s = v.mul(x).add(c[k]);
    if (!s) return std::nullopt;
    v = std::move(*s);
  }
  return v;
}

std::optional<Rat> exact_roots_value(Rat m, const std::vector<Rat>& roots, const Rat& x) {
  for (const Rat& r : roots) {
    auto d = x.sub(r);
    if (!d) return std::nullopt;
    m = m.mul(*d);
  }
  return m;
}

Array exact_scalar(bool keep_rational, Rat v) { return exact_typed(keep_rational, {}, {std::move(v)}); }

// p times (x - r), formed in a list one longer.
template <class T, class Add, class Mul, class Sub>
std::optional<std::vector<T>> times_root(const std::vector<T>& p, const T& r, const T& zero, Add add, Mul mul, Sub sub) {
  std::vector<T> q(p.size() + 1, zero);
  for (std::size_t j = 0; j < p.size(); ++j) {
    auto a = add(q[j + 1], p[j]);
    if (!a) return std::nullopt;
    q[j + 1] = std::move(*a);
    auto s = sub(q[j], mul(r, p[j]));
    if (!s) return std::nullopt;
    q[j] = std::move(*s);
  }
  return q;
}

// m (x - r1) (x - r2) ... expanded, constant term first.
template <class T, class Add, class Mul, class Sub>
std::optional<std::vector<T>> expand(T m, std::span<const T> roots, const T& zero, Add add, Mul mul, Sub sub) {
  // Exact products cost far more than complex ones.
  constexpr std::uint64_t unit = std::is_same_v<T, Rat> ? EXACT_PRODUCT_UNITS : 1;
  std::vector<T> p{std::move(m)};
  for (const T& r : roots) {
    limits::poll_work(p.size() * unit);
    auto q = times_root<T>(p, r, zero, add, mul, sub);
    if (!q) return std::nullopt;
    p = std::move(*q);
  }
  return p;
}

}  // namespace

std::vector<Cx> expand_roots(Cx m, std::span<const Cx> roots) {
  return *expand<Cx>(
      m, roots, Cx{0, 0}, [](Cx a, Cx b) { return std::optional<Cx>(a + b); }, complex::mul,
      [](Cx a, Cx b) { return std::optional<Cx>(a - b); });
}

std::optional<std::vector<Rat>> exact_expand_roots(Rat m, std::span<const Rat> roots) {
  return expand<Rat>(
      std::move(m), roots, Rat::integer(0), [](const Rat& a, const Rat& b) { return a.add(b); },
      [](const Rat& a, const Rat& b) { return a.mul(b); }, [](const Rat& a, const Rat& b) { return a.sub(b); });
}

Result<std::vector<Cx>> poly_coeffs(const Array& a, Span span) {
  auto d = a.to_row_major().data.cast(DataKind::Complex);
  if (!d) return fail(ErrorKind::Domain, "a polynomial's coefficients are numbers", span);
  if (d->kind() != DataKind::Complex) return fail(ErrorKind::Internal, "coefficients did not cast to complex");
  auto v = d->view<Cx>();
  return std::vector<Cx>(v.begin(), v.end());
}

Result<std::pair<Cx, Array>> root_form(const Array& y, bool allow_single, Span span) {
  if (y.rank() >= 2)
    return fail(ErrorKind::Rank, "a polynomial's root form is a list of boxes, and this one has rank " + rank_text(y.rank()),
                span);
  if (y.rank() == 0) return std::pair{Cx{1, 0}, box_content(y, 0)};
  const std::uint64_t n = y.shape[0];
  if (n == 2) {
    Array m = box_content(y, 0);
    if (m.rank() != 0)
      return fail(ErrorKind::Rank, "a polynomial's multiplier is one number, and this one has rank " + rank_text(m.rank()),
                  span);
    auto mv = poly_coeffs(m, span);
    if (!mv) return std::unexpected(std::move(mv.error()));
    return std::pair{(*mv)[0], box_content(y, 1)};
  }
  if (n == 1 && allow_single) return std::pair{Cx{1, 0}, box_content(y, 0)};
  return fail(ErrorKind::Length,
              "the root form of a polynomial is `multiplier ; roots`, and this one has " + std::to_string(n) + " boxes",
              span);
}

Result<Cx> sparse_value(const Array& table, Cx x, Span span) {
  if (table.rank() != 2) return sparse_rank(table.rank(), span);
  if (table.shape[1] != 2) return sparse_columns(table.shape[1], span);
  Cx v{0, 0};
  if (table.count() == 0) return v;
  auto c = poly_coeffs(table, span);
  if (!c) return std::unexpected(std::move(c.error()));
  for (std::size_t i = 0; i + 1 < c->size(); i += 2) v += complex::mul((*c)[i], complex::pow(x, (*c)[i + 1]));
  return v;
}

Result<std::vector<Cx>> root_form_coeffs(const Array& y, Span span) {
  const bool single = y.rank() == 1 && y.shape[0] == 1 && box_content(y, 0).rank() == 2;
  auto form = root_form(y, single, span);
  if (!form) return std::unexpected(std::move(form.error()));
  const auto& [m, c] = *form;
  if (c.rank() >= 2) {
    if (y.rank() == 1 && !single) return roots_rank(c.rank(), span);
    if (c.rank() >= 3) return sparse_rank(c.rank(), span);
    if (c.shape[1] != 2) return sparse_columns(c.shape[1], span);
    std::vector<Cx> terms;
    if (c.count() != 0) {
      auto t = poly_coeffs(c, span);
      if (!t) return std::unexpected(std::move(t.error()));
      terms = std::move(*t);
    }
    double top = -1;
    for (std::size_t i = 0; i + 1 < terms.size(); i += 2) {
      const Cx e = terms[i + 1];
      if (e.imag() != 0 || !(e.real() >= 0) || e.real() - std::trunc(e.real()) != 0) return bad_exponent(span);
      top = std::max(top, e.real());
    }
    // The top exponent may be past any count; the ceiling check sees it first.
    const double len = top < 0 ? 1.0 : top + 1.0;
    auto n = limits::count(len >= 1e30 ? ~static_cast<unsigned __int128>(0) : static_cast<unsigned __int128>(len), span);
    if (!n) return std::unexpected(std::move(n.error()));
    std::vector<Cx> out(*n, Cx{0, 0});
    for (std::size_t i = 0; i + 1 < terms.size(); i += 2) out[static_cast<std::uint64_t>(terms[i + 1].real())] = terms[i];
    return out;
  }
  std::vector<Cx> p{m};
  if (!(c.rank() == 1 && c.count() == 0)) {
    auto roots = poly_coeffs(c, span);
    if (!roots) return std::unexpected(std::move(roots.error()));
    p = expand_roots(m, *roots);
  }
  double t = 0;
  for (const Cx& v : p) if (!std::isnan(v.real())) t = std::max(t, std::abs(v.real()));
  t *= 1e-13;
  for (Cx& v : p) if (v.imag() != 0 && std::abs(v.imag()) <= t) v = {v.real(), 0};
  return p;
}

std::optional<std::vector<Rat>> exact_values(const Array& a) {
  if (!is_exact(a.kind())) return std::nullopt;
  auto d = a.to_row_major().data.cast(DataKind::Rat);
  if (!d) return std::nullopt;
  auto v = d->view<Rat>();
  return std::vector<Rat>(v.begin(), v.end());
}

Array narrow_exact(Array a) {
  if (a.kind() != DataKind::Rat) return a;
  const Array rm = a.to_row_major();
  auto v = rm.data.view<Rat>();
  std::vector<mpz_class> out;
  out.reserve(v.size());
  for (const Rat& r : v) {
    auto i = r.to_int();
    if (!i) return a;
    out.push_back(std::move(*i));
  }
  return Array(rm.shape, Data(std::move(out)));
}

Array exact_typed(bool keep_rational, Shape shape, std::vector<Rat> v) {
  Array a(std::move(shape), Data(std::move(v)));
  return keep_rational ? a : narrow_exact(std::move(a));
}

Array scalar_complex_or_real(Cx v) {
  if (v.imag() == 0) return Array::scalar_f64(v.real());
  return Array(Shape{}, Data(std::vector<Cx>{v}));
}

Array complex_or_real(Shape shape, std::vector<Cx> v) {
  bool real = true;
  for (const Cx& z : v) real = real && z.imag() == 0;
  if (!real) return Array(std::move(shape), Data(std::move(v)));
  std::vector<double> r(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) r[i] = v[i].real();
  return Array(std::move(shape), Data(std::move(r)));
}

Array complex_or_real(std::vector<Cx> v) {
  const std::uint64_t n = v.size();
  return complex_or_real(Shape{n}, std::move(v));
}

std::optional<Array> exact_root_form(const Array& y) {
  if (y.kind() != DataKind::Box) return std::nullopt;
  Array mc, rc;
  bool single = false;
  if (y.rank() == 1 && y.shape[0] == 2) {
    mc = box_content(y, 0);
    rc = box_content(y, 1);
    if (mc.rank() != 0 || rc.rank() > 1) return std::nullopt;
  } else if (y.rank() == 0) {
    rc = box_content(y, 0);
    single = true;
    if (rc.rank() > 1) return std::nullopt;
  } else {
    return std::nullopt;
  }
  Rat m = Rat::integer(1);
  if (!single) {
    auto mv = exact_values(mc);
    if (!mv) return std::nullopt;
    m = (*mv)[0];
  }
  auto roots = exact_values(rc);
  if (!roots) return std::nullopt;
  auto p = exact_expand_roots(std::move(m), *roots);
  if (!p) return std::nullopt;
  const bool rational = rc.kind() == DataKind::Rat || (!single && mc.kind() == DataKind::Rat);
  const std::uint64_t n = p->size();
  return exact_typed(rational, Shape{n}, std::move(*p));
}

Result<void> expansion_work(const Array& y, Span span) {
  if (y.kind() != DataKind::Box || y.rank() > 1 || y.count() == 0 || y.count() > 2) return {};
  const Array c = box_content(y, y.count() - 1);
  if (c.rank() > 1 || c.count() < 2) return {};
  const std::uint64_t n = c.count();
  // Units: one complex product, or for exact data one 64-bit limb of one product; each product
  // of exact numbers also pays for its allocation and its reduction.
  unsigned __int128 units = static_cast<unsigned __int128>(n) * n / 2;
  if (is_exact(c.kind())) {
    std::uint64_t bits = 64;
    if (auto v = exact_values(c))
      for (const Rat& r : *v) bits += mpz_sizeinbase(r.num.get_mpz_t(), 2) + mpz_sizeinbase(r.den.get_mpz_t(), 2);
    units *= bits / 64 + EXACT_PRODUCT_UNITS;
  }
  const std::uint64_t most = std::min(EXPANSION_UNITS, limits::ceiling());
  if (units <= most) return {};
  return fail(ErrorKind::Limit,
              "expanding a polynomial of " + std::to_string(n) + " roots is past the work limit of " +
                  std::to_string(most) + " steps",
              span);
}

Result<std::optional<Array>> exact_sparse_poly(const Array& y, Span span) {
  if (y.kind() != DataKind::Box || y.rank() != 0) return std::optional<Array>{};
  const Array t = box_content(y, 0);
  if (t.rank() != 2 || t.shape[1] != 2 || !is_big(t.kind())) return std::optional<Array>{};
  auto v = *exact_values(t);
  std::vector<std::uint64_t> at;
  std::uint64_t top = 0;
  bool any = false;
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
    auto e = v[i + 1].to_int();
    if (!e || *e < 0 || !e->fits_slong_p()) return bad_exponent(span);
    const auto k = static_cast<std::uint64_t>(e->get_si());
    at.push_back(k);
    top = any ? std::max(top, k) : k;
    any = true;
  }
  auto n = limits::count(any ? static_cast<unsigned __int128>(top) + 1 : 1, span);
  if (!n) return std::unexpected(std::move(n.error()));
  std::vector<Rat> out(*n, Rat::integer(0));
  for (std::size_t i = 0; i < at.size(); ++i) out[at[i]] = v[2 * i];
  return std::optional<Array>(exact_typed(t.kind() == DataKind::Rat, Shape{*n}, std::move(out)));
}

std::optional<Array> exact_poly_eval(const Array& x, const Array& y) {
  if (y.rank() > 1 || !is_exact(y.kind())) return std::nullopt;
  auto yv = *exact_values(y);
  const Rat pt = yv.empty() ? Rat::integer(0) : yv[0];
  const bool point_big = is_big(y.kind()), point_rat = y.kind() == DataKind::Rat;
  if (x.kind() != DataKind::Box) {
    if (x.rank() > 1 || !is_exact(x.kind())) return std::nullopt;
    const bool big = point_big || is_big(x.kind());
    if (x.count() == 0) return big ? std::optional<Array>(Array::scalar_i64(0)) : std::nullopt;
    if (!big) return std::nullopt;
    auto v = exact_horner(*exact_values(x), pt);
    if (!v) return std::nullopt;
    return exact_scalar(point_rat || x.kind() == DataKind::Rat, std::move(*v));
  }
  if (x.rank() == 1 && x.shape[0] == 2) {
    const Array m = box_content(x, 0), r = box_content(x, 1);
    if (m.rank() != 0 || r.rank() > 1) return std::nullopt;
    auto mv = exact_values(m);
    auto rv = exact_values(r);
    if (!mv || !rv) return std::nullopt;
    if (!(point_big || is_big(m.kind()) || is_big(r.kind()))) return std::nullopt;
    auto v = exact_roots_value((*mv)[0], *rv, pt);
    if (!v) return std::nullopt;
    return exact_scalar(point_rat || m.kind() == DataKind::Rat || r.kind() == DataKind::Rat, std::move(*v));
  }
  if (x.rank() != 0) return std::nullopt;
  const Array c = box_content(x, 0);
  if (c.rank() <= 1) {
    auto rv = exact_values(c);
    if (!rv || !(point_big || is_big(c.kind()))) return std::nullopt;
    auto v = exact_roots_value(Rat::integer(1), *rv, pt);
    if (!v) return std::nullopt;
    return exact_scalar(point_rat || c.kind() == DataKind::Rat, std::move(*v));
  }
  if (c.rank() != 2 || c.shape[1] != 2 || !(point_big || is_big(c.kind()))) return std::nullopt;
  auto tv = exact_values(c);
  if (!tv) return std::nullopt;
  if (tv->empty()) return Array::scalar_i64(0);
  Rat sum = Rat::integer(0);
  for (std::size_t i = 0; i + 1 < tv->size(); i += 2) {
    auto e = (*tv)[i + 1].to_int();
    if (!e || !e->fits_slong_p()) return std::nullopt;
    auto p = pt.pow(e->get_si());
    if (!p) return std::nullopt;
    auto s = sum.add((*tv)[i].mul(*p));
    if (!s) return std::nullopt;
    sum = std::move(*s);
  }
  return exact_scalar(point_rat || c.kind() == DataKind::Rat, std::move(sum));
}

namespace {

bool real_kind(DataKind k) { return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64; }

double real_at(const Array& a, std::size_t i) {
  switch (a.kind()) {
    case DataKind::Bool: return a.data.view<std::uint8_t>()[i];
    case DataKind::I64: return static_cast<double>(a.data.view<std::int64_t>()[i]);
    default: return a.data.view<double>()[i];
  }
}

// Real coefficients at one real point, the usual case of a polynomial applied item by item.
std::optional<double> real_point_value(const Array& x, const Array& y) {
  if (y.sparse || y.rank() != 0 || !real_kind(y.kind())) return std::nullopt;
  return poly_real_at(x, real_at(y, 0));
}

}  // namespace

// Horner's rule on doubles read in place, which the careful complex rule agrees with wherever
// the value stays finite (see poly_eval_points).
std::optional<double> poly_real_at(const Array& x, double p) {
  if (x.sparse || x.rank() > 1 || x.count() == 0 || !real_kind(x.kind())) return std::nullopt;
  double v = 0;
  for (std::size_t k = x.count(); k-- > 0;) v = v * p + real_at(x, k);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

Result<Array> poly_eval(const Array& x, const Array& y, Span span) {
  if (auto v = real_point_value(x, y)) return Array::scalar_f64(*v);
  if (auto e = exact_poly_eval(x, y)) return std::move(*e);
  auto pts = poly_coeffs(y, span);
  if (!pts) return std::unexpected(std::move(pts.error()));
  const Cx pt = pts->empty() ? Cx{0, 0} : (*pts)[0];
  Cx v{0, 0};
  if (x.kind() == DataKind::Box) {
    auto form = root_form(x, true, span);
    if (!form) return std::unexpected(std::move(form.error()));
    const auto& [m, c] = *form;
    if (c.rank() <= 1) {
      v = m;
      if (c.count() != 0 || c.rank() == 0) {
        auto roots = poly_coeffs(c, span);
        if (!roots) return std::unexpected(std::move(roots.error()));
        v = root_product<Cx>(m, pt, *roots, complex::mul, [](Cx a, Cx b) { return a - b; });
      }
    } else if (x.rank() == 1) {
      return roots_rank(c.rank(), span);
    } else {
      auto s = sparse_value(c, pt, span);
      if (!s) return std::unexpected(std::move(s.error()));
      v = *s;
    }
  } else if (x.count() != 0) {
    auto c = poly_coeffs(x, span);
    if (!c) return std::unexpected(std::move(c.error()));
    v = horner(*c, pt);
  }
  if (has_nan(v) && !(x.kind() != DataKind::Box && data_has_nan(x.to_row_major())) && !data_has_nan(y.to_row_major()))
    return fail(ErrorKind::Nan, NO_VALUE, span);
  if (holds_complex(x) || y.kind() == DataKind::Complex) return Array(Shape{}, Data(std::vector<Cx>{v}));
  return scalar_complex_or_real(v);
}

std::optional<Result<Array>> poly_eval_points(const Array& x, const Array& y, Span span) {
  const auto inexact = [](DataKind k) { return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64 ||
                                               k == DataKind::Complex; };
  if (x.rank() > 1 || !inexact(x.kind()) || !inexact(y.kind())) return std::nullopt;
  auto c = poly_coeffs(x, span);
  if (!c) return Result<Array>(std::unexpected(std::move(c.error())));
  const bool x_nan = data_has_nan(x);
  const Array ym = y.to_row_major();
  const bool cx = x.kind() == DataKind::Complex || y.kind() == DataKind::Complex;
  const bool real_coeffs = std::all_of(c->begin(), c->end(), [](Cx v) { return v.imag() == 0; });
  const auto no_value = [&](Cx v, Cx p) { return has_nan(v) && !x_nan && !has_nan(p); };
  if (!cx && real_coeffs) {
    // Real coefficients at real points: the imaginary parts stay zero, so plain doubles serve.
    std::vector<double> rc(c->size());
    for (std::size_t k = 0; k < rc.size(); ++k) rc[k] = (*c)[k].real();
    // The points are read as doubles where they lie; no complex copy of them is made.
    const auto pts = ym.data.cast(DataKind::F64);
    const auto in = pts->view<double>();
    // Fresh storage, not a zeroed vector: every point is written, so zeroing it first only
    // touched every page twice.
    array::Fresh<double> out(in.size());
    auto err = par::try_fill_into(out.span(), [&](std::uint64_t start, std::span<double> chunk)
                                                               -> std::optional<Error> {
      const std::size_t n = rc.size();
      each_point_block(chunk.size(), n, [&](std::size_t i) {
        const double p = in[start + i];
        double v = 0;
        for (std::size_t k = n; k-- > 0;) v = v * p + rc[k];
        chunk[i] = v;
      });
      // Horner on doubles differs from the zero-absorbing product only where a NaN or an
      // infinity meets a zero; those points take the careful product. The scan over finite
      // values stays a tight loop: it reads every point again.
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (std::isfinite(chunk[i])) [[likely]]
          continue;
        limits::poll_work(n);
        const Cx p{in[start + i], 0};
        const Cx v = horner(*c, p);
        if (no_value(v, p)) return make_error(ErrorKind::Nan, NO_VALUE, span);
        chunk[i] = v.real();
      }
      return std::nullopt;
    });
    if (err) return Result<Array>(std::unexpected(std::move(*err)));
    return Result<Array>(Array(ym.shape, Data(std::move(out).into_buf())));
  }
  const auto pts = ym.data.cast(DataKind::Complex);
  const auto in = pts->view<Cx>();
  std::vector<Cx> out(in.size());
  auto err = par::try_fill_into(std::span<Cx>(out), [&](std::uint64_t start, std::span<Cx> chunk) -> std::optional<Error> {
    std::optional<Error> e;
    each_point_block(chunk.size(), c->size(), [&](std::size_t i) {
      if (e) return;
      const Cx v = horner(*c, in[start + i]);
      if (no_value(v, in[start + i])) e = make_error(ErrorKind::Nan, NO_VALUE, span);
      chunk[i] = v;
    });
    return e;
  });
  if (err) return Result<Array>(std::unexpected(std::move(*err)));
  if (cx) return Result<Array>(Array(ym.shape, Data(std::move(out))));
  return Result<Array>(complex_or_real(ym.shape, std::move(out)));
}

}  // namespace vorn::verb
