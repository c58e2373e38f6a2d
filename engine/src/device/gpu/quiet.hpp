#pragma once
// The graphics stack prints its own complaints while it looks for adapters (a desktop session
// it cannot reach, for one). Standard error is the engine's channel for its own few lines, so
// the probing calls run with file descriptor 2 pointed at /dev/null, and the engine writes its
// lines under the same lock, never into a muted moment.
#include <mutex>
#include <string_view>

namespace vorn::device::gpu {

class MutedStderr {
 public:
  MutedStderr();
  ~MutedStderr();
  MutedStderr(const MutedStderr&) = delete;
  MutedStderr& operator=(const MutedStderr&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
  int saved_ = -1;
};

// One whole line on standard error, never while it is muted.
void write_error_line(std::string_view line);

}  // namespace vorn::device::gpu
