#pragma once
// The 8!: number formats: default texts, width.decimals texts, and their packaging.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gmpxx.h>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::foreign {

// The most decimals a format writes.
inline constexpr std::uint64_t MAX_DECIMALS = 65535;

// The limit error of a format asking for more than MAX_DECIMALS decimals.
inline std::unexpected<Error> too_many_decimals(Span span) {
  return fail(ErrorKind::Limit, "format writes at most " + std::to_string(MAX_DECIMALS) + " decimals", span);
}
// The shape of a formatted table: y's shape with its last axis (a new one for a scalar) `line` long.
inline Shape with_line(Shape shape, std::uint64_t line) {
  if (shape.empty()) shape.push_back(line);
  else shape.back() = line;
  return shape;
}

struct FormatSpec {
  std::uint64_t width = 0;  // 0: as wide as the number needs
  std::uint64_t decimals = 0;
  bool commas = false;  // modifier c: the integer digits in groups of three, set off by commas
  bool left = false;    // modifier l: padded on the right
};

Result<FormatSpec> parse_spec(std::string_view text, Span span);
std::string format_number(double x);
std::string placed(const FormatSpec& spec, double x);
// The digits rounded to n significant ones (ties up), with the exponent a carry may raise.
std::pair<std::string, std::int64_t> round_digits(std::string digits, std::int64_t exponent, std::uint64_t n);
// The text of |x| with exactly `decimals` digits after the point, correctly rounded.
std::string fixed_decimals(double x, std::uint64_t decimals);
// round(|x| * 10^p), halves to even, on the exact binary value.
mpz_class rounded_scaled(double x, std::int64_t p);
// The mantissa of |x| (x finite) with exactly `decimals` digits after its point, and the exponent.
std::pair<std::string, std::int64_t> scaled_decimals(double x, std::uint64_t decimals);
// round(num/den * 10^p), halves to even (num >= 0, den > 0).
mpz_class rounded_ratio(const mpz_class& num, const mpz_class& den, std::int64_t p);
// The same two texts of the exact value |num/den| (den > 0).
std::string fixed_decimals(const mpz_class& num, const mpz_class& den, std::uint64_t decimals);
std::pair<std::string, std::int64_t> scaled_decimals(const mpz_class& num, const mpz_class& den,
                                                     std::uint64_t decimals);
// The text of one number of J's dyadic format: fixed or scaled, `minus` as its negative sign.
std::u32string format_field(double v, std::uint64_t decimals, bool scaled, char32_t minus);
// The same for the exact value num/den (den > 0).
std::u32string format_field(const mpz_class& num, const mpz_class& den, std::uint64_t decimals, bool scaled,
                            char32_t minus);
// x ": y for numbers; nothing when y is boxed and x asks for its default format.
Result<std::optional<Array>> format_spec_j(const Array& x, const Array& y, char32_t minus, Span span);
// A decimal text rounded half up to exactly d decimals, on its digits.
std::string round_decimal_text(std::string_view text, std::uint64_t d);
// |x| with d decimals: the scaled double rounded (plain) or the shortest text rounded (padded).
std::string fixed_digits(double x, std::uint64_t d, bool padded);
// s significant digits of x (no point) and the exponent, from the shortest text.
std::pair<std::string, std::int64_t> scaled_digits(double x, std::uint64_t s);
// APL's x ⍕ y.
Result<Array> format_spec(const Array& x, const Array& y, char32_t minus, bool padded, Span span);
// The 8!:form of y; `spec` is the left argument's text, when there is one.
Result<Array> format_foreign(const Array& y, int form, const std::optional<std::string>& spec, Span span);

}  // namespace vorn::foreign
