#pragma once
// The prefix and suffix scan driver, and the typed running scans it tries first.
#include "array/buf.hpp"
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/tol.hpp"
#include "simd/kernels.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

struct Verb;
struct Ctx;

// u\ y over prefixes, or u\. y over suffixes.
Result<Array> runs(const Verb& u, const Array& y, bool suffixes, Ctx& ctx, Span span);

// Typed running scans of + - * <. >. along the leading axis: `items` >= 1 items of `atoms`
// atoms each (x holds at least items * atoms elements), row i the running combination of
// items 0..i (prefix) or i..items-1 (suffix), in x's layout. Minus only comes with suffix.
// Integers (booleans read as 0 and 1): none when + - * leave 64 bits anywhere.
std::optional<array::Buf<std::int64_t>> scan_i64(ScalarDyad op, std::span<const std::uint8_t> x, std::uint64_t items,
                                                  std::uint64_t atoms, bool suffix);
std::optional<array::Buf<std::int64_t>> scan_i64(ScalarDyad op, std::span<const std::int64_t> x, std::uint64_t items,
                                                  std::uint64_t atoms, bool suffix);
// Doubles, integers read as the nearest double: none when + - * give NaN anywhere.
std::optional<array::Buf<double>> scan_f64(ScalarDyad op, std::span<const std::uint8_t> x, std::uint64_t items,
                                            std::uint64_t atoms, bool suffix);
std::optional<array::Buf<double>> scan_f64(ScalarDyad op, std::span<const std::int64_t> x, std::uint64_t items,
                                            std::uint64_t atoms, bool suffix);
std::optional<array::Buf<double>> scan_f64(ScalarDyad op, std::span<const double> x, std::uint64_t items,
                                            std::uint64_t atoms, bool suffix);
// Complex + - *, never failing (a zero times an infinity or NaN counts +0 in each partial
// product); none only for the ops complex data cannot scan.
std::optional<array::Buf<std::complex<double>>> scan_cx(ScalarDyad op, std::span<const std::complex<double>> x,
                                                         std::uint64_t items, std::uint64_t atoms, bool suffix);

// Running scans of the boolean or, and, not-equal, equal and less, of a list of booleans under
// * <. >. (as integers), of integer gcd and lcm (`tolerant_gcd`: a zero gives the other operand
// as it is), and prefix minus of booleans and integers; items >= 2. None for other ops or
// kinds, or where a step could leave 64 bits.
std::optional<Data> logic_scan(ScalarDyad op, const Array& y, std::uint64_t items, std::uint64_t atoms, bool suffix,
                               bool tolerant_gcd);
// The prefix lcm scan of an integer list, each prefix as its own insert gives it: integer
// steps, then the step that leaves 64 bits rounded to a float and float steps after it, or the
// domain error of the first prefix that meets an infinity. None on -2^63.
std::optional<Result<Data>> lcm_prefix_scan(std::span<const std::int64_t> x, bool tolerant, const rules::Tol& tol,
                                            Span span);
// The prefix gcd (lcm when `lcm`) scan of float data, each prefix as its own insert gives it,
// where every step of that insert is exact: none elsewhere.
std::optional<Data> float_gcd_prefix_scan(bool lcm, bool tolerant, const rules::Tol& tol, std::span<const double> x,
                                          std::uint64_t items, std::uint64_t atoms);
// The same of any float list, step by step as each prefix's insert takes it, a prefix's steps
// ending where they meet an earlier prefix's; none where an element is infinite.
std::optional<Data> float_gcd_prefix_walks(bool lcm, bool tolerant, const rules::Tol& tol,
                                           std::span<const double> x);
// The prefix scan of + - * over boolean, integer or float data as floats in one pass, with the
// NaN rules of the J dyads when `j_rules` (an infinity meeting its opposite is a NaN error).
Result<Data> float_prefix_scan(ScalarDyad op, const Array& y, std::uint64_t items, std::uint64_t atoms, bool j_rules,
                               Span span);

// The prefix scan of + - * <. >. over extended or rational data, exact, by running values;
// none for other ops or kinds, or where a step has no value.
std::optional<Data> exact_prefix_scan(ScalarDyad op, const Array& y, std::uint64_t items, std::uint64_t atoms);

// The build a typed scan runs on: the chosen level's for items of 16 or more atoms (choosing
// the level on first need), the baseline build otherwise.
const simd::Kernels& scan_build(std::uint64_t atoms);
inline constexpr std::uint64_t SCAN_WIDE_ITEM = 16;

// The scan of an insert of `[ + c * ]` or `(c * ]) + [` (v is the insert's verb) in one
// pass in float or complex arithmetic; none when v is not such a fork or the kinds do not
// fit, or when a prefix scan's powers of c stop being finite.
std::optional<Array> affine_scan(const Verb& v, const Array& y, std::uint64_t items, std::uint64_t atoms, bool suffix);

}  // namespace vorn::verb
