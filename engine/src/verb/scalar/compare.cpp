#include "verb/scalar/compare.hpp"

#include <bit>
#include <cmath>
#include <complex>
#include <vector>

#include "exact/rat.hpp"
#include "par/fill.hpp"
#include "simd/kernels/walk.hpp"
#include "symbol/symbol.hpp"
#include "verb/scalar/dyad_tasks.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/core/views.hpp"
#include "verb/search/match.hpp"

namespace vorn::verb {
namespace {

using array::Complex;
using array::Rat;

enum class Class { Numeric, Char, Symbol, Box };

Class class_of(DataKind k) {
  if (array::is_numeric(k)) return Class::Numeric;
  if (k == DataKind::Char) return Class::Char;
  if (k == DataKind::Symbol) return Class::Symbol;
  return Class::Box;
}

bool is_equality(ScalarDyad op) { return op == ScalarDyad::Eq || op == ScalarDyad::Ne; }

bool is_exact(DataKind k) { return k <= DataKind::Rat; }

// The answer of op for an order c of left against right (-1, 0 or +1).
std::uint8_t holds(ScalarDyad op, int c) {
  switch (op) {
    case ScalarDyad::Eq: return c == 0;
    case ScalarDyad::Ne: return c != 0;
    case ScalarDyad::Lt: return c < 0;
    case ScalarDyad::Le: return c <= 0;
    case ScalarDyad::Gt: return c > 0;
    default: return c >= 0;
  }
}

Data constant(std::uint64_t n, std::uint8_t v) { return Data(std::vector<std::uint8_t>(n, v)); }

Error type_error(std::string msg, Span span) { return make_error(ErrorKind::Type, std::move(msg), span); }

template <class T>
simd::Operand walker(std::span<const T> v, std::uint64_t offset, std::uint64_t repeat) {
  return {v.data(), v.size(), offset, repeat, simd::Elem::Bool};
}

// Output i is f(a[left index], b[right index]), chunk by chunk on the pool for large n.
template <class L, class R, class F>
Data each_pair(std::span<const L> a, std::uint64_t lo, std::uint64_t lr, std::span<const R> b, std::uint64_t rr,
               std::uint64_t n, F f) {
  const simd::Operand l = walker(a, lo, lr), r = walker(b, 0, rr);
  return *fill_result<std::uint8_t>(n, [&](std::uint64_t start, std::span<std::uint8_t> chunk) {
    check_sides(l, r, start, chunk.size());
    simd::walk::each(l, r, start, chunk.size(), [&](std::uint64_t i, std::uint64_t li, std::uint64_t ri) {
      chunk[i] = f(a[li], b[ri]);
      return true;
    });
    return true;
  });
}

// ---- floats ----

// The IEEE total order: negative NaNs, -inf, ..., -0, +0, ..., +inf, positive NaNs.
std::int64_t total_key(double x) {
  const auto b = std::bit_cast<std::uint64_t>(x);
  return static_cast<std::int64_t>(b ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(b) >> 63) >> 1));
}

int tolerant_order(double a, double b, const rules::Tol& t) {
  if (t.eq(a, b)) return 0;
  const std::int64_t ka = total_key(a), kb = total_key(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

simd::Operand numeric_side(const Data& d, std::uint64_t offset, std::uint64_t repeat, std::vector<double>& scratch) {
  if (const auto* b = d.get<std::uint8_t>()) return side(b->as_slice(), offset, repeat);
  if (const auto* b = d.get<std::int64_t>()) return side(b->as_slice(), offset, repeat);
  return side(borrow_f64(d, scratch), offset, repeat);
}

Data kernel_compare(ScalarDyad op, const simd::Operand& l, const simd::Operand& r, std::uint64_t n, const rules::Tol& tol) {
  const bool stream = streams(l, r, n);
  return *fill_result<std::uint8_t>(n, [&](std::uint64_t start, std::span<std::uint8_t> chunk) {
    if (chunk.empty()) return true;
    check_sides(l, r, start, chunk.size());
    simd::kernels().compare(static_cast<simd::CmpOp>(op), l, r, start, chunk.data(), chunk.size(), tol.ct,
                            tol.by_smaller, stream);
    return true;
  }, par::LIGHT_PARALLEL_MIN);
}

// ---- exact numbers ----

Rat rat_of(std::uint8_t b) { return Rat::integer(mpz_class(static_cast<unsigned long>(b))); }
Rat rat_of(std::int64_t i) { return Rat::integer(mpz_class(static_cast<long>(i))); }
Rat rat_of(const mpz_class& v) { return Rat::integer(v); }
Rat rat_of(const Rat& r) { return r; }

// The exact elements that n outputs read, from the offset on.
std::vector<Rat> rat_window(const Data& d, std::uint64_t offset, std::uint64_t repeat, std::uint64_t n) {
  const std::uint64_t count = n == 0 ? 0 : (n - 1) / repeat + 1;
  return d.visit([&](const auto& buf) {
    using T = typename std::decay_t<decltype(buf)>::Vec::value_type;
    std::vector<Rat> out;
    if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> ||
                  std::is_same_v<T, mpz_class> || std::is_same_v<T, Rat>) {
      std::span<const T> v = buf.as_slice();
      if (offset + count > v.size()) invariant("an exact comparison reads outside its operand");
      out.reserve(count);
      for (std::uint64_t k = 0; k < count; ++k) out.push_back(rat_of(v[offset + k]));
    } else {
      invariant("an exact comparison of a kind that is not exact");
    }
    return out;
  });
}

Data exact_compare(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                   std::uint64_t rr, std::uint64_t n) {
  const std::vector<Rat> lw = rat_window(left, lo, lr, n), rw = rat_window(right, 0, rr, n);
  std::vector<std::uint8_t> out(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto c = exact::cmp(lw[i / lr], rw[i / rr]);
    out[i] = holds(op, c < 0 ? -1 : c > 0 ? 1 : 0);
  }
  return Data(std::move(out));
}

// ---- complex numbers ----

Complex cx(std::uint8_t b) { return {static_cast<double>(b), 0.0}; }
Complex cx(std::int64_t i) { return {static_cast<double>(i), 0.0}; }
Complex cx(double x) { return {x, 0.0}; }
Complex cx(Complex z) { return z; }

// f on the elements of numeric data read without copying where the kind allows; extended and
// rational data go through a complex view.
template <class F>
Data with_cx_elems(const Data& d, std::vector<Complex>& scratch, F f) {
  if (const auto* b = d.get<std::uint8_t>()) return f(b->as_slice());
  if (const auto* b = d.get<std::int64_t>()) return f(b->as_slice());
  if (const auto* b = d.get<double>()) return f(b->as_slice());
  return f(borrow_cx(d, scratch));
}

std::uint8_t cx_compare(ScalarDyad op, Complex x, Complex y, const rules::Tol& t) {
  if (is_equality(op)) return holds(op, t.eq(x, y) ? 0 : 1);
  int c = tolerant_order(x.real(), y.real(), t);
  if (c == 0) c = tolerant_order(x.imag(), y.imag(), t);
  return holds(op, c);
}

bool element_tolerantly_real(Complex z, bool by_smaller, double ct) {
  const double a = z.real(), b = z.imag();
  if (std::isinf(a) && std::isfinite(b)) return true;
  if (!std::isnan(a) && b == 0) return true;
  const double mag = std::hypot(a, b);
  const double m = by_smaller ? std::fmin(std::fabs(a), mag) : std::fmax(std::fabs(a), mag);
  return std::hypot(a - a, b) < ct * m;
}

}  // namespace

Error no_complex_order(Span span) {
  return make_error(ErrorKind::Domain, "complex numbers have no order; only equality (=, ~:) applies to them", span);
}

bool tolerantly_real(const Data& d, bool by_smaller, double ct) {
  const auto* b = d.get<Complex>();
  if (!b) return true;
  for (Complex z : b->as_slice())
    if (!element_tolerantly_real(z, by_smaller, ct)) return false;
  return true;
}

Result<Data> compare_data(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                          std::uint64_t rr, std::uint64_t n, const DyadRules& rules, Span span) {
  const DataKind lk = left.kind(), rk = right.kind();
  const Class lc = class_of(lk), rc = class_of(rk);
  const bool eq = is_equality(op);
  const bool total = rules.apl && !rules.order_numeric;

  // Values of different classes are never equal.
  if (eq && lc != rc) {
    if ((lc == Class::Box || rc == Class::Box) && !rules.tol.by_smaller)
      return std::unexpected(Error::not_yet("a scalar function inside a nested array", span));
    return constant(n, op == ScalarDyad::Ne);
  }
  if (lc == Class::Box || rc == Class::Box) {
    if (!eq) return std::unexpected(type_error("cannot do arithmetic on boxed values; open them first (J `>`, APL `⊃`)", span));
    // Boxes are equal when their contents match, which is the match primitive's rule.
    const bool want = op == ScalarDyad::Eq;
    return each_pair(left.view<Array>(), lo, lr, right.view<Array>(), rr, n, [&](const Array& a, const Array& b) {
      return static_cast<std::uint8_t>(arrays_match_rule(a, b, rules.tol, std::uint8_t{1}) == want);
    });
  }
  if (lc == Class::Symbol || rc == Class::Symbol) {
    if (lc != rc) return std::unexpected(type_error("cannot compare a symbol with data that is not a symbol", span));
    return each_pair(left.view<std::uint32_t>(), lo, lr, right.view<std::uint32_t>(), rr, n,
                     [op](std::uint32_t a, std::uint32_t b) {
                       if (a == b) return holds(op, 0);
                       if (is_equality(op)) return holds(op, 1);
                       const auto c = symbol::cmp(a, b);
                       return holds(op, c < 0 ? -1 : c > 0 ? 1 : 0);
                     });
  }
  if (lc == Class::Char || rc == Class::Char) {
    if (lc != rc) {
      // Under the total order characters come before every number.
      if (!total) return std::unexpected(type_error("cannot compare character and numeric data", span));
      const bool char_left = lc == Class::Char;
      const bool ones = char_left ? (op == ScalarDyad::Lt || op == ScalarDyad::Le)
                                  : (op == ScalarDyad::Gt || op == ScalarDyad::Ge);
      return constant(n, ones);
    }
    if (!eq && !total) return std::unexpected(type_error("cannot order character data; only equality applies", span));
    // Characters compare by their codes, exactly.
    return kernel_compare(op, side(left.view<char32_t>(), lo, lr), side(right.view<char32_t>(), 0, rr), n, rules.tol);
  }
  if (is_exact(lk) && is_exact(rk) && (lk >= DataKind::Ext || rk >= DataKind::Ext))
    return exact_compare(op, left, lo, lr, right, rr, n);
  if (lk == DataKind::Complex || rk == DataKind::Complex) {
    if (!eq && !total) {
      if (!tolerantly_real(left, rules.tol.by_smaller, rules.tol.ct) ||
          !tolerantly_real(right, rules.tol.by_smaller, rules.tol.ct))
        return std::unexpected(no_complex_order(span));
    }
    std::vector<Complex> ls, rs;
    const rules::Tol tol = rules.tol;
    return with_cx_elems(left, ls, [&](auto a) {
      return with_cx_elems(right, rs, [&](auto b) {
        return each_pair(a, lo, lr, b, rr, n, [&](auto x, auto y) { return cx_compare(op, cx(x), cx(y), tol); });
      });
    });
  }
  std::vector<double> ls, rs;
  const simd::Operand l = numeric_side(left, lo, lr, ls), r = numeric_side(right, 0, rr, rs);
  return kernel_compare(op, l, r, n, rules.tol);
}

}  // namespace vorn::verb
