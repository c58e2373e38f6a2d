// J's obverse of m&#. for one radix m: y in as many digits of m as repeated division takes, so
// that m #. digits gives y back for negative, fractional and complex radices too.
#include <cmath>
#include <complex>
#include <optional>
#include <string>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/numbase/numbase.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

constexpr const char* NO_DIGITS = "m&#. cannot be undone here: the radix gives these numbers no finite digits";

double log_of(const mpz_class& v) {
  long e = 0;
  const double d = mpz_get_d_2exp(&e, v.get_mpz_t());
  return std::log(std::fabs(d)) + static_cast<double>(e) * std::log(2.0);
}

// The natural logarithm of the largest magnitude in a (minus infinity when every value is 0),
// or none when a value is infinite or NaN; an extended value past the float range counts too.
std::optional<double> log_largest(const Array& a) {
  double best = -INFINITY;
  if (a.kind() == DataKind::Ext) {
    for (const mpz_class& v : a.data.view<mpz_class>())
      if (sgn(v) != 0) best = std::max(best, log_of(v));
    return best;
  }
  if (a.kind() == DataKind::Rat) {
    for (const array::Rat& q : a.data.view<array::Rat>()) {
      if (q.is_infinite()) return std::nullopt;
      if (sgn(q.num) != 0) best = std::max(best, log_of(q.num) - log_of(q.den));
    }
    return best;
  }
  auto z = a.to_complex_vec();
  if (!z) return std::nullopt;
  for (const array::Complex& c : *z) {
    if (!std::isfinite(c.real()) || !std::isfinite(c.imag())) return std::nullopt;
    if (c != array::Complex(0, 0)) best = std::max(best, std::log(std::abs(c)));
  }
  return best;
}

Result<bool> any_nonzero(const Array& v, const DyadRules& rules, Span span) {
  auto ne = scalar_dyad(ScalarDyad::Ne, v, Array::scalar_i64(0), rules, span);
  if (!ne) return std::unexpected(std::move(ne.error()));
  auto flags = ne->densified().to_row_major().to_i64_vec();
  if (!flags) return fail(ErrorKind::Internal, "a comparison gave no truth values", span);
  for (std::int64_t f : *flags)
    if (f != 0) return true;
  return false;
}

Shape with_axis(Shape s, std::uint64_t k) {
  s.push_back(k);
  return s;
}

}  // namespace

Result<Array> encode_needed(const Array& m0, const Array& y0, const EvalCfg& cfg, Span span) {
  const Array m = m0.densified().to_row_major(), y = y0.densified().to_row_major();
  const bool numeric = array::is_numeric(m.kind()) && (array::is_numeric(y.kind()) || y.count() == 0);
  auto radix = numeric ? m.to_complex_vec() : std::nullopt;
  if (!radix || radix->size() != 1) return fail(ErrorKind::Domain, "the obverse of m&#. needs numbers", span);
  const Array one_radix(Shape{}, m.data);
  const double size = std::abs((*radix)[0]);
  const auto largest = log_largest(y);
  if (!largest) return fail(ErrorKind::Domain, NO_DIGITS, span);
  // Past this many divisions the digits never end: one step when |m| <= 1, since every later
  // value is a nonzero multiple of the radix's whole numbers; a few beyond the logarithm else.
  double bound = 1;
  if (size > 1 && *largest > -INFINITY) bound = std::max(*largest, 0.0) / std::log(size) + 64;
  // Digits past the element ceiling are refused before any division.
  const double expected = (bound - 64) * static_cast<double>(std::max<std::uint64_t>(y.count(), 1));
  if (size > 1 && expected > static_cast<double>(limits::ceiling()))
    return std::unexpected(
        limits::too_many(expected >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(expected), std::nullopt, span));
  const DyadRules rules = DyadRules::of(cfg);
  const std::uint64_t per_digit = std::max<std::uint64_t>(y.count(), 1);
  Array v = y;
  std::uint64_t k = 0;
  for (;;) {
    auto more = any_nonzero(v, rules, span);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    if (static_cast<double>(k) >= bound) return fail(ErrorKind::Domain, NO_DIGITS, span);
    if (auto c = limits::count(static_cast<unsigned __int128>(k + 1) * per_digit, span); !c)
      return std::unexpected(std::move(c.error()));
    limits::poll_now();
    auto digit = scalar_dyad(ScalarDyad::Residue, one_radix, v, rules, span);
    if (!digit) return std::unexpected(std::move(digit.error()));
    auto rest = scalar_dyad(ScalarDyad::Sub, v, *digit, rules, span);
    if (!rest) return std::unexpected(std::move(rest.error()));
    auto next = scalar_dyad(ScalarDyad::DivJ, *rest, one_radix, rules, span);
    if (!next) return std::unexpected(std::move(next.error()));
    v = std::move(*next);
    ++k;
  }
  // Zero still has its one digit.
  k = std::max<std::uint64_t>(k, 1);
  Data copies = Data::empty(m.kind());
  for (std::uint64_t i = 0; i < k; ++i) copies.push_from(m.data, 0);
  const Array radices(Shape{k}, std::move(copies));
  // J's #: takes the numbers one at a time: the digits run along a new last axis.
  const std::uint64_t n = y.count();
  std::vector<Array> rows;
  rows.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const Array atom(Shape{}, y.data.slice(i, i + 1));
    auto r = encode(radices, atom, cfg.tol, span);
    if (!r) return r;
    rows.push_back(carry_after_decode(radices, atom, std::move(*r)));
  }
  if (n == 0) return Array(with_axis(y.shape, k), Data::empty(DataKind::I64));
  return assemble(y.shape, std::move(rows), span);
}

}  // namespace vorn::verb
