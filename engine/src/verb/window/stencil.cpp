#include "verb/window/windows.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> stencil(const Verb&, const std::vector<std::int64_t>&, const Array&, Ctx&, Span span) {
  return nyi("the stencil operator", span);
}

}  // namespace vorn::verb
