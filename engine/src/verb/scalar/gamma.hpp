#pragma once
// Binomial coefficients of integers.
#include <cstdint>
#include <optional>

namespace vorn::verb {

// x ! y, the number of ways to take x things from y, extended to negative integers, exactly in
// 64 bits; none beyond 4096 factors or when the value (or a step, in 128 bits) does not fit.
std::optional<std::int64_t> binomial_i64(std::int64_t x, std::int64_t y);

// The gamma function (Lanczos, g = 7, nine terms; reflection below 1/2). No pole test: gamma(0)
// is +inf and the negative integers give large finite values.
double gamma(double x);
// ln |gamma(x)| and the sign of gamma(x).
struct LogGamma {
  double value;
  double sign;
};
LogGamma log_gamma(double x);
// x ! y on floats: products for whole x, the gamma quotient otherwise, logarithms when that
// quotient overflows. NaN, infinities and 0 are ordinary results.
double binomial(double x, double y);
double binomial_by_logs(double x, double y);
// x! on floats: exact products for whole x, gamma(x + 1) otherwise.
double factorial(double x);

}  // namespace vorn::verb
