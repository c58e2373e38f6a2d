// The derivative and the integral of a polynomial, exactly for extended and rational data.
#include <cmath>

#include "verb/poly/poly.hpp"

namespace vorn::verb {

using exact::Rat;

namespace {

bool is_big(DataKind k) { return k == DataKind::Ext || k == DataKind::Rat; }
bool is_exact(DataKind k) { return k <= DataKind::Rat; }

// A boxed form is expanded exactly first when it can be.
Result<Array> chosen(const Array& y, Span span) {
  auto s = exact_sparse_poly(y, span);
  if (!s) return std::unexpected(std::move(s.error()));
  if (*s) return std::move(**s);
  if (auto ok = expansion_work(y, span); !ok) return std::unexpected(std::move(ok.error()));
  if (auto r = exact_root_form(y)) return std::move(*r);
  return y;
}

std::optional<Array> exact_poly_deriv(const Array& p) {
  if (p.rank() > 1 || !is_big(p.kind())) return std::nullopt;
  auto c = *exact_values(p);
  if (c.size() < 2) return Array::from_i64({0});
  std::vector<Rat> d;
  d.reserve(c.size() - 1);
  for (std::size_t k = 0; k + 1 < c.size(); ++k) d.push_back(c[k + 1].mul(Rat::integer(static_cast<long>(k + 1))));
  const std::uint64_t n = d.size();
  return exact_typed(p.kind() == DataKind::Rat, Shape{n}, std::move(d));
}

Result<std::vector<Cx>> float_coeffs(const Array& p, Span span) {
  if (p.kind() == DataKind::Box && p.count() != 0) return root_form_coeffs(p, span);
  return poly_coeffs(p, span);
}

// Whole, finite floats of moderate size read as integers.
Array integral_if_whole(Array a) {
  if (a.kind() != DataKind::F64) return a;
  auto v = a.data.view<double>();
  std::vector<std::int64_t> out;
  out.reserve(v.size());
  for (double d : v) {
    if (!std::isfinite(d) || std::abs(d) > 9e15 || d != std::trunc(d)) return a;
    out.push_back(static_cast<std::int64_t>(d));
  }
  return Array(a.shape, Data(std::move(out)));
}

}  // namespace

Result<Array> poly_deriv(const Array& y, Span span) {
  auto p = chosen(y, span);
  if (!p) return p;
  if (auto e = exact_poly_deriv(*p)) return std::move(*e);
  std::vector<Cx> c;
  if (p->count() != 0) {
    auto r = float_coeffs(*p, span);
    if (!r) return std::unexpected(std::move(r.error()));
    c = std::move(*r);
  }
  if (c.size() < 2) return Array::from_i64({0});
  std::vector<Cx> d(c.size() - 1);
  for (std::size_t k = 0; k < d.size(); ++k) {
    const double m = static_cast<double>(k + 1);
    d[k] = {c[k + 1].real() * m, c[k + 1].imag() * m};
  }
  return integral_if_whole(complex_or_real(std::move(d)));
}

Result<Array> poly_integral(const Array& x, const Array& y, Span span) {
  auto p = chosen(y, span);
  if (!p) return p;
  auto c = float_coeffs(*p, span);
  if (!c) return std::unexpected(std::move(c.error()));
  auto kx = poly_coeffs(x, span);
  if (!kx) return std::unexpected(std::move(kx.error()));
  if (c->empty() && x.rank() == 0) return Array(Shape{1}, x.data);
  if (is_big(p->kind()) && p->rank() <= 1 && x.rank() <= 1 && is_exact(x.kind())) {
    auto e = *exact_values(*p);
    auto xs = *exact_values(x);
    std::vector<Rat> out{xs.empty() ? Rat::integer(0) : xs[0]};
    bool ok = true;
    for (std::size_t j = 0; ok && j < e.size(); ++j) {
      auto q = e[j].div(Rat::integer(static_cast<long>(j + 1)));
      if (!q) ok = false;
      else out.push_back(std::move(*q));
    }
    if (ok) {
      const std::uint64_t n = out.size();
      return exact_typed(p->kind() == DataKind::Rat || x.kind() == DataKind::Rat, Shape{n}, std::move(out));
    }
  }
  std::vector<Cx> out{kx->empty() ? Cx{0, 0} : (*kx)[0]};
  for (std::size_t j = 0; j < c->size(); ++j) {
    const double m = static_cast<double>(j + 1);
    out.push_back({(*c)[j].real() / m, (*c)[j].imag() / m});
  }
  return complex_or_real(std::move(out));
}

}  // namespace vorn::verb
