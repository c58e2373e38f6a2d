#include "verb/text/text.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

Result<Array> execute_source(std::string_view, rules::Lang, Ctx&, Span span) {
  return std::unexpected(Error::not_yet("executing a string", span));
}

}  // namespace vorn::verb
