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

// Asks the kernel for huge pages over the whole huge pages of a large block not touched yet,
// which maps it in a 512th of the page faults: on big results the faults, not the copying, set
// the pace.
inline void advise_huge(const void* at, std::uint64_t bytes) {
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
  if (bytes < 2 * HUGE_PAGE) return;
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t end = start + bytes, first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // a hint: failure is harmless
}

// A zero-filled vector of n elements, advised for huge pages before its first touch.
template <class T>
std::vector<T> zeroed(std::uint64_t n) {
  std::vector<T> out;
  out.reserve(n);
  advise_huge(out.data(), n * sizeof(T));
  // Zeroed in blocks: touching gigabytes takes long enough that a stop must be answered.
  limits::in_blocks(n, [&](std::uint64_t, std::uint64_t hi) { out.resize(hi); });
  return out;
}

// Light element-wise work (a load or two, one cheap operation, a store per element) is bound by
// memory: below this many elements, waking the workers costs more than they save. Heavier work
// (division, square roots, transcendental functions, conversions) keeps PARALLEL_MIN.
inline constexpr std::uint64_t LIGHT_PARALLEL_MIN = 262144;

// The core of `fill` and `fill_wide` over memory the caller owns: off, calls on this thread;
// on, chunks of c elements (the last shorter) on the pool. Either way the calls cover pieces of
// at most `block` elements with a stop check between two, so a long chunk still answers a stop;
// every piece runs once whatever the flags say. Returns the logical and of the flags.
template <class T, class F>
bool fill_chunks_into(std::span<T> out, std::uint64_t c, bool parallel, F&& call,
                      std::uint64_t block = limits::POLL_BLOCK) {
  const std::uint64_t n = out.size();
  T* base = out.data();
  auto pieces = [&](std::uint64_t start, std::uint64_t len) {
    bool all = true;
    limits::in_blocks(
        len,
        [&](std::uint64_t lo, std::uint64_t hi) {
          all = static_cast<bool>(call(start + lo, std::span<T>(base + start + lo, hi - lo))) && all;
        },
        block);
    return all;
  };
  if (!parallel) return pieces(0, n);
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
            all = pieces(k * c, std::min(c, n - k * c)) && all;
          }
          return all;
        },
        [](bool a, bool b) { return a && b; });
  });
  return ok;
}

// The same into a new zeroed vector, which is returned with the flag.
template <class T, class F>
std::pair<std::vector<T>, bool> fill_chunks(std::uint64_t n, std::uint64_t c, bool parallel, F&& call,
                                            std::uint64_t block = limits::POLL_BLOCK) {
  std::vector<T> out = zeroed<T>(n);  // every element starts as zero bits
  const bool ok = fill_chunks_into(std::span<T>(out), c, parallel, std::forward<F>(call), block);
  return {std::move(out), ok};
}

// n elements; call(start, chunk) returns the chunk's flag (anything testable as a bool).
// Parallel from 65,536 elements with two or more threads, in chunks of `chunk_len(n)`.
template <class T, class F>
std::pair<std::vector<T>, bool> fill(std::uint64_t n, F&& call) {
  const std::uint64_t t = n >= PARALLEL_MIN ? threads() : 1;
  return fill_chunks<T>(n, chunk_len_for(n, t), n >= PARALLEL_MIN && t >= THREADS_MIN, std::forward<F>(call));
}

// The same over memory the caller owns, which the calls must write whole: a result that is
// never zeroed first is faulted in by the chunks that write it, in parallel. Parallel from
// `from` elements (at least PARALLEL_MIN); the chunks are the same whatever `from` is.
template <class T, class F>
bool fill_into(std::span<T> out, F&& call, std::uint64_t from = PARALLEL_MIN) {
  // A short fill runs on the calling thread without asking for the thread count.
  const std::uint64_t n = out.size(), t = n >= std::max(from, PARALLEL_MIN) ? threads() : 1;
  const bool parallel = n >= std::max(from, PARALLEL_MIN) && t >= THREADS_MIN;
  return fill_chunks_into(out, chunk_len_for(n, t), parallel, std::forward<F>(call));
}

// For chunk work that can fail, over memory the caller owns: call(start, chunk) returns
// std::optional<Error>. A failing chunk stops the chunks not yet started; the error of the
// lowest failing chunk among those that ran is returned. Parallel from `from` elements, as
// `fill_into`.
template <class T, class F>
std::optional<Error> try_fill_into(std::span<T> out, F&& call, std::uint64_t from = PARALLEL_MIN) {
  const std::uint64_t n = out.size();
  T* base = out.data();
  const std::uint64_t t = threads();
  if (n < std::max(from, PARALLEL_MIN) || t < THREADS_MIN) {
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
            std::optional<Error> e;
            // In blocks, so that a long chunk still answers a stop.
            limits::in_blocks(std::min(c, n - start), [&](std::uint64_t a, std::uint64_t b) {
              if (!e) e = call(start + a, std::span<T>(base + start + a, b - a));
            });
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
// one chunk of ceil(rows / threads) rows per thread. The calls take about 2^24 units of work
// each (at least ROWS_MIN rows, since a call may set up per block) with a stop check between.
inline constexpr std::uint64_t ROWS_MIN = 64;

namespace detail {

// Blocks per thread that fill_rows_into may cut, and the fewest rows such a block holds.
inline constexpr std::uint64_t SPLIT_ROWS = 4, BLOCK_ROWS_MIN = 24;

// How fill_rows cuts rows x cols elements: whether on the pool, the chunk and the piece per
// call, in elements. Up to `split` chunks per thread, none under BLOCK_ROWS_MIN rows unless one
// per thread is already fewer; fill_rows takes one. rows and cols are not 0.
struct RowBlocks {
  bool parallel;
  std::uint64_t chunk, piece;
};
inline RowBlocks row_blocks(std::uint64_t rows, std::uint64_t cols, std::uint64_t work, std::uint64_t split = 1) {
  const std::uint64_t t = threads();
  const std::uint64_t per_row = std::max<std::uint64_t>(1, work / rows);
  const std::uint64_t cut = t * std::clamp<std::uint64_t>(rows / (t * BLOCK_ROWS_MIN), 1, split);
  return {work >= PARALLEL_MIN && rows >= t && t >= THREADS_MIN, (rows + cut - 1) / cut * cols,
          std::max(ROWS_MIN, (limits::POLL_BLOCK << 4) / per_row) * cols};
}

}  // namespace detail

// How fill_rows or fill_rows_into cuts rows x cols elements: its calls, and the threads that
// share them.
struct RowCalls {
  std::uint64_t calls, threads;
};

namespace detail {

inline RowCalls row_calls(std::uint64_t rows, std::uint64_t cols, std::uint64_t work, std::uint64_t split) {
  if (rows == 0 || cols == 0) return {rows == 0 ? 0u : 1u, 1};
  const RowBlocks plan = row_blocks(rows, cols, work, split);
  const std::uint64_t n = rows * cols;
  if (!plan.parallel) return {(n + plan.piece - 1) / plan.piece, 1};
  const std::uint64_t chunks = (n + plan.chunk - 1) / plan.chunk;
  return {chunks * ((plan.chunk + plan.piece - 1) / plan.piece), threads()};
}

}  // namespace detail

inline RowCalls row_calls(std::uint64_t rows, std::uint64_t cols, std::uint64_t work) {
  return detail::row_calls(rows, cols, work, 1);
}
inline RowCalls row_calls_into(std::uint64_t rows, std::uint64_t cols, std::uint64_t work) {
  return detail::row_calls(rows, cols, work, detail::SPLIT_ROWS);
}

template <class T, class F>
std::vector<T> fill_rows(std::uint64_t rows, std::uint64_t cols, std::uint64_t work, F&& call) {
  if (rows == 0 || cols == 0) {
    std::vector<T> out = zeroed<T>(rows * cols);
    if (rows != 0) call(std::uint64_t{0}, std::span<T>(out));
    return out;
  }
  const detail::RowBlocks plan = detail::row_blocks(rows, cols, work);
  return fill_chunks<T>(
             rows * cols, plan.chunk, plan.parallel,
             [&](std::uint64_t start, std::span<T> part) {
               call(start / cols, part);
               return true;
             },
             plan.piece)
      .first;
}

// The same over rows x cols elements the caller owns, each block zeroed just before its call:
// the zeroing runs on the threads that fill, and its pages fault in there. The blocks are up to
// SPLIT_ROWS per thread, so other threads take over a slowed thread's share; for callers whose
// elements do not depend on the cut (the float matrix product).
template <class T, class F>
void fill_rows_into(std::span<T> out, std::uint64_t rows, std::uint64_t cols, std::uint64_t work, F&& call) {
  if (out.size() != rows * cols) invariant("a row fill over memory of another size");
  if (rows == 0) return;
  if (cols == 0) {
    call(std::uint64_t{0}, out);
    return;
  }
  const detail::RowBlocks plan = detail::row_blocks(rows, cols, work, detail::SPLIT_ROWS);
  fill_chunks_into(
      out, plan.chunk, plan.parallel,
      [&](std::uint64_t start, std::span<T> part) {
        std::fill(part.begin(), part.end(), T{});
        call(start / cols, part);
        return true;
      },
      plan.piece);
}

// n results, each an independent fold: parallel when the atoms all folds visit together
// (work) reach 65,536, with two or more threads and at least one result per thread, as at
// most one block of ceil(n / threads) results per thread. call(start, block) returns its flag.
// Calls take about 2^24 units of work each, with a stop check between, and at least
// WIDE_MIN results: folds down columns read each row's part of a call, and narrow parts are
// slow to read.
inline constexpr std::uint64_t WIDE_MIN = 256;
template <class T, class F>
std::pair<std::vector<T>, bool> fill_wide(std::uint64_t n, std::uint64_t work, F&& call) {
  const std::uint64_t t = threads();
  const bool parallel = work >= PARALLEL_MIN && t >= THREADS_MIN && n >= t;
  const std::uint64_t per = n == 0 ? 1 : std::max<std::uint64_t>(1, work / n);
  return fill_chunks<T>(n, (n + t - 1) / t, parallel, std::forward<F>(call),
                        std::max(WIDE_MIN, (limits::POLL_BLOCK << 4) / per));
}

}  // namespace vorn::par
