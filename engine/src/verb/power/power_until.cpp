#include "verb/power/power.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> power_until(const Verb&, const Verb&, const Array&, Ctx&, Span span) {
  return nyi("the power operator with a function operand", span);
}

}  // namespace vorn::verb
