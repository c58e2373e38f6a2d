#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "symbol/symbol.hpp"

namespace vorn::symbol {
namespace {

TEST(Symbol, InternGivesStableConsecutiveNumbers) {
    EXPECT_EQ(intern(""), 0u);
    EXPECT_EQ(*name(0), "");
    const std::uint32_t a = intern("test-symbol-first");
    const std::uint32_t b = intern("test-symbol-second");
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(intern("test-symbol-first"), a);
    EXPECT_EQ(*name(a), "test-symbol-first");
    // Names are shared, not copied per call.
    EXPECT_EQ(name(b).get(), name(b).get());
    // A name with an embedded NUL is its own symbol.
    const std::uint32_t nul = intern(std::string_view("x\0y", 3));
    EXPECT_NE(nul, intern("x"));
    EXPECT_EQ(*name(nul), std::string("x\0y", 3));
}

TEST(Symbol, UnknownNumbersReadAsTheEmptyName) {
    EXPECT_EQ(*name(0xFFFFFFFFu), "");
    const std::vector<std::uint32_t> ks{intern("test-symbol-n"), 0xFFFFFFF0u, 0};
    const auto ns = names(ks);
    ASSERT_EQ(ns.size(), 3u);
    EXPECT_EQ(*ns[0], "test-symbol-n");
    EXPECT_EQ(*ns[1], "");
    EXPECT_EQ(*ns[2], "");
    EXPECT_TRUE(names({}).empty());
}

TEST(Symbol, CmpOrdersByNameBytes) {
    const std::uint32_t b = intern("b");
    const std::uint32_t a = intern("a");  // interned after "b", still ordered before it
    EXPECT_EQ(cmp(b, a), std::strong_ordering::greater);
    EXPECT_EQ(cmp(a, b), std::strong_ordering::less);
    EXPECT_EQ(cmp(a, a), std::strong_ordering::equal);
    EXPECT_EQ(cmp(intern("ab"), intern("abc")), std::strong_ordering::less);
    EXPECT_EQ(cmp(intern("Z"), a), std::strong_ordering::less);
    // Bytes compare unsigned: a non-ASCII name sorts after every ASCII one.
    EXPECT_EQ(cmp(intern("\xC3\xA9"), intern("z")), std::strong_ordering::greater);
    // A number past the end is the empty name.
    EXPECT_EQ(cmp(0xFFFFFFFFu, a), std::strong_ordering::less);
    EXPECT_EQ(cmp(0xFFFFFFFFu, 0), std::strong_ordering::equal);
}

TEST(Symbol, ConcurrentInternAgrees) {
    constexpr int THREADS = 8, NAMES = 2000;
    std::vector<std::vector<std::uint32_t>> got(THREADS, std::vector<std::uint32_t>(NAMES));
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < THREADS; ++t)
        pool.emplace_back([&, t] {
            ++ready;
            while (ready < THREADS) {
            }
            // Half the threads walk the names backwards so they collide from both ends.
            for (int i = 0; i < NAMES; ++i) {
                const int j = t % 2 ? NAMES - 1 - i : i;
                got[t][j] = intern("test-symbol-race-" + std::to_string(j));
                (void)cmp(got[t][j], 1);
            }
        });
    for (auto& th : pool) th.join();
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < NAMES; ++i) {
        for (int t = 1; t < THREADS; ++t) ASSERT_EQ(got[t][i], got[0][i]) << i;
        EXPECT_EQ(*name(got[0][i]), "test-symbol-race-" + std::to_string(i));
        seen.push_back(got[0][i]);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // Each new name took one slot: the numbers are exactly a run of NAMES.
    EXPECT_EQ(seen.back() - seen.front() + 1, static_cast<std::uint32_t>(NAMES));
}

}  // namespace
}  // namespace vorn::symbol
