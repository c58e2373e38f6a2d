/*
 * Counts the levels held on the current thread and refuses another at the limit or when the stack
 * is short of room. held_ is set only after both checks pass, so a refused guard gives nothing
 * back on destruction. Enter a guard once only, because its destructor releases a single level.
 */
#include "frontend/mod/nesting.hpp"

#include <string>

#include "limits/stack.hpp"

namespace vorn::frontend {

namespace {
thread_local std::size_t NESTED = 0;
}  // namespace

NestGuard::~NestGuard() {
  if (held_) --NESTED;
}

Result<void> NestGuard::enter(Span span) {
  if (NESTED >= BODY_NESTING_LIMIT)
    return fail(ErrorKind::Limit,
                "definitions and control structures nest more than " + std::to_string(BODY_NESTING_LIMIT) + " deep",
                span);
  if (auto ok = limits::stack_room(span); !ok) return ok;
  ++NESTED;
  held_ = true;
  return {};
}

}  // namespace vorn::frontend
