// Prime factors: q: y, the factor tables of 2 p: y, the exponents of x q: y, and the readers
// the prime verbs share.
#include <algorithm>
#include <cmath>
#include <string>

#include "exact/numtheory.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/prime/prime.hpp"
#include "verb/prime/readers.hpp"
#include "verb/scalar/exact_ops.hpp"

namespace vorn::verb {

namespace {

// Turns numeric arrays into big integers, factors them and lays the result out as rows of factors,
// tables of primes with exponents, or exponent lists. all_ext reads the values, factors_of runs
// one factorisation and maps a refusal to a domain or limit error, and factor_table groups equal
// primes. prime_meta picks the answer to x p: y by its number and leaves the numbers it does not
// handle to prime_queries. An error in one value ends the whole call.
Result<exact::FactorList> factors_of(const mpz_class& v, Span span) {
  auto f = exact::ext_prime_factors(v);
  if (f) return std::move(*f);
  if (f.error() == exact::FactorRefusal::NotPositive)
    return fail(ErrorKind::Domain, "prime factors need a positive integer", span);
  return fail(ErrorKind::Limit, "factoring " + number_text(v) + " takes longer than the work one factorisation may spend",
              span);
}

// Distinct primes ascending, and how often each divides.
struct FactorTable {
  std::vector<mpz_class> primes;
  std::vector<mpz_class> exponents;
};

Result<FactorTable> factor_table(const mpz_class& v, Span span) {
  auto f = factors_of(v, span);
  if (!f) return std::unexpected(std::move(f.error()));
  FactorTable t;
  // Comparing with the last prime alone is enough because equal factors arrive side by side: 12
  // comes as 2 2 3 and gives primes 2 3 with exponents 2 1.
  for (const mpz_class& p : *f) {
    if (!t.primes.empty() && t.primes.back() == p) {
      ++t.exponents.back();
      continue;
    }
    t.primes.push_back(p);
    t.exponents.emplace_back(1);
  }
  return t;
}

// 2 p: y: one 2-row table per value, padded with 0 to the widest.
Result<Array> factor_tables(const Array& y, const array::NearInt& near, Span span) {
  auto vals = all_ext(y, "a prime query needs an integer", near, span);
  if (!vals) return std::unexpected(std::move(vals.error()));
  std::vector<FactorTable> tables;
  std::size_t width = 0;
  for (const mpz_class& v : *vals) {
    limits::poll();
    auto t = factor_table(v, span);
    if (!t) return std::unexpected(std::move(t.error()));
    width = std::max(width, t->primes.size());
    tables.push_back(std::move(*t));
  }
  Shape shape = y.rank() == 0 ? Shape{} : y.shape;
  shape.push_back(2);
  shape.push_back(width);
  auto n = limits::elements(shape, span);
  if (!n) return std::unexpected(std::move(n.error()));
  std::vector<mpz_class> out(*n, mpz_class(0));
  // Table c starts at c * 2 * width, with primes in its first row and exponents in its second. For
  // 12 and 7 the width is 2, so 12 fills 2 3 over 2 1 and 7 fills 7 0 over 1 0.
  for (std::size_t c = 0; c < tables.size(); ++c)
    for (std::size_t j = 0; j < tables[c].primes.size(); ++j) {
      out[c * 2 * width + j] = tables[c].primes[j];
      out[c * 2 * width + width + j] = tables[c].exponents[j];
    }
  return Array(std::move(shape), whole_data(std::move(out), DataKind::I64));
}

}  // namespace

// Reads just the first value of a in row-major order and ignores the rest. An empty or non-numeric
// array is a domain error that names what.
Result<std::int64_t> one_int(const Array& a, const char* what, const array::NearInt& near, Span span) {
  const auto bad = [&] { return fail(ErrorKind::Domain, std::string(what) + " needs an integer", span); };
  if (a.count() == 0 || !array::is_numeric(a.kind())) return bad();
  const Array first(Shape{}, a.densified().to_row_major().data.slice(0, 1));
  auto v = first.kind() == DataKind::F64 ? first.to_i64_vec_near(near) : first.to_i64_vec();
  if (!v) return bad();
  return (*v)[0];
}

Result<std::vector<mpz_class>> all_ext(const Array& y0, const std::string& message, const array::NearInt& near,
                                       Span span) {
  const Array y = y0.densified().to_row_major();
  const auto bad = [&] { return fail(ErrorKind::Domain, message, span); };
  std::vector<mpz_class> out;
  switch (y.kind()) {
    case DataKind::Bool:
    case DataKind::I64:
    case DataKind::Ext:
    case DataKind::Rat: {
      // Going through rationals lets one loop serve four kinds; a denominator other than 1 means
      // the value is not whole.
      auto v = to_rat_vec(y.data);
      for (exact::Rat& r : *v) {
        if (r.den != 1) return bad();
        out.push_back(std::move(r.num));
      }
      return out;
    }
    case DataKind::F64: {
      // The whole list is tried as 64-bit integers first. If that fails, each float is tried
      // alone, so one huge value does not cost the others their near-integer rounding.
      if (auto v = y.to_i64_vec_near(near)) {
        for (std::int64_t i : *v) out.emplace_back(static_cast<long>(i));
        return out;
      }
      for (double d : y.data.view<double>()) {
        auto one = Array::scalar_f64(d).to_i64_vec_near(near);
        if (one) {
          out.emplace_back(static_cast<long>((*one)[0]));
          continue;
        }
        auto e = exact::f64_to_ext(d);
        if (!e) return bad();
        out.push_back(std::move(*e));
      }
      return out;
    }
    default: return bad();
  }
}

// mpz_sizeinbase can report one digit too many in base 10, hence the word "about". Spelling out at
// most 40 digits keeps error messages short.
std::string number_text(const mpz_class& v) {
  const std::size_t digits = mpz_sizeinbase(v.get_mpz_t(), 10);
  if (digits <= 40) return v.get_str();
  return "a number of about " + std::to_string(digits) + " digits";
}

Data whole_data(std::vector<mpz_class> values, DataKind source) {
  // An exact source keeps an exact result even when the values are small. For other sources, a
  // single value outside 64 bits turns the whole result exact.
  bool fits = source != DataKind::Ext && source != DataKind::Rat;
  for (const mpz_class& z : values) fits = fits && z.fits_slong_p();
  if (!fits) return Data(std::move(values));
  std::vector<std::int64_t> ints;
  ints.reserve(values.size());
  for (const mpz_class& z : values) ints.push_back(z.get_si());
  return Data(std::move(ints));
}

Result<Array> prime_factor_rows(const Array& y, const array::NearInt& near, Span span) {
  auto vals = all_ext(y, "prime factors need an integer", near, span);
  if (!vals) return std::unexpected(std::move(vals.error()));
  std::vector<exact::FactorList> lists;
  lists.reserve(vals->size());
  std::size_t m = 0;
  for (const mpz_class& v : *vals) {
    limits::poll();
    auto f = factors_of(v, span);
    if (!f) return std::unexpected(std::move(f.error()));
    m = std::max(m, f->size());
    lists.push_back(std::move(*f));
  }
  // The factors form a new last axis of length m, so a scalar y gives a plain list.
  Shape s = y.shape;
  s.push_back(m);
  auto n = limits::elements(s, span);
  if (!n) return std::unexpected(std::move(n.error()));
  std::vector<mpz_class> flat;
  flat.reserve(*n);
  for (auto& l : lists) {
    limits::poll_work(m);
    // Padding with 1 leaves the product of a row equal to its value: 12 and 7 give 2 2 3 and 7 1
    // 1.
    for (std::size_t k = 0; k < m; ++k) flat.push_back(k < l.size() ? l[k] : mpz_class(1));
  }
  return Array(std::move(s), whole_data(std::move(flat), y.kind()));
}

Result<Array> prime_meta(const Array& x, const Array& y, const array::NearInt& near, Span span) {
  auto k = one_int(x, "a prime query", near, span);
  if (!k) return std::unexpected(std::move(k.error()));
  if (*k == 3) return prime_factor_rows(y, near, span);
  if (*k == 2) return factor_tables(y, near, span);
  return prime_queries(*k, y, span);
}

Result<Array> prime_exponents(const Array& x, const Array& y, const array::NearInt& near, Span span) {
  auto vals = all_ext(y, "prime exponents need an integer", near, span);
  if (!vals) return std::unexpected(std::move(vals.error()));
  if (vals->empty()) return fail(ErrorKind::Domain, "prime exponents need an integer", span);
  // Read as a float so that negative infinity can be recognised. If x cannot be read, w stays 0
  // and the error is left to one_int below.
  double w = 0;
  if (array::is_numeric(x.kind()) && x.count() != 0)
    if (auto f = Array(Shape{}, x.densified().to_row_major().data.slice(0, 1)).to_f64_vec()) w = (*f)[0];
  // Only the first value of y is factored, though all of them had to be whole.
  auto t = factor_table((*vals)[0], span);
  if (!t) return std::unexpected(std::move(t.error()));
  const std::size_t r = t->primes.size();
  if (w < 0) {
    // A negative x asks for the last primes as a 2-row table: for 60, with primes 2 3 5, -2 gives
    // 3 5 over 1 1. Asking for more than there are gives them all.
    const std::size_t c = std::isinf(w) ? r : static_cast<std::size_t>(std::min<double>(-w, static_cast<double>(r)));
    std::vector<mpz_class> out(t->primes.end() - c, t->primes.end());
    out.insert(out.end(), t->exponents.end() - c, t->exponents.end());
    return Array(Shape{2, c}, whole_data(std::move(out), y.kind()));
  }
  auto c = one_int(x, "prime exponents", near, span);
  if (!c) return std::unexpected(std::move(c.error()));
  const std::int64_t len = std::max<std::int64_t>(*c, 0);
  // Borrows the index error of nth_prime. Without this check prime_table would return fewer than
  // len primes, and the read at len - 1 would run past its end.
  if (len > PRIME_INDICES) return std::unexpected(nth_prime(PRIME_INDICES, span).error());
  std::vector<std::int64_t> out(static_cast<std::size_t>(len), 0);
  if (len > 0) {
    auto primes = prime_table(len, span);
    if (!primes) return std::unexpected(std::move(primes.error()));
    // The shared table may hold more than len primes, so the test and the search both stop at
    // entry len - 1. Larger factors are dropped: for 700 = 2^2 * 5^2 * 7 a length of 3 gives 2 0
    // 2.
    for (std::size_t i = 0; i < r; ++i)
      if (t->primes[i].fits_ulong_p() && t->primes[i].get_ui() <= (**primes)[len - 1]) {
        const auto it = std::lower_bound((*primes)->begin(), (*primes)->begin() + len,
                                         static_cast<std::uint32_t>(t->primes[i].get_ui()));
        out[static_cast<std::size_t>(it - (*primes)->begin())] = t->exponents[i].get_si();
      }
  }
  return Array(Shape{static_cast<std::uint64_t>(len)}, Data(std::move(out)));
}

}  // namespace vorn::verb
