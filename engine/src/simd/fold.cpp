#include "simd/fold.hpp"

#include "error/error.hpp"
#include "simd/kernels/steps.hpp"

namespace vorn::simd {
namespace {

template <class R>
std::optional<decltype(R::acc)> present(R r) {
  if (!r.ok) return std::nullopt;
  return r.acc;
}

void check_run(std::uint64_t n) {
  if (n == 0) invariant("a flat fold of no elements");
}

}  // namespace

std::optional<std::int64_t> fold_lanes(FoldOp op, const std::uint8_t* x, std::uint64_t n) {
  check_run(n);
  return present(kernels().fold_lanes_bool(op, x, n));
}

std::optional<std::int64_t> fold_lanes(FoldOp op, const std::int64_t* x, std::uint64_t n) {
  check_run(n);
  return present(kernels().fold_lanes_i64(op, x, n));
}

std::optional<double> fold_lanes(FoldOp op, const double* x, std::uint64_t n) {
  check_run(n);
  return present(kernels().fold_lanes_f64(op, x, n));
}

std::optional<std::complex<double>> fold_lanes(FoldOp op, const std::complex<double>* x, std::uint64_t n) {
  check_run(n);
  const FoldCx r = kernels().fold_lanes_cx(op, reinterpret_cast<const double*>(x), n);
  if (!r.ok) return std::nullopt;
  return std::complex<double>(r.re, r.im);
}

std::optional<std::int64_t> fold_step(FoldOp op, std::int64_t x, std::int64_t a) {
  std::uint64_t bad = 0;
  std::int64_t r = 0;
  switch (op) {
    case FoldOp::Add: r = steps::int_step<FoldOp::Add>(x, a, bad); break;
    case FoldOp::Sub: r = steps::int_step<FoldOp::Sub>(x, a, bad); break;
    case FoldOp::Mul: r = steps::int_step<FoldOp::Mul>(x, a, bad); break;
    case FoldOp::Min: r = steps::int_step<FoldOp::Min>(x, a, bad); break;
    case FoldOp::Max: r = steps::int_step<FoldOp::Max>(x, a, bad); break;
    default: bad = 1;
  }
  if (bad != 0) return std::nullopt;
  return r;
}

std::optional<double> fold_step(FoldOp op, double x, double a) {
  std::uint64_t bad = 0;
  double r = 0;
  switch (op) {
    case FoldOp::Add: r = steps::float_step<FoldOp::Add>(x, a, bad); break;
    case FoldOp::Sub: r = steps::float_step<FoldOp::Sub>(x, a, bad); break;
    case FoldOp::Mul: r = steps::float_step<FoldOp::Mul>(x, a, bad); break;
    case FoldOp::Min: r = steps::float_step<FoldOp::Min>(x, a, bad); break;
    case FoldOp::Max: r = steps::float_step<FoldOp::Max>(x, a, bad); break;
    default: bad = 1;
  }
  if (bad != 0) return std::nullopt;
  return r;
}

std::optional<std::complex<double>> fold_step(FoldOp op, std::complex<double> x, std::complex<double> a) {
  std::uint64_t bad = 0;
  const steps::Pair u{x.real(), x.imag()}, v{a.real(), a.imag()};
  steps::Pair r{};
  switch (op) {
    case FoldOp::Add: r = steps::cx_step<FoldOp::Add>(u, v, bad); break;
    case FoldOp::Sub: r = steps::cx_step<FoldOp::Sub>(u, v, bad); break;
    case FoldOp::Mul: r = steps::cx_step<FoldOp::Mul>(u, v, bad); break;
    default: return std::nullopt;
  }
  return std::complex<double>(r.re, r.im);
}

}  // namespace vorn::simd
