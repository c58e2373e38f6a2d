#pragma once
// What the engine keeps of the large blocks given back (see fresh.hpp), and when it lets go.
// The small blocks each thread keeps (a few megabytes at most) stay with it until it ends, as
// the allocator's own per-thread lists do.

namespace vorn::array {

// Gives every mapped kept block back to the system; whether there was one. Called when an
// allocation fails (which frees the calling thread's small kept blocks as well), so that kept
// memory never makes one fail.
bool give_back_kept() noexcept;

// A call of the host into the engine, for its whole length: when the last one under way ends,
// the kept blocks are given back but for a bounded few (see fresh.cpp), so an idle process
// holds little of its runs' temporaries.
class EngineCall {
 public:
  EngineCall() noexcept;
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;
  ~EngineCall();
};

}  // namespace vorn::array
