// Integer running scans: 64-bit arithmetic with overflow detection over boolean and integer
// data; an overflow anywhere answers none and the driver re-scans in floating point.
#include "array/fresh.hpp"
#include "error/error.hpp"
#include "par/map.hpp"
#include "verb/fold/reduce_fold.hpp"
#include "verb/scan/blocks.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::verb {

namespace {

// From this many elements a sum scan of a list goes to the pool in two passes: the chunks'
// totals, then each chunk's running sums on the scan kernel, carried in from the total before
// it. Integer sums regroup exactly; totals are kept in 128 bits, so only running values that
// leave 64 bits fail. Both passes go in blocks, so that a stop is answered inside a long chunk.
inline constexpr std::uint64_t PARALLEL_SCAN_MIN = std::uint64_t(1) << 20;

// The sum of n elements: booleans counted a vector at a time, integers on the lane fold, and
// in 128 bits one by one only where that overflows.
__int128 block_sum(const simd::Kernels& k, const std::uint8_t* x, std::uint64_t n) { return k.count_ones(x, n); }
__int128 block_sum(const simd::Kernels& k, const std::int64_t* x, std::uint64_t n) {
  if (n == 0) return 0;
  if (const simd::FoldI64 f = k.fold_lanes_i64(simd::FoldOp::Add, x, n); f.ok) return f.acc;
  __int128 t = 0;
  for (std::uint64_t i = 0; i < n; ++i) t += x[i];
  return t;
}

template <class E>
std::optional<array::Buf<std::int64_t>> parallel_sum_scan(std::span<const E> x, std::uint64_t n, bool suffix) {
  const simd::Kernels& k = simd::kernels();
  const std::uint64_t c = par::chunk_len(n), chunks = (n + c - 1) / c;
  auto bounds = [&](std::uint64_t j) { return std::pair{j * c, std::min(n, (j + 1) * c)}; };
  const std::vector<__int128> totals = par::map_indexed(chunks, [&](std::uint64_t j) {
    const auto [lo, hi] = bounds(j);
    __int128 t = 0;
    limits::in_blocks(hi - lo, [&](std::uint64_t a, std::uint64_t b) { t += block_sum(k, x.data() + lo + a, b - a); });
    return t;
  });
  std::vector<__int128> before(chunks);  // the sum of the chunks that come earlier in the scan
  __int128 run = 0;
  for (std::uint64_t i = 0; i < chunks; ++i) {
    const std::uint64_t j = suffix ? chunks - 1 - i : i;
    before[j] = run;
    run += totals[j];
  }
  array::Fresh<std::int64_t> out(n);
  std::int64_t* o = out.span().data();
  const std::vector<std::uint8_t> ok = par::map_indexed(chunks, [&](std::uint64_t j) -> std::uint8_t {
    if (before[j] < INT64_MIN || before[j] > INT64_MAX) return 0;
    const auto [lo, hi] = bounds(j);
    const std::int64_t carry = static_cast<std::int64_t>(before[j]);
    std::int64_t* oc = o + lo;
    return scan_in_blocks(hi - lo, 1, suffix, [&](std::uint64_t at, std::uint64_t count, std::uint64_t,
                                                   std::optional<std::uint64_t> from) {
      const std::int64_t* in = from ? oc + *from : &carry;
      if constexpr (std::is_same_v<E, std::uint8_t>)
        return k.scan_bool(simd::FoldOp::Add, x.data() + lo + at, count, 1, suffix, in, oc + at);
      else
        return k.scan_i64(simd::FoldOp::Add, x.data() + lo + at, count, 1, suffix, in, oc + at);
    });
  });
  for (const std::uint8_t f : ok)
    if (!f) return std::nullopt;
  return std::move(out).into_buf();
}

template <class E>
std::optional<array::Buf<std::int64_t>> scan_ints(ScalarDyad code, std::span<const E> x, std::uint64_t items,
                                                   std::uint64_t atoms, bool suffix) {
  if (!served_op(code)) return std::nullopt;
  if (items == 0 || items * atoms > x.size()) invariant("an integer scan over a source of the wrong length");
  if (code == ScalarDyad::Add && atoms == 1 && items >= PARALLEL_SCAN_MIN && par::threads() >= par::THREADS_MIN)
    return parallel_sum_scan(x, items, suffix);
  const simd::Kernels& k = scan_build(atoms);
  const simd::FoldOp op = fold_op(code);
  return scan_blocked<std::int64_t>(x.data(), items, atoms, suffix,
                                    [&](const E* b, auto n, auto w, auto carry, auto out) {
                                      if constexpr (std::is_same_v<E, std::uint8_t>)
                                        return k.scan_bool(op, b, n, w, suffix, carry, out);
                                      else
                                        return k.scan_i64(op, b, n, w, suffix, carry, out);
                                    });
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
