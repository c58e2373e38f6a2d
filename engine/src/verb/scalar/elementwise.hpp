#pragma once
// The element rules of the scalar dyads on the float and integer paths, and the general
// chunk kernels that apply them one element at a time (every dyad without a dedicated kernel,
// and float chunks whose fast results hold a NaN under the J rules).
#include <cstdint>
#include <optional>

#include "error/error.hpp"
#include "simd/kernels.hpp"
#include "verb/core/codes.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

// x op y on the float path. `tol.by_smaller` chooses the J rules (set) or the APL rules; `ct`
// reaches the residue. Errors carry the span, except the internal ones for cases the callers
// never send.
Result<double> f64_op(ScalarDyad op, const rules::Tol& tol, Span span, double x, double y);

// The logarithm of y to the base x on the float path, given a = ln y and b = ln x (which the
// caller may have computed without reading x and y as floats).
Result<double> logarithm_of_logs(const rules::Tol& tol, Span span, double x, double y, double a, double b);

// The NaN error of x op y: "`x op y` has no value".
Error nan_error(ScalarDyad op, Span span, double x, double y);

// A circle function's angle must stay below 596313653.7295804 in magnitude.
std::optional<Error> turns(Span span, double angle);

// The codes the integer path covers: their integer answers become floats for a whole pass when
// one element leaves the integers.
constexpr bool on_integer_path(ScalarDyad op) {
  switch (op) {
    case ScalarDyad::Add:
    case ScalarDyad::Sub:
    case ScalarDyad::Mul:
    case ScalarDyad::Min:
    case ScalarDyad::Max:
    case ScalarDyad::Pow:
    case ScalarDyad::Residue:
    case ScalarDyad::Binomial: return true;
    default: return false;
  }
}

// x op y in 64-bit integers for the codes the integer path covers (on_integer_path); none on
// overflow, for another exponent than 0 or 1, or another code.
std::optional<std::int64_t> i64_op(ScalarDyad op, std::int64_t x, std::int64_t y);

// One chunk through f64_op: stops at the first element that fails and gives its error.
std::optional<Error> f64_general(ScalarDyad op, const rules::Tol& tol, Span span, const simd::Operand& l,
                                 const simd::Operand& r, std::uint64_t start, double* out, std::uint64_t count);
// One chunk through i64_op: false at the first element it cannot compute.
bool i64_general(ScalarDyad op, const simd::Operand& l, const simd::Operand& r, std::uint64_t start,
                 std::int64_t* out, std::uint64_t count);

}  // namespace vorn::verb
