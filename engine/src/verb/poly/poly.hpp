#pragma once
// Polynomials and the hypergeometric series.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "complex/complex.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

// Forms of a polynomial and evaluation (eval.cpp).
Result<std::vector<Cx>> poly_coeffs(const Array& a, Span span);
Result<std::pair<Cx, Array>> root_form(const Array& y, bool allow_single, Span span);
Result<std::vector<Cx>> root_form_coeffs(const Array& y, Span span);
// m (x - r1) (x - r2) ... expanded into coefficients, constant term first; the exact one gives
// none when an operation on infinities fails.
std::vector<Cx> expand_roots(Cx m, std::span<const Cx> roots);
std::optional<std::vector<exact::Rat>> exact_expand_roots(exact::Rat m, std::span<const exact::Rat> roots);
Result<Cx> sparse_value(const Array& table, Cx x, Span span);
Result<Array> poly_eval(const Array& x, const Array& y, Span span);
std::optional<Array> exact_poly_eval(const Array& x, const Array& y);
// x p. y over a whole y at once for one unboxed inexact polynomial; none when another path must run.
std::optional<Result<Array>> poly_eval_points(const Array& x, const Array& y, Span span);
// Real coefficients x (a list or an atom) at one real point, as x p. y gives it; none where the
// value is not finite or x is of another kind or shape.
std::optional<double> poly_real_at(const Array& x, double point);

Array scalar_complex_or_real(Cx v);
Array complex_or_real(std::vector<Cx> v);
Array complex_or_real(array::Shape shape, std::vector<Cx> v);
std::optional<std::vector<exact::Rat>> exact_values(const Array& a);
Array narrow_exact(Array a);
Array exact_typed(bool keep_rational, array::Shape shape, std::vector<exact::Rat> v);
std::optional<Array> exact_root_form(const Array& y);
// Nothing, or the limit error when expanding the roots of the boxed root form y would take too
// long: each root multiplies into every coefficient so far, and exact coefficients grow with
// the size of every root.
Result<void> expansion_work(const Array& y, Span span);
Result<std::optional<Array>> exact_sparse_poly(const Array& y, Span span);

// Derivative and integral (calculus.cpp).
Result<Array> poly_deriv(const Array& y, Span span);
Result<Array> poly_integral(const Array& x, const Array& y, Span span);

// Roots and their expansion (roots.cpp).
Result<Array> poly_roots(const Array& y, Span span);

// APL x ⌹[8] y (the product) and x ⌹[9] y (quotient and remainder, boxed).
Result<Array> poly_multiply(const Array& x, const Array& y, Span span);
Result<Array> poly_divide(const Array& x, const Array& y, Span span);

// The hypergeometric series (hypergeometric.cpp).
Result<Array> hypergeometric(const std::vector<Cx>& num, const std::vector<Cx>& den, const Array& y, Span span);
std::pair<std::vector<Cx>, std::vector<Cx>> cancel_parameters(const std::vector<Cx>& num, const std::vector<Cx>& den);
Result<Cx> hypergeometric_at(const std::vector<Cx>& num, const std::vector<Cx>& den, Cx z,
                             std::optional<std::int64_t> count, Span span);
Result<Array> hypergeometric_dyad(const std::vector<Cx>& num, const std::vector<Cx>& den, const Array& x,
                                  const Array& y, Span span);

}  // namespace vorn::verb
