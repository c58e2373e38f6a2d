#pragma once
// Flat folds on the kernels of the chosen CPU level, and the step that combines two partial
// folds; `par::try_fold_chunks` takes one of each.
#include <complex>
#include <cstdint>
#include <optional>

#include "simd/kernels.hpp"

namespace vorn::simd {

// The lane-grouped fold of n >= 1 elements (see Kernels), none when a step failed.
std::optional<std::int64_t> fold_lanes(FoldOp op, const std::uint8_t* x, std::uint64_t n);
std::optional<std::int64_t> fold_lanes(FoldOp op, const std::int64_t* x, std::uint64_t n);
std::optional<double> fold_lanes(FoldOp op, const double* x, std::uint64_t n);
// Complex + and *; none for the other ops.
std::optional<std::complex<double>> fold_lanes(FoldOp op, const std::complex<double>* x, std::uint64_t n);

// x op a, none when the step fails (integer overflow, a NaN float sum or product).
std::optional<std::int64_t> fold_step(FoldOp op, std::int64_t x, std::int64_t a);
std::optional<double> fold_step(FoldOp op, double x, double a);
// Complex + - * never fail (the product counts zero times an infinity or NaN as +0); none
// for the ops that need an order.
std::optional<std::complex<double>> fold_step(FoldOp op, std::complex<double> x, std::complex<double> a);

}  // namespace vorn::simd
