// The prime table, 64-bit primality, the prime count, p: y and the queries of x p: y.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "exact/numtheory.hpp"
#include "exact/product.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/assemble.hpp"
#include "verb/prime/prime.hpp"
#include "verb/prime/readers.hpp"
#include "verb/scalar/exact_ops.hpp"

namespace vorn::verb {

namespace {

// Answers questions about primes from a shared table of at most PRIME_INDICES primes, an exact
// test for 64-bit values, and the exact library for larger ones. prime_queries takes each value
// through exact_query or float_query; for counts it only collects bounds, and counts_below then
// chooses between the table and primes_below for the whole call. prime_table alone builds and
// replaces the table, under table_lock, and callers read the copy it returns.
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
// The largest prime of the full table (index PRIME_INDICES - 1).
constexpr std::int64_t LAST_TABLE_PRIME = 86028121;

// Primes up to limit in ascending order, stopping once `want` are found; odd numbers only, one
// cache-sized segment at a time.
std::vector<std::uint32_t> sieve(std::uint64_t limit, std::uint64_t want) {
  std::vector<std::uint32_t> out;
  if (limit < 2 || want == 0) return out;
  out.reserve(want);
  out.push_back(2);
  std::uint64_t root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(limit)));
  while (root * root > limit) --root;
  while ((root + 1) * (root + 1) <= limit) ++root;
  // The odd primes up to root, found here, strike out the composites of each segment. Even entries
  // stay at 1 and are never read.
  std::vector<std::uint8_t> small(root + 1, 1);
  std::vector<std::uint64_t> base, next;
  for (std::uint64_t d = 3; d <= root; d += 2) {
    if (!small[d]) continue;
    base.push_back(d);
    // d * d is the first multiple that needs striking, because a smaller one has a smaller prime
    // factor. next remembers where each prime goes on in the following segment.
    next.push_back(d * d);
    for (std::uint64_t m = d * d; m <= root; m += 2 * d) small[m] = 0;
  }
  constexpr std::uint64_t SEG = std::uint64_t{1} << 16;  // odd numbers per segment
  std::vector<std::uint8_t> seg(SEG);
  for (std::uint64_t lo = 3; lo <= limit && out.size() < want; lo += 2 * SEG) {
    const std::uint64_t hi = std::min(limit, lo + 2 * (SEG - 1));
    // Entry j stands for lo + 2 * j, so an even hi rounds down: lo = 3 and hi = 16 give 7 entries,
    // 3 to 15.
    const std::uint64_t n = (hi - lo) / 2 + 1;
    std::fill(seg.begin(), seg.begin() + n, 1);
    // base ascends, so the loop can stop at the first prime whose square lies past hi. Its next
    // entry is still that square, ready for a later segment.
    for (std::size_t i = 0; i < base.size() && base[i] * base[i] <= hi; ++i) {
      std::uint64_t m = next[i];
      for (; m <= hi; m += 2 * base[i]) seg[(m - lo) / 2] = 0;
      next[i] = m;
    }
    for (std::uint64_t j = 0; j < n && out.size() < want; ++j)
      if (seg[j]) out.push_back(static_cast<std::uint32_t>(lo + 2 * j));
  }
  return out;
}

// The bound that holds the first i + 1 primes.
std::uint64_t sieve_bound(std::int64_t i) {
  // The formula below bounds the n-th prime from n = 6 on, and 15 covers the first six primes,
  // which end at 13. For i = 6 the formula gives 19, and the seventh prime is 17.
  if (i <= 5) return 15;
  const double n = static_cast<double>(i + 1);
  return static_cast<std::uint64_t>(std::ceil((std::log(n) + std::log(std::log(n))) * n));
}

std::mutex table_lock;
// Replaced as a whole by a longer table and never changed in place, so a pointer handed out
// earlier keeps its primes after the lock is released. Read or assign it only with table_lock
// held.
std::shared_ptr<const std::vector<std::uint32_t>> table;

// The product is formed in 128 bits because a * b can pass 64 bits before it is reduced.
std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t n) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % n);
}

// Square and multiply over the bits of e. For 3^5 mod 7, the lowest bit sets r to 3, the middle
// bit is skipped while a goes from 2 to 4, and the top bit gives 3 * 4 mod 7 = 5.
std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t n) {
  std::uint64_t r = 1;
  a %= n;
  for (; e; e >>= 1) {
    if (e & 1) r = mul_mod(r, a, n);
    a = mul_mod(a, a, n);
  }
  return r;
}

std::unexpected<Error> search_too_long(const std::string& what, const mpz_class& v, Span span) {
  return fail(ErrorKind::Limit, "the search for a prime " + what + " " + number_text(v) +
                                    " takes longer than the work one search may spend", span);
}

// The smallest prime above n.
Result<mpz_class> next_prime(const mpz_class& n, Span span) {
  if (n < 2) return mpz_class(2);
  if (n < I64_MAX) {
    for (std::int64_t c = n.get_si() + 1;; ++c) {
      if (is_prime(static_cast<std::uint64_t>(c))) return mpz_class(static_cast<long>(c));
      // Leaves before ++c could overflow. The search then goes on in big integers from I64_MAX,
      // which is_prime has just ruled out, being a multiple of 7.
      if (c == I64_MAX) break;
    }
  }
  auto p = exact::ext_next_prime(n < I64_MAX ? mpz_class(static_cast<long>(I64_MAX)) : n);
  if (!p) return search_too_long("above", n, span);
  return std::move(*p);
}

// The largest prime below c.
Result<mpz_class> previous_prime(const mpz_class& c, Span span) {
  if (c <= 2) return fail(ErrorKind::Domain, "there is no prime below " + exact::decimal(c), span);
  if (c <= I64_MAX) {
    // c is at least 3 here, so the walk down ends at 2 at the latest.
    for (std::int64_t k = c.get_si() - 1;; --k)
      if (is_prime(static_cast<std::uint64_t>(k))) return mpz_class(static_cast<long>(k));
  }
  bool exhausted = false;
  auto p = exact::ext_previous_prime(c, exhausted);
  if (!p) return search_too_long("below", c, span);
  return std::move(*p);
}

// Up to 64 bits the answer is exact; above that it rests on a probable-prime test. Negative values
// leave first, so neither test sees them.
bool whole_is_prime(const mpz_class& v) {
  if (v < 2) return false;
  if (v.fits_ulong_p()) return is_prime(v.get_ui());
  return exact::is_probable_prime(v);
}

// The bound c of a prime count, checked; below 0 it counts as 0.
Result<std::int64_t> count_bound(const mpz_class& c, Span span) {
  if (c > 2147483647)
    return fail(ErrorKind::Limit, "counting the primes below " + exact::decimal(c) + " is past the limit of 2147483647", span);
  return c < 0 ? std::int64_t{0} : static_cast<std::int64_t>(c.get_si());
}

// Casting a float outside the 64-bit range is undefined, so such values are clamped first. The
// literal 9223372036854775807.0 is stored as 2^63, and >= keeps that value out of the cast as
// well. A NaN would slip past both comparisons, so callers must rule it out.
mpz_class saturate(double v) {
  if (v >= 9223372036854775807.0) return mpz_class(static_cast<long>(I64_MAX));
  if (v <= -9223372036854775808.0) return mpz_class(static_cast<long>(std::numeric_limits<std::int64_t>::min()));
  return mpz_class(static_cast<long>(v));
}

// The bound below which _1 p: counts for an exact value (its ceiling) or a float.
Result<std::int64_t> exact_count_bound(const exact::Rat& v, Span span) {
  // A prime is whole, so it lies below v exactly when it lies below the ceiling of v: 7/2 becomes
  // 4, with the primes 2 and 3 below it.
  mpz_class ceil;
  mpz_cdiv_q(ceil.get_mpz_t(), v.num.get_mpz_t(), v.den.get_mpz_t());
  return count_bound(ceil, span);
}

Result<std::int64_t> float_count_bound(double v, Span span) {
  if (!std::isfinite(v)) return fail(ErrorKind::Domain, "the value counted below has no place among the primes", span);
  return count_bound(saturate(std::ceil(v)), span);
}

// Takes the bound as a Result so that a refused bound passes straight through as the error of the
// count.
Result<mpz_class> count_below(Result<std::int64_t> bound, Span span) {
  if (!bound) return std::unexpected(std::move(bound.error()));
  auto r = primes_below(*bound, span);
  if (!r) return std::unexpected(std::move(r.error()));
  return mpz_class(static_cast<long>(*r));
}

// The work of counting below b one by one, in steps of the combinatorial count.
double count_work(std::int64_t b) { return std::pow(static_cast<double>(std::max<std::int64_t>(b, 1)), 0.75) + 1; }

// Counting below many bounds in one call: the prime table answers bounds within it (built
// once), the combinatorial count the others, each distinct bound once; past a total budget the
// call stops with a limit error before counting anything.
Result<std::vector<std::int64_t>> counts_below(const std::vector<std::int64_t>& bounds, Span span) {
  constexpr double BUDGET = double(std::int64_t{1} << 30);
  std::vector<std::int64_t> distinct(bounds);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  const std::int64_t top = distinct.empty() ? 0 : distinct.back();
  double one_by_one = 0;
  for (std::int64_t b : distinct) one_by_one += count_work(b);
  std::vector<std::int64_t> out(bounds.size());
  // The table is used when separate counts would cost more than top. The bounds 1 to 1000 add up
  // to about 100000 steps against 1000 and use it; the single bound 1000000 costs about 31600 and
  // is counted directly.
  if (top <= LAST_TABLE_PRIME && one_by_one > static_cast<double>(top)) {
    // The table holds the primes up to top once it has about 1.26 top / ln top of them.
    const double want = 1.26 * static_cast<double>(top) / std::log(std::max<double>(static_cast<double>(top), 3)) + 64;
    // For top = 1000 this asks for 246 primes. Taking the logarithm of at least 3 keeps the
    // divisor positive when top is 0 or 1.
    auto t = prime_table(std::min<std::int64_t>(PRIME_INDICES, static_cast<std::int64_t>(want)), span);
    if (!t) return std::unexpected(std::move(t.error()));
    const auto& primes = **t;
    // A search in a table that ends short of top would undercount, so such a table is passed over
    // for the separate counts below.
    if (primes.back() >= top || static_cast<std::int64_t>(primes.size()) == PRIME_INDICES) {
      for (std::size_t i = 0; i < bounds.size(); ++i) {
        limits::poll();
        // The position of the first prime not below the bound is the number of primes below it:
        // for 7 it is 3, standing for 2, 3 and 5. count_bound has already raised negative bounds
        // to 0, so the cast keeps their value.
        out[i] = std::lower_bound(primes.begin(), primes.end(), static_cast<std::uint64_t>(bounds[i]),
                                  [](std::uint32_t p, std::uint64_t b) { return p < b; }) - primes.begin();
      }
      return out;
    }
  }
  if (one_by_one > BUDGET)
    return fail(ErrorKind::Limit, "counting the primes below " + std::to_string(bounds.size()) +
                                      " values takes longer than the work one call may spend", span);
  std::vector<std::int64_t> counts(distinct.size());
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    auto r = primes_below(distinct[i], span);
    if (!r) return std::unexpected(std::move(r.error()));
    counts[i] = *r;
  }
  // Each bound looks up its count by its position in distinct, so repeats cost one count and out
  // keeps the order of bounds.
  for (std::size_t i = 0; i < bounds.size(); ++i)
    out[i] = counts[std::lower_bound(distinct.begin(), distinct.end(), bounds[i]) - distinct.begin()];
  return out;
}

// Must stay in step with the switches in exact_query and float_query, whose default branch answers
// any other number as if it were 4. The queries 2 and 3 are taken by prime_meta before this point.
bool known_query(std::int64_t k) { return k == -4 || k == -1 || k == 0 || k == 1 || k == 4; }

// One query on an exact value (whole numbers and rationals are judged without rounding).
Result<mpz_class> exact_query(std::int64_t k, const exact::Rat& v, Span span) {
  // The rounding direction matters. The next prime above 13/2 starts from the floor 6 and finds 7,
  // where the ceiling would skip to 11; the prime below 15/2 starts from the ceiling 8 and finds
  // 7, where the floor would give 5.
  mpz_class floor, ceil;
  mpz_fdiv_q(floor.get_mpz_t(), v.num.get_mpz_t(), v.den.get_mpz_t());
  mpz_cdiv_q(ceil.get_mpz_t(), v.num.get_mpz_t(), v.den.get_mpz_t());
  switch (k) {
    case 0: case 1: {
      const bool prime = v.den == 1 && whole_is_prime(v.num);
      return mpz_class(prime == (k == 1) ? 1 : 0);
    }
    case -1: return count_below(exact_count_bound(v, span), span);
    case -4: return previous_prime(ceil, span);
    default: return next_prime(floor, span);
  }
}

// One query on a float, as the float rules have it: values past 9e18 are never prime.
Result<mpz_class> float_query(std::int64_t k, double v, Span span) {
  switch (k) {
    case 0: case 1: {
      if (std::isinf(v)) return fail(ErrorKind::Domain, "an infinity has no place among the primes", span);
      // A NaN fails the first comparison and counts as not prime. Since && stops early, the cast
      // is reached only for whole values from 2 to below 9e18, which fit in 64 bits.
      const bool prime = v == std::floor(v) && std::fabs(v) < 9e18 && v >= 2 &&
                         is_prime(static_cast<std::uint64_t>(v));
      return mpz_class(prime == (k == 1) ? 1 : 0);
    }
    case -1: return count_below(float_count_bound(v, span), span);
    case -4:
      if (!std::isfinite(v))
        return fail(ErrorKind::Domain, "the value looked below has no place among the primes", span);
      return previous_prime(saturate(std::ceil(v)), span);
    default:
      if (std::isinf(v)) return mpz_class(2);
      if (std::isnan(v)) return fail(ErrorKind::Domain, "a NaN has no place among the primes", span);
      return next_prime(saturate(std::floor(v)), span);
  }
}

}  // namespace

Result<std::shared_ptr<const std::vector<std::uint32_t>>> prime_table(std::int64_t count, Span span) {
  // Held while sieving too, so callers that arrive together wait for one build instead of each
  // making their own.
  const std::lock_guard<std::mutex> hold(table_lock);
  if (table && static_cast<std::int64_t>(table->size()) >= count) return table;
  // Grow generously so that rising requests do not sieve again and again.
  const std::int64_t have = table ? static_cast<std::int64_t>(table->size()) : 0;
  // count must not exceed PRIME_INDICES, or the cap wins and the table comes back shorter than
  // asked. With 1024 primes held, a request for 1100 builds 2048.
  const std::int64_t want = std::min(PRIME_INDICES, std::max({count, 2 * have, std::int64_t{1024}}));
  auto primes = sieve(sieve_bound(want - 1) + 1, static_cast<std::uint64_t>(want));
  if (static_cast<std::int64_t>(primes.size()) < want)
    return fail(ErrorKind::Internal, "the prime sieve was too small", span);
  table = std::make_shared<const std::vector<std::uint32_t>>(std::move(primes));
  return table;
}

std::unexpected<Error> prime_index_error(const mpz_class& i, Span span) {
  if (i < 0) return fail(ErrorKind::Domain, "the prime index must not be negative", span);
  return fail(ErrorKind::Domain, "prime index " + exact::decimal(i) + " is beyond the 5000000th prime", span);
}

Result<std::int64_t> nth_prime(std::int64_t i, Span span) {
  if (i < 0 || i >= PRIME_INDICES) return prime_index_error(mpz_class(static_cast<long>(i)), span);
  auto t = prime_table(i + 1, span);
  if (!t) return std::unexpected(std::move(t.error()));
  return static_cast<std::int64_t>((**t)[static_cast<std::size_t>(i)]);
}

bool is_prime(std::uint64_t n) {
  if (n < 2) return false;
  if (n == 2) return true;
  if (n % 2 == 0) return false;
  static constexpr std::uint64_t BASES[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  // Besides removing most composites cheaply, this accepts primes equal to a base. They could not
  // pass the rounds below, where such a base is 0 modulo n and its powers stay 0.
  for (std::uint64_t q : BASES) {
    if (q == 2) continue;
    if (n == q) return true;
    if (n % q == 0) return false;
  }
  // Writes n - 1 as d * 2^s with d odd; for n = 41 that is 5 * 2^3.
  std::uint64_t d = n - 1;
  int s = 0;
  while (d % 2 == 0) {
    d /= 2;
    ++s;
  }
  // A prime n needs a^d to be 1 or n - 1, or one of the next s - 1 squarings to reach n - 1. For n
  // = 41 and a = 2, 2^5 leaves 32 and its square leaves 40, so the base passes. One failing base
  // proves n composite.
  for (std::uint64_t a : BASES) {
    std::uint64_t x = pow_mod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool passed = false;
    for (int r = 1; r < s && !passed; ++r) {
      x = mul_mod(x, x, n);
      passed = x == n - 1;
    }
    if (!passed) return false;
  }
  return true;
}

Result<std::int64_t> primes_below(std::int64_t b, Span span) {
  if (b > 2147483647)
    return fail(ErrorKind::Limit, "counting the primes below " + std::to_string(b) + " is past the limit of 2147483647",
                span);
  // The sieve below counts up to and including x, while b itself is excluded.
  const std::int64_t x = b - 1;
  if (x < 2) return 0;
  std::int64_t r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(x)));
  while (r * r > x) --r;
  while ((r + 1) * (r + 1) <= x) ++r;
  // small[v] counts the numbers from 2 to v, and large[k] those from 2 to x / k, that remain after
  // the primes handled so far. Together they cover every value x / k takes with about 2 * sqrt(x)
  // entries, instead of one for each number up to x.
  std::vector<std::int64_t> small(r + 1), large(r + 1);
  for (std::int64_t v = 1; v <= r; ++v) small[v] = v - 1;
  for (std::int64_t k = 1; k <= r; ++k) large[k] = x / k - 1;
  for (std::int64_t p = 2; p <= r; ++p) {
    limits::poll();
    // Equal neighbours mean that p was already removed by a smaller prime, so it is composite and
    // has nothing to strike.
    if (small[p] == small[p - 1]) continue;
    const std::int64_t c = small[p - 1];
    const std::int64_t p2 = p * p;
    if (p2 > x) break;
    const std::int64_t top = std::min(r, x / p2);
    // Removes the numbers whose smallest prime factor is p; subtracting c leaves out the cofactors
    // that are smaller primes. k must rise, because large[k * p] has to hold its value from before
    // this round, and small must be updated afterwards for the same reason.
    for (std::int64_t k = 1; k <= top; ++k) {
      const std::int64_t kp = k * p;
      large[k] -= (kp <= r ? large[kp] : small[x / kp]) - c;
    }
    // v runs downwards so that small[v / p] is still the old value when it is read.
    for (std::int64_t v = r; v >= p2; --v) small[v] -= small[v / p] - c;
  }
  // For b = 11, x is 10 and large[1] starts at 9. The round for 2 takes away 4 (4, 6, 8, 10) and
  // the round for 3 takes away 1 (9), which leaves 4 for 2, 3, 5 and 7.
  return large[1];
}

Result<Array> nth_primes(const Array& y0, const array::NearInt& near, Span span) {
  const Array y = y0.densified().to_row_major();
  std::vector<std::int64_t> idx;
  if (y.kind() == DataKind::Ext || y.kind() == DataKind::Rat) {
    auto v = to_rat_vec(y.data);
    for (const exact::Rat& r : *v) {
      if (r.den != 1) return fail(ErrorKind::Domain, "the prime index must be an integer", span);
      // Compared as a big integer, before get_si could cut a value that does not fit.
      if (r.num < 0 || r.num >= PRIME_INDICES) return prime_index_error(r.num, span);
      idx.push_back(r.num.get_si());
    }
  } else {
    auto v = y.to_i64_vec_near(near);
    if (!v) return fail(ErrorKind::Domain, "the prime index must be an integer", span);
    idx = std::move(*v);
  }
  // The greatest index alone decides how long the table must be, so it is fetched once. With no
  // indices top stays -1 and no table is built.
  std::int64_t top = -1;
  for (std::int64_t i : idx) {
    if (i < 0 || i >= PRIME_INDICES) return prime_index_error(mpz_class(static_cast<long>(i)), span);
    top = std::max(top, i);
  }
  std::vector<std::int64_t> out(idx.size());
  if (top >= 0) {
    auto t = prime_table(top + 1, span);
    if (!t) return std::unexpected(std::move(t.error()));
    for (std::size_t j = 0; j < idx.size(); ++j) out[j] = (**t)[static_cast<std::size_t>(idx[j])];
  }
  return carry_exact(Array(y.shape, Data(std::move(out))), y.kind());
}

Result<Array> prime_count(const Array& y0, Span span) {
  const Array y = y0.densified().to_row_major();
  Result<mpz_class> r = mpz_class(0);
  // An empty y leaves r at 0; otherwise only the first value of y is used.
  if (y.count() == 0) {
  } else if (y.kind() == DataKind::Bool || y.kind() == DataKind::I64 || y.kind() == DataKind::Ext ||
             y.kind() == DataKind::Rat) {
    r = exact_query(-1, (*to_rat_vec(y.data.slice(0, 1)))[0], span);
  } else {
    auto v = y.data.slice(0, 1);
    auto z = Array(Shape{}, v).to_complex_vec();
    if (!z) return fail(ErrorKind::Domain, "a prime query needs numeric data", span);
    r = float_query(-1, (*z)[0].real(), span);
  }
  if (!r) return std::unexpected(std::move(r.error()));
  return carry_exact(Array::scalar_i64(r->get_si()), y.kind());
}

Result<Array> prime_queries(std::int64_t k, const Array& y0, Span span) {
  const Array y = y0.densified().to_row_major();
  const std::uint64_t n = y.count();
  // An unknown query number is refused only when there is a value to ask about, so an empty y
  // passes with any k.
  if (n != 0 && !known_query(k)) return fail(ErrorKind::Domain, std::to_string(k) + " is not a prime query", span);
  std::vector<mpz_class> out;
  // Counts are checked atom by atom first, then made together.
  const bool counting = k == -1;
  std::vector<std::int64_t> bounds;
  if (counting) bounds.reserve(n);
  else out.reserve(n);
  // keep and bound return the error, if there is one, and otherwise store the answer. That lets
  // the loops below end the call at the first bad value.
  const auto keep = [&](Result<mpz_class> a) -> std::optional<Error> {
    if (!a) return std::move(a.error());
    out.push_back(std::move(*a));
    return std::nullopt;
  };
  const auto bound = [&](Result<std::int64_t> b) -> std::optional<Error> {
    if (!b) return std::move(b.error());
    bounds.push_back(*b);
    return std::nullopt;
  };
  const DataKind kind = y.kind();
  if (kind == DataKind::Bool || kind == DataKind::I64 || kind == DataKind::Ext || kind == DataKind::Rat) {
    auto v = to_rat_vec(y.data);
    for (const exact::Rat& r : *v) {
      auto e = counting ? bound(exact_count_bound(r, span)) : keep(exact_query(k, r, span));
      if (e) return std::unexpected(std::move(*e));
    }
  } else {
    auto v = y.to_complex_vec();
    if (!v || !array::is_numeric(kind)) {
      // An empty array passes even when its kind is not numeric, and gives an empty integer result
      // of the same shape.
      if (n == 0) return Array(y.shape, Data(std::vector<std::int64_t>{}));
      return fail(ErrorKind::Domain, "a prime query needs numeric data", span);
    }
    for (const array::Complex& z : *v) {
      // A number with an imaginary part is not prime, so query 0 answers 1 and query 1 answers 0.
      // The other queries ask what lies above or below a value, which complex numbers have no
      // order for.
      if (z.imag() != 0) {
        if (k == 0 || k == 1) {
          out.emplace_back(k == 0 ? 1 : 0);
          continue;
        }
        return fail(ErrorKind::Domain, std::to_string(k) + " p: has no answer for a complex number", span);
      }
      auto e = counting ? bound(float_count_bound(z.real(), span)) : keep(float_query(k, z.real(), span));
      if (e) return std::unexpected(std::move(*e));
    }
  }
  if (counting) {
    auto c = counts_below(bounds, span);
    if (!c) return std::unexpected(std::move(c.error()));
    return Array(y.shape, whole_data(std::vector<mpz_class>(c->begin(), c->end()), kind));
  }
  if (k == 0 || k == 1) {
    // The two primality tests return one-byte truth values. The remaining queries return whole
    // numbers, whose kind whole_data chooses from the kind of y and the size of the answers.
    std::vector<std::uint8_t> bits(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) bits[i] = out[i] != 0;
    return Array(y.shape, Data(std::move(bits)));
  }
  return Array(y.shape, whole_data(std::move(out), kind));
}

}  // namespace vorn::verb
