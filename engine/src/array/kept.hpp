#pragma once
// What the engine keeps of the large blocks given back (see fresh.hpp), and when it lets go.

namespace vorn::array {

// Gives every kept block back to the system; whether there was one. Called when an allocation
// fails, so that kept memory never makes one fail.
bool give_back_kept() noexcept;

// A call of the host into the engine, for its whole length: when the last one under way ends,
// the kept blocks are given back, so an idle process holds none of its runs' temporaries.
class EngineCall {
 public:
  EngineCall() noexcept;
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;
  ~EngineCall();
};

}  // namespace vorn::array
