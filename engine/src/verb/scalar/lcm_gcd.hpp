#pragma once
// Least common multiples and greatest common divisors of boolean, integer and float data.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/codes.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

// `tolerant` is APL's tolerant rule (gcd_rule "tolerant"): zero keeps the other operand's sign
// and floats snap to near whole numbers.
// A float the scalar dyad takes as an integer: whole and within 64 bits.
bool whole_in_range(double v);
// One step of the scalar dyad on integers whose answer leaves 64 bits: the exact answer rounded
// to a float.
double lcm_gcd_wide(bool lcm, bool tolerant, std::int64_t x, std::int64_t y);
// x lcm y (x gcd y when not `lcm`) of one pair read as floats, as the scalar dyad gives it on
// two atoms; none where it fails (an infinite operand).
std::optional<double> lcm_gcd_real(bool lcm, bool tolerant, const rules::Tol& tol, double x, double y);
// x lcm acc (x gcd acc) into acc, two float rows of one length, as the scalar dyad takes two
// float lists: exactly on integers where every element of both is a whole number within 64
// bits, else element by element in floats; false where a step fails (an infinite operand).
bool lcm_gcd_rows(bool lcm, bool tolerant, const rules::Tol& tol, std::span<const double> x, std::span<double> acc);
// True when x lcm y is y times the sign of x for every nonzero whole x with |x| <= m: y is a
// float past 64 bits so large against m that the tolerant Euclid takes x as the gcd. False
// wherever that is not certain.
bool lcm_keeps(bool tolerant, const rules::Tol& tol, double y, double m);
// The same for every x with 0 < |x| <= m that is not a whole number (y may be one): those steps
// are float ones whatever y is.
bool lcm_keeps_fractions(bool tolerant, const rules::Tol& tol, double y, double m);
// The elements as whole multiples of one unit 10^-scale, each read from its shortest decimal,
// every multiple below 10^12 in magnitude and the scale at most 15; none for an element that
// is not finite or has more digits. Between such values the scalar dyad's gcd is exact: taken
// on integers or on the decimals, whatever the order.
std::optional<std::vector<std::int64_t>> decimal_units(std::span<const double> x, std::uint32_t& scale);
// The double nearest units x 10^-scale.
double from_units(std::int64_t units, std::uint32_t scale);
Result<Data> lcm_gcd_data(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                          std::uint64_t rr, std::uint64_t n, const rules::Tol& tol, bool tolerant, Span span);

}  // namespace vorn::verb
