#pragma once
// A long run stops when its caller asks (Ctrl-C in Python). The host installs a check for the
// length of a call on the thread that makes it; the engine calls it now and then, from that
// thread only, and unwinds the whole call with `Interrupted` when it answers yes. The host keeps
// its own record of why (the exception its signal handler raised).
#include <atomic>
#include <cstdint>
#include <exception>

#include "limits/exact_over.hpp"
#include "limits/here.hpp"

namespace vorn::limits {

// Answers true when the call must stop.
using StopCheck = bool (*)();

// Unwinds a stopped call to the host. Not an error of the program: nothing in the engine
// catches it, so no `::`, `try.` or `:Trap` can carry the run on.
struct Interrupted : std::exception {
  const char* what() const noexcept override { return "the run was interrupted"; }
};

// Installs a check on this thread for the life of the scope.
class StopCheckScope {
 public:
  explicit StopCheckScope(StopCheck check);
  StopCheckScope(const StopCheckScope&) = delete;
  StopCheckScope& operator=(const StopCheckScope&) = delete;
  ~StopCheckScope();

 private:
  StopCheck saved_;
};

// A constant phrase folded while compiling may take this many checks of its thread; past them
// the fold gives up (Interrupted, with `fold_gave_up` set) and the run computes the phrase.
inline constexpr std::uint32_t FOLD_CHECKS = 4;

// Asks the check now: throws Interrupted when the call must stop. On a thread without a check
// (a pool worker) it throws when the waiting caller has asked the pool to stop.
void poll_now();

// Counts one unit of work; every POLL_EVERY units asks the check.
[[gnu::always_inline]] inline void poll(Here& here) {
  if (--here.poll_countdown == 0) poll_now();
  check_exact_budget(here);
}
inline void poll() { poll(here()); }

// Elements one long primitive handles between two checks: a stop is answered within
// milliseconds, and a check per block costs nothing measurable.
inline constexpr std::uint64_t POLL_BLOCK = std::uint64_t{1} << 20;

// Runs body(lo, hi) over [0, n) in blocks of POLL_BLOCK (or `block`) elements, asking the check
// before each block after the first; an empty range is one empty block, as one call would see.
template <class F>
void in_blocks(std::uint64_t n, F&& body, std::uint64_t block = POLL_BLOCK) {
  std::uint64_t lo = 0;
  do {
    if (lo != 0) poll_now();
    const std::uint64_t hi = n - lo < block ? n : lo + block;
    body(lo, hi);
    lo = hi;
  } while (lo < n);
}

// Axes from which a shape counts as work: a shape of 2^20 axes is 8 MB, as long to copy as a
// block of elements, and an array of many axes may hold no elements at all.
inline constexpr std::uint64_t MANY_AXES = 4096;

// Counts `units` of work done by one primitive; asks the check whenever POLL_BLOCK more have
// been counted on this thread. For loops whose steps are of uneven size.
// `h`: the running thread's counters, for loops that found them once.
inline void poll_work(Here& h, std::uint64_t units) {
  check_exact_budget(h);
  h.work_since_check += units;
  if (h.work_since_check >= POLL_BLOCK) {
    h.work_since_check = 0;
    poll_now();
  }
}
inline void poll_work(std::uint64_t units) { poll_work(here(), units); }

// Set by a caller that waits for the pool when its check says stop; pool work ends early.
inline std::atomic<bool> STOPPING{false};
inline bool stopping() { return STOPPING.load(std::memory_order_relaxed); }
// Between two pieces of pool work: ends the job when the caller has asked the pool to stop.
inline void stop_if_asked() {
  if (stopping()) throw Interrupted();
}

// Whether this thread has a check installed.
bool has_stop_check();

}  // namespace vorn::limits
