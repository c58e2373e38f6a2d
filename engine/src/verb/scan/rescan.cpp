// Float re-scans: an integer scan that left 64 bits, computed again with double running
// values (every element read once, as the nearest double). A NaN (an infinite product that
// meets a zero) answers none and the driver takes its general path.
#include "array/fresh.hpp"
#include "error/error.hpp"
#include "verb/fold/reduce_fold.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::verb {

namespace {

template <class E>
std::optional<array::Buf<double>> rescan(ScalarDyad code, std::span<const E> x, std::uint64_t items,
                                          std::uint64_t atoms, bool suffix) {
  if (!served_op(code)) return std::nullopt;
  if (items == 0 || items * atoms > x.size()) invariant("a float re-scan over a source of the wrong length");
  const simd::Kernels& k = scan_build(atoms);
  array::Fresh<double> out(items * atoms);
  bool ok;
  if constexpr (std::is_same_v<E, std::uint8_t>)
    ok = k.rescan_bool(fold_op(code), x.data(), items, atoms, suffix, out.span().data());
  else
    ok = k.rescan_i64(fold_op(code), x.data(), items, atoms, suffix, out.span().data());
  if (!ok) return std::nullopt;
  return std::move(out).into_buf();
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
