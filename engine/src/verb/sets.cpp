#include "verb/sets.hpp"

// Interim: every operation here answers "not supported yet" until its own work lands.

namespace vorn::verb {

Result<Array> choose(const Array&, const Array&, const Array&, Span span) {
  return std::unexpected(Error::not_yet("⊢[m]", span));
}

Result<Array> execute_source(std::string_view, frontend::Lang, Ctx&, Span span) {
  return std::unexpected(Error::not_yet("executing a string", span));
}

}  // namespace vorn::verb
