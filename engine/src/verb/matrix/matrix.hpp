#pragma once
// Tables, inner products, determinants and matrix division.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// x u/ y.
Result<Array> table(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);
// x u . v y and its monad.
Result<Array> inner_product(const Verb& u, const Verb& v, bool apl, const Array& x, const Array& y, Ctx& ctx, Span span);
Result<Array> determinant(const Verb& u, const Verb& v, bool apl, const Array& y, Ctx& ctx, Span span);

// A row-major matrix of rows x cols values.
template <class T>
struct Matrix {
  std::vector<T> values;
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
};

// A scalar as 1 x 1, a list as one column, a table as is; read as floats or as complex numbers.
Result<Matrix<double>> as_matrix(const Array& a, Span span);
Result<Matrix<array::Complex>> as_complex_matrix(const Array& a, Span span);
// The least-squares X (n x k) of a X = b by Householder reflections without pivoting; none when a
// is judged rank-deficient.
std::optional<std::vector<double>> lstsq(std::vector<double> a, std::uint64_t m, std::uint64_t n,
                                         std::vector<double> b, std::uint64_t k);
// The real 2m x 2n system of a complex m x n one, and the right-hand sides stacked to match.
std::vector<double> complex_embedding(const std::vector<array::Complex>& a, std::uint64_t m, std::uint64_t n);
std::vector<double> complex_stack(const std::vector<array::Complex>& b, std::uint64_t m, std::uint64_t k);
// The inverse of an extended or rational square table (or list) by exact elimination; none when
// it is not such an array or is exactly singular.
std::optional<Array> exact_matrix_inverse(const Array& y);
Result<Array> complex_matrix_inverse(const Array& y, Span span);
Result<Array> complex_matrix_divide(const Array& x, const Array& y, bool j_rule, Span span);
// APL A∘B: +.× over tables, the shorter inner length padded with zeros.
Result<Array> apl_matrix_product(const Array& x, const Array& y, Ctx& ctx, Span span);
// J %. y and APL ⌹ y; x %. y and x ⌹ y.
Result<Array> matrix_inverse(const Array& y, Ctx& ctx, Span span);
Result<Array> matrix_divide(const Array& x, const Array& y, bool j_rule, Ctx& ctx, Span span);

}  // namespace vorn::verb
