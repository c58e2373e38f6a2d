#include "verb/scan.hpp"

#include "verb/core.hpp"

// Interim: the scan work replaces this file.

namespace vorn::verb {

Result<Array> runs(const Verb& u, const Array&, bool suffixes, Ctx&, Span span) {
  return std::unexpected(Error::not_yet("the scan " + u.name() + (suffixes ? "\\." : "\\"), span));
}

}  // namespace vorn::verb
