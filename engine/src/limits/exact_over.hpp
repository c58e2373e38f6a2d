#pragma once
// Whether the digits of exact numbers held in the process pass their budget: read between two
// operations, where failing cannot leave GMP's own scratch blocks behind. Only the thread that
// made a block past the budget is refused, so a run that makes no digits is never failed by
// another's.
#include <atomic>
#include <cstdint>
#include <new>

#include "limits/here.hpp"

namespace vorn::limits {

inline constexpr std::uint64_t EXACT_BYTES = std::uint64_t{1} << 31;

namespace detail {
// Budget not yet taken by any thread; below zero while the digits held pass the budget.
inline std::atomic<std::int64_t> EXACT_LEFT{static_cast<std::int64_t>(EXACT_BYTES)};
}  // namespace detail

// Whether the digits held now pass the budget.
inline bool exact_over_budget() noexcept { return detail::EXACT_LEFT.load(std::memory_order_relaxed) < 0; }
// Between two operations on exact numbers: fails like an allocation (std::bad_alloc) when this
// thread passed the budget and the digits held still pass it.
// The rare path out of line, so the test every poll makes stays inline.
[[gnu::cold, gnu::noinline]] inline void exact_overdrawn_check(Here& h) {
  h.exact_overdrawn = false;
  if (exact_over_budget()) throw std::bad_alloc();
}
[[gnu::always_inline]] inline void check_exact_budget(Here& h) {
  if (h.exact_overdrawn) [[unlikely]] exact_overdrawn_check(h);
}
inline void check_exact_budget() { check_exact_budget(here()); }

}  // namespace vorn::limits
