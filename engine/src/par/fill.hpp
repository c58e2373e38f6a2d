#pragma once
// Filling a fresh, zeroed output vector chunk by chunk, on the calling thread when the work is
// small and on the pool when it is large. A per-chunk function gets the absolute position of
// its chunk's first element and the chunk; it may run on several threads at once, reads what
// it likes and writes only its own chunk.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "error/error.hpp"
#include "par/pool.hpp"

namespace vorn::par {

// A zero-filled vector of n elements. A large one asks the kernel for huge pages before its
// first touch, which maps it in a 512th of the page faults: on big results the faults, not the
// copying, set the pace.
template <class T>
std::vector<T> zeroed(std::uint64_t n) {
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
  std::vector<T> out;
  out.reserve(n);
  if (n * sizeof(T) >= 2 * HUGE_PAGE) {
    const auto start = reinterpret_cast<std::uintptr_t>(out.data());
    const std::uintptr_t end = start + n * sizeof(T), first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // a hint: failure is harmless
  }
  // Zeroed in blocks: touching gigabytes takes long enough that a stop must be answered.
  limits::in_blocks(n, [&](std::uint64_t, std::uint64_t hi) { out.resize(hi); });
  return out;
}

// The core of `fill` and `fill_wide` over memory the caller owns: off, calls on this thread in
// blocks of `limits::POLL_BLOCK` elements with a stop check between them; on, chunks of c
// elements (the last shorter), each run once on the pool whatever the flags say. Returns the
// logical and of the flags.
template <class T, class F>
bool fill_chunks_into(std::span<T> out, std::uint64_t c, bool parallel, F&& call) {
  const std::uint64_t n = out.size();
  T* base = out.data();
  if (!parallel) {
    // Blocks on this thread, so that a long fill still answers a stop.
    bool all = true;
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      all = static_cast<bool>(call(lo, std::span<T>(base + lo, hi - lo))) && all;
    });
    return all;
  }
  if (c == 0) invariant("a parallel fill with chunks of no elements");
  const std::uint64_t m = (n + c - 1) / c;
  bool ok = true;
  on_pool([&] {
    ok = detail::halve<bool>(
        0, m,
        [&](std::uint64_t lo, std::uint64_t hi) {
          bool all = true;
          for (std::uint64_t k = lo; k < hi; ++k) {
            limits::stop_if_asked();
            const std::uint64_t start = k * c;
            const bool flag = static_cast<bool>(call(start, std::span<T>(base + start, std::min(c, n - start))));
            all = all && flag;
          }
          return all;
        },
        [](bool a, bool b) { return a && b; });
  });
  return ok;
}

// The same into a new zeroed vector, which is returned with the flag.
template <class T, class F>
std::pair<std::vector<T>, bool> fill_chunks(std::uint64_t n, std::uint64_t c, bool parallel, F&& call) {
  std::vector<T> out = zeroed<T>(n);  // every element starts as zero bits
  const bool ok = fill_chunks_into(std::span<T>(out), c, parallel, std::forward<F>(call));
  return {std::move(out), ok};
}

// n elements; call(start, chunk) returns the chunk's flag (anything testable as a bool).
// Parallel from 65,536 elements with two or more threads, in chunks of `chunk_len(n)`.
template <class T, class F>
std::pair<std::vector<T>, bool> fill(std::uint64_t n, F&& call) {
  const std::uint64_t t = threads();
  return fill_chunks<T>(n, chunk_len_for(n, t), n >= PARALLEL_MIN && t >= THREADS_MIN, std::forward<F>(call));
}

// The same over memory the caller owns, which the calls must write whole: a result that is
// never zeroed first is faulted in by the chunks that write it, in parallel.
template <class T, class F>
bool fill_into(std::span<T> out, F&& call) {
  const std::uint64_t n = out.size(), t = threads();
  return fill_chunks_into(out, chunk_len_for(n, t), n >= PARALLEL_MIN && t >= THREADS_MIN, std::forward<F>(call));
}

// For chunk work that can fail, over memory the caller owns: call(start, chunk) returns
// std::optional<Error>. A failing chunk stops the chunks not yet started; the error of the
// lowest failing chunk among those that ran is returned.
template <class T, class F>
std::optional<Error> try_fill_into(std::span<T> out, F&& call) {
  const std::uint64_t n = out.size();
  T* base = out.data();
  const std::uint64_t t = threads();
  if (n < PARALLEL_MIN || t < THREADS_MIN) {
    std::optional<Error> e;
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      if (!e) e = call(lo, std::span<T>(base + lo, hi - lo));
    });
    return e;
  }
  const std::uint64_t c = chunk_len_for(n, t), m = (n + c - 1) / c;
  std::atomic<bool> stop{false};
  std::optional<Error> error;
  on_pool([&] {
    error = detail::halve<std::optional<Error>>(
        0, m,
        [&](std::uint64_t lo, std::uint64_t hi) -> std::optional<Error> {
          for (std::uint64_t k = lo; k < hi; ++k) {
            limits::stop_if_asked();
            const std::uint64_t start = k * c;
            std::optional<Error> e = call(start, std::span<T>(base + start, std::min(c, n - start)));
            if (e) {
              stop.store(true, std::memory_order_relaxed);
              return e;
            }
            if (stop.load(std::memory_order_relaxed)) break;
          }
          return std::nullopt;
        },
        [](std::optional<Error> a, std::optional<Error> b) { return a ? std::move(a) : std::move(b); }, &stop);
  });
  return error;
}

// The same into a new zeroed vector: the filled vector, or the error and never a partial output.
template <class T, class F>
Result<std::vector<T>> try_fill(std::uint64_t n, F&& call) {
  std::vector<T> out = zeroed<T>(n);
  std::optional<Error> e = try_fill_into(std::span<T>(out), std::forward<F>(call));
  if (e) return std::unexpected(std::move(*e));
  return out;
}

// A row-major rows x cols matrix filled in blocks of whole rows: call(first_row, block)
// returns nothing. Parallel when work >= 65,536, cols > 0, rows >= threads >= 2, as at most
// one block of ceil(rows / threads) rows per thread.
template <class T, class F>
std::vector<T> fill_rows(std::uint64_t rows, std::uint64_t cols, std::uint64_t work, F&& call) {
  const std::uint64_t t = threads();
  const bool parallel = work >= PARALLEL_MIN && cols != 0 && rows >= t && t >= THREADS_MIN;
  if (!parallel) {
    std::vector<T> out = zeroed<T>(rows * cols);
    if (rows != 0) call(std::uint64_t{0}, std::span<T>(out));
    return out;
  }
  const std::uint64_t b = (rows + t - 1) / t;
  return fill_chunks<T>(rows * cols, b * cols, true, [&](std::uint64_t start, std::span<T> block) {
           call(start / cols, block);
           return true;
         }).first;
}

// n results, each an independent fold: parallel when the atoms all folds visit together
// (work) reach 65,536, with two or more threads and at least one result per thread, as at
// most one block of ceil(n / threads) results per thread. call(start, block) returns its flag.
template <class T, class F>
std::pair<std::vector<T>, bool> fill_wide(std::uint64_t n, std::uint64_t work, F&& call) {
  const std::uint64_t t = threads();
  const bool parallel = work >= PARALLEL_MIN && t >= THREADS_MIN && n >= t;
  return fill_chunks<T>(n, (n + t - 1) / t, parallel, std::forward<F>(call));
}

}  // namespace vorn::par
