#include "limits/axes.hpp"

#include <algorithm>
#include <atomic>
#include <new>

#include "limits/limits.hpp"

namespace vorn::limits {
namespace {

// Such shapes are 32 KB or more each, so one shared count costs nothing beside the allocation.
std::atomic<std::uint64_t> HELD{0};
std::atomic<std::uint64_t> IN_FORCE{AXES_BYTES};

}  // namespace

void lower_axes_budget(std::uint64_t n) { IN_FORCE.store(std::min<std::uint64_t>(n, AXES_BYTES), std::memory_order_relaxed); }

void take_axes_bytes(std::size_t n) {
  if (HELD.fetch_add(n, std::memory_order_relaxed) + n > IN_FORCE.load(std::memory_order_relaxed)) {
    HELD.fetch_sub(n, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
}

void give_axes_bytes(std::size_t n) noexcept { HELD.fetch_sub(n, std::memory_order_relaxed); }

Error too_many_axes(std::uint64_t n, Span span) {
  return make_error(ErrorKind::Limit,
                    "a result of " + decimal(n) + " axes is past the " + decimal(AXES_CEILING) + "-axis ceiling",
                    span);
}

}  // namespace vorn::limits
