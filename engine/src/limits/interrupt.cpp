/*
 * Keeps one stop check per thread, put back by nested scopes, and unwinds with Interrupted when a
 * poll must stop.
 */
#include "limits/interrupt.hpp"

namespace vorn::limits {

namespace {
thread_local StopCheck CHECK = nullptr;
}  // namespace

StopCheckScope::StopCheckScope(StopCheck check) : saved_(CHECK) { CHECK = check; }
StopCheckScope::~StopCheckScope() { CHECK = saved_; }

bool has_stop_check() { return CHECK != nullptr; }

void poll_now() {
  Here& h = HERE;
  // Reset before anything can throw, or the next poll would wrap the countdown from 0.
  h.poll_countdown = POLL_EVERY;
  check_exact_budget(h);
  if (h.fold_checks_left != 0 && --h.fold_checks_left == 0) {
    h.fold_gave_up = true;
    throw Interrupted();
  }
  if (CHECK) {
    if (CHECK()) throw Interrupted();
  } else if (stopping()) {
    throw Interrupted();
  }
}

}  // namespace vorn::limits
