#pragma once
// The running thread's counters that every node of a run reads or writes: the stop-check
// countdown, the stack floor, the levels of nesting. They share one thread-local block, so a
// function that touches several of them finds the block once.
#include <cstdint>

namespace vorn::limits {

// Calls between two looks at the stop check.
inline constexpr std::uint32_t POLL_EVERY = 1024;

struct Here {
  std::uint32_t poll_countdown = POLL_EVERY;
  // Checks a constant fold may still take; 0 when no fold runs here (see FOLD_CHECKS).
  std::uint32_t fold_checks_left = 0;
  bool fold_gave_up = false;
  bool folding = false;  // a constant phrase is being folded while compiling
  // An application node holds the nesting level the verb it applies would take.
  bool prepaid = false;
  // This thread made a block of digits past the budget of exact numbers (see exact_over.hpp).
  bool exact_overdrawn = false;
  std::uint64_t work_since_check = 0;
  // The lowest address a frame may still start at; 0 until first asked.
  std::uintptr_t stack_floor = 0;
  std::uint64_t nesting = 0;  // nested applications
  std::uint64_t depth = 0;    // nested nodes of other kinds
};

inline thread_local Here HERE;

// This thread's counters. The address is kept once found: GCC would otherwise find a
// thread-local's address again (a call into the dynamic linker) at every use after a call.
[[gnu::always_inline]] inline Here& here() {
  Here* p = &HERE;
  asm("" : "+r"(p));
  return *p;
}

}  // namespace vorn::limits
