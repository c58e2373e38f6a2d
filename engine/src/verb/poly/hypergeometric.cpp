#include "verb/poly/poly.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> hypergeometric(const std::vector<Cx>&, const std::vector<Cx>&, const Array&, Span span) {
  return nyi("the hypergeometric series", span);
}

}  // namespace vorn::verb
