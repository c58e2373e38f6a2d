// Matrix inverse and matrix division: Householder least squares on floats, Gauss-Jordan over
// rationals for exact inverses, and complex systems through their real embedding.
#include <algorithm>
#include <cmath>
#include <string>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "par/pool.hpp"
#include "simd/kernels.hpp"
#include "verb/core/ctx.hpp"
#include "verb/matrix/matrix.hpp"
#include "verb/poly/poly.hpp"
#include "verb/scalar/exact_ops.hpp"
#include "verb/scalar/scalar.hpp"

namespace vorn::verb {

using array::Complex;

namespace {

using exact::Rat;

const char* const NUMERIC = "matrix division needs numeric data";

// Columns per strip of a least-squares system: the reflectors made from one strip of a, and the
// columns one kernel call takes them to (a strip of 1000 rows stays in the core's own cache).
constexpr std::uint64_t STRIP = 32;

std::unexpected<Error> not_numeric(Span span) { return fail(ErrorKind::Domain, NUMERIC, span); }

std::unexpected<Error> cannot_invert(std::uint64_t m, std::uint64_t n, Span span) {
  return fail(ErrorKind::Length, "cannot invert a " + std::to_string(m) + " by " + std::to_string(n) +
                                     " matrix: it has more columns than rows", span);
}

std::unexpected<Error> rows_differ(std::uint64_t m, std::uint64_t r, Span span) {
  return fail(ErrorKind::Length, "the system has " + std::to_string(m) + " rows but the right-hand side has " +
                                     std::to_string(r), span);
}

std::unexpected<Error> underdetermined(std::uint64_t m, std::uint64_t n, Span span) {
  return fail(ErrorKind::Length, "the " + std::to_string(m) + " by " + std::to_string(n) + " system is underdetermined",
              span);
}

// Rows and columns of a scalar, list or table.
Result<std::pair<std::uint64_t, std::uint64_t>> matrix_dims(const Array& a, Span span) {
  if (a.rank() > 2) return fail(ErrorKind::Rank, "matrix division needs an argument of rank 2 or less", span);
  if (a.rank() == 0) return std::pair<std::uint64_t, std::uint64_t>{1, 1};
  if (a.rank() == 1) return std::pair<std::uint64_t, std::uint64_t>{a.shape[0], 1};
  return std::pair<std::uint64_t, std::uint64_t>{a.shape[0], a.shape[1]};
}

Array row_major(const Array& a) { return a.densified().to_row_major(); }

// An identity matrix of n × n, within the element ceiling.
template <class T>
Result<std::vector<T>> identity(std::uint64_t n, T one, Span span) {
  auto c = limits::count(static_cast<unsigned __int128>(n) * n, span);
  if (!c) return std::unexpected(std::move(c.error()));
  std::vector<T> v(*c, T{});
  for (std::uint64_t i = 0; i < n; ++i) v[i * n + i] = one;
  return v;
}

Shape inverse_shape(const Array& y, std::uint64_t m, std::uint64_t n) {
  return y.rank() == 2 ? Shape{n, m} : y.shape;
}

// The answer's shape for right-hand sides x: n (or a scalar) for a list x, n and x's trailing
// axes otherwise.
Shape quotient_shape(const Array& x, std::uint64_t n, bool scalar_for_lists) {
  if (x.rank() <= 1) return scalar_for_lists ? Shape{} : Shape{n};
  Shape s{n};
  s.insert(s.end(), x.shape.begin() + 1, x.shape.end());
  return s;
}

std::vector<Complex> complex_unstack(const std::vector<double>& x, std::uint64_t n, std::uint64_t k) {
  std::vector<Complex> out(n * k);
  for (std::uint64_t i = 0; i < n; ++i)
    for (std::uint64_t j = 0; j < k; ++j) out[i * k + j] = {x[i * k + j], x[(n + i) * k + j]};
  return out;
}

// Right-hand sides of a J division whose x has rank 3 or more: the first axis are the rows.
std::pair<std::uint64_t, std::uint64_t> folded_dims(const Array& x) {
  const std::uint64_t rows = x.shape[0];
  return {rows, x.count() / std::max<std::uint64_t>(rows, 1)};
}

bool all_finite(const std::vector<double>& v) {
  for (double e : v)
    if (!std::isfinite(e)) return false;
  return true;
}

// The power of two that brings the largest magnitude of some values near 1; 0 when they are all 0.
int unit_exponent(double largest) { return largest == 0 ? 0 : -std::ilogb(largest); }

// The system again with every row (square systems only: scaling the rows of an overdetermined
// one would weight its squares) and then every column scaled by a power of two, so that entries
// near both ends of the float range meet neither overflow in the sums of squares nor the
// singularity threshold of the largest entry. Powers of two are exact, and a column scale c
// turns the answer y of the scaled system into c × y.
std::optional<std::vector<double>> scaled_lstsq(std::vector<double> a, std::uint64_t m, std::uint64_t n,
                                                std::vector<double> b, std::uint64_t k) {
  if (m == n)
    for (std::uint64_t i = 0; i < m; ++i) {
      double top = 0;
      for (std::uint64_t j = 0; j < n; ++j) top = std::max(top, std::fabs(a[i * n + j]));
      const int e = unit_exponent(top);
      for (std::uint64_t j = 0; j < n; ++j) a[i * n + j] = std::ldexp(a[i * n + j], e);
      for (std::uint64_t c = 0; c < k; ++c) b[i * k + c] = std::ldexp(b[i * k + c], e);
    }
  std::vector<int> col(n);
  for (std::uint64_t j = 0; j < n; ++j) {
    double top = 0;
    for (std::uint64_t i = 0; i < m; ++i) top = std::max(top, std::fabs(a[i * n + j]));
    col[j] = unit_exponent(top);
    for (std::uint64_t i = 0; i < m; ++i) a[i * n + j] = std::ldexp(a[i * n + j], col[j]);
  }
  auto y = lstsq(std::move(a), m, n, std::move(b), k);
  if (!y) return y;
  for (std::uint64_t j = 0; j < n; ++j)
    for (std::uint64_t c = 0; c < k; ++c) (*y)[j * k + c] = std::ldexp((*y)[j * k + c], col[j]);
  return y;
}

// lstsq, and when its answer is singular or not finite for finite data, the answer of the
// scaled system; a zero in the answer is +0, as a solution has no sign of zero to give.
std::optional<std::vector<double>> solve(std::vector<double> a, std::uint64_t m, std::uint64_t n,
                                         std::vector<double> b, std::uint64_t k) {
  auto x = lstsq(a, m, n, b, k);
  if ((!x || !all_finite(*x)) && all_finite(a) && all_finite(b)) {
    auto y = scaled_lstsq(std::move(a), m, n, std::move(b), k);
    if (!y || all_finite(*y)) x = std::move(y);
  }
  if (x)
    for (double& e : *x)
      if (e == 0) e = 0.0;
  return x;
}

}  // namespace

Result<Matrix<double>> as_matrix(const Array& a, Span span) {
  if (!array::is_numeric(a.kind()) && a.count() != 0) return not_numeric(span);
  auto dims = matrix_dims(a, span);
  if (!dims) return std::unexpected(std::move(dims.error()));
  Matrix<double> out{{}, dims->first, dims->second};
  if (a.count() == 0) return out;
  auto v = row_major(a).to_f64_vec();
  if (!v) return not_numeric(span);
  out.values = std::move(*v);
  return out;
}

Result<Matrix<Complex>> as_complex_matrix(const Array& a, Span span) {
  if (!array::is_numeric(a.kind())) return not_numeric(span);
  auto dims = matrix_dims(a, span);
  if (!dims) return std::unexpected(std::move(dims.error()));
  auto v = row_major(a).to_complex_vec();
  if (!v) return not_numeric(span);
  return Matrix<Complex>{std::move(*v), dims->first, dims->second};
}

std::optional<std::vector<double>> lstsq(std::vector<double> a, std::uint64_t m, std::uint64_t n,
                                         std::vector<double> b, std::uint64_t k) {
  double amax = 0;
  for (double e : a)
    if (std::fabs(e) > amax) amax = std::fabs(e);
  if (amax == 0) return std::nullopt;
  const double tol = 1e-13 * amax;
  const simd::Kernels& kern = simd::kernels();
  // The columns of a, then those of b, are laid out in strips of STRIP columns (the last of
  // each fewer), each strip's rows next to each other. Reflectors are made a strip of a at a time: each from its column
  // once the strip's earlier ones have reached it; then the strip's reflectors meet every later
  // strip in order. Each column thus takes the same reflectors with the same sums as one
  // reflector at a time over the whole system would give it, at the cost of one pass over
  // memory per strip, and the later strips, being independent, share the pool.
  const std::uint64_t strips_a = (n + STRIP - 1) / STRIP, strips = strips_a + (k + STRIP - 1) / STRIP;
  std::vector<double> t(m * (n + k));
  auto width = [&](std::uint64_t q) {
    return q < strips_a ? std::min(STRIP, n - q * STRIP) : std::min(STRIP, k - (q - strips_a) * STRIP);
  };
  // Strip q, whose rows are width(q) apart.
  auto strip_at = [&](std::uint64_t q) {
    return t.data() + m * (q < strips_a ? q * STRIP : n + (q - strips_a) * STRIP);
  };
  for (std::uint64_t q = 0; q < strips; ++q) {
    const bool of_a = q < strips_a;
    const std::uint64_t w = width(q), cols = of_a ? n : k;
    const double* src = of_a ? a.data() + q * STRIP : b.data() + (q - strips_a) * STRIP;
    double* strip = strip_at(q);
    for (std::uint64_t i = 0; i < m; ++i)
      for (std::uint64_t c = 0; c < w; ++c) strip[i * w + c] = src[i * cols + c];
  }
  std::vector<double>().swap(a);
  std::vector<double>().swap(b);
  // The reflectors of one strip of a: vs holds reflector j's entries from row starts[j] on at
  // vs + j * m, us its squared length.
  struct Panel {
    std::vector<double> vs, us;
    std::vector<std::uint64_t> starts;
    std::uint64_t r = 0;
  };
  Panel panels[2];
  for (Panel& pn : panels) {
    pn.vs.resize(std::min(STRIP, n) * m);
    pn.us.resize(std::min(STRIP, n));
    pn.starts.resize(pn.us.size());
  }
  // The reflectors of strip p, each applied to the strip's later columns at once; false when
  // the system is judged rank-deficient.
  auto factor = [&](std::uint64_t p, Panel& pn) {
    const std::uint64_t h0 = p * STRIP, w = width(p);
    double* panel = strip_at(p);
    pn.r = 0;
    for (std::uint64_t h = 0; h < w; ++h) {
      const std::uint64_t row = h0 + h;  // the diagonal's row
      double sq = 0;
      for (std::uint64_t i = row; i < m; ++i) sq += panel[i * w + h] * panel[i * w + h];
      const double root = std::sqrt(sq);
      if (root <= tol) return false;
      const double top = panel[row * w + h];
      double* v = pn.vs.data() + pn.r * m;
      for (std::uint64_t i = row; i < m; ++i) v[i] = panel[i * w + h];
      v[row] = top > 0 ? top + root : top - root;
      double u = 0;
      for (std::uint64_t i = row; i < m; ++i) u += v[i] * v[i];
      if (!(u > 0)) continue;
      pn.starts[pn.r] = row;
      pn.us[pn.r] = u;
      kern.reflect_f64(v, &pn.starts[pn.r], &pn.us[pn.r], 1, m, panel, w, h, w - h);
      ++pn.r;
    }
    return true;
  };
  auto apply = [&](const Panel& pn, std::uint64_t lo, std::uint64_t hi) {
    if (pn.r > 0)
      for (std::uint64_t q = lo; q < hi; ++q)
        kern.reflect_f64(pn.vs.data(), pn.starts.data(), pn.us.data(), pn.r, m, strip_at(q), width(q), 0, width(q));
    return true;
  };
  // Strip p + 1 takes strip p's reflectors first; then, while the pool takes them to the
  // strips after it, this thread makes strip p + 1's own, which the waiting strips take next
  // time round. Every strip still takes the strips' reflectors in order.
  if (!factor(0, panels[0])) return std::nullopt;
  for (std::uint64_t p = 0; p < strips_a; ++p) {
    const Panel& cur = panels[p % 2];
    Panel& next = panels[(p + 1) % 2];
    if (p + 1 < strips) apply(cur, p + 1, p + 2);
    bool ok = true;
    auto ahead = [&] {
      if (p + 1 < strips_a) ok = factor(p + 1, next);
    };
    const std::uint64_t later = p + 2 < strips ? strips - p - 2 : 0, work = (m - p * STRIP) * later * STRIP * cur.r;
    if (later > 1 && par::chunks(later, work / 16) > 1) {
      par::on_pool([&] {
        par::join(ahead, [&] {
          par::detail::halve<bool>(
              p + 2, strips, [&](std::uint64_t lo, std::uint64_t hi) { return apply(cur, lo, hi); },
              [](bool, bool) { return true; });
        });
      });
    } else {
      ahead();
      if (later > 0) apply(cur, p + 2, strips);
    }
    if (!ok) return std::nullopt;
    limits::poll_work(work + m * STRIP * STRIP);
  }
  // Back substitution, every answer summing its terms in increasing column order, one strip
  // of right-hand sides at a time so that strip of the answer stays in cache.
  auto r_at = [&](std::uint64_t i, std::uint64_t j) { return strip_at(j / STRIP)[i * width(j / STRIP) + j % STRIP]; };
  for (std::uint64_t i = 0; i < n && k > 0; ++i)
    if (std::fabs(r_at(i, i)) <= tol) return std::nullopt;
  std::vector<double> x(n * k), wk(std::min(STRIP, k));
  for (std::uint64_t q = strips_a; q < strips; ++q) {
    const std::uint64_t w = width(q), c0 = (q - strips_a) * STRIP;
    const double* rhs = strip_at(q);
    for (std::uint64_t i = n; i-- > 0;) {
      for (std::uint64_t c = 0; c < w; ++c) wk[c] = rhs[i * w + c];
      for (std::uint64_t j = i + 1; j < n; ++j) {
        const double e = r_at(i, j);
        const double* xj = x.data() + j * k + c0;
        for (std::uint64_t c = 0; c < w; ++c) wk[c] -= e * xj[c];
      }
      const double d = r_at(i, i);
      for (std::uint64_t c = 0; c < w; ++c) x[i * k + c0 + c] = wk[c] / d;
    }
    limits::poll_work(n * n * w / 2);
  }
  return x;
}

std::vector<double> complex_embedding(const std::vector<Complex>& a, std::uint64_t m, std::uint64_t n) {
  std::vector<double> out(4 * m * n);
  const std::uint64_t w = 2 * n;
  for (std::uint64_t i = 0; i < m; ++i)
    for (std::uint64_t j = 0; j < n; ++j) {
      const Complex z = a[i * n + j];
      out[i * w + j] = z.real();
      out[i * w + n + j] = -z.imag();
      out[(m + i) * w + j] = z.imag();
      out[(m + i) * w + n + j] = z.real();
    }
  return out;
}

std::vector<double> complex_stack(const std::vector<Complex>& b, std::uint64_t m, std::uint64_t k) {
  std::vector<double> out(2 * m * k);
  for (std::uint64_t i = 0; i < m * k; ++i) {
    out[i] = b[i].real();
    out[m * k + i] = b[i].imag();
  }
  return out;
}

std::optional<Array> exact_matrix_inverse(const Array& y) {
  if (y.rank() == 0 || y.rank() > 2) return std::nullopt;
  auto vals = to_rat_vec(row_major(y).data);
  if (!vals) return std::nullopt;
  auto& v = *vals;
  if (y.rank() == 1) {
    if (v.empty()) return std::nullopt;
    Rat s = Rat::integer(0);
    for (const Rat& e : v) {
      auto t = s.add(e.mul(e));
      if (!t) return std::nullopt;
      s = std::move(*t);
    }
    if (s.num == 0) return std::nullopt;
    for (Rat& e : v) {
      auto q = e.div(s);
      if (!q) return std::nullopt;
      e = std::move(*q);
    }
    return Array(y.shape, Data(std::move(v)));
  }
  const std::uint64_t n = y.shape[0];
  if (n == 0 || y.shape[1] != n) return std::nullopt;
  std::vector<Rat> b(n * n, Rat::integer(0));
  for (std::uint64_t i = 0; i < n; ++i) b[i * n + i] = Rat::integer(1);
  // Row i of t less f times row c.
  auto eliminate = [n](std::vector<Rat>& t, std::uint64_t i, std::uint64_t c, const Rat& f) -> bool {
    for (std::uint64_t j = 0; j < n; ++j) {
      limits::poll();
      auto d = t[i * n + j].sub(f.mul(t[c * n + j]));
      if (!d) return false;
      t[i * n + j] = std::move(*d);
    }
    return true;
  };
  for (std::uint64_t c = 0; c < n; ++c) {
    std::uint64_t r = c;
    while (r < n && v[r * n + c].num == 0) ++r;
    if (r == n) return std::nullopt;
    if (r != c)
      for (std::uint64_t j = 0; j < n; ++j) {
        std::swap(v[r * n + j], v[c * n + j]);
        std::swap(b[r * n + j], b[c * n + j]);
      }
    auto p = v[c * n + c].recip();
    if (!p) return std::nullopt;
    for (std::uint64_t j = 0; j < n; ++j) {
      v[c * n + j] = v[c * n + j].mul(*p);
      b[c * n + j] = b[c * n + j].mul(*p);
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i == c || v[i * n + c].num == 0) continue;
      const Rat f = v[i * n + c];
      if (!eliminate(v, i, c, f) || !eliminate(b, i, c, f)) return std::nullopt;
    }
  }
  return Array(y.shape, Data(std::move(b)));
}

Result<Array> complex_matrix_inverse(const Array& y, Span span) {
  auto a = as_complex_matrix(y, span);
  if (!a) return std::unexpected(std::move(a.error()));
  const auto [m, n] = std::pair{a->rows, a->cols};
  if (m < n) return cannot_invert(m, n, span);
  auto id = identity<Complex>(m, Complex(1, 0), span);
  if (!id) return std::unexpected(std::move(id.error()));
  auto x = solve(complex_embedding(a->values, m, n), 2 * m, 2 * n, complex_stack(*id, m, m), m);
  if (!x) return fail(ErrorKind::Domain, "the matrix is singular", span);
  return complex_or_real(inverse_shape(y, m, n), complex_unstack(*x, n, m));
}

Result<Array> complex_matrix_divide(const Array& x, const Array& y, bool j_rule, Span span) {
  auto a = as_complex_matrix(y, span);
  if (!a) return std::unexpected(std::move(a.error()));
  Result<Matrix<Complex>> rhs = Matrix<Complex>{};
  if (j_rule && x.rank() > 2) {
    if (!array::is_numeric(x.kind())) return not_numeric(span);
    auto v = row_major(x).to_complex_vec();
    if (!v) return not_numeric(span);
    const auto [r, k] = folded_dims(x);
    rhs = Matrix<Complex>{std::move(*v), r, k};
  } else {
    rhs = as_complex_matrix(x, span);
  }
  if (!rhs) return std::unexpected(std::move(rhs.error()));
  const auto [m, n] = std::pair{a->rows, a->cols};
  if (rhs->rows != m) return rows_differ(m, rhs->rows, span);
  if (m < n) return underdetermined(m, n, span);
  const std::uint64_t k = rhs->cols;
  auto sol = solve(complex_embedding(a->values, m, n), 2 * m, 2 * n, complex_stack(rhs->values, m, k), k);
  if (!sol) return fail(ErrorKind::Domain, "the system is singular", span);
  return complex_or_real(quotient_shape(x, n, false), complex_unstack(*sol, n, k));
}

Result<Array> matrix_inverse(const Array& y, Ctx& ctx, Span span) {
  const bool empty = y.count() == 0;
  if (y.kind() == DataKind::Complex && (y.rank() == 0 || !empty)) return complex_matrix_inverse(y, span);
  if (y.rank() == 0) return scalar_monad(ScalarMonad::Recip, y, ctx.cfg, span);
  if (y.kind() == DataKind::Ext || y.kind() == DataKind::Rat)
    if (auto r = exact_matrix_inverse(y)) return std::move(*r);
  auto a = as_matrix(y, span);
  if (!a) return std::unexpected(std::move(a.error()));
  const auto [m, n] = std::pair{a->rows, a->cols};
  if (y.rank() == 1 && empty) return Array::from_f64({});
  if (m < n) return cannot_invert(m, n, span);
  Shape shape = inverse_shape(y, m, n);
  if (m == 0 || n == 0) return Array(std::move(shape), Data(std::vector<double>{}));
  auto id = identity<double>(m, 1.0, span);
  if (!id) return std::unexpected(std::move(id.error()));
  auto x = solve(std::move(a->values), m, n, std::move(*id), m);
  if (!x) return fail(ErrorKind::Domain, "the matrix is singular", span);
  return Array(std::move(shape), Data(std::move(*x)));
}

Result<Array> matrix_divide(const Array& x, const Array& y, bool j_rule, Ctx& ctx, Span span) {
  if (j_rule && y.rank() == 0) {
    // A scalar divisor: the sum of x's items over it.
    Array sum = x;
    if (x.rank() > 0) {
      const Shape item(x.shape.begin() + 1, x.shape.end());
      if (x.shape[0] == 0) {
        auto n = limits::elements(item, span);
        if (!n) return std::unexpected(std::move(n.error()));
        sum = Array(item, Data(std::vector<std::int64_t>(*n, 0)));
      } else {
        const Array rx = row_major(x);
        sum = rx.cell_at(1, 0);
        for (std::uint64_t i = 1; i < x.shape[0]; ++i) {
          limits::poll();
          auto s = scalar_dyad(ScalarDyad::Add, sum, rx.cell_at(1, i), ctx.cfg, span);
          if (!s) return std::unexpected(std::move(s.error()));
          sum = std::move(*s);
        }
      }
    }
    return scalar_dyad(ScalarDyad::DivJ, sum, y, ctx.cfg, span);
  }
  const bool cx = x.kind() == DataKind::Complex || y.kind() == DataKind::Complex;
  if (cx && (y.rank() == 0 || y.count() != 0)) return complex_matrix_divide(x, y, j_rule, span);
  auto a = as_matrix(y, span);
  if (!a) return std::unexpected(std::move(a.error()));
  const auto [m, n] = std::pair{a->rows, a->cols};
  Matrix<double> rhs;
  if (x.rank() == 0) {
    if (!array::is_numeric(x.kind())) return not_numeric(span);
    auto v = x.to_f64_vec();
    if (!v) return not_numeric(span);
    // The scalar stands for a column as long as y has rows, which y may have without atoms.
    if (auto rows = limits::count(m, span); !rows) return std::unexpected(std::move(rows.error()));
    rhs = Matrix<double>{std::vector<double>(m, (*v)[0]), m, 1};
  } else if (j_rule && x.rank() > 2) {
    if (!array::is_numeric(x.kind()) && x.count() != 0) return not_numeric(span);
    const auto [r, k] = folded_dims(x);
    rhs = Matrix<double>{{}, r, k};
    if (x.count() != 0) {
      auto v = row_major(x).to_f64_vec();
      if (!v) return not_numeric(span);
      rhs.values = std::move(*v);
    }
  } else {
    auto b = as_matrix(x, span);
    if (!b) return std::unexpected(std::move(b.error()));
    rhs = std::move(*b);
  }
  if (rhs.rows != m) return rows_differ(m, rhs.rows, span);
  if (y.rank() == 2 && m < n) return underdetermined(m, n, span);
  Shape shape = quotient_shape(x, n, y.rank() < 2);
  auto count = limits::elements(shape, span);
  if (!count) return std::unexpected(std::move(count.error()));
  if (m == 0 || *count == 0) return Array(std::move(shape), Data(std::vector<double>(*count, 0.0)));
  auto sol = solve(std::move(a->values), m, n, std::move(rhs.values), rhs.cols);
  if (!sol) return fail(ErrorKind::Domain, "the system is singular", span);
  return Array(std::move(shape), Data(std::move(*sol)));
}

}  // namespace vorn::verb
