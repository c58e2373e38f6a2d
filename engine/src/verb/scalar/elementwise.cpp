#include "verb/scalar/elementwise.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>

#include "simd/kernels/walk.hpp"
#include "verb/scalar/gamma.hpp"
#include "verb/scalar/powers.hpp"
#include "verb/core/spell.hpp"

namespace vorn::verb {
namespace {

constexpr double ANGLE_MAX = 596313653.7295804;

Error domain(std::string msg, Span span) { return make_error(ErrorKind::Domain, std::move(msg), span); }
Error internal(std::string msg) { return make_error(ErrorKind::Internal, std::move(msg)); }

// A NaN from two operands that are not NaN is an error under the J rules; a NaN operand
// passes through.
Result<double> nan_rule(ScalarDyad op, const rules::Tol& tol, Span span, double x, double y, double r) {
  if (std::isnan(x) || std::isnan(y) || !std::isnan(r) || !tol.by_smaller) return r;
  return std::unexpected(nan_error(op, span, x, y));
}

bool is_zero(double v) { return v == 0.0; }

Result<double> power(const rules::Tol& tol, Span span, double x, double y) {
  if (is_zero(x) && is_zero(y)) return 1.0;
  if (is_zero(x) && y < 0 && !tol.by_smaller) return std::unexpected(domain("zero has no negative power", span));
  if (x < 0 && std::isinf(y)) {
    const double a = std::fabs(x);
    if ((a < 1 && y > 0) || (a > 1 && y < 0)) return 0.0;
    return std::unexpected(domain("a negative base has no infinite power: the sign alternates", span));
  }
  if (x == -std::numeric_limits<double>::infinity() && y < 0) return 0.0;
  // The square, the reciprocal and the square root as their one correctly rounded operation, as
  // the monads give them, and the cube where one rounding gives it; every other power by the C
  // library.
  double r;
  if (y == 2) r = powers::square(x);
  else if (y == -1) r = powers::reciprocal(x);
  else if (y == 0.5 && !(x < 0)) r = powers::root(x);
  else if (y == 3) r = powers::cube(x);
  else r = std::pow(x, y);
  return nan_rule(ScalarDyad::Pow, tol, span, x, y, r);
}

// The logarithm of y to the base x.
Result<double> logarithm(const rules::Tol& tol, Span span, double x, double y) {
  if (x < 0 || y < 0) return std::unexpected(Error::not_yet("complex numbers", span));
  return logarithm_of_logs(tol, span, x, y, std::log(y), std::log(x));
}

}  // namespace

Result<double> logarithm_of_logs(const rules::Tol& tol, Span span, double x, double y, double a, double b) {
  if (!tol.by_smaller) {
    // A NaN operand passes through; 0 / 0 and the like from ordinary operands give 1.
    if (std::isnan(x) || std::isnan(y)) return a / b;
    const double r = a / b;
    if (std::isnan(r)) return 1.0;
    if (std::isinf(r)) return std::unexpected(domain("this logarithm has no value", span));
    return r;
  }
  if (a == 0 && b == 0) return 0.0;
  return nan_rule(ScalarDyad::Log, tol, span, x, y, a / b);
}

namespace {

// The x-th root of y.
Result<double> root(const rules::Tol& tol, Span span, double x, double y) {
  if (is_zero(x) && y < 0) {
    if (y > -1) return 0.0;
    return std::unexpected(domain("a zeroth root of a negative value has no value", span));
  }
  if (y < 0) return std::unexpected(Error::not_yet("complex numbers", span));
  return nan_rule(ScalarDyad::Root, tol, span, x, y, std::pow(y, 1.0 / x));
}

double positive_part(double v) { return v > 0 ? v : 0.0; }

// Circle function x of y.
Result<double> circle(const rules::Tol& tol, Span span, double x, double y) {
  if (x - std::trunc(x) != 0.0) return std::unexpected(domain("the circle function needs an integer left argument", span));
  if (x < -12 || x > 12) return std::unexpected(domain("the circle functions run from _12 to 12", span));
  const int n = static_cast<int>(x);
  const double a = std::fabs(y);
  const auto off_reals = [] { return std::unexpected(internal("a circle function left the reals on the real path")); };
  double v = 0;
  switch (n) {
    case -12:
    case -11:
    case -8:
    case 8: return off_reals();
    case -10:
    case -9:
    case 9: v = y; break;
    case -7:
      if (a > 1) return off_reals();
      v = 0.5 * std::log1p(2 * y / (1 - y));
      break;
    case -6:
      if (y < 1) return off_reals();
      v = std::log(y + std::sqrt(y - 1) * std::sqrt(y + 1));
      break;
    case -5: v = std::copysign(std::log1p(a + a / (std::hypot(1.0, 1.0 / a) + 1.0 / a)), y); break;
    case -4: {
      if (a < 1) return off_reals();
      const double s = std::isnan(y) ? y : (std::signbit(y) ? -1.0 : 1.0);
      v = s * std::sqrt(positive_part(y * y - 1));
      break;
    }
    case -3: v = std::atan(y); break;
    case -2:
      if (a > 1) return off_reals();
      v = std::acos(y);
      break;
    case -1:
      if (a > 1) return off_reals();
      v = std::asin(y);
      break;
    case 0:
      if (a > 1) return off_reals();
      v = std::sqrt(positive_part(1 - y * y));
      break;
    case 1:
    case 2:
    case 3:
      if (auto e = turns(span, y)) return std::unexpected(std::move(*e));
      v = n == 1 ? std::sin(y) : n == 2 ? std::cos(y) : std::tan(y);
      break;
    case 4: v = std::sqrt(1 + y * y); break;
    case 5: v = std::sinh(y); break;
    case 6: v = std::cosh(y); break;
    case 7: v = std::tanh(y); break;
    case 10: v = a; break;
    case 11: v = 0.0; break;
    default: v = y < 0 ? std::numbers::pi : 0.0; break;  // 12
  }
  if (std::isfinite(y) && !std::isfinite(v) && !tol.by_smaller)
    return std::unexpected(domain("this circle function has no value", span));
  return nan_rule(ScalarDyad::Circle, tol, span, x, y, v);
}

}  // namespace

Error nan_error(ScalarDyad op, Span span, double x, double y) {
  std::string msg = "`";
  msg += j_number(x);
  msg += ' ';
  msg += spelling(op);
  msg += ' ';
  msg += j_number(y);
  msg += "` has no value";
  return make_error(ErrorKind::Nan, std::move(msg), span);
}

std::optional<Error> turns(Span span, double angle) {
  if (!(std::fabs(angle) >= ANGLE_MAX)) return std::nullopt;
  return make_error(ErrorKind::Limit,
                    j_number(angle) + " is too large an angle: a circle function needs one under " + j_number(ANGLE_MAX),
                    span);
}

namespace {

// One element of one code; the code is a template argument so the general kernel's loop
// holds no switch.
template <ScalarDyad Op>
inline Result<double> one(const rules::Tol& tol, Span span, double x, double y) {
  constexpr ScalarDyad op = Op;
  if constexpr (Op == ScalarDyad::Add) {
    return nan_rule(op, tol, span, x, y, x + y);
  } else if constexpr (Op == ScalarDyad::Sub) {
    return nan_rule(op, tol, span, x, y, x - y);
  } else if constexpr (Op == ScalarDyad::Mul) {
    // J: zero times anything, an infinity or a NaN included, is zero.
    if (tol.by_smaller && ((is_zero(x) && !std::isfinite(y)) || (is_zero(y) && !std::isfinite(x)))) return 0.0;
    return nan_rule(op, tol, span, x, y, x * y);
  } else if constexpr (Op == ScalarDyad::DivJ) {
    if (!is_zero(y)) return nan_rule(op, tol, span, x, y, x / y);
    if (is_zero(x)) return 0.0;
    return std::signbit(x) != std::signbit(y) ? -std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::infinity();
  } else if constexpr (Op == ScalarDyad::DivApl) {
    if (!is_zero(y)) return nan_rule(op, tol, span, x, y, x / y);
    if (is_zero(x)) return 1.0;
    return std::unexpected(domain("division by zero", span));
  } else if constexpr (Op == ScalarDyad::Min) {
    return std::isnan(x) || y < x ? y : x;
  } else if constexpr (Op == ScalarDyad::Max) {
    return std::isnan(x) || y > x ? y : x;
  } else if constexpr (Op == ScalarDyad::Pow) {
    return power(tol, span, x, y);
  } else if constexpr (Op == ScalarDyad::Residue) {
    return nan_rule(op, tol, span, x, y, tol.residue(x, y));
  } else if constexpr (Op == ScalarDyad::Log) {
    return logarithm(tol, span, x, y);
  } else if constexpr (Op == ScalarDyad::Root) {
    return root(tol, span, x, y);
  } else if constexpr (Op == ScalarDyad::Circle) {
    return circle(tol, span, x, y);
  } else if constexpr (Op == ScalarDyad::Binomial) {
    return nan_rule(op, tol, span, x, y, binomial(x, y));
  } else {
    return std::unexpected(internal("non-arithmetic op in the float path"));
  }
}

// f with the code as a template argument.
template <class F>
decltype(auto) with_code(ScalarDyad op, F&& f) {
  using S = ScalarDyad;
  switch (op) {
    case S::Add: return f(std::integral_constant<S, S::Add>{});
    case S::Sub: return f(std::integral_constant<S, S::Sub>{});
    case S::Mul: return f(std::integral_constant<S, S::Mul>{});
    case S::DivJ: return f(std::integral_constant<S, S::DivJ>{});
    case S::DivApl: return f(std::integral_constant<S, S::DivApl>{});
    case S::Min: return f(std::integral_constant<S, S::Min>{});
    case S::Max: return f(std::integral_constant<S, S::Max>{});
    case S::Pow: return f(std::integral_constant<S, S::Pow>{});
    case S::Residue: return f(std::integral_constant<S, S::Residue>{});
    case S::Log: return f(std::integral_constant<S, S::Log>{});
    case S::Root: return f(std::integral_constant<S, S::Root>{});
    case S::Circle: return f(std::integral_constant<S, S::Circle>{});
    case S::Binomial: return f(std::integral_constant<S, S::Binomial>{});
    default: return f(std::integral_constant<S, S::Eq>{});
  }
}

}  // namespace

Result<double> f64_op(ScalarDyad op, const rules::Tol& tol, Span span, double x, double y) {
  return with_code(op, [&](auto code) { return one<decltype(code)::value>(tol, span, x, y); });
}

std::optional<std::int64_t> i64_op(ScalarDyad op, std::int64_t x, std::int64_t y) {
  std::int64_t v;
  switch (op) {
    case ScalarDyad::Add:
      if (__builtin_add_overflow(x, y, &v)) return std::nullopt;
      return v;
    case ScalarDyad::Sub:
      if (__builtin_sub_overflow(x, y, &v)) return std::nullopt;
      return v;
    case ScalarDyad::Mul:
      if (__builtin_mul_overflow(x, y, &v)) return std::nullopt;
      return v;
    case ScalarDyad::Min: return y < x ? y : x;
    case ScalarDyad::Max: return y > x ? y : x;
    case ScalarDyad::Pow:
      if (y == 0) return 1;
      if (y == 1) return x;
      return std::nullopt;
    case ScalarDyad::Residue: return rules::int_residue(x, y);
    case ScalarDyad::Binomial: return binomial_i64(x, y);
    default: return std::nullopt;
  }
}

namespace {

template <class T>
const T* elems(const simd::Operand& s) {
  return static_cast<const T*>(s.at);
}

template <class F>
decltype(auto) with_elem(simd::Elem e, F&& f) {
  switch (e) {
    case simd::Elem::Bool: return f(std::uint8_t{});
    case simd::Elem::I64: return f(std::int64_t{});
    default: return f(double{});
  }
}

}  // namespace

std::optional<Error> f64_general(ScalarDyad op, const rules::Tol& tol, Span span, const simd::Operand& l,
                                 const simd::Operand& r, std::uint64_t start, double* out, std::uint64_t count) {
  return with_code(op, [&](auto code) {
    return with_elem(l.elem, [&](auto lt) {
      return with_elem(r.elem, [&](auto rt) {
        const auto* a = elems<decltype(lt)>(l);
        const auto* b = elems<decltype(rt)>(r);
        std::optional<Error> error;
        simd::walk::each(l, r, start, count, [&](std::uint64_t i, std::uint64_t li, std::uint64_t ri) {
          Result<double> v = one<decltype(code)::value>(tol, span, static_cast<double>(a[li]), static_cast<double>(b[ri]));
          if (!v) {
            error = std::move(v.error());
            return false;
          }
          out[i] = *v;
          return true;
        });
        return error;
      });
    });
  });
}

bool i64_general(ScalarDyad op, const simd::Operand& l, const simd::Operand& r, std::uint64_t start,
                 std::int64_t* out, std::uint64_t count) {
  if (count == 0) return true;
  if (!on_integer_path(op)) return false;
  if (l.elem == simd::Elem::F64 || r.elem == simd::Elem::F64) invariant("float elements on the integer path");
  return with_elem(l.elem, [&](auto lt) {
    return with_elem(r.elem, [&](auto rt) {
      if constexpr (std::is_same_v<decltype(lt), double> || std::is_same_v<decltype(rt), double>) {
        return false;
      } else {
        const auto* a = elems<decltype(lt)>(l);
        const auto* b = elems<decltype(rt)>(r);
        return simd::walk::each(l, r, start, count, [&](std::uint64_t i, std::uint64_t li, std::uint64_t ri) {
          const auto v = i64_op(op, static_cast<std::int64_t>(a[li]), static_cast<std::int64_t>(b[ri]));
          if (!v) return false;
          out[i] = *v;
          return true;
        });
      }
    });
  });
}

}  // namespace vorn::verb
