#pragma once
// Least common multiples and greatest common divisors of boolean, integer and float data.
#include <cstdint>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/codes.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

// `tolerant` is APL's tolerant rule (gcd_rule "tolerant"): zero keeps the other operand's sign
// and floats snap to near whole numbers.
Result<Data> lcm_gcd_data(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                          std::uint64_t rr, std::uint64_t n, const rules::Tol& tol, bool tolerant, Span span);

}  // namespace vorn::verb
