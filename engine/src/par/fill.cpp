/*
 * Passes the whole range to the body in one call on the calling thread, even when it is empty.
 */
#include "par/fill.hpp"

namespace vorn::par {

bool run_chunks(std::uint64_t len, const std::function<bool(std::uint64_t, std::uint64_t)>& body) {
  return body(0, len);
}

}  // namespace vorn::par
