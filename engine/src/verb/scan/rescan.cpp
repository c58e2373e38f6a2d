// Float re-scans: an integer scan that left 64 bits, computed again with double running
// values (every element read once, as the nearest double). A NaN (an infinite product that
// meets a zero) answers none and the driver takes its general path.
#include "error/error.hpp"
#include "verb/fold/reduce_fold.hpp"
#include "verb/scan/blocks.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::verb {

namespace {

template <class E>
std::optional<array::Buf<double>> rescan(ScalarDyad code, std::span<const E> x, std::uint64_t items,
                                          std::uint64_t atoms, bool suffix) {
  if (!served_op(code)) return std::nullopt;
  if (items == 0 || items * atoms > x.size()) invariant("a float re-scan over a source of the wrong length");
  const simd::Kernels& k = scan_build(atoms);
  const simd::FoldOp op = fold_op(code);
  return scan_blocked<double>(x.data(), items, atoms, suffix, [&](const E* b, auto n, auto w, auto carry, auto out) {
    if constexpr (std::is_same_v<E, std::uint8_t>)
      return k.rescan_bool(op, b, n, w, suffix, carry, out);
    else
      return k.rescan_i64(op, b, n, w, suffix, carry, out);
  });
}

}  // namespace

std::optional<array::Buf<double>> scan_f64(ScalarDyad op, std::span<const std::uint8_t> x, std::uint64_t items,
                                            std::uint64_t atoms, bool suffix) {
  return rescan(op, x, items, atoms, suffix);
}

std::optional<array::Buf<double>> scan_f64(ScalarDyad op, std::span<const std::int64_t> x, std::uint64_t items,
                                            std::uint64_t atoms, bool suffix) {
  return rescan(op, x, items, atoms, suffix);
}

}  // namespace vorn::verb
