#include "verb/structural/structural.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> shift_fill(const Array&, const Array&, const Array&, const array::NearInt&, Span span) {
  return nyi("shift with a fill", span);
}

}  // namespace vorn::verb
