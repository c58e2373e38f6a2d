#pragma once
// The checks and counts of entering a call of a definition, written once for every way a call is
// made: the general evaluator's call on an atom and the run of definitions on plain atoms enter
// through here, so their stack check, stop-check counts, nesting levels and frame bound cannot
// drift apart. (The general application of a verb enters through NestingGuard::enter_application,
// which takes the same stack check and unit.)
#include "error/error.hpp"
#include "limits/here.hpp"
#include "limits/interrupt.hpp"
#include "limits/stack.hpp"
#include "verb/core/core.hpp"
#include "verb/core/env.hpp"

namespace vorn::verb {

class CallEntry {
 public:
  // Applying `v`, which calls a definition at once, after the application node's own checks and
  // its level: the stack, the application's unit of the stop check, then a named verb's own unit
  // and level (it is applied as a verb of its own), held until the entry ends.
  // `frames`: calls made on plain values and not yet on the environment's stack of frames,
  // this one included, which count against the frame bound as the pushed ones do; 0 where the
  // call pushes its frame itself (which asks the bound then).
  [[gnu::always_inline]] Result<void> enter(const Verb& v, const Span& span, limits::Here& here, const Env& env,
                                            std::size_t frames = 0) {
    here.prepaid = false;  // the node keeps its level; the call takes none of it
    if (limits::stack_low(here)) [[unlikely]]
      return std::unexpected(limits::too_deep(span));
    limits::poll(here);
    if (v.as<form::Named>()) {
      limits::poll(here);
      if (auto ok = named_.enter(here, span); !ok) return ok;
    }
    if (frames != 0 && !env.frame_room(frames)) [[unlikely]]
      return std::unexpected(too_many_frames(span));
    return {};
  }

 private:
  NestingGuard named_;
};

}  // namespace vorn::verb
