// Float prefix scans of + - * in one pass, where the typed running scan declined (a NaN met
// on the way) or has no running form (minus): finite prefixes take the running value, as the
// typed scans do; a prefix holding a NaN, an infinity or (for times) a zero takes the value
// or the NaN error that its reduction from the right gives, found from where those elements
// stand. Minus from the right is the sum of the items with alternating signs.
#include <cmath>
#include <limits>

#include "array/fresh.hpp"
#include "verb/core/views.hpp"
#include "verb/scalar/elementwise.hpp"
#include "verb/scan/blocks.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::verb {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// A sum (of the items with their signs) at one atom position. From the right, a NaN passes
// through to the front; only the infinities after the last NaN can meet: the later of the two
// opposite ones is met first, so the error falls on the earlier one.
struct SumState {
  double run = 0;  // the running sum while every item is finite
  bool nan = false, pos = false, neg = false;
  std::int64_t last_pos = -1, last_neg = -1;  // after the last NaN

  void add(double e, std::int64_t i) {
    if (e != e) {
      nan = true;
      last_pos = last_neg = -1;
    } else if (e == INF) {
      pos = true;
      last_pos = i;
    } else if (e == -INF) {
      neg = true;
      last_neg = i;
    } else {
      run = i == 0 ? e : run + e;
    }
  }
  // The item where the reduction from the right fails (J), or -1.
  std::int64_t failing() const { return last_pos >= 0 && last_neg >= 0 ? std::min(last_pos, last_neg) : -1; }
  double value() const { return nan || (pos && neg) ? NaN : pos ? INF : neg ? -INF : run; }
};

// A product at one atom position. Without a zero it is the running product, NaN once a NaN
// came, an infinity of the product's sign once one came. With one, it is a zero whose sign the
// reduction from the right decides: under J a zero times an infinity or NaN is +0, so the
// first of those before the last zero resets the sign; otherwise all signs count, and the
// last zero's own product with the items after it is +0 when an infinity or NaN is among them.
struct ProductState {
  double run = 1;
  bool nan = false, inf = false;
  std::int64_t first_wild = -1, last_zero = -1;  // the first infinity or NaN, the last zero
  bool sign_all = false, sign_before_wild = false, sign_before_zero = false, zero_sign = false;
  bool sign_after_zero = false, wild_after_zero = false;
  // Integer data: the items after the last zero multiply in integers while their product
  // fits (a zero then stays an integer 0), else in floats, to a finite or infinite product.
  bool ints = false, after_over = false;
  std::uint64_t after_mag = 1;
  double after_float = 1;

  void add(double e, std::int64_t i) {
    const bool s = std::signbit(e);
    if (!finite(e)) {
      if (first_wild < 0) {
        first_wild = i;
        sign_before_wild = sign_all;
      }
      (e != e ? nan : inf) = true;
      wild_after_zero |= last_zero >= 0;
    } else if (e == 0) {
      last_zero = i;
      sign_before_zero = sign_all;
      zero_sign = s;
      sign_after_zero = wild_after_zero = after_over = false;
      after_mag = 1;
      after_float = 1;
      sign_all ^= s;
      return;
    }
    if (last_zero >= 0 && i > last_zero) {
      sign_after_zero ^= s;
      if (ints) {
        const double m = std::fabs(e);
        after_float *= m;
        after_over = after_over || m >= 9223372036854775808.0 ||
                     __builtin_mul_overflow(after_mag, std::uint64_t(m), &after_mag) ||
                     after_mag > std::uint64_t(INT64_MAX);
      }
    }
    sign_all ^= s;
    if (finite(e)) run = i == 0 ? e : run * e;
  }
  double value(bool j_rules, std::int64_t i) const {
    auto signed_zero = [](bool s) { return s ? -0.0 : 0.0; };
    if (last_zero >= 0) {
      if (ints) {
        if (last_zero == i || !after_over) return 0.0;
        if (finite(after_float)) return signed_zero(sign_after_zero ^ sign_before_zero);
        return j_rules ? signed_zero(sign_before_zero) : NaN;  // the zero meets an infinite product
      }
      if (!j_rules) return nan || inf ? NaN : signed_zero(sign_all);
      if (first_wild >= 0 && first_wild < last_zero) return signed_zero(sign_before_wild);
      const bool at_zero = last_zero == i ? zero_sign : !wild_after_zero && (zero_sign ^ sign_after_zero);
      return signed_zero(at_zero ^ sign_before_zero);
    }
    if (nan) return NaN;
    if (inf) return sign_all ? -INF : INF;
    return run;
  }
};

// The leading rows of the scan whose items are all `clean`: there every prefix is its running
// value, row i from row i - 1 by step(previous, item, i). How many rows those are.
template <class Clean, class Step>
std::uint64_t clean_rows(const double* x, std::uint64_t items, std::uint64_t atoms, double* out, Clean clean,
                         Step step) {
  return each_row(items, atoms, [&](std::uint64_t i) {
    const double* e = x + i * atoms;
    bool ok = true;
    for (std::uint64_t j = 0; j < atoms; ++j) ok &= clean(e[j]);
    if (!ok) return false;
    double* o = out + i * atoms;
    if (i == 0)
      for (std::uint64_t j = 0; j < atoms; ++j) o[j] = e[j];
    else
      for (std::uint64_t j = 0, p = (i - 1) * atoms; j < atoms; ++j) o[j] = step(out[p + j], e[j], i);
    return true;
  });
}

}  // namespace

Result<Data> float_prefix_scan(ScalarDyad op, const Array& y, std::uint64_t items, std::uint64_t atoms, bool j_rules,
                               Span span) {
  std::vector<double> scratch;
  const std::span<const double> x = borrow_f64(y.data, scratch);
  array::Fresh<double> fresh(items * atoms);
  const std::span<double> out = fresh.span();
  if (op == ScalarDyad::Mul) {
    std::vector<ProductState> st(atoms);
    const std::uint64_t first = clean_rows(
        x.data(), items, atoms, out.data(), [](double e) { return finite(e) && e != 0; },
        [](double p, double e, std::uint64_t) { return p * e; });
    for (std::uint64_t j = 0; j < atoms; ++j) {
      st[j].ints = y.kind() != DataKind::F64;
      if (first == 0) continue;
      st[j].run = out[(first - 1) * atoms + j];
      st[j].sign_all = std::signbit(st[j].run);  // nonzero finite items: the product keeps their sign
    }
    each_row(items - first, atoms, [&](std::uint64_t k) {
      const std::uint64_t i = first + k;
      for (std::uint64_t j = 0; j < atoms; ++j) {
        st[j].add(x[i * atoms + j], std::int64_t(i));
        out[i * atoms + j] = st[j].value(j_rules, std::int64_t(i));
      }
      return true;
    });
    return Data(std::move(fresh).into_buf());
  }
  const bool minus = op == ScalarDyad::Sub;
  std::vector<SumState> st(atoms);
  const std::uint64_t first = clean_rows(
      x.data(), items, atoms, out.data(), [](double e) { return finite(e); },
      [minus](double p, double e, std::uint64_t i) { return minus && i % 2 == 1 ? p - e : p + e; });
  if (first != 0)
    for (std::uint64_t j = 0; j < atoms; ++j) st[j].run = out[(first - 1) * atoms + j];
  std::optional<Error> failed;
  each_row(items - first, atoms, [&](std::uint64_t k) {
    const std::uint64_t i = first + k;
    const bool flip = minus && i % 2 == 1;
    std::int64_t at = -1;  // the first failing atom of this prefix: the one the fold meets first
    std::uint64_t atom = 0;
    for (std::uint64_t j = 0; j < atoms; ++j) {
      const double v = x[i * atoms + j];
      st[j].add(flip ? -v : v, std::int64_t(i));
      out[i * atoms + j] = st[j].value();
      if (j_rules) {
        const std::int64_t f = st[j].failing();
        if (f > at) at = f, atom = j;
      }
    }
    if (at < 0) return true;
    const double e = x[std::uint64_t(at) * atoms + atom];
    failed = minus ? nan_error(op, span, e, e) : nan_error(op, span, e, -e);
    return false;
  });
  if (failed) return std::unexpected(std::move(*failed));
  return Data(std::move(fresh).into_buf());
}

}  // namespace vorn::verb
