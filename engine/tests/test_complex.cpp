/*
 * Checks complex arithmetic, from products and roots up to powers, gcd, the numbered circle
 * functions and gamma, against known values. Most tests build a table whose results are computed
 * while the table is initialised, then loop over it and compare. Where the exact bits matter,
 * including the sign of zero, the comparison is Same; where rounding is expected it is Near, which
 * allows a relative error; gcd rows use plain equality because zero signs are left open there. The
 * tests share only the constants and helpers at the top, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "complex/complex.hpp"

namespace vorn::complex {
namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();
// The double nearest to pi, so that results such as ln of -1 can be required to match it bit for
// bit.
const double PI = 3.141592653589793;

std::string show(Cx z) {
    std::ostringstream os;
    // Seventeen significant digits tell any two different doubles apart, so a failure in the last
    // bit is visible in the message.
    os.precision(17);
    os << "(" << z.real() << ", " << z.imag() << ")";
    return os.str();
}

// Bit-for-bit equality, except that any NaN matches any NaN.
bool same_part(double a, double b) {
    // NaN has to be handled before the bits are compared, since NaNs can differ in sign and
    // payload. A NaN against a number is a mismatch.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Comparing bits separates -0.0 from 0.0, which == treats as equal; many rows below depend on
    // that.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

::testing::AssertionResult Same(Cx got, Cx want) {
    if (same_part(got.real(), want.real()) && same_part(got.imag(), want.imag()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
}

// Within rel of want's magnitude (plus a tiny absolute slack for zero parts).
::testing::AssertionResult Near(Cx got, Cx want, double rel = 1e-14) {
    // One tolerance, taken from the magnitude of the whole number, serves both parts, so a small
    // part beside a large one is held less tightly. If got holds a NaN, both comparisons are false
    // and the check fails.
    const double tol = rel * std::max(std::abs(want), 1e-300);
    if (std::abs(got.real() - want.real()) <= tol && std::abs(got.imag() - want.imag()) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
}

// One table row. The got value is already computed when the row is built; what only labels a
// failure.
struct Case {
    const char* what;
    Cx got;
    Cx want;
};

TEST(Complex, ZeroAbsorbingProduct) {
    // A zero times an infinity or NaN counts as 0 here, where IEEE arithmetic gives NaN: in the
    // first row the real part is 0 * inf - 1 * 0 = 0. The absorbed zero is positive even for -0,
    // but between finite numbers the usual signed zero stays, as -0 * 3 shows. Negation flips the
    // sign bit of zeros too, which subtracting from 0 would not do.
    const Case cases[] = {
        {"0 * inf", mul({0, 1}, {INF, 0}), {0, INF}},
        {"0 * NaN", mul({0, 0}, {NaN, NaN}), {0, 0}},
        {"-0 * inf", mul({-0.0, 0}, {INF, 0}), {0, 0}},
        {"finite signed zeros", mul({-0.0, 0}, {3, 0}), {-0.0, 0}},
        {"i * i", mul({0, 1}, {0, 1}), {-1, 0}},
        {"plain", mul({1, 2}, {3, 4}), {-5, 10}},
        {"neg", neg({0, -0.0}), {-0.0, 0}},
        {"conj", conj({1, 0}), {1, -0.0}},
    };
    for (const Case& c : cases) EXPECT_TRUE(Same(c.got, c.want)) << c.what;
}

TEST(Complex, RecipExpLnSqrt) {
    // A zero has reciprocal +inf whatever its signs. Once the exponential underflows the angle no
    // longer counts, so a NaN angle still gives zero, and at angle 5 the negative sine leaves no
    // -0. For ln and sqrt an imaginary -0 is treated as +0: ln of -1-0i is +PI, and the root of
    // -4-0i is 2i, where the standard library's root gives -2i.
    const Case cases[] = {
        {"recip 0", recip({0, 0}), {INF, 0}},
        {"recip -0-0i", recip({-0.0, -0.0}), {INF, 0}},
        {"recip 2", recip({2, 0}), {0.5, 0}},
        {"recip i", recip({0, 1}), {0, -1}},
        {"recip 3+4i", recip({3, 4}), {0.12, -0.16}},
        {"recip inf", recip({INF, 0}), {0, 0}},
        {"exp -746", exp({-746, 5}), {0, 0}},
        {"exp -746 NaN", exp({-746, NaN}), {0, 0}},
        {"exp -745.2", exp({-745.2, 1}), {0, 0}},
        {"exp 1-0i", exp({1, -0.0}), {std::exp(1.0), 0}},
        {"exp 0", exp({0, 0}), {1, 0}},
        {"ln 0", ln({0, 0}), {-INF, 0}},
        {"ln -1-0i", ln({-1, -0.0}), {0, PI}},
        {"ln -1+0i", ln({-1, 0}), {0, PI}},
        {"ln 1", ln({1, 0}), {0, 0}},
        {"sqrt 0", sqrt({-0.0, -0.0}), {0, 0}},
        {"sqrt -4", sqrt({-4, 0}), {0, 2}},
        {"sqrt -4-0i", sqrt({-4, -0.0}), {0, 2}},
        {"sqrt 3+4i", sqrt({3, 4}), {2, 1}},
        {"sqrt -3+4i", sqrt({-3, 4}), {1, 2}},
        {"sqrt -3-4i", sqrt({-3, -4}), {1, -2}},
        {"sqrt 4-0i", sqrt({4, -0.0}), {2, 0}},
        {"sqrt inf+inf i", sqrt({INF, -INF}), {NaN, NaN}},
        {"sqrt NaN", sqrt({1, NaN}), {NaN, NaN}},
        {"sqrt inf", sqrt({INF, 1}), {INF, 0}},
    };
    for (const Case& c : cases) EXPECT_TRUE(Same(c.got, c.want)) << c.what;
}

TEST(Complex, HugeFiniteArgumentsStayFinite) {
    // |z| beyond the largest double: the root and the logarithm are still representable.
    const Cx z{1e308, 1e308};
    // The magnitude, 1.41e308, still fits in a double, but adding the real part to it gives
    // 2.41e308, which does not. A root built on that sum has to scale first.
    const Cx r = sqrt(z);
    EXPECT_TRUE(Near(r, 1e154 * std::sqrt(Cx(1, 1))));
    // Here the magnitude itself, about 2.12e308, overflows, so the expected logarithm is written
    // as log(1.5e308) plus half of log 2.
    EXPECT_TRUE(Near(ln({1.5e308, -1.5e308}), {std::log(1.5e308) + 0.5 * std::log(2.0), -PI / 4}));
    // With a large negative real part, magnitude plus real part cancels to zero. The small real
    // part of the root, about 3.8e145, must come from dividing the imaginary part by twice the
    // large root.
    EXPECT_TRUE(Near(sqrt({-1.7e308, 1e300}), {1e300 / (2 * std::sqrt(1.7e308)), std::sqrt(1.7e308)}));
}

TEST(Complex, FloorCeilResidue) {
    // Both parts are floored first; if the two fractions sum to 1 or more, the larger one is
    // rounded up, with ties going to the real part. So 0.7+0.4i gives 1, while 0.5+0.4i gives 0.
    // Ceil is the negated floor of the negated value, hence its -0.0. For residue 2 | 3+3i the
    // quotient 1.5+1.5i floors to 2+i, leaving 3+3i - (4+2i) = -1+i.
    const Case cases[] = {
        {"floor 0.7+0.4i", floor({0.7, 0.4}), {1, 0}},
        {"floor 0.6+0.6i", floor({0.6, 0.6}), {1, 0}},
        {"floor 0.5+0.4i", floor({0.5, 0.4}), {0, 0}},
        {"floor 0.3+0.8i", floor({0.3, 0.8}), {0, 1}},
        {"floor -0.5-0.5i", floor({-0.5, -0.5}), {0, -1}},
        {"floor 2.5-1.25i", floor({2.5, -1.25}), {2, -1}},
        {"ceil 0.4+0.4i", ceil({0.4, 0.4}), {-0.0, 1}},
        {"residue 0", residue({0, 0}, {NaN, 5}), {NaN, 5}},
        {"residue 2 | 3+3i", residue({2, 0}, {3, 3}), {-1, 1}},
        {"residue 1+i | 3+2i", residue({1, 1}, {3, 2}), {-1, 0}},
    };
    for (const Case& c : cases) EXPECT_TRUE(Same(c.got, c.want)) << c.what;
}

TEST(Complex, Pow) {
    const Cx i{0, 1};
    // Whole and half exponents must come out exact: (-4)^2.5 has size 32 and angle 2.5 pi, which
    // is i, so the real part is a true zero and not a rounding remnant. A zero exponent gives 1
    // before the base is looked at, even for NaN. A zero base gives inf for a negative real
    // exponent and 0 for NaN or i.
    const Case cases[] = {
        {"0^0", pow({0, 0}, {0, 0}), {1, 0}},
        {"0^2", pow({0, 0}, {2, 0}), {0, 0}},
        {"0^-1", pow({0, 0}, {-1, 0}), {INF, 0}},
        {"0^0.5", pow({0, 0}, {0.5, 0}), {0, 0}},
        {"0^-0.5", pow({0, 0}, {-0.5, 0}), {INF, 0}},
        {"0^NaN", pow({0, 0}, {NaN, 0}), {0, 0}},
        {"0^i", pow({0, 0}, {0, 1}), {0, 0}},
        {"i^2", pow(i, {2, 0}), {-1, 0}},
        {"i^-1", pow(i, {-1, 0}), {0, -1}},
        {"i^1024", pow(i, {1024, 0}), {1, 0}},
        {"(1+i)^3", pow({1, 1}, {3, 0}), {-2, 2}},
        {"-4^0.5", pow({-4, 0}, {0.5, 0}), {0, 2}},
        {"-1^1.5", pow({-1, 0}, {1.5, 0}), {0, -1}},
        {"-1^-0.5", pow({-1, 0}, {-0.5, 0}), {0, -1}},
        {"-4^2.5", pow({-4, 0}, {2.5, 0}), {0, 32}},
        {"-4^-1e-20", pow({-4, 0}, {-1e-20, 0}), {1, 0}},
        {"inf^-2", pow({INF, 0}, {-2, 0}), {0, 0}},
        {"(inf i)^-0.5", pow({1, -INF}, {-0.5, 0}), {0, 0}},
        {"(inf+inf i)^0.5", pow({INF, INF}, {0.5, 0}), {NaN, NaN}},
        {"NaN^0", pow({NaN, NaN}, {0, 0}), {1, 0}},
        {"inf^0", pow({INF, -INF}, {0, 0}), {1, 0}},
    };
    for (const Case& c : cases) EXPECT_TRUE(Same(c.got, c.want)) << c.what;

    // Beyond 1024 the exponent goes through the logarithm, which is no longer exact.
    const Cx big = pow(i, {2000, 0});
    // The true value is exactly 1, so a nonzero imaginary part shows that this exponent took the
    // logarithm route. The next check allows 1e-12 because the angle, about 3141.6, can only be
    // held to roughly 5e-13.
    EXPECT_NE(big.imag(), 0.0);
    EXPECT_TRUE(Near(big, {1, 0}, 1e-12));
    // The principal cube root of -8 is 1 + sqrt(3)i, not the real root -2.
    EXPECT_TRUE(Near(pow({-8, 0}, {1.0 / 3, 0}), {1, std::sqrt(3.0)}));
    const std::complex<double> x{1.5, -0.5}, y{0.25, 2};
    EXPECT_TRUE(Near(pow(x, y), std::pow(x, y)));
    EXPECT_TRUE(Near(pow({2, 1}, {-3.5, 0}), std::pow(std::complex<double>(2, 1), -3.5)));
}

TEST(Complex, GcdAndFirstQuadrant) {
    // Results are turned by powers of i into the first quadrant, so gcd(0, -3+4i) is 4+3i. For 5
    // and 3+4i the common factor is 2+i, since 5 = (2+i)(2-i) and 3+4i = (2+i)(2+i). Fractions
    // work too: 1.5 and 2.5 share 0.5. A NaN argument gives 0.
    const Case cases[] = {
        {"gcd 4 6", gcd({4, 0}, {6, 0}), {2, 0}},
        {"gcd 12 -18", gcd({12, 0}, {-18, 0}), {6, 0}},
        {"gcd 0 y", gcd({0, 0}, {-3, 4}), {4, 3}},
        {"gcd x 0", gcd({0, -5}, {0, 0}), {5, 0}},
        {"gcd 0 0", gcd({0, 0}, {0, 0}), {0, 0}},
        {"gcd NaN", gcd({NaN, 0}, {4, 0}), {0, 0}},
        {"gcd 5 3+4i", gcd({5, 0}, {3, 4}), {2, 1}},
        {"gcd 1.5 2.5", gcd({1.5, 0}, {2.5, 0}), {0.5, 0}},
        {"fq -2", first_quadrant({-2, 0}), {2, 0}},
        {"fq -3i", first_quadrant({0, -3}), {3, 0}},
        {"fq 1", first_quadrant({1, 0}), {1, 0}},
        {"fq -0", first_quadrant({-0.0, -0.0}), {0, 0}},
        {"fq -3+4i", first_quadrant({-3, 4}), {4, 3}},
        {"fq 2-1i", first_quadrant({2, -1}), {1, 2}},
    };
    // Compared as values: the sign of a zero imaginary part is whatever the turns by i left.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what << ": " << show(c.got);
    // The quadrant includes the positive real axis but not the positive imaginary one, so 2i is
    // turned once more to 2.
    EXPECT_EQ(first_quadrant({0, 2}), Cx(2, 0));
}

TEST(Complex, FromDegrees) {
    // Multiples of 90 degrees must be exact, which the cosine of a rounded pi/2 is not: it gives
    // about 6e-17. Other angles use the angle as passed, so the 405 row expects the cosine of 405
    // degrees in radians, not that of 45. In the last row, -1e-14 + 360 rounds to 360 because
    // doubles there are about 5.7e-14 apart.
    const Case cases[] = {
        {"2 at 90", from_degrees(2, 90), {0, 2}},
        {"1 at -90", from_degrees(1, -90), {0, -1}},
        {"1 at 450", from_degrees(1, 450), {0, 1}},
        {"1 at 180", from_degrees(1, 180), {-1, 0}},
        {"3 at -720", from_degrees(3, -720), {3, 0}},
        {"1 at 45", from_degrees(1, 45), {std::cos((45 * PI) / 180), std::sin((45 * PI) / 180)}},
        {"1 at 405", from_degrees(1, 405), {std::cos((405 * PI) / 180), std::sin((405 * PI) / 180)}},
        {"1 at -1e-14", from_degrees(1, -1e-14), {1, 0}},  // reduces to 360, which is angle 0
    };
    for (const Case& c : cases) EXPECT_TRUE(Same(c.got, c.want)) << c.what;
    const Cx nan = from_degrees(1, NaN);
    EXPECT_TRUE(std::isnan(nan.real()) && std::isnan(nan.imag()));
}

TEST(Complex, CircleExactRows) {
    const Cx z{3, 4};
    // Each row is a function number, an argument and the exact result. Number 12 keeps the sign of
    // an imaginary zero, so -1-0i has angle -PI, unlike ln above. Sine and cosine of an infinite
    // imaginary argument rely on zero absorbing infinity: the sine of inf i has real part 0 * inf,
    // which must be 0 and not NaN. The last two rows take the root of 1 - 1.
    const std::tuple<std::int64_t, Cx, Cx> cases[] = {
        {9, z, {3, 0}},
        {10, z, {5, 0}},
        {11, z, {4, 0}},
        {12, z, {std::atan2(4.0, 3.0), 0}},
        {12, {-1, -0.0}, {-PI, 0}},
        {12, {-1, 0}, {PI, 0}},
        {-9, z, z},
        {-10, z, {3, -4}},
        {-11, z, {-4, 3}},
        {1, {0, INF}, {0, INF}},
        {2, {0, INF}, {INF, -0.0}},
        {5, {INF, 0}, {INF, 0}},
        {6, {-INF, 0}, {INF, 0}},
        {1, {1, 0}, {std::sin(1.0), 0}},
        {0, {1, 0}, {0, 0}},   // a zero radicand
        {-4, {1, 0}, {0, 0}},
    };
    for (const auto& [k, arg, want] : cases) {
        const auto got = circle(k, arg);
        // An ASSERT, because the value is dereferenced on the next line.
        ASSERT_TRUE(got) << k;
        EXPECT_TRUE(Same(*got, want)) << k << " o. " << show(arg);
    }
    // Numbers outside -12 to 12 give an empty result. The smallest 64-bit integer has no positive
    // counterpart, so a range check that negates it first would overflow.
    for (std::int64_t k : {std::int64_t{13}, std::int64_t{-13}, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()})
        EXPECT_FALSE(circle(k, z)) << k;
}

TEST(Complex, CircleAgreesWithPrincipalValues) {
    using C = std::complex<double>;
    using F = std::function<C(C)>;
    // Rows 8 and -8 are the same root with opposite signs, and the rows written with std::sqrt fix
    // the principal branch.
    const std::pair<std::int64_t, F> rows[] = {
        {-12, [](C z) { return std::exp(C(0, 1) * z); }},
        {-8, [](C z) { return -std::sqrt(-(1.0 + z * z)); }},
        {-7, [](C z) { return std::atanh(z); }},
        {-6, [](C z) { return std::acosh(z); }},
        {-5, [](C z) { return std::asinh(z); }},
        {-4, [](C z) { return std::sqrt(z * z - 1.0); }},
        {-3, [](C z) { return std::atan(z); }},
        {-2, [](C z) { return std::acos(z); }},
        {-1, [](C z) { return std::asin(z); }},
        {0, [](C z) { return std::sqrt(1.0 - z * z); }},
        {1, [](C z) { return std::sin(z); }},
        {2, [](C z) { return std::cos(z); }},
        {3, [](C z) { return std::tan(z); }},
        {4, [](C z) { return std::sqrt(1.0 + z * z); }},
        {5, [](C z) { return std::sinh(z); }},
        {6, [](C z) { return std::cosh(z); }},
        {7, [](C z) { return std::tanh(z); }},
        {8, [](C z) { return std::sqrt(-(1.0 + z * z)); }},
    };
    // All points lie off both axes, so branch cuts and signed zeros play no part. The point in the
    // left half plane matters for row -4: there (z+1) * sqrt((z-1)/(z+1)) has the opposite sign to
    // sqrt(z*z - 1).
    for (const C z : {C(0.3, 0.4), C(-1.5, 2.5), C(2.25, 0.125)})
        for (const auto& [k, f] : rows) EXPECT_TRUE(Near(*circle(k, z), f(z), 1e-13)) << k << " o. " << show(z);
}

TEST(Complex, GammaFactorialBinomial) {
    // Gamma at either zero is +inf. In the binomial row the factorial of -201.5 is near 1e-376,
    // too small for a double, so it becomes zero in the denominator and the quotient is inf, not
    // NaN.
    const Case cases[] = {
        {"gamma 0", gamma({0, 0}), {INF, 0}},
        {"gamma -0", gamma({-0.0, 0}), {INF, 0}},
        {"binomial with a zero denominator", binomial({-201.5, 0}, {2, 0}), {INF, 0}},
    };
    for (const Case& c : cases) EXPECT_TRUE(Same(c.got, c.want)) << c.what;
    // Dividing a NaN by that zero denominator keeps the NaN.
    EXPECT_TRUE(std::isnan(binomial({-201.5, 0}, {NaN, 0}).real()));

    // The factorial is gamma with 1 added to the real part, and the match must be bit for bit,
    // also for arguments left of zero.
    for (const Cx z : {Cx(0.5, 0), Cx(3, -2), Cx(-2.5, 0.5), Cx(1e-3, -7)})
        EXPECT_TRUE(Same(factorial(z), gamma({z.real() + 1, z.imag()}))) << show(z);

    // The first argument of binomial is how many are chosen and the second is from how many: 2 out
    // of 5 gives 10. Fractions follow the same formula, 1.5! / (0.5! * 1!) = 1.5.
    const std::pair<Cx, Cx> values[] = {
        {gamma({5, 0}), {24, 0}},
        {gamma({0.5, 0}), {1.7724538509055160, 0}},
        {gamma({-0.5, 0}), {-3.5449077018110320, 0}},
        {gamma({1, 1}), {0.49801566811835604, -0.15494982830181069}},
        {factorial({20, 0}), {2432902008176640000.0, 0}},
        {binomial({2, 0}, {5, 0}), {10, 0}},
        {binomial({0.5, 0}, {1.5, 0}), {1.5, 0}},
    };
    for (const auto& [got, want] : values) EXPECT_TRUE(Near(got, want, 1e-12));

    // Large arguments: the power and the exponential would overflow and underflow on their own.
    EXPECT_TRUE(Near(factorial({150, 0}), {5.7133839564458575e262, 0}, 1e-11));
    // 170 is the last whole number whose factorial fits in a double, as 171! is about 1.24e309.
    EXPECT_TRUE(Near(factorial({170, 0}), {7.257415615307994e306, 0}, 1e-11));
    // Past the range the real part must be inf and not NaN; the imaginary part is left unchecked.
    EXPECT_EQ(factorial({200, 0}).real(), INF);
    EXPECT_EQ(factorial({1000, 0}).real(), INF);
}

}  // namespace
}  // namespace vorn::complex
