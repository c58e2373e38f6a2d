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
// totals, then each chunk's running sums from the total before it. Integer sums regroup
// exactly; totals are kept in 128 bits, so only running values that leave 64 bits fail. Each
// chunk goes in blocks, so that a stop is answered inside a long one.
inline constexpr std::uint64_t PARALLEL_SCAN_MIN = std::uint64_t(1) << 20;

template <class E>
std::optional<array::Buf<std::int64_t>> parallel_sum_scan(std::span<const E> x, std::uint64_t n, bool suffix) {
  const std::uint64_t c = par::chunk_len(n), chunks = (n + c - 1) / c;
  auto bounds = [&](std::uint64_t k) { return std::pair{k * c, std::min(n, (k + 1) * c)}; };
  const std::vector<__int128> totals = par::map_indexed(chunks, [&](std::uint64_t k) {
    const auto [lo, hi] = bounds(k);
    __int128 t = 0;
    limits::in_blocks(hi - lo, [&](std::uint64_t a, std::uint64_t b) {
      for (std::uint64_t i = lo + a; i < lo + b; ++i) t += std::int64_t(x[i]);
    });
    return t;
  });
  std::vector<__int128> before(chunks);  // the sum of the chunks that come earlier in the scan
  __int128 run = 0;
  for (std::uint64_t j = 0; j < chunks; ++j) {
    const std::uint64_t k = suffix ? chunks - 1 - j : j;
    before[k] = run;
    run += totals[k];
  }
  array::Fresh<std::int64_t> out(n);
  std::int64_t* o = out.span().data();
  const std::vector<std::uint8_t> ok = par::map_indexed(chunks, [&](std::uint64_t k) -> std::uint8_t {
    if (before[k] < INT64_MIN || before[k] > INT64_MAX) return 0;
    const auto [lo, hi] = bounds(k);
    auto s = static_cast<std::int64_t>(before[k]);
    bool over = false;
    limits::in_blocks(hi - lo, [&](std::uint64_t a, std::uint64_t b) {
      for (std::uint64_t j = a; j < b; ++j) {
        const std::uint64_t i = suffix ? hi - 1 - j : lo + j;
        over |= __builtin_add_overflow(s, std::int64_t(x[i]), &s);
        o[i] = s;
      }
    });
    return !over;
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
