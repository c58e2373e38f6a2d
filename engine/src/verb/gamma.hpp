#pragma once
// Binomial coefficients of integers.
#include <cstdint>
#include <optional>

namespace vorn::verb {

// x ! y, the number of ways to take x things from y, extended to negative integers, exactly in
// 64 bits; none beyond 4096 factors or when the value (or a step, in 128 bits) does not fit.
std::optional<std::int64_t> binomial_i64(std::int64_t x, std::int64_t y);

}  // namespace vorn::verb
