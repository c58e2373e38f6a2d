#include "verb/select/select.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

Result<Array> choose(const Array&, const Array&, const Array&, Span span) {
  return std::unexpected(Error::not_yet("⊢[m]", span));
}

}  // namespace vorn::verb
