#include "limits/exact_bytes.hpp"

#include <atomic>
#include <new>
#include <string>

namespace vorn::limits {
namespace {

// Each thread takes budget in grains and spends it at hand, so counting an allocation of digits
// is a thread-local subtraction; the shared count moves once per grain.
constexpr std::int64_t GRAIN = std::int64_t{1} << 20;

std::atomic<std::int64_t>& LEFT = detail::EXACT_LEFT;
std::atomic<std::uint64_t> IN_FORCE{EXACT_BYTES};

// Plain, so that it outlives any thread-local object whose digits are freed late.
thread_local std::int64_t AT_HAND = 0;
thread_local bool HAND_GONE = false;

// Gives the thread's budget back when it ends; armed (and so registered for the thread's end)
// once the thread holds any.
struct Hand {
  bool armed = false;
  ~Hand() {
    LEFT.fetch_add(AT_HAND, std::memory_order_relaxed);
    AT_HAND = 0;
    HAND_GONE = true;
  }
};
thread_local Hand HAND;

// Takes n from the shared budget when that much is left. Never lets it dip below zero on the
// way, since a check on another thread reads below zero as "over".
bool draw(std::int64_t n) {
  std::int64_t left = LEFT.load(std::memory_order_relaxed);
  while (left >= n)
    if (LEFT.compare_exchange_weak(left, left - n, std::memory_order_relaxed)) return true;
  return false;
}

}  // namespace

void take_exact_bytes(std::size_t bytes) noexcept {
  const auto n = static_cast<std::int64_t>(bytes);
  if (n <= AT_HAND) [[likely]] {
    AT_HAND -= n;
    return;
  }
  if (HAND_GONE) {
    LEFT.fetch_sub(n, std::memory_order_relaxed);
    return;  // a thread's last frees and copies: nothing of it checks again
  }
  HAND.armed = true;
  const std::int64_t need = n - AT_HAND;
  if (draw(need + GRAIN)) {
    AT_HAND = GRAIN;
  } else {
    // Past the budget, or near it: taken all the same, and refused at the next check.
    LEFT.fetch_sub(need, std::memory_order_relaxed);
    AT_HAND = 0;
    HERE.exact_overdrawn = true;
  }
}

void give_exact_bytes(std::size_t bytes) noexcept {
  const auto n = static_cast<std::int64_t>(bytes);
  if (HAND_GONE) {
    LEFT.fetch_add(n, std::memory_order_relaxed);
    return;
  }
  HAND.armed = true;
  AT_HAND += n;
  if (LEFT.load(std::memory_order_relaxed) < 0) {
    // While over, nothing stays at hand: what comes back ends the refusal at once.
    LEFT.fetch_add(AT_HAND, std::memory_order_relaxed);
    AT_HAND = 0;
  } else if (AT_HAND > 2 * GRAIN) {
    LEFT.fetch_add(AT_HAND - GRAIN, std::memory_order_relaxed);
    AT_HAND = GRAIN;
  }
}

std::uint64_t exact_budget() { return IN_FORCE.load(std::memory_order_relaxed); }

void lower_exact_budget(std::uint64_t n) {
  std::uint64_t was = IN_FORCE.load(std::memory_order_relaxed);
  while (n < was && !IN_FORCE.compare_exchange_weak(was, n, std::memory_order_relaxed)) {
  }
  if (n < was) LEFT.fetch_sub(static_cast<std::int64_t>(was - n), std::memory_order_relaxed);
}

Error too_large_to_allocate(Span span) {
  return make_error(ErrorKind::Limit, "the result is too large to allocate", span);
}

Error past_exact_budget(const std::string& what, std::uint64_t bytes, Span span) {
  return make_error(ErrorKind::Limit,
                    what + " needs " + (bytes == UINT64_MAX ? "more than 2^64" : std::to_string(bytes)) +
                        " bytes of digits, past the " +
                        std::to_string(exact_budget()) + "-byte budget of exact numbers; use floats for a value this large",
                    span);
}

Error past_one_product(const std::string& what, std::uint64_t bytes, Span span) {
  return make_error(ErrorKind::Limit,
                    what + " needs " + std::to_string(bytes) + " bytes of digits, made by multiplications that " +
                        "a stop cannot interrupt; exact numbers are multiplied up to " + std::to_string(PRODUCT_BYTES) +
                        " bytes; use floats for a value this large",
                    span);
}

std::int64_t exact_bytes_held() {
  return static_cast<std::int64_t>(exact_budget()) - LEFT.load(std::memory_order_relaxed) - AT_HAND;
}

}  // namespace vorn::limits
