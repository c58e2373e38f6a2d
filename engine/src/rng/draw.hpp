#pragma once
// The three ways a random primitive draws from a Mersenne Twister. Each is fixed word for word,
// so a fixed seed gives the same numbers in every build and on every thread count.
#include <cstdint>
#include <vector>

#include "rng/rng.hpp"

namespace vorn::rng {

// An integer in [0, n), 1 <= n < 2^63: two words make one 64-bit value (the first the high half),
// redrawn while it falls in the uneven tail; n = 1 draws nothing.
std::uint64_t below(Mt19937& g, std::uint64_t n);

// A float in [0, 1) of 53 random bits from two words.
double unit(Mt19937& g);

// k distinct integers in [0, n), k <= n, in drawing order: a partial Fisher-Yates shuffle of
// 0 .. n-1 that stores only the displaced positions, so time and space follow k, not n.
std::vector<std::int64_t> deal(Mt19937& g, std::uint64_t k, std::uint64_t n);

}  // namespace vorn::rng
