/*
 * Checks exact fractions with signed infinities, and the conversions between them, big integers
 * and doubles. Fixed cases pin down arithmetic, ordering, text and rounding at the edges. Two
 * seeded random tests then send their results through one shared checker, which compares a double
 * with its two neighbours in exact arithmetic. The last tests cover failed allocations, one
 * directly through GMP's memory hooks and one in a child process with a capped address space, and
 * they are left out under the address sanitizer.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "exact/rat.hpp"

namespace vorn::exact {
namespace {

const double INF = std::numeric_limits<double>::infinity();

mpz_class pow2(unsigned long k) {
    mpz_class v;
    mpz_ui_pow_ui(v.get_mpz_t(), 2, k);
    return v;
}

// Must not be called with 0 over 0: make returns an empty optional there, and this dereferences
// without a check.
Rat R(long n, long d = 1) { return *Rat::make(n, d); }
// Infinities are stored as 1/0 and -1/0, and the argument selects the negative one.
const Rat POS_INF = Rat::infinity(false);
const Rat NEG_INF = Rat::infinity(true);

TEST(Rat, MakeNormalises) {
    EXPECT_EQ(debug(*Rat::make(6, -4)), "Rat { num: -3, den: 2 }");
    EXPECT_EQ(debug(*Rat::make(0, -5)), "Rat { num: 0, den: 1 }");
    EXPECT_EQ(debug(*Rat::make(-7, 0)), "Rat { num: -1, den: 0 }");
    EXPECT_EQ(debug(*Rat::make(12, 0)), "Rat { num: 1, den: 0 }");
    EXPECT_FALSE(Rat::make(0, 0).has_value());
    // The common factor 3 * 2^100 goes out and the sign moves to the numerator: 3 / (2 * -9)
    // becomes -1/6.
    EXPECT_EQ(*Rat::make(pow2(100) * 3, pow2(101) * -9), R(-1, 6));
    // Brace initialisation stores the fields as given, so -10/-4 stays unreduced until normalize
    // runs.
    Rat raw{-10, -4};
    raw.normalize();
    EXPECT_EQ(raw, R(5, 2));
}

TEST(Rat, AddSubWithInfinities) {
    // Opposite infinities have no defined sum, so the result is empty; with a finite operand the
    // infinity wins.
    EXPECT_FALSE(POS_INF.add(NEG_INF));
    EXPECT_FALSE(POS_INF.sub(POS_INF));
    EXPECT_FALSE(NEG_INF.sub(NEG_INF));
    EXPECT_EQ(*POS_INF.add(R(5)), POS_INF);
    EXPECT_EQ(*R(5).add(NEG_INF), NEG_INF);
    EXPECT_EQ(*R(7).sub(POS_INF), NEG_INF);
    EXPECT_EQ(*POS_INF.sub(NEG_INF), POS_INF);
    EXPECT_EQ(*R(1, 6).add(R(1, 3)), R(1, 2));
    EXPECT_EQ(*R(1, 2).sub(R(1, 2)), R(0));
    EXPECT_EQ(*R(3).sub(R(5)), R(-2));
}

TEST(Rat, MulDivRecip) {
    // Zero times an infinity is defined as 0 here, so mul can return a plain Rat where add and sub
    // need an optional.
    EXPECT_EQ(POS_INF.mul(R(0)), R(0));
    EXPECT_EQ(R(0).mul(NEG_INF), R(0));
    EXPECT_EQ(NEG_INF.mul(R(-2)), POS_INF);
    EXPECT_EQ(R(-2, 3).mul(R(9, 4)), R(-3, 2));

    // A nonzero value over 0 gives the infinity with the dividend's sign, while 0 over 0 gives 0,
    // although make refuses that pair. Only infinity over infinity is empty.
    const std::tuple<Rat, Rat, std::optional<Rat>> divs[] = {
        {R(5), R(0), POS_INF},       {R(-5), R(0), NEG_INF},  {R(0), R(0), R(0)},
        {R(3), POS_INF, R(0)},       {R(-3), NEG_INF, R(0)},  {NEG_INF, R(0), NEG_INF},
        {POS_INF, R(-2), NEG_INF},   {POS_INF, NEG_INF, std::nullopt},
        {R(3, 4), R(-9, 8), R(-2, 3)},
    };
    for (const auto& [a, b, q] : divs) EXPECT_EQ(a.div(b), q) << a << " / " << b;

    EXPECT_EQ(*R(0).recip(), POS_INF);
    EXPECT_EQ(*NEG_INF.recip(), R(0));
    EXPECT_EQ(*R(-2, 3).recip(), R(-3, 2));
}

TEST(Rat, Pow) {
    // Zero has no sign, so a negative power gives positive infinity for odd and even exponents
    // alike.
    EXPECT_EQ(*R(0).pow(-1), POS_INF);
    EXPECT_EQ(*R(0).pow(-2), POS_INF);
    EXPECT_EQ(*POS_INF.pow(0), R(1));
    EXPECT_EQ(*R(0).pow(0), R(1));
    EXPECT_EQ(*NEG_INF.pow(3), NEG_INF);
    EXPECT_EQ(*NEG_INF.pow(2), POS_INF);
    EXPECT_EQ(*NEG_INF.pow(-1), R(0));
    EXPECT_EQ(*R(-2, 3).pow(3), R(-8, 27));
    EXPECT_EQ(*R(-2, 3).pow(-3), R(-27, 8));

    // Only a result whose digits alone pass the budget of exact numbers is refused.
    EXPECT_EQ(*R(1).pow(67108865), R(1));
    EXPECT_EQ(*R(1).pow(-(std::int64_t{1} << 32)), R(1));
    // The magnitude of the least int64 is 2^63, which does not fit in an int64, so the exponent
    // cannot simply be negated in that type. It is even, hence the result 1.
    EXPECT_EQ(*R(-1).pow(std::numeric_limits<std::int64_t>::min()), R(1));
    EXPECT_EQ(*R(-1).pow((std::int64_t{1} << 40) + 1), R(-1));
    auto big = R(2).pow(33554433);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->num, pow2(33554433));
    EXPECT_EQ(to_string(*R(3).pow(40)), "12157665459056928801");
    EXPECT_EQ(to_string(*R(-3).pow(41)), "-36472996377170786403");
    // The size is rounded up to whole bytes: (2^34 + 1) / 8 gives 2^31 + 1. The next line shows
    // that pow refuses this same power.
    EXPECT_EQ(R(2).pow_bytes(std::int64_t{1} << 34), 2147483649u);  // 2^34 + 1 bits
    EXPECT_FALSE(R(2).pow(std::int64_t{1} << 34));
    EXPECT_FALSE(R(2, 3).pow(-(std::int64_t{1} << 34)));
    EXPECT_FALSE(R(3).pow(std::numeric_limits<std::int64_t>::min()));
}

TEST(Rat, SqrtCeilToInt) {
    // A root exists only if numerator and denominator are both perfect squares; 4/3 fails because
    // of its denominator.
    EXPECT_EQ(R(4, 9).sqrt(), R(2, 3));
    EXPECT_FALSE(R(2).sqrt());
    EXPECT_FALSE(R(4, 3).sqrt());
    EXPECT_FALSE(R(-4).sqrt());
    EXPECT_FALSE(NEG_INF.sqrt());
    EXPECT_EQ(POS_INF.sqrt(), POS_INF);
    EXPECT_EQ(R(0).sqrt(), R(0));

    EXPECT_EQ(R(-7, 2).ceil(), mpz_class(-3));
    EXPECT_EQ(R(7, 2).ceil(), mpz_class(4));
    EXPECT_EQ(R(-4).ceil(), mpz_class(-4));
    EXPECT_FALSE(POS_INF.ceil());

    EXPECT_EQ(R(-9).to_int(), mpz_class(-9));
    EXPECT_FALSE(R(1, 2).to_int());
    EXPECT_FALSE(POS_INF.to_int());
}

TEST(Rat, OrderAndText) {
    // 2^5000 is far beyond the range of double, so a comparison that went through doubles would
    // see it as equal to infinity.
    const Rat huge = Rat::integer(-pow2(5000));
    EXPECT_LT(NEG_INF, huge);
    EXPECT_GT(POS_INF, Rat::integer(pow2(5000)));
    // Cross products decide this closely: 1 * 1000 against 333 * 3, or 1000 against 999.
    EXPECT_GT(R(1, 3), R(333, 1000));
    EXPECT_LT(R(-1, 2), R(-1, 3));
    // Cross products of two infinities are both 0, whatever their signs, so infinities need their
    // own ordering rule.
    EXPECT_EQ(cmp(NEG_INF, NEG_INF), std::strong_ordering::equal);
    EXPECT_LT(NEG_INF, POS_INF);

    const std::pair<Rat, const char*> texts[] = {
        {R(3, 4), "3r4"}, {R(-3, 4), "-3r4"}, {R(5), "5"}, {R(-5), "-5"},
        {R(0), "0"},      {POS_INF, "_"},     {NEG_INF, "__"},
    };
    for (const auto& [x, t] : texts) EXPECT_EQ(to_string(x), t);
}

TEST(Rat, CommonDenominator) {
    const std::vector<Rat> xs{R(1, 2), R(1, 3), R(5, 4)};
    // This is the least common multiple of 2, 3 and 4. An empty list gives 1, and an infinity
    // leaves no answer.
    EXPECT_EQ(common_denominator(xs), mpz_class(12));
    EXPECT_EQ(common_denominator({}), mpz_class(1));
    const std::vector<Rat> with_inf{R(1, 2), NEG_INF};
    EXPECT_FALSE(common_denominator(with_inf));
}

TEST(ExtConversions, ToI64AndFromFloat) {
    // The accepted range is lopsided, from -2^63 to 2^63 - 1, so both ends are tested along with
    // the first value outside each.
    EXPECT_FALSE(ext_to_i64(pow2(63)));
    EXPECT_EQ(ext_to_i64(-pow2(63)), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(ext_to_i64(pow2(63) - 1), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(ext_to_i64(-pow2(63) - 1));

    EXPECT_FALSE(f64_to_ext(2.5));
    EXPECT_FALSE(f64_to_ext(INF));
    EXPECT_FALSE(f64_to_ext(std::nan("")));
    EXPECT_EQ(f64_to_ext(-0.0), mpz_class(0));
    EXPECT_EQ(f64_to_ext(-3.0), mpz_class(-3));
    // 1e300 is 0x1.7e43c8800759cp+996 exactly.
    EXPECT_EQ(f64_to_ext(1e300), mpz_class("17e43c8800759c", 16) * pow2(996 - 52));
}

TEST(ExtConversions, ExtToF64RoundsToNearestEven) {
    // Doubles are 2 apart just above 2^53. 2^53 + 1 is a tie and goes down to 2^53, while 2^53 + 3
    // is a tie and goes up to 2^53 + 4, the even significand each time.
    EXPECT_EQ(ext_to_f64(pow2(53) + 1), 9007199254740992.0);
    EXPECT_EQ(ext_to_f64(pow2(53) + 3), 9007199254740996.0);
    EXPECT_EQ(ext_to_f64(-(pow2(53) + 3)), -9007199254740996.0);
    EXPECT_EQ(ext_to_f64(pow2(1024)), INF);
    EXPECT_EQ(ext_to_f64(-pow2(5000)), -INF);
    EXPECT_EQ(ext_to_f64(pow2(1024) - pow2(970)), INF);  // halfway above DBL_MAX goes to even
    EXPECT_EQ(ext_to_f64(pow2(1024) - pow2(970) - 1), DBL_MAX);
    // A tie in the top 64 bits is broken by a set bit far below them.
    EXPECT_EQ(ext_to_f64(pow2(200) + pow2(147)), std::ldexp(1.0, 200));
    // Doubles just above 2^200 are 2^148 apart, so 2^147 is exactly half a step, and the extra 1
    // pushes the value up to the next double.
    EXPECT_EQ(ext_to_f64(pow2(200) + pow2(147) + 1), std::ldexp(1.0 + 0x1p-52, 200));
    EXPECT_EQ(ext_to_f64(mpz_class(0)), 0.0);
}

TEST(RatioToF64, Specials) {
    EXPECT_EQ(ratio_to_f64(0, 0), 0.0);
    EXPECT_EQ(ratio_to_f64(-1, 0), -INF);
    EXPECT_EQ(ratio_to_f64(3, 0), INF);
    // Each operand alone overflows a double, so converting them first would give infinity over
    // infinity; the quotient is still 2/3.
    EXPECT_EQ(ratio_to_f64(pow2(2000), pow2(1999) * 3), 0.6666666666666666);
    EXPECT_EQ(ratio_to_f64(1, -4), -0.25);
    EXPECT_EQ(ratio_to_f64(1, pow2(1100)), 0.0);
    // Negative zero compares equal to 0.0, so this does not check the sign of the zero.
    EXPECT_EQ(ratio_to_f64(-1, pow2(1100)), 0.0);
    EXPECT_EQ(ratio_to_f64(pow2(1030) + 1, 1024), 0x1p1020);
    EXPECT_EQ(ratio_to_f64(1024, pow2(1030) + 1), 0x1p-1020);
    EXPECT_EQ(ratio_to_f64(1, pow2(1030)), 0x1p-1030);
    EXPECT_EQ(ratio_to_f64(1, pow2(1074)), 0x1p-1074);
    EXPECT_EQ(ratio_to_f64(1, pow2(1075)), 0.0);         // halfway to the least subnormal: even is 0
    EXPECT_EQ(ratio_to_f64(1, pow2(1075) - 1), 0x1p-1074);
    EXPECT_EQ(ratio_to_f64(3, pow2(1075)), 0x1p-1073);   // 1.5 units rounds to 2
    EXPECT_EQ(ratio_to_f64(pow2(1024) - pow2(970), 1), INF);
    // The quotient is 2^1024 - 2^970 - 2^-1024, just under the tie with infinity, so it must round
    // down to DBL_MAX.
    EXPECT_EQ(ratio_to_f64(pow2(2048) - pow2(1994) - 1, pow2(1024)), DBL_MAX);
    EXPECT_EQ(Rat::make(pow2(3000) + 1, pow2(3000) * 3)->to_f64(), 1.0 / 3);
}

// x (an exact rational) rounds to r: no double lies nearer, and a tie keeps an even significand.
void expect_correctly_rounded(const Rat& x, double r) {
    SCOPED_TRACE(to_string(x));
    // A failed ASSERT leaves only this helper, not the test that called it, which is why the
    // callers look at HasFailure.
    ASSERT_FALSE(std::isnan(r));
    if (std::isinf(r)) {
        // DBL_MAX is 2^1024 - 2^971, so this edge is halfway from it to 2^1024. The tie itself
        // rounds to infinity, so the comparisons include equality.
        const Rat edge = Rat::integer(pow2(1024) - pow2(970));
        if (r > 0) {
            EXPECT_GE(x, edge);
        } else {
            EXPECT_LE(x, edge.neg());
        }
        return;
    }
    // Infinity stands in as 2^1024, the value one step above DBL_MAX, so that distances stay
    // finite and the subtraction below has a result.
    auto exact_of = [](double d) {
        return std::isinf(d) ? Rat::integer(d > 0 ? pow2(1024) : -pow2(1024)) : *f64_exact(d);
    };
    const Rat dist = exact_of(r).sub(x)->abs();
    // Checking the two adjacent doubles is enough, since others on either side lie further away.
    for (double n : {std::nextafter(r, -INF), std::nextafter(r, INF)}) {
        const Rat other = exact_of(n).sub(x)->abs();
        const auto c = cmp(dist, other);
        EXPECT_NE(c, std::strong_ordering::greater) << "nearer: " << n << " than " << r;
        if (c == std::strong_ordering::equal) {
            // The lowest bit of the pattern is the lowest significand bit, for subnormals and
            // negative values too.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r) & 1, 0u) << "tie not to even";
        }
    }
}

TEST(RatioToF64, RandomRatiosAreCorrectlyRounded) {
    std::mt19937_64 gen(12345);
    // Returns a number of exactly the given bit length, as it starts from a leading 1 and appends
    // random bits. It is therefore never 0.
    auto random_int = [&](unsigned bits) {
        mpz_class v = 1;
        for (unsigned i = 1; i < bits; ++i) v = v * 2 + (gen() & 1);
        return v;
    };
    for (int i = 0; i < 3000; ++i) {
        mpz_class n, d;
        switch (i % 4) {
            case 0:  // any sizes, through every range of results
                n = random_int(1 + gen() % 1200);
                d = random_int(1 + gen() % 1200);
                break;
            case 1:  // exact halfway points, normal and subnormal
                // An odd 54-bit number has one bit more than a double's significand holds, so in
                // the normal range it falls midway between two doubles.
                n = random_int(53) * 2 + 1;
                d = pow2(gen() % 1130);
                break;
            case 2:  // just off halfway, with the excess far below
                // The factor 2^400 cancels against the denominator, leaving the 1 as a tiny offset
                // that alone decides the rounding.
                n = (random_int(53) * 2 + 1) * pow2(400) + (gen() % 2 ? 1 : -1);
                d = pow2(400 + gen() % 1130);
                break;
            default:  // unreduced pairs with a common factor
                n = random_int(1 + gen() % 200) * random_int(900);
                d = random_int(1 + gen() % 200) * random_int(900) * (gen() % 2 ? 1 : -1);
                break;
        }
        if (gen() % 2) n = -n;
        // The checker gets the reduced fraction, while the function under test gets the raw pair,
        // with common factors and a negative denominator left in.
        expect_correctly_rounded(*Rat::make(n, d), ratio_to_f64(n, d));
        if (HasFailure()) return;
    }
}

TEST(ExtConversions, RandomIntegersAreCorrectlyRounded) {
    std::mt19937_64 gen(777);
    for (int i = 0; i < 2000; ++i) {
        mpz_class v = 1;
        const unsigned bits = 1 + gen() % 1100;
        // Later bits are set about one time in seven, giving long runs of zeros. Lengths up to
        // 1100 bits also reach results that overflow to infinity.
        for (unsigned b = 1; b < bits; ++b) v = v * 2 + (gen() % 7 == 0);
        if (i % 2) v = -v;
        expect_correctly_rounded(Rat::integer(v), ext_to_f64(v));
        if (HasFailure()) return;
    }
}

TEST(FloatToExact, F64Exact) {
    // The denominator is 2^55: this is the exact stored value of 0.1, whereas f64_to_rat below
    // recovers the short fraction 1/10.
    EXPECT_EQ(f64_exact(0.1), Rat::make(mpz_class("3602879701896397"), mpz_class("36028797018963968")));
    EXPECT_EQ(f64_exact(std::numeric_limits<double>::denorm_min()), Rat::make(1, pow2(1074)));
    EXPECT_EQ(f64_exact(-0.0), R(0));
    EXPECT_EQ(f64_exact(-6.0), R(-6));
    EXPECT_EQ(f64_exact(-0.375), R(-3, 8));
    EXPECT_FALSE(f64_exact(INF));
    EXPECT_FALSE(f64_exact(std::nan("")));
}

TEST(FloatToExact, F64ToRat) {
    EXPECT_EQ(f64_to_rat(0.1), R(1, 10));
    EXPECT_EQ(f64_to_rat(0.3), R(3, 10));
    EXPECT_EQ(f64_to_rat(1.0 / 3), R(1, 3));
    EXPECT_EQ(f64_to_rat(-0.75), R(-3, 4));
    EXPECT_EQ(f64_to_rat(123.456), R(15432, 125));
    EXPECT_EQ(f64_to_rat(-2.0), R(-2));
    EXPECT_EQ(f64_to_rat(0.0), R(0));
    // 355/113 is off by about 8.5e-8 relative, too far; the next close enough convergent wins.
    EXPECT_EQ(f64_to_rat(M_PI), R(5419351, 1725033));
    EXPECT_EQ(f64_to_rat(DBL_MAX), Rat::integer(*f64_to_ext(DBL_MAX)));
    EXPECT_EQ(f64_to_rat(std::numeric_limits<double>::denorm_min()), Rat::make(1, pow2(1074)));
    EXPECT_EQ(f64_to_rat(INF), POS_INF);
    EXPECT_EQ(f64_to_rat(-INF), NEG_INF);
    EXPECT_FALSE(f64_to_rat(std::nan("")));
}

// Address sanitizer aborts on oversized requests itself, before our allocator can throw.
#if !defined(__SANITIZE_ADDRESS__)
TEST(GmpAllocator, FailureThrowsBadAlloc) {
    // Must come before the hooks are read, or the pointers fetched below could be those of another
    // allocator.
    install_gmp_allocator();
    void* (*alloc)(std::size_t);
    void* (*realloc)(void*, std::size_t, std::size_t);
    void (*free)(void*, std::size_t);
    mp_get_memory_functions(&alloc, &realloc, &free);
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_THROW(alloc(huge), std::bad_alloc);
    void* p = alloc(16);
    // A failed realloc must leave the old block valid and still owned by the caller, as it is
    // freed on the next line.
    EXPECT_THROW(realloc(p, 16, huge), std::bad_alloc);
    free(p, 16);
}

// Runs in a child process: an allocation GMP cannot get must arrive here as bad_alloc, not abort.
[[noreturn]] void grow_past_address_limit() {
    const rlim_t two_gib = rlim_t{2} << 30;
    // The hard limit drops along with the soft one, and an unprivileged process cannot raise it
    // again, so this must not run in the main test process.
    const rlimit lim{two_gib, two_gib};
    setrlimit(RLIMIT_AS, &lim);
    try {
        mpz_class v = 1;
        mpz_mul_2exp(v.get_mpz_t(), v.get_mpz_t(), mp_bitcnt_t{1} << 36);  // 8 GiB
        // Exit code 1 means the allocation went through. _Exit ends the child at once, without
        // destructors or exit handlers.
        std::_Exit(1);
    } catch (const std::bad_alloc&) {
        std::_Exit(0);
    }
}

TEST(GmpAllocator, HugeResultUnwindsThroughGmp) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style runs the test binary afresh for the child instead of only forking. The
    // flag is global, so the old value is put back afterwards for other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(grow_past_address_limit(), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
#endif

}  // namespace
}  // namespace vorn::exact
