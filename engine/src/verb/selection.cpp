#include "verb/selection.hpp"

// Interim: every operation here answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> power_until(const Verb&, const Verb&, const Array&, Ctx&, Span span) {
  return nyi("the power operator with a function operand", span);
}
Result<Array> shift_fill(const Array&, const Array&, const Array&, const array::NearInt&, Span span) {
  return nyi("shift with a fill", span);
}
Result<Array> amend(const Array&, const Array&, const Array&, const array::NearInt&, Span span) {
  return nyi("amend (x m} y)", span);
}
Result<Array> key_pairs(const Verb&, const Array*, const Array&, Ctx&, Span span) { return nyi("the key operator", span); }
Result<Array> key(const Verb&, const Array&, const Array&, Ctx&, Span span) { return nyi("key (x u/. y)", span); }
Result<Array> oblique(const Verb&, const Array&, Ctx&, Span span) { return nyi("oblique (u/. y)", span); }
Result<Array> nwise(const Verb&, const Array&, const Array&, Ctx&, Span span) { return nyi("infix (x u\\ y)", span); }
Result<Array> fold_family(const Verb&, const Verb&, bool, bool, const Array*, const Array&, Ctx&, Span span) {
  return nyi("the fold family", span);
}
Result<Array> at(const Operand&, const Operand&, const Array&, Ctx&, Span span) { return nyi("the at operator", span); }
Result<Array> from_index(const Array&, const Array&, const array::NearInt&, Span span) {
  return nyi("selecting with m}", span);
}
Result<Array> cut(const Verb&, const Array*, const Array&, std::int64_t, Ctx&, Span span) { return nyi("cut", span); }

}  // namespace vorn::verb
