#include "limits/stack.hpp"

#include <pthread.h>

#include <algorithm>

namespace vorn::limits {

namespace {

constexpr const char* TOO_DEEP = "this program or its data nests too deeply for the thread's stack";
// Room kept below the deepest checked frame for the work done between two checks.
constexpr std::uintptr_t RESERVE = std::uintptr_t{1} << 20;

}  // namespace

TooDeep::TooDeep() : std::runtime_error(TOO_DEEP) {}

Error too_deep(std::optional<Span> span) { return make_error(ErrorKind::Limit, TOO_DEEP, span); }

std::uintptr_t find_stack_floor() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  pthread_attr_t attr;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    if (pthread_attr_getstack(&attr, &low, &size) != 0) size = 0;
    pthread_attr_destroy(&attr);
  }
  if (size == 0 || reinterpret_cast<std::uintptr_t>(low) >= here) {
    // Unknown bounds: assume the smallest stack a thread commonly gets, measured from here.
    size = std::size_t{2} << 20;
    return here > size ? here - size + std::min<std::uintptr_t>(RESERVE, size / 4) : 1;
  }
  const auto base = reinterpret_cast<std::uintptr_t>(low);
  const std::uintptr_t room = here - base;
  return base + std::min<std::uintptr_t>(RESERVE, room / 4) + 1;
}

}  // namespace vorn::limits
