#pragma once
// Primes and factors: J's p: and q: in both valences and the prime count p:^:_1.
#include <cstdint>
#include <memory>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

// The first five million primes answer p: y.
inline constexpr std::int64_t PRIME_INDICES = 5000000;

// The primes up to index `count` - 1 (at least), from one table shared by every caller.
Result<std::shared_ptr<const std::vector<std::uint32_t>>> prime_table(std::int64_t count, Span span);
// The prime of 0-based index i.
Result<std::int64_t> nth_prime(std::int64_t i, Span span);
// Exact for every 64-bit n (Miller-Rabin with the twelve primes up to 37 as bases).
bool is_prime(std::uint64_t n);
// The number of primes below b; the limit error past 2^31 - 1.
Result<std::int64_t> primes_below(std::int64_t b, Span span);

// p: y on every atom of y, sieving once.
Result<Array> nth_primes(const Array& y, const array::NearInt& near, Span span);
// p:^:_1 y.
Result<Array> prime_count(const Array& y, Span span);
// q: y and 3 p: y: the prime factors of each value in ascending order, padded with 1s.
Result<Array> prime_factor_rows(const Array& y, const array::NearInt& near, Span span);
// x p: y.
Result<Array> prime_meta(const Array& x, const Array& y, const array::NearInt& near, Span span);
// x q: y.
Result<Array> prime_exponents(const Array& x, const Array& y, const array::NearInt& near, Span span);

}  // namespace vorn::verb
