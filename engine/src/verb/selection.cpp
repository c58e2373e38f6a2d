#include "verb/selection.hpp"

// Interim: every operation here answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> shift_fill(const Array&, const Array&, const Array&, const array::NearInt&, Span span) {
  return nyi("shift with a fill", span);
}
Result<Array> amend(const Array&, const Array&, const Array&, const array::NearInt&, Span span) {
  return nyi("amend (x m} y)", span);
}
Result<Array> at(const Operand&, const Operand&, const Array&, Ctx&, Span span) { return nyi("the at operator", span); }
Result<Array> from_index(const Array&, const Array&, const array::NearInt&, Span span) {
  return nyi("selecting with m}", span);
}

}  // namespace vorn::verb
