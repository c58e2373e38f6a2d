#include <gtest/gtest.h>

#include <gmpxx.h>

#include <new>
#include <vector>

#include "exact/rat.hpp"
#include "limits/axes.hpp"
#include "limits/exact_bytes.hpp"
#include "limits/limits.hpp"

namespace vorn {
namespace {

using Shape = std::vector<std::uint64_t>;

TEST(Limits, ElementsWithinCeiling) {
    const std::pair<Shape, std::uint64_t> cases[] = {
        {{}, 1},
        {{0, 4294967296, 4294967296}, 0},
        {{4294967296, 4294967296, 0}, 0},
        {{65536, 65536}, 4294967296},
        {{2, 3, 4}, 24},
        {{4294967296}, 4294967296},
    };
    for (const auto& [shape, n] : cases) {
        auto r = limits::elements(shape, Span{});
        ASSERT_TRUE(r.has_value()) << r.error().msg;
        EXPECT_EQ(*r, n);
    }
}

TEST(Limits, ElementsPastCeiling) {
    const Span at{4, 9};
    auto r = limits::elements(Shape{65536, 65537}, at);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (Error{ErrorKind::Limit,
                                "a result of 4295032832 elements is past the 4294967296-element ceiling", at,
                                {"the shape asked for is 65536 65537"}}));

    // The count is the product where the ceiling was first passed, the note the whole shape.
    r = limits::elements(Shape{100000, 100000, 3}, at);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().msg, "a result of 10000000000 elements is past the 4294967296-element ceiling");
    EXPECT_EQ(r.error().notes, (std::vector<std::string>{"the shape asked for is 100000 100000 3"}));

    // Axes near 2^64 must not wrap the running product.
    r = limits::elements(Shape{18446744073709551615u, 18446744073709551615u}, at);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().msg, "a result of 18446744073709551615 elements is past the 4294967296-element ceiling");
}

TEST(Limits, Count) {
    EXPECT_EQ(limits::count(4294967296, Span{}).value(), 4294967296u);
    EXPECT_EQ(limits::count(0, Span{}).value(), 0u);

    auto r = limits::count(4294967297, Span{1, 2});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (Error{ErrorKind::Limit,
                                "a result of 4294967297 elements is past the 4294967296-element ceiling",
                                Span{1, 2}, {}}));

    const unsigned __int128 big = ~static_cast<unsigned __int128>(0);
    r = limits::count(big, Span{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().msg,
              "a result of 340282366920938463463374607431768211455 elements is past the "
              "4294967296-element ceiling");
    r = limits::count(static_cast<unsigned __int128>(1) << 64, Span{});
    EXPECT_EQ(r.error().msg, "a result of 18446744073709551616 elements is past the 4294967296-element ceiling");
}

TEST(Limits, TooManyWithAndWithoutShape) {
    const Shape shape{7, 0, 9};
    Error e = limits::too_many(12, std::span<const std::uint64_t>(shape), Span{3, 3});
    EXPECT_EQ(e.notes, (std::vector<std::string>{"the shape asked for is 7 0 9"}));
    EXPECT_EQ(e.span, (Span{3, 3}));
    EXPECT_TRUE(limits::too_many(12, std::nullopt, Span{}).notes.empty());
}

TEST(Limits, AxesPastTheLongestAreRefusedEvenWhenEmpty) {
    EXPECT_TRUE(limits::elements(Shape{9223372036854775807ull, 0}, Span{}).has_value());
    for (const Shape& s : {Shape{9223372036854775808ull, 0}, Shape{0, 18446744073709551615ull}}) {
        auto r = limits::elements(s, Span{});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ErrorKind::Limit);
    }
    EXPECT_EQ(limits::axis((unsigned __int128)9223372036854775807ull * 2, Span{}).error().msg,
              "an axis of 18446744073709551614 is longer than the longest axis, 9223372036854775807");
}

TEST(Limits, ProductsHoldInsteadOfWrapping) {
    EXPECT_EQ(limits::product(Shape{}), 1u);
    EXPECT_EQ(limits::product(Shape{4294967296, 4294967296, 0}), 0u);
    EXPECT_EQ(limits::product(Shape{4294967296, 4294967296}), UINT64_MAX);  // wraps to 0 unchecked
    EXPECT_EQ(limits::product(Shape{3, 5}), 15u);
    EXPECT_EQ(*limits::cells(Shape{65536, 65536}, Span{}), 4294967296u);
    EXPECT_EQ(limits::cells(Shape{1000000000000000000ull}, Span{}).error().msg,
              "a frame of 1000000000000000000 cells is past the 4294967296-element ceiling");
    EXPECT_FALSE(limits::cells(Shape{4294967296, 4294967296}, Span{}).has_value());
}

TEST(Limits, ShapesPastTheAxisCeilingAreRefusedEvenWhenEmpty) {
    Shape s(limits::AXES_CEILING, 1);
    EXPECT_EQ(*limits::elements(s, Span{}), 1u);
    s.push_back(0);
    auto r = limits::elements(s, Span{2, 3});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (Error{ErrorKind::Limit, "a result of 1048577 axes is past the 1048576-axis ceiling",
                                Span{2, 3}, {}}));
}

TEST(Limits, DigitsOfExactNumbersAreCountedAndGivenBack) {
    exact::install_gmp_allocator();
    const std::int64_t before = limits::exact_bytes_held();
    {
        mpz_class big;
        mpz_ui_pow_ui(big.get_mpz_t(), 2, 1u << 24);  // 2 MiB of digits
        const mpz_class copy = big;
        EXPECT_GE(limits::exact_bytes_held() - before, std::int64_t{2} << 21);
    }
    EXPECT_EQ(limits::exact_bytes_held(), before);
    // Small numbers are not counted: the element ceiling bounds them as it bounds floats.
    {
        const mpz_class small = 12345;
        EXPECT_EQ(limits::exact_bytes_held(), before);
    }
}

// An operation of GMP that passes the budget halfway through is finished, not unwound (which would
// lose its scratch blocks); the budget refuses at the next check between operations, and every
// block is given back. Run in a child, since the lowered budget holds for the whole process.
TEST(LimitsDeathTest, DigitsPastTheBudgetAreRefusedBetweenOperations) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            exact::install_gmp_allocator();
            limits::lower_exact_budget(std::uint64_t{64} << 20);
            const std::int64_t before = limits::exact_bytes_held();
            bool refused = false;
            try {
                mpz_class a;
                mpz_ui_pow_ui(a.get_mpz_t(), 3, 100'000'000);  // about 19 MiB
                mpz_class r = a;
                r *= r;
                // In place, as a power is computed: 79 MiB, with a copy of r as scratch, passes the
                // budget inside GMP.
                r *= r;
                limits::check_exact_budget();
            } catch (const std::bad_alloc&) {
                refused = true;
            }
            const bool given_back = limits::exact_bytes_held() == before;
            // Nothing is left refused once the digits are back.
            mpz_class b;
            mpz_ui_pow_ui(b.get_mpz_t(), 3, 10'000'000);
            b *= b;
            limits::check_exact_budget();
            std::exit(refused && given_back && !limits::exact_over_budget() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vorn
