// The generalised hypergeometric series m H. n: summed until the terms stop changing the sum,
// or for a given number of terms.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "limits/interrupt.hpp"
#include "verb/poly/poly.hpp"

namespace vorn::verb {

namespace {

constexpr std::int64_t DEFAULT_TERMS = 65536;
// The most terms summed at one point for a given count: a count past it must converge sooner.
constexpr std::int64_t TERM_LIMIT = std::int64_t{1} << 24;

std::unexpected<Error> no_value(Span span) {
  return fail(ErrorKind::Nan, "the hypergeometric series has no value at an infinite argument", span);
}

bool finite(Cx v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }
bool has_nan(Cx v) { return std::isnan(v.real()) || std::isnan(v.imag()); }

// Smith's division; a zero divisor gives signed infinities (or NaN for an infinite numerator).
Cx divide(Cx n, Cx d) {
  if (d.real() == 0 && d.imag() == 0) {
    if (std::isinf(n.real()) || std::isinf(n.imag())) return {NAN, NAN};
    const auto part = [](double v) { return v == 0 ? 0.0 : std::copysign(INFINITY, v); };
    return {std::isnan(n.real()) ? n.real() : part(n.real()), std::isnan(n.imag()) ? n.imag() : part(n.imag())};
  }
  return complex::smith(n, d);
}

bool all_real(const std::vector<Cx>& v) {
  for (const Cx& a : v) if (a.imag() != 0) return false;
  return true;
}

double real_ratio(const std::vector<Cx>& num, const std::vector<Cx>& den, double z, double k) {
  double f = z;
  for (const Cx& a : num) f *= a.real() + k;
  for (const Cx& b : den) f /= b.real() + k;
  return f;
}

std::unexpected<Error> no_convergence(Span span) {
  return fail(ErrorKind::Domain,
              "the hypergeometric series did not converge within " + std::to_string(DEFAULT_TERMS) + " terms", span);
}

// A series summed term by term: the cap on terms, what happens when it is reached, and whether
// the terms stopped changing the sum before it.
struct Terms {
  std::int64_t limit;
  enum class AtLimit { Sum, NoConvergence, PastLimit } at_limit;
  std::int64_t asked = 0;  // the count a past-limit error names
  bool converged = false;
};

std::unexpected<Error> at_limit(const Terms& t, Span span) {
  if (t.at_limit == Terms::AtLimit::PastLimit)
    return fail(ErrorKind::Limit,
                "m H. n summing " + std::to_string(t.asked) + " terms is past the limit of " +
                    std::to_string(TERM_LIMIT) + " terms at one point",
                span);
  return no_convergence(span);
}

Result<Cx> real_series(const std::vector<Cx>& num, const std::vector<Cx>& den, double z, Terms& t, Span span) {
  const std::int64_t limit = t.limit;
  double sum = 1, term = 1;
  for (std::int64_t k = 0; k < limit; ++k) {
    limits::poll();
    term *= real_ratio(num, den, z, static_cast<double>(k));
    term /= static_cast<double>(k + 1);
    if (!std::isfinite(term)) {
      const double s = sum + term;
      if (k + 1 >= limit) {
        if (std::isnan(z) || !std::isnan(s)) return Cx{s, 0};
      } else {
        const double g = real_ratio(num, den, z, static_cast<double>(k + 1));
        if (std::isnan(z) || !std::isnan(term * g / static_cast<double>(k + 2) + s)) return Cx{s, 0};
      }
      return no_value(span);
    }
    const double next = sum + term;
    if (next == sum) {
      t.converged = true;
      return Cx{next, 0};
    }
    sum = next;
  }
  if (t.at_limit == Terms::AtLimit::Sum) return Cx{sum, 0};
  return at_limit(t, span);
}

Result<Cx> complex_series(const std::vector<Cx>& num, const std::vector<Cx>& den, Cx z, Terms& t, Span span) {
  const std::int64_t limit = t.limit;
  if (limit != 0 && std::isinf(z.imag())) return no_value(span);
  Cx sum{1, 0}, term{1, 0};
  for (std::int64_t k = 0; k < limit; ++k) {
    limits::poll();
    const double kk = static_cast<double>(k);
    Cx f = z;
    for (const Cx& a : num) f = complex::mul(f, Cx{a.real() + kk, a.imag()});
    for (const Cx& b : den) f = divide(f, Cx{b.real() + kk, b.imag()});
    term = divide(complex::mul(term, f), Cx{kk + 1, 0});
    const Cx before = sum;
    sum += term;
    if (!finite(term)) {
      if (has_nan(z) || !has_nan(sum)) return sum;
      return no_value(span);
    }
    if (sum == before) {
      t.converged = true;
      return sum;
    }
  }
  if (t.at_limit == Terms::AtLimit::Sum) return sum;
  return at_limit(t, span);
}

Result<Cx> series(const std::vector<Cx>& num, const std::vector<Cx>& den, Cx z, Terms& t, Span span) {
  if (z.imag() == 0 && all_real(num) && all_real(den)) return real_series(num, den, z.real(), t, span);
  return complex_series(num, den, z, t, span);
}

bool whole_at_most_zero(Cx a) { return a.imag() == 0 && a.real() <= 0 && a.real() == std::floor(a.real()); }

// The real series 1F1(a; b; w) summed with the sum and term held as a float times 2^e, so that
// a sum past the float range (w past about 709) still has a value; none when it does not
// converge within the default count or a term is not finite.
std::optional<std::pair<double, long>> scaled_real_sum(double a, double b, double w) {
  double sum = 1, term = 1;
  long e = 0;
  for (std::int64_t k = 0; k < DEFAULT_TERMS; ++k) {
    limits::poll();
    const double kk = static_cast<double>(k);
    term *= w * (a + kk) / (b + kk);
    term /= kk + 1;
    if (!std::isfinite(term)) return std::nullopt;
    const double next = sum + term;
    if (next == sum) return std::pair{sum, e};
    sum = next;
    if (std::fabs(sum) > 0x1p900) {
      sum = std::ldexp(sum, -600);
      term = std::ldexp(term, -600);
      e += 600;
    }
  }
  return std::nullopt;
}

// Left of the imaginary axis the terms of 0F0 and 1F1 alternate in sign and grow far past the
// value, which cancellation then loses. There e^z (0F0) and Kummer's e^z 1F1(b-a; b; -z), whose
// terms do not alternate, give the value itself. None when neither applies (a terminating
// 1F1, a pole at b, another family) or the transformed series has no finite value.
std::optional<Cx> left_half_plane(const std::vector<Cx>& num, const std::vector<Cx>& den, Cx z, Span span) {
  if (!(z.real() < 0) || !finite(z)) return std::nullopt;
  const bool real = z.imag() == 0 && all_real(num) && all_real(den);
  const auto scaled = [&](Cx s) -> std::optional<Cx> {
    if (real) {
      double v = std::exp(z.real()) * s.real();
      if ((!std::isfinite(v) || v == 0) && s.real() != 0 && std::isfinite(s.real()))
        v = std::copysign(std::exp(z.real() + std::log(std::fabs(s.real()))), s.real());
      if (!std::isfinite(v)) return std::nullopt;
      return Cx{v, 0};
    }
    Cx v = complex::mul(complex::exp(z), s);
    if ((!finite(v) || (v.real() == 0 && v.imag() == 0)) && finite(s) && (s.real() != 0 || s.imag() != 0))
      v = complex::exp(z + complex::ln(s));
    if (!finite(v)) return std::nullopt;
    return v;
  };
  if (num.empty() && den.empty()) return scaled(Cx{1, 0});
  if (num.size() != 1 || den.size() != 1) return std::nullopt;
  const Cx a = num[0], b = den[0];
  if (whole_at_most_zero(a) || whole_at_most_zero(b)) return std::nullopt;
  if (real) {
    const auto s = scaled_real_sum(b.real() - a.real(), b.real(), -z.real());
    if (!s || s->first == 0) return std::nullopt;
    if (s->second == 0) return scaled(Cx{s->first, 0});
    const double log2_part = static_cast<double>(s->second) * std::numbers::ln2;
    const double v = std::copysign(std::exp(z.real() + std::log(std::fabs(s->first)) + log2_part), s->first);
    if (!std::isfinite(v)) return std::nullopt;
    return Cx{v, 0};
  }
  Terms t{DEFAULT_TERMS, Terms::AtLimit::NoConvergence};
  auto s = series({b - a}, {b}, Cx{-z.real(), -z.imag()}, t, span);
  if (!s || !finite(*s)) return std::nullopt;
  return scaled(*s);
}

Result<Array> series_over(const std::vector<Cx>& num, const std::vector<Cx>& den, const Array& y,
                          std::optional<std::int64_t> count, Span span) {
  auto [n, d] = cancel_parameters(num, den);
  auto zs = poly_coeffs(y, span);
  if (!zs) return std::unexpected(std::move(zs.error()));
  std::vector<Cx> out;
  out.reserve(zs->size());
  for (const Cx& z : *zs) {
    auto v = hypergeometric_at(n, d, z, count, span);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(*v);
  }
  return complex_or_real(y.shape, std::move(out));
}

}  // namespace

std::pair<std::vector<Cx>, std::vector<Cx>> cancel_parameters(const std::vector<Cx>& num, const std::vector<Cx>& den) {
  std::vector<Cx> n, d = den;
  for (const Cx& a : num) {
    auto it = std::find(d.begin(), d.end(), a);
    if (it != d.end()) d.erase(it);
    else n.push_back(a);
  }
  return {std::move(n), std::move(d)};
}

Result<Cx> hypergeometric_at(const std::vector<Cx>& num, const std::vector<Cx>& den, Cx z,
                             std::optional<std::int64_t> count, Span span) {
  if (!count) {
    if (auto v = left_half_plane(num, den, z, span)) return *v;
    Terms t{DEFAULT_TERMS, Terms::AtLimit::NoConvergence};
    return series(num, den, z, t, span);
  }
  // A count is summed term by term only up to the limit: past it the terms must have stopped
  // changing the sum.
  const std::int64_t asked = *count - 1;
  Terms t = asked > TERM_LIMIT ? Terms{TERM_LIMIT, Terms::AtLimit::PastLimit, *count}
                               : Terms{asked, Terms::AtLimit::Sum};
  auto v = series(num, den, z, t, span);
  if (v && t.converged)
    if (auto w = left_half_plane(num, den, z, span)) return *w;
  return v;
}

Result<Array> hypergeometric(const std::vector<Cx>& num, const std::vector<Cx>& den, const Array& y, Span span) {
  return series_over(num, den, y, std::nullopt, span);
}

Result<Array> hypergeometric_dyad(const std::vector<Cx>& num, const std::vector<Cx>& den, const Array& x,
                                  const Array& y, Span span) {
  const auto c = array::is_numeric(x.kind()) && x.count() == 1 ? x.to_i64_vec() : std::nullopt;
  if (!c) return fail(ErrorKind::Domain, "a term count for m H. n needs an integer", span);
  const std::int64_t n = (*c)[0];
  if (n < 0) return fail(ErrorKind::Domain, "m H. n sums a nonnegative number of terms", span);
  if (n == 0) return Array(y.shape, Data(std::vector<std::int64_t>(y.count(), 0)));
  return series_over(num, den, y, n, span);
}

}  // namespace vorn::verb
