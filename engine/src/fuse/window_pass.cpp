/*
 * Folds windows over a span of doubles or 64-bit integers by handing the work to
 * verb::window_fold_range. Both entry points share one template, which returns false without
 * touching out when the op code is not accepted.
 */
#include "fuse/window_pass.hpp"

#include "simd/kernels.hpp"
#include "verb/window/windows.hpp"

namespace vorn::fuse {

namespace {

bool windowed(std::uint8_t op) { return op == 0 || op == 2 || op == 5 || op == 6; }

// op is cast straight to simd::FoldOp, so its numbering must match that enum.
template <class T>
bool pass(std::uint8_t op, std::uint64_t width, std::span<const T> values, std::uint64_t a0, std::span<T> out) {
  if (!windowed(op)) return false;
  return verb::window_fold_range<T, T>(static_cast<simd::FoldOp>(op), values, values.size(), width, a0, out);
}

}  // namespace

bool window_pass_f64(std::uint8_t op, std::uint64_t width, std::span<const double> values, std::uint64_t a0,
                     std::span<double> out) {
  return pass(op, width, values, a0, out);
}

bool window_pass_i64(std::uint8_t op, std::uint64_t width, std::span<const std::int64_t> values, std::uint64_t a0,
                     std::span<std::int64_t> out) {
  return pass(op, width, values, a0, out);
}

}  // namespace vorn::fuse
