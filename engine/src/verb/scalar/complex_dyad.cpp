// The complex path of the scalar dyads: one pair of complex numbers at a time, every test exact.
#include <cmath>
#include <complex>
#include <limits>

#include "complex/complex.hpp"
#include "verb/scalar/compare.hpp"
#include "verb/scalar/dyad_tasks.hpp"
#include "verb/scalar/elementwise.hpp"
#include "verb/scalar/gamma.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/core/views.hpp"

namespace vorn::verb {
namespace {

using complex::Cx;
constexpr double TINY = 4.9406564584124654e-324;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool zero(Cx z) { return z.real() == 0 && z.imag() == 0; }
bool any_inf(Cx z) { return std::isinf(z.real()) || std::isinf(z.imag()); }

Cx guarded_div(Cx p, Cx q) {
  if (zero(q)) {
    if (any_inf(p)) return {NaN, NaN};
    const auto part = [](double v) { return v == 0 ? 0.0 : std::copysign(INF, v); };
    return {part(p.real()), part(p.imag())};
  }
  return complex::quot(p, q);
}

Cx principal_ln(Cx z) {
  const double v = z.imag() == 0 ? 0.0 : z.imag();
  return {std::log(std::hypot(z.real(), v)), std::atan2(v, z.real())};
}

Cx angle_part(double m, double c) {
  const double co = std::cos(c), si = std::sin(c);
  return {co == 0 ? 0.0 : m * co, si == 0 ? 0.0 : m * si};
}

Result<Cx> cx_op(ScalarDyad op, Cx x, Cx y, Span span) {
  const double a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
  switch (op) {
    case ScalarDyad::Add: return Cx{a + c, b + d};
    case ScalarDyad::Sub: return Cx{a - c, b - d};
    case ScalarDyad::Mul: return complex::mul(x, y);
    case ScalarDyad::DivJ: return guarded_div(x, y);
    case ScalarDyad::DivApl:
      if (zero(y)) {
        if (zero(x)) return Cx{1, 0};
        return fail(ErrorKind::Domain, "division by zero", span);
      }
      return complex::quot(x, y);
    case ScalarDyad::Min:
    case ScalarDyad::Max: return std::unexpected(no_complex_order(span));
    case ScalarDyad::Pow: return complex::pow(x, y);
    case ScalarDyad::Residue:
      if (std::isinf(a) && b == 0 && d == 0) {
        if (c == 0 || (a > 0 && c > 0) || (a < 0 && c < 0)) return Cx{c, 0.0};
        return Cx{a, 0.0};
      }
      if (any_inf(x) || any_inf(y)) return fail(ErrorKind::Nan, "a residue of an infinity has no value", span);
      return complex::residue(x, y);
    case ScalarDyad::Lcm:
    case ScalarDyad::Gcd: {
      if (any_inf(x) || any_inf(y))
        return fail(ErrorKind::Nan, "a greatest common divisor of an infinity has no value", span);
      if (op == ScalarDyad::Gcd) return complex::gcd(x, y);
      if (std::isnan(a) || std::isnan(b)) return x;
      if (std::isnan(c) || std::isnan(d)) return y;
      const Cx g = complex::gcd(x, y);
      if (zero(g)) return Cx{0, 0};
      return complex::quot(complex::mul(x, y), g);
    }
    case ScalarDyad::Log: return guarded_div(principal_ln(y), principal_ln(x));
    case ScalarDyad::Root: {
      Cx e;
      if (zero(x)) {
        if (d == 0 && c < 0) {
          if (c > -1) return Cx{0, 0};
          return fail(ErrorKind::Domain, "a zeroth root of a negative value has no value", span);
        }
        e = {INF, 0.0};
      } else {
        e = complex::quot(Cx{1, 0}, x);
      }
      return complex::pow(y, e);
    }
    case ScalarDyad::Circle: {
      if (!(b == 0) || a - std::trunc(a) != 0)
        return fail(ErrorKind::Domain, "the circle function needs an integer left argument", span);
      const std::int64_t k = a >= 9.2e18 ? INT64_MAX : a <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(a);
      if (k >= 1 && k <= 3)
        if (auto e = turns(span, c)) return std::unexpected(std::move(*e));
      auto r = complex::circle(k, y);
      if (!r) return fail(ErrorKind::Domain, "the circle functions run from _12 to 12", span);
      return *r;
    }
    case ScalarDyad::Binomial:
      // Real arguments take the real rules, which know the poles of gamma cancel.
      if (b == 0 && d == 0) return Cx{binomial(a, c), 0.0};
      return complex::binomial(x, y);
    case ScalarDyad::MakeComplex:
      return Cx{a + (complex::zmul(0, c) - d), b + (c + complex::zmul(0, d))};
    case ScalarDyad::PolarBy: {
      const double m = std::exp(-d);
      if (m <= TINY) return Cx{0, 0};
      if (auto e = turns(span, c)) return std::unexpected(std::move(*e));
      return complex::mul(x, angle_part(m, c));
    }
    default: return fail(ErrorKind::Internal, "a comparison in the complex arithmetic path");
  }
}

}  // namespace

Result<Data> complex_dyad_data(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                               std::uint64_t ro, std::uint64_t rr, std::uint64_t n, Span span) {
  std::vector<Cx> ls, rs;
  const std::span<const Cx> l = borrow_cx(left, ls), r = borrow_cx(right, rs);
  if (n != 0) {
    if (lo + (n - 1) / lr >= l.size() || ro + (n - 1) / rr >= r.size())
      invariant("a complex dyad reads outside its operands");
  }
  return try_fill_result<Cx>(n, [&](std::uint64_t start, std::span<Cx> chunk) -> std::optional<Error> {
    for (std::size_t k = 0; k < chunk.size(); ++k) {
      const std::uint64_t i = start + k;
      auto v = cx_op(op, l[lo + i / lr], r[ro + i / rr], span);
      if (!v) return std::move(v.error());
      chunk[k] = *v;
    }
    return std::nullopt;
  });
}

}  // namespace vorn::verb
