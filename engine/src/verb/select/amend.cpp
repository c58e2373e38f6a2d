#include "verb/select/select.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> amend(const Array&, const Array&, const Array&, const array::NearInt&, Span span) {
  return nyi("amend (x m} y)", span);
}
Result<Array> from_index(const Array&, const Array&, const array::NearInt&, Span span) {
  return nyi("selecting with m}", span);
}

}  // namespace vorn::verb
