#pragma once
// The process-wide work-stealing pool, the thread count every parallel decision plans with,
// and the chunking rules. Chunk boundaries depend only on the length and the thread count,
// so parallel results repeat for a fixed thread count.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "limits/interrupt.hpp"

namespace vorn::par {

inline constexpr std::uint64_t PARALLEL_MIN = 65536;  // below this, one call on the caller's thread
inline constexpr std::uint64_t THREADS_MIN = 2;       // fewer threads than this never go parallel
inline constexpr std::uint64_t CHUNKS_PER_THREAD = 4;
inline constexpr std::uint64_t CHUNK_MIN = 4096;
// A requested or detected count above this builds a pool of this many workers: more cannot
// be started on any machine we run on, and four times the count must fit in 64 bits.
inline constexpr std::uint64_t THREADS_MAX = 8192;

// A requested count above this is ignored like an unreadable one: no machine we run on gains
// from more workers, and a typo must not start threads without end.
inline constexpr std::uint64_t THREADS_ASKED_MAX = 1024;

// The count that `REVERAR_ODURIZA` asks for: Unicode white space around it ignored, then an
// optional "+" and ASCII digits only, within 64 bits, not 0. None for anything else,
// including text that is not UTF-8.
std::optional<std::uint64_t> requested_threads(std::string_view raw);
// Processors this process may run on: its affinity mask, lowered by a CPU quota of its
// control group; none when the platform cannot tell.
std::optional<std::uint64_t> available_threads();
// Workers of the process pool, fixed on the first call: the requested count, else the
// available processors, else 1 (at most THREADS_MAX).
std::uint64_t configured_threads();

// A work-stealing pool of a fixed number of workers named "ririvud-<index>". The process pool
// (`pool()`) lives until the process ends; other pools exist only in tests.
class Pool {
 public:
  // Starts the workers; when one cannot start, the pool keeps those already running. Throws
  // std::system_error, with none left running, only when not even the first can start.
  explicit Pool(std::uint64_t workers);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Waits for the workers to finish and stops them; no job may be pending.
  ~Pool();

  std::uint64_t size() const { return size_; }
  // The workers' thread names, by index.
  std::vector<std::string> thread_names() const;

  // Runs f on a worker while the calling thread sleeps, and rethrows whatever f threw.
  // Called on a worker of this pool, it just runs f.
  template <class F>
  void run(F&& f);

  // The pool whose worker is the calling thread, else null.
  static Pool* current();

  struct State;

 private:
  void run_erased(void (*fn)(void*), void* ctx);

  std::uint64_t size_;
  std::unique_ptr<State> state_;
};

// The process pool, built on the first call. A failure to start its workers is a broken
// invariant; the next call tries again.
Pool& pool();

// The thread count a parallel operation plans with: the size of the calling worker's pool,
// else `configured_threads()`. Never builds the pool.
std::uint64_t threads();

// max(ceil(n / (4 * threads)), 4096).
inline std::uint64_t chunk_len_for(std::uint64_t n, std::uint64_t threads) {
  const std::uint64_t per = CHUNKS_PER_THREAD * threads;
  return std::max((n + per - 1) / per, CHUNK_MIN);
}
inline std::uint64_t chunk_len(std::uint64_t n) { return chunk_len_for(n, threads()); }

// How many chunks a caller that cuts its own work should use.
inline std::uint64_t chunks_for(std::uint64_t items, std::uint64_t work, std::uint64_t threads) {
  if (work < PARALLEL_MIN || threads < THREADS_MIN) return 1;
  return std::max<std::uint64_t>(std::min(CHUNKS_PER_THREAD * threads, items), 1);
}
inline std::uint64_t chunks(std::uint64_t items, std::uint64_t work) { return chunks_for(items, work, threads()); }

namespace detail {
void join_erased(void (*a)(void*), void* actx, void (*b)(void*, bool), void* bctx);

template <class F>
void* address(F& f) {
  return const_cast<void*>(static_cast<const void*>(std::addressof(f)));
}
}  // namespace detail

template <class F>
void Pool::run(F&& f) {
  using Fn = std::remove_reference_t<F>;
  run_erased([](void* p) { (*static_cast<Fn*>(p))(); }, detail::address(f));
}

// Runs a and b, possibly at once, and returns when both have finished. On a worker, b is
// offered to the other workers and a runs here; if b is stolen, this worker takes other
// tasks while it waits. b may take a flag that says it was stolen. Off the pool both run
// here, one after the other. The exception of a wins over that of b.
template <class A, class B>
void join(A&& a, B&& b) {
  using FA = std::remove_reference_t<A>;
  using FB = std::remove_reference_t<B>;
  detail::join_erased([](void* p) { (*static_cast<FA*>(p))(); }, detail::address(a),
                      [](void* p, bool stolen) {
                        if constexpr (std::is_invocable_v<FB&, bool>)
                          (*static_cast<FB*>(p))(stolen);
                        else
                          (*static_cast<FB*>(p))();
                      },
                      detail::address(b));
}

// Runs f inside a pool: here when the calling thread is a worker, else on the process pool
// while the calling thread sleeps.
template <class F>
void on_pool(F&& f) {
  if (Pool::current() != nullptr)
    f();
  else
    pool().run(f);
}

namespace detail {

// Recursive halving of the indexes [lo, hi) over the current pool: a run of more than one
// index splits in two (the first half the smaller) while the budget lasts; the budget starts
// at the thread count and halves at each split, and a stolen half gets the thread count
// again. An unsplit run goes to leaf(lo, hi); two halves' results meet in both(left, right).
// A set stop flag makes a half return R{} without running anything.
template <class R, class Leaf, class Both>
R halve_from(std::uint64_t lo, std::uint64_t hi, std::uint64_t budget, std::uint64_t threads, const Leaf& leaf,
             const Both& both, const std::atomic<bool>* stop) {
  limits::stop_if_asked();
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) return R{};
  if (hi - lo > 1 && budget > 0) {
    const std::uint64_t mid = lo + (hi - lo) / 2, half = budget / 2;
    R left{}, right{};
    join([&] { left = halve_from<R>(lo, mid, half, threads, leaf, both, stop); },
         [&](bool stolen) {
           right = halve_from<R>(mid, hi, stolen ? std::max(half, threads) : half, threads, leaf, both, stop);
         });
    return both(std::move(left), std::move(right));
  }
  return leaf(lo, hi);
}

template <class R, class Leaf, class Both>
R halve(std::uint64_t lo, std::uint64_t hi, const Leaf& leaf, const Both& both,
        const std::atomic<bool>* stop = nullptr) {
  const std::uint64_t t = threads();
  return halve_from<R>(lo, hi, t, t, leaf, both, stop);
}

}  // namespace detail

}  // namespace vorn::par
