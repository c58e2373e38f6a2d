#include "limits/interrupt.hpp"

namespace vorn::limits {

namespace {
thread_local StopCheck CHECK = nullptr;
}  // namespace

StopCheckScope::StopCheckScope(StopCheck check) : saved_(CHECK) { CHECK = check; }
StopCheckScope::~StopCheckScope() { CHECK = saved_; }

bool has_stop_check() { return CHECK != nullptr; }

void poll_now() {
  POLL_COUNTDOWN = POLL_EVERY;
  if (FOLD_CHECKS_LEFT != 0 && --FOLD_CHECKS_LEFT == 0) {
    FOLD_GAVE_UP = true;
    throw Interrupted();
  }
  if (CHECK) {
    if (CHECK()) throw Interrupted();
  } else if (stopping()) {
    throw Interrupted();
  }
}

}  // namespace vorn::limits
