#pragma once
// Folding one contiguous run right to left with an operation that may be regrouped (+ * <. >.).
// Long runs are cut into chunks folded on the pool; the chunk results are then combined in
// chunk order from the right on the calling thread. The grouping depends only on the length
// and the thread count, so float results repeat exactly for a fixed thread count.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "par/pool.hpp"

namespace vorn::par {

// fold(first, count) folds a run of count >= 1 elements to an optional accumulator (none on
// failure); step(x, a) combines a left partial x with the accumulator a to its right, none
// on failure; settled(a) says that nothing to the left of what a holds can change it (the
// answer is then a, whatever the partials there, failed ones included). n must be at least 1.
// Chunked from 65,536 elements with two or more threads (with one, in blocks of
// `limits::POLL_BLOCK` elements that answer a stop between them, folded from the right until
// one fails or settles); every chunk is folded even when another failed, and any failure to
// the right of where the answer settled makes the result none.
template <class E, class Fold, class Step, class Settled>
auto try_fold_chunks(const E* first, std::uint64_t n, Fold&& fold, Step&& step, Settled&& settled)
    -> std::invoke_result_t<Fold&, const E*, std::uint64_t> {
  using Opt = std::invoke_result_t<Fold&, const E*, std::uint64_t>;
  // A short list folds at once, before the thread count is asked for.
  if (n < PARALLEL_MIN) return fold(first, n);
  const std::uint64_t t = threads();
  if (t < THREADS_MIN) {
    // One thread: blocks folded from the right, with a stop check between them.
    const std::uint64_t b = limits::POLL_BLOCK, m = (n + b - 1) / b;
    Opt a = fold(first + (m - 1) * b, n - (m - 1) * b);
    for (std::uint64_t k = m - 1; a && !settled(*a) && k-- > 0;) {
      limits::poll_now();
      Opt p = fold(first + k * b, b);
      if (!p) return Opt{};
      a = step(*p, *a);
    }
    return a;
  }
  const std::uint64_t c = chunk_len_for(n, t), m = (n + c - 1) / c;
  std::vector<Opt> parts(m);
  on_pool([&] {
    detail::halve<bool>(
        0, m,
        [&](std::uint64_t lo, std::uint64_t hi) {
          for (std::uint64_t k = lo; k < hi; ++k) {
            limits::stop_if_asked();
            parts[k] = fold(first + k * c, std::min(c, n - k * c));
          }
          return true;
        },
        [](bool, bool) { return true; });
  });
  Opt a = std::move(parts[m - 1]);
  for (std::uint64_t k = m - 1; a && !settled(*a) && k-- > 0;) {
    if (!parts[k]) return Opt{};
    a = step(*parts[k], *a);
  }
  return a;
}

// The same for folds that never settle before their end.
template <class E, class Fold, class Step>
auto try_fold_chunks(const E* first, std::uint64_t n, Fold&& fold, Step&& step)
    -> std::invoke_result_t<Fold&, const E*, std::uint64_t> {
  return try_fold_chunks(first, n, fold, step, [](const auto&) { return false; });
}

}  // namespace vorn::par
