#pragma once
// Room left on the running thread's stack. A walk whose depth the program or its data decides
// (nested boxes, nested verbs, nested text) asks before each level, so input nested past what
// the stack holds ends in a limit error instead of overflowing it.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "error/error.hpp"
#include "limits/here.hpp"

namespace vorn::limits {

std::uintptr_t find_stack_floor();

// Whether the caller's frame is close to the end of this thread's stack.
// This thread's stack floor, found on first asking.
inline std::uintptr_t stack_floor(Here& here) {
  if (here.stack_floor == 0) here.stack_floor = find_stack_floor();
  return here.stack_floor;
}

inline bool stack_low(Here& here) {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stack_floor(here);
}
inline bool stack_low() { return stack_low(here()); }

// Thrown by a walk that cannot return an error (a comparison, a destructor's helper) when the
// stack runs low; the verb entries and the Python boundary turn it into `too_deep`.
// `what()` is the message of the limit error.
struct TooDeep : std::runtime_error {
  TooDeep();
  explicit TooDeep(const std::string& message) : std::runtime_error(message) {}
};

// The limit error of nesting deeper than the stack holds.
Error too_deep(std::optional<Span> span);

// Nothing, or the limit error when the stack runs low.
inline Result<void> stack_room(Here& here, std::optional<Span> span) {
  if (stack_low(here)) return std::unexpected(too_deep(span));
  return {};
}
inline Result<void> stack_room(std::optional<Span> span) { return stack_room(here(), span); }

// Throws TooDeep when the stack runs low.
inline void ensure_stack() {
  if (stack_low()) throw TooDeep();
}

}  // namespace vorn::limits
