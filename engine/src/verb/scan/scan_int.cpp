// Integer running scans: 64-bit arithmetic with overflow detection over boolean and integer
// data; an overflow anywhere answers none and the driver re-scans in floating point.
#include "array/fresh.hpp"
#include "error/error.hpp"
#include "verb/fold/reduce_fold.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::verb {

namespace {

template <class E>
std::optional<array::Buf<std::int64_t>> scan_ints(ScalarDyad code, std::span<const E> x, std::uint64_t items,
                                                   std::uint64_t atoms, bool suffix) {
  if (!served_op(code)) return std::nullopt;
  if (items == 0 || items * atoms > x.size()) invariant("an integer scan over a source of the wrong length");
  const simd::Kernels& k = scan_build(atoms);
  array::Fresh<std::int64_t> out(items * atoms);
  bool ok;
  if constexpr (std::is_same_v<E, std::uint8_t>)
    ok = k.scan_bool(fold_op(code), x.data(), items, atoms, suffix, out.span().data());
  else
    ok = k.scan_i64(fold_op(code), x.data(), items, atoms, suffix, out.span().data());
  if (!ok) return std::nullopt;
  return std::move(out).into_buf();
}

}  // namespace

std::optional<array::Buf<std::int64_t>> scan_i64(ScalarDyad op, std::span<const std::uint8_t> x, std::uint64_t items,
                                                  std::uint64_t atoms, bool suffix) {
  return scan_ints(op, x, items, atoms, suffix);
}

std::optional<array::Buf<std::int64_t>> scan_i64(ScalarDyad op, std::span<const std::int64_t> x, std::uint64_t items,
                                                  std::uint64_t atoms, bool suffix) {
  return scan_ints(op, x, items, atoms, suffix);
}

}  // namespace vorn::verb
