#include "device/gpu/quiet.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vorn::device::gpu {

namespace {

std::mutex& stderr_mutex() {
  static std::mutex MU;
  return MU;
}

// The real standard error while this thread has it muted; -1 otherwise.
thread_local int MUTED_BY_ME = -1;

void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

MutedStderr::MutedStderr() : lock_(stderr_mutex()) {
  std::fflush(stderr);
  saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0) return;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, 2) < 0) {
    // Nothing muted: standard error stays as it was.
    if (null >= 0) ::close(null);
    ::close(saved_);
    saved_ = -1;
    return;
  }
  ::close(null);
  MUTED_BY_ME = saved_;
}

MutedStderr::~MutedStderr() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
  MUTED_BY_ME = -1;
}

void write_error_line(std::string_view line) {
  // A line raised from inside a muted call goes straight to the real standard error.
  if (MUTED_BY_ME >= 0) return write_all(MUTED_BY_ME, line);
  std::lock_guard lock(stderr_mutex());
  std::fflush(stderr);
  write_all(2, line);
}

}  // namespace vorn::device::gpu
