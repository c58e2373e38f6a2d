/*
 * Checks the number theory functions against tables of inputs and expected answers. Big integers
 * come from decimal strings or powers, and the two text overloads turn an optional or a factor
 * list into a string, so that a value and a refusal share one expected column. The rational tests
 * compare optionals directly instead. The factoring tests also bound the running time and call
 * split with a budget of their own, since giving up cleanly is part of what callers rely on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "exact/numtheory.hpp"

namespace vorn::exact {
namespace {

mpz_class Z(const char* s) { return mpz_class(s); }

mpz_class pow_ui(unsigned long b, unsigned long e) {
    mpz_class v;
    mpz_ui_pow_ui(v.get_mpz_t(), b, e);
    return v;
}

// The result of make is dereferenced unchecked, so pass only pairs it accepts; a zero denominator
// does not belong here.
Rat R(long n, long d = 1) { return *Rat::make(n, d); }
const Rat POS_INF = Rat::infinity(false);
const Rat NEG_INF = Rat::infinity(true);

std::string text(const std::optional<mpz_class>& v) { return v ? v->get_str() : "none"; }

// An empty list gives an empty string, which is how the factors of 1 stay distinct from both
// refusals. Any error other than NotPositive reads as "too hard".
std::string text(const std::expected<FactorList, FactorRefusal>& f) {
    if (!f) return f.error() == FactorRefusal::NotPositive ? "not positive" : "too hard";
    std::string s;
    for (const mpz_class& p : *f) {
        if (!s.empty()) s += ' ';
        s += p.get_str();
    }
    return s;
}

TEST(NumTheory, ExactRoots) {
    // Only perfect squares have an answer. 10^40 + 1 differs from a square in its last digit
    // alone, far below what a double could resolve, so a floating-point root would wrongly accept
    // it.
    const std::pair<mpz_class, std::string> squares[] = {
        {pow_ui(10, 40), pow_ui(10, 20).get_str()}, {0, "0"}, {1, "1"}, {2, "none"}, {-4, "none"},
        {pow_ui(10, 40) + 1, "none"}, {pow_ui(3, 200), pow_ui(3, 100).get_str()},
    };
    for (const auto& [n, want] : squares) EXPECT_EQ(text(exact_sqrt(n)), want) << n;

    // Each row is k, n, root. Odd roots keep the sign, so -27 gives -3, while an even root of a
    // negative number and the zeroth root are refused. At k = 4294967295, the largest 32-bit
    // value, 1 and -1 still have roots because k is odd, but 2 has none.
    const std::tuple<std::uint32_t, mpz_class, std::string> roots[] = {
        {3, -27, "-3"}, {1, -5, "-5"}, {2, -4, "none"}, {0, 8, "none"}, {3, 26, "none"},
        {3, -26, "none"}, {5, pow_ui(7, 50), pow_ui(7, 10).get_str()}, {4, 0, "0"},
        {4294967295u, 1, "1"}, {4294967295u, -1, "-1"}, {4294967295u, 2, "none"},
    };
    for (const auto& [k, n, want] : roots) EXPECT_EQ(text(exact_root(k, n)), want) << k << " " << n;
}

TEST(NumTheory, Primality) {
    // The sign matters: 2^127 - 1 is prime further down, yet its negative is not. 561 = 3 * 11 *
    // 17 is a Carmichael number, which passes a plain Fermat test for each base coprime to it, and
    // 1369 is 37 squared.
    const std::pair<mpz_class, bool> cases[] = {
        {0, false}, {1, false}, {-2, false}, {-7, false}, {Z("-170141183460469231731687303715884105727"), false},
        {2, true}, {3, true}, {37, true}, {41, true}, {43, true}, {561, false}, {1369, false},
        {mpz_class(151) * 751 * 28351, false},  // a strong pseudoprime to base 2
        {Z("25326001"), false},                 // strong pseudoprime to bases 2, 3 and 5
        {Z("3825123056546413051"), false},      // strong pseudoprime to every base up to 23
        {pow_ui(2, 64) + 13, true}, {pow_ui(2, 127) - 1, true}, {pow_ui(2, 128) + 1, false},
        {Z("18446744073709551557"), true},  // the largest prime below 2^64
    };
    for (const auto& [n, prime] : cases) EXPECT_EQ(is_probable_prime(n), prime) << n;
}

TEST(NumTheory, NextPrime) {
    // The answer is strictly greater than n, so 2 gives 3 and not 2. Everything below 2, however
    // negative, gives 2.
    const std::pair<mpz_class, mpz_class> cases[] = {
        {-5, 2}, {0, 2}, {1, 2}, {2, 3}, {3, 5}, {40, 41}, {Z("-100000000000000000000000"), 2},
        {pow_ui(2, 64), pow_ui(2, 64) + 13},
        {Z("9223372036854775807"), Z("9223372036854775837")},  // beyond the 64-bit range
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(ext_next_prime(n), want) << n;
}

TEST(NumTheory, PrimeFactors) {
    const mpz_class p1 = Z("1048583"), p2 = Z("1048589");  // the two smallest primes above 2^20
    // Factors come in ascending order with repeats, so 360 is 2 2 2 3 3 5. 1048573 lies just below
    // 2^20 and p1 and p2 just above it, so the products cover both sides of that bound.
    const std::pair<mpz_class, std::string> cases[] = {
        {1, ""}, {0, "not positive"}, {-6, "not positive"}, {2, "2"}, {360, "2 2 2 3 3 5"},
        {1048573, "1048573"}, {mpz_class(1048573) * 1048573, "1048573 1048573"},
        {pow_ui(2, 64) + 1, "274177 67280421310721"},
        {p1 * p2, "1048583 1048589"},
        {p2 * p1 * p1 * 12, "2 2 3 1048583 1048583 1048589"},
        // A 33-bit factor that the rho walk has to find, beside a 61-bit prime.
        {mpz_class("4294967311") * mpz_class("1152921504606847009"), "4294967311 1152921504606847009"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(text(ext_prime_factors(n)), want) << n;
    const auto f = ext_prime_factors(pow_ui(3, 40) * pow_ui(2, 70));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 110u);
    // Seventy twos fill indices 0 to 69 and forty threes follow, although the product was written
    // with the threes first.
    EXPECT_EQ((*f)[69], 2);
    EXPECT_EQ((*f)[70], 3);
}

TEST(NumTheory, FactoringGivesUpInsteadOfHanging) {
    using clock = std::chrono::steady_clock;
    // Two 100-bit primes, and 20000-bit and 3-million-bit numbers without factors below 2^20.
    const mpz_class a = *ext_next_prime(pow_ui(2, 100)), b = *ext_next_prime(pow_ui(2, 100) * 3);
    // 1048583 has 21 bits and is just over 2^20, so its powers are long yet offer no smaller
    // prime. The middle number also has the factors 2 and 3, and is still refused whole instead of
    // being answered in part.
    const mpz_class hard[] = {a * b, pow_ui(1048583, 1000) * 6, pow_ui(1048583, 150000)};
    for (const mpz_class& n : hard) {
        const auto start = clock::now();
        const auto f = ext_prime_factors(n);
        // Only a guard against a hang: a loaded machine can be slow.
        EXPECT_LT(clock::now() - start, std::chrono::seconds(60));
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error(), FactorRefusal::TooHard);
    }
    // A huge smooth number is cheap: each prime's power comes off at once.
    const auto smooth = ext_prime_factors(pow_ui(2, 200000) * pow_ui(1048573, 3));
    ASSERT_TRUE(smooth);
    EXPECT_EQ(smooth->size(), 200003u);
    EXPECT_EQ(smooth->back(), 1048573);

    // A refused split leaves the list as it found it, also after finding the small factor.
    FactorList list{mpz_class(7)};
    FactorBudget tiny{2000000};
    EXPECT_FALSE(split(a * b * 1048583, list, tiny));
    EXPECT_EQ(list, FactorList{mpz_class(7)});
    FactorBudget plenty{FACTOR_WORK};
    // The list still holds the 7 from before; 2, 2, 1048583 and 1048589 join it, which makes five.
    ASSERT_TRUE(split(mpz_class(1048583) * 1048589 * 4, list, plenty));
    EXPECT_EQ(list.size(), 5u);
}

TEST(NumTheory, Factorial) {
    // The low 64 bits of 2^64 and 2^200 are zero, so an argument cut to a machine word would look
    // like 0 and answer 1.
    const std::pair<mpz_class, std::string> cases[] = {
        {0, "1"}, {1, "1"}, {20, "2432902008176640000"}, {1000000000, "none"}, {-1, "none"},
        {pow_ui(2, 64), "none"}, {pow_ui(2, 200), "none"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(text(ext_factorial(n)), want) << n;
    const auto big = ext_factorial(200000);
    ASSERT_TRUE(big);
    EXPECT_EQ(mpz_sizeinbase(big->get_mpz_t(), 10), 973351u);  // 200000! has 973,351 digits
    // Past one library call the product of the rest is built in halves; the two agree.
    const auto past = ext_factorial(300002), before = ext_factorial(300000);
    ASSERT_TRUE(past && before);
    EXPECT_EQ(*past, *before * 300001 * 300002);
    // The size is known before anything is built: 10^9! holds 3,556,832,229 bytes of digits.
    EXPECT_EQ(factorial_bytes(1000000000), 3556832229u);
    // A size too large to count saturates at the maximum instead of wrapping to a small number
    // that would seem affordable.
    EXPECT_EQ(factorial_bytes(pow_ui(2, 200)), std::numeric_limits<std::uint64_t>::max());
}

TEST(NumTheory, Binomial) {
    // The order is k, n, as in J. With n at least 0, a k outside 0 to n gives 0; a negative n is
    // refused. Using the smaller of k and n - k lets k = 10^30 - 2 be answered as if it were 2.
    const std::tuple<mpz_class, mpz_class, std::string> cases[] = {
        {2, 5, "10"}, {0, 0, "1"}, {5, 5, "1"}, {-1, 5, "0"}, {6, 5, "0"}, {2, -5, "none"},
        {-1, -1, "none"}, {3, 10, "120"}, {7, 10, "120"},
        {3, pow_ui(10, 30), "166666666666666666666666666666166666666666666666666666666667000000000000000000000000000000"},
        {pow_ui(10, 30) - 2, pow_ui(10, 30), "499999999999999999999999999999500000000000000000000000000000"},
        {1000001, 2000002, "none"}, {pow_ui(2, 70), pow_ui(2, 71), "none"},
        {-5, pow_ui(2, 200), "0"}, {pow_ui(2, 200), 5, "0"},
        {1000000, pow_ui(10, 100), "none"},  // the result would have about 3e8 bits
    };
    for (const auto& [k, n, want] : cases) EXPECT_EQ(text(ext_binomial(k, n)), want) << k << " " << n;
    const auto big = ext_binomial(1000000, 3000000);
    ASSERT_TRUE(big);
    mpz_class check;
    // GMP takes n before k, the reverse of ext_binomial. This k of 1000000 is answered, while
    // 1000001 of 2000002 above is refused.
    mpz_bin_uiui(check.get_mpz_t(), 3000000, 1000000);
    EXPECT_EQ(*big, check);
}

TEST(NumTheory, ExtResidue) {
    // The result is y minus x times the floor of y / x, so it takes the sign of x: 3 | -7 is -7 +
    // 9 = 2, and -3 | 7 is 7 - 9 = -2. A zero x returns y unchanged.
    const std::tuple<mpz_class, mpz_class, mpz_class> cases[] = {
        {3, -7, 2}, {-3, 7, -2}, {0, 5, 5}, {3, 0, 0}, {-3, -7, -1}, {-3, 6, 0}, {3, 7, 1},
        {pow_ui(2, 100), -1, pow_ui(2, 100) - 1},
    };
    for (const auto& [x, y, want] : cases) EXPECT_EQ(ext_residue(x, y), want) << x << " | " << y;
}

TEST(NumTheory, RatResidue) {
    // The same floor rule holds for fractions: for 1/2 | 7/3 the quotient 14/3 floors to 4,
    // leaving 7/3 - 2 = 1/3. An infinite x returns a finite y of the same sign.
    const std::tuple<Rat, Rat, std::optional<Rat>> cases[] = {
        {R(3), R(-7, 2), R(5, 2)},     {R(-3), R(7, 2), R(-5, 2)},      {R(1, 2), R(7, 3), R(1, 3)},
        {R(0), R(7, 2), R(7, 2)},      {R(0), POS_INF, POS_INF},        {POS_INF, R(5), R(5)},
        {NEG_INF, R(-5), R(-5)},       {R(2), POS_INF, std::nullopt},   {POS_INF, NEG_INF, std::nullopt},
        {R(-1, 2), R(1, 3), R(-1, 6)}, {R(3), R(6), R(0)},
    };
    for (const auto& [x, y, want] : cases) EXPECT_EQ(rat_residue(x, y), want) << x << " | " << y;
}

TEST(NumTheory, RatGcdLcm) {
    // The gcd is never negative and the lcm carries the sign of the product. For 2/3 and 4/9 the
    // gcd is 2/9, and the lcm is 8/27 divided by 2/9, or 4/3.
    const std::tuple<Rat, Rat, std::optional<Rat>, std::optional<Rat>> cases[] = {
        // x, y, gcd, lcm
        {R(2, 3), R(4, 9), R(2, 9), R(4, 3)},
        {R(1, 2), R(1, 3), R(1, 6), R(1)},
        {R(-4), R(6), R(2), R(-12)},
        {R(-2), R(3), R(1), R(-6)},
        {R(-2), R(-3), R(1), R(6)},
        {R(0), R(0), R(0), R(0)},
        {R(0), R(5), R(5), R(0)},
        {R(-3, 4), R(0), R(3, 4), R(0)},
        {POS_INF, R(1), std::nullopt, std::nullopt},
        {R(0), NEG_INF, std::nullopt, std::nullopt},
    };
    for (const auto& [x, y, g, l] : cases) {
        EXPECT_EQ(rat_gcd(x, y), g) << x << " +. " << y;
        EXPECT_EQ(rat_lcm(x, y), l) << x << " *. " << y;
    }
}

}  // namespace
}  // namespace vorn::exact
