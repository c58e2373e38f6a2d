// APL ⌹[8] and ⌹[9]: multiplying and dividing polynomials given by coefficient lists, constant
// term first.
#include <algorithm>
#include <cmath>
#include <string>

#include "limits/interrupt.hpp"
#include "verb/poly/poly.hpp"

namespace vorn::verb {

namespace {

// Multiplies and divides polynomials in double arithmetic, working on plain coefficient lists.
// Both operations first pass each argument through the same conversion, which turns down rank 2 or
// more, an empty list and values that do not convert to floats, so the loops can count on at least
// one coefficient on each side. Results are then narrowed to integers where every value allows it.
Result<std::vector<double>> poly_terms(const Array& a, const char* name, Span span) {
  if (a.rank() >= 2)
    return std::unexpected(Error::not_yet("⌹[8] and ⌹[9] over an array of rank 2 or more", span));
  if (a.count() == 0)
    return fail(ErrorKind::Length, std::string(name) + " is a polynomial, and has no coefficients", span);
  auto v = a.densified().to_row_major().to_f64_vec();
  if (!v) return fail(ErrorKind::Domain, std::string(name) + " takes numbers", span);
  return std::move(*v);
}

// An integer list when every value is a modest whole number, a float list otherwise.
Array whole_where_possible(std::vector<double> v) {
  // 9e15 is just under 2^53, so whole doubles below it are exact and the cast to int64 cannot
  // overflow. An empty list passes too and becomes an empty integer list.
  const bool whole = std::all_of(v.begin(), v.end(), [](double d) {
    return std::isfinite(d) && std::fabs(d) < 9e15 && d == std::trunc(d);
  });
  if (!whole) return Array::from_f64(std::move(v));
  std::vector<std::int64_t> ints(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) ints[i] = static_cast<std::int64_t>(v[i]);
  return Array::from_i64(std::move(ints));
}

}  // namespace

Result<Array> poly_multiply(const Array& x, const Array& y, Span span) {
  auto a = poly_terms(x, "the left polynomial", span);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = poly_terms(y, "the right polynomial", span);
  if (!b) return std::unexpected(std::move(b.error()));
  std::vector<double> r(a->size() + b->size() - 1, 0.0);
  for (std::size_t i = 0; i < a->size(); ++i) {
    limits::poll_work(b->size());
    for (std::size_t j = 0; j < b->size(); ++j) {
      const double p = (*a)[i] * (*b)[j];
      r[i + j] = r[i + j] + p;
    }
  }
  return whole_where_possible(std::move(r));
}

Result<Array> poly_divide(const Array& x, const Array& y, Span span) {
  auto a = poly_terms(x, "the dividend", span);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = poly_terms(y, "the divisor", span);
  if (!b) return std::unexpected(std::move(b.error()));
  const std::size_t m = a->size(), n = b->size();
  // Must precede the unsigned m - n below, which would wrap.
  if (m < n)
    return std::unexpected(Error::not_yet("⌹[9] where the dividend has fewer coefficients than the divisor", span));
  // Highest power first, so B[0] is the divisor's leading coefficient. Dividing 5 3 1 by 1 1
  // starts from A = 1 3 5 and gives q = 1 2, leaving A = 0 0 3.
  std::vector<double> A(a->rbegin(), a->rend()), B(b->rbegin(), b->rend());
  std::vector<double> q(m - n + 1);
  for (std::size_t i = 0; i <= m - n; ++i) {
    limits::poll_work(n);
    q[i] = A[i] / B[0];
    for (std::size_t j = 0; j < n; ++j) {
      const double p = B[j] * q[i];
      A[i + j] = A[i + j] - p;
    }
  }
  std::reverse(q.begin(), q.end());
  // The last n - 1 entries are the remainder, none for a constant divisor. In the example that is
  // 3, with quotient 2 1.
  std::vector<double> rem(A.begin() + static_cast<std::ptrdiff_t>(m - n + 1), A.end());
  std::reverse(rem.begin(), rem.end());
  std::vector<Array> boxes{whole_where_possible(std::move(q)), whole_where_possible(std::move(rem))};
  return Array(Shape{2}, Data(std::move(boxes)));
}

}  // namespace vorn::verb
