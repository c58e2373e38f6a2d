#pragma once
// Carrying a per-element or per-index function over large data on the pool. Results land at
// their element's index, so they never depend on the thread count or the schedule.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

#include "par/fill.hpp"
#include "par/pool.hpp"

namespace vorn::par {

namespace detail {

// run(lo, hi) over runs that cover [0, n) once, split over the current pool by recursive
// halving, with a stop check between two runs of one thread.
template <class F>
void runs_on_pool(std::uint64_t n, F& run) {
  on_pool([&] {
    halve<bool>(
        0, n,
        [&](std::uint64_t lo, std::uint64_t hi) {
          limits::in_blocks(hi - lo, [&](std::uint64_t a, std::uint64_t b) { run(lo + a, lo + b); });
          return true;
        },
        [](bool, bool) { return true; });
  });
}

// f(i) for every i in [0, n), each once, as `runs_on_pool` splits them.
template <class F>
void each_index_on_pool(std::uint64_t n, F& f) {
  auto run = [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) f(i);
  };
  runs_on_pool(n, run);
}

// f over [0, n) into a vector, split over the current pool by recursive halving.
template <class R, class F>
std::vector<R> collect_on_pool(std::uint64_t n, F& f) {
  if constexpr (std::is_default_constructible_v<R> && std::is_move_assignable_v<R>) {
    // Each result lands in its own slot of the one output: no second vector to move through,
    // whose size in pages would be faulted in again on every large call.
    std::vector<R> out(n);
    auto put = [&](std::uint64_t i) { out[i] = f(i); };
    each_index_on_pool(n, put);
    return out;
  } else {
    // Results with no empty state are built in place and moved out in index order.
    std::vector<std::optional<R>> slots(n);
    auto put = [&](std::uint64_t i) { slots[i].emplace(f(i)); };
    each_index_on_pool(n, put);
    std::vector<R> out;
    out.reserve(n);
    for (std::optional<R>& s : slots) out.push_back(std::move(*s));
    return out;
  }
}

}  // namespace detail

// f of every element, in order. Parallel from 65,536 elements with two or more threads.
template <std::ranges::contiguous_range Xs, class F>
auto map(const Xs& xs, F&& f) {
  using E = std::ranges::range_value_t<Xs>;
  using R = std::decay_t<std::invoke_result_t<F&, const E&>>;
  const E* x = std::ranges::data(xs);
  const std::uint64_t n = std::ranges::size(xs);
  if (n < PARALLEL_MIN || threads() < THREADS_MIN) {
    std::vector<R> out;
    out.reserve(n);
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) out.push_back(f(x[i]));
    });
    return out;
  }
  auto at = [&](std::uint64_t i) { return f(x[i]); };
  return detail::collect_on_pool<R>(n, at);
}

// The same with a partial f returning std::optional: none when f fails for any element.
template <std::ranges::contiguous_range Xs, class F>
auto try_map(const Xs& xs, F&& f) {
  using E = std::ranges::range_value_t<Xs>;
  using R = typename std::decay_t<std::invoke_result_t<F&, const E&>>::value_type;
  const E* x = std::ranges::data(xs);
  const std::uint64_t n = std::ranges::size(xs);
  const std::uint64_t t = threads();
  if (n < PARALLEL_MIN || t < THREADS_MIN) {
    std::vector<R> out(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i % limits::POLL_BLOCK == 0 && i != 0) limits::poll_now();
      auto r = f(x[i]);
      if (!r) return std::optional<std::vector<R>>{};
      out[i] = std::move(*r);
    }
    return std::optional<std::vector<R>>(std::move(out));
  }
  auto [out, ok] = fill_chunks<R>(n, chunk_len_for(n, t), true, [&](std::uint64_t start, std::span<R> chunk) {
    for (std::uint64_t i = 0; i < chunk.size(); ++i) {
      auto r = f(x[start + i]);
      if (!r) return false;
      chunk[i] = std::move(*r);
    }
    return true;
  });
  if (!ok) return std::optional<std::vector<R>>{};
  return std::optional<std::vector<R>>(std::move(out));
}

// Whether pred holds for at least one element. Parallel as `map`, in chunks of chunk_len(n).
template <std::ranges::contiguous_range Xs, class P>
bool any(const Xs& xs, P&& pred) {
  using E = std::ranges::range_value_t<Xs>;
  const E* x = std::ranges::data(xs);
  const std::uint64_t n = std::ranges::size(xs);
  const std::uint64_t t = threads();
  // No exit inside a run of 256, so the test vectorises; a hit still ends the scan soon.
  auto scan = [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; i += 256) {
      const std::uint64_t e = std::min(hi, i + 256);
      unsigned hit = 0;
      for (std::uint64_t j = i; j < e; ++j) hit |= pred(x[j]) ? 1u : 0u;
      if (hit) return true;
    }
    return false;
  };
  if (n < PARALLEL_MIN || t < THREADS_MIN) {
    for (std::uint64_t lo = 0; lo < n; lo += limits::POLL_BLOCK) {
      if (lo != 0) limits::poll_now();
      if (scan(lo, std::min(n, lo + limits::POLL_BLOCK))) return true;
    }
    return false;
  }
  const std::uint64_t c = chunk_len_for(n, t), m = (n + c - 1) / c;
  bool found = false;
  on_pool([&] {
    found = detail::halve<bool>(
        0, m,
        [&](std::uint64_t lo, std::uint64_t hi) {
          bool hit = false;
          for (std::uint64_t k = lo; k < hi; ++k) {
            const std::uint64_t start = k * c;
            limits::in_blocks(std::min(c, n - start), [&](std::uint64_t a, std::uint64_t b) {
              hit = scan(start + a, start + b) || hit;
            });
          }
          return hit;
        },
        [](bool a, bool b) { return a || b; });
  });
  return found;
}

// f(0), ..., f(n - 1) computed on the pool whatever n is: callers decide to go parallel first.
template <class F>
auto map_indexed(std::uint64_t n, F&& f) {
  using R = std::decay_t<std::invoke_result_t<F&, std::uint64_t>>;
  return detail::collect_on_pool<R>(n, f);
}

// run(lo, hi) over runs covering [0, n) once, on the pool whatever n is: for work that stores
// its own results (each index writing only its own slot) and sets up once per run what every
// index of the run needs. How [0, n) is cut depends on the thread count and the schedule.
template <class F>
void for_runs(std::uint64_t n, F&& run) {
  detail::runs_on_pool(n, run);
}

}  // namespace vorn::par
