#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "exact/rat.hpp"

namespace vorn::exact {

// Primes in ascending order, each repeated as often as it divides the number.
using FactorList = std::vector<mpz_class>;

// Why a factorisation has no list: the number is not positive, or its cofactor resisted the
// search within the work a single factorisation may spend (the caller reports a limit error).
enum class FactorRefusal : std::uint8_t { NotPositive, TooHard };

// Work left for one factorisation, in rough limb operations; trial division, primality tests and
// the rho walk all draw on it (about a nanosecond each), so every factorisation ends within
// about a second.
struct FactorBudget {
    std::uint64_t left;
};
inline constexpr std::uint64_t FACTOR_WORK = std::uint64_t{1} << 30;

// The exact square root; empty for negatives and non-squares.
std::optional<mpz_class> exact_sqrt(const mpz_class& n);
// The exact k-th root (negative for a negative n and odd k); empty for k = 0, an even k with a
// negative n, and n that is not a k-th power.
std::optional<mpz_class> exact_root(std::uint32_t k, const mpz_class& n);

// Trial division by the primes up to 37, then Miller-Rabin with those twelve primes as bases.
// Deterministic below 3.3e24; above that a composite passing all bases counts as prime.
bool is_probable_prime(const mpz_class& n);
// The smallest probable prime above n; 2 for n below 2. Empty when the search spent the work
// one factorisation may spend.
std::optional<mpz_class> ext_next_prime(const mpz_class& n);
// The largest probable prime below n; empty when there is none (n at most 2) or the work ran out,
// told apart by `exhausted`.
std::optional<mpz_class> ext_previous_prime(const mpz_class& n, bool& exhausted);

// Prime factors of a positive n in ascending order; 1 has none.
std::expected<FactorList, FactorRefusal> ext_prime_factors(const mpz_class& n);
// Appends the prime factors of m > 1 to list (unsorted) by Pollard's rho. False when the budget
// ran out; list is then as it was on entry.
[[nodiscard]] bool split(mpz_class m, FactorList& list, FactorBudget& budget);

// Bytes of digits n! holds (saturating; one limb for n below 2).
std::uint64_t factorial_bytes(const mpz_class& n);
// n!; empty for a negative n or one whose factorial's digits would pass the budget of exact numbers.
std::optional<mpz_class> ext_factorial(const mpz_class& n);
// n choose k (J's k ! n); 0 for k < 0 or k > n; empty for a negative n, when the smaller t of k
// and n - k exceeds 1000000, or when t times the bit length of n exceeds 2^27 (a result far
// beyond the float range, which would take seconds to gigabytes to build).
std::optional<mpz_class> ext_binomial(const mpz_class& k, const mpz_class& n);

// y modulo x with the sign of x (y - x * floor(y / x)); y itself when x is 0.
mpz_class ext_residue(const mpz_class& x, const mpz_class& y);
// y modulo x; y when x is 0; empty when both are infinite or y alone is infinite.
std::optional<Rat> rat_residue(const Rat& x, const Rat& y);
// Never negative; empty when either is infinite.
std::optional<Rat> rat_gcd(const Rat& x, const Rat& y);
// Sign of x * y; empty when either is infinite.
std::optional<Rat> rat_lcm(const Rat& x, const Rat& y);

}  // namespace vorn::exact
