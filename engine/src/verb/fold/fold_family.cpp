#include "verb/fold/reduce.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> fold_family(const Verb&, const Verb&, bool, bool, const Array*, const Array&, Ctx&, Span span) {
  return nyi("the fold family", span);
}

}  // namespace vorn::verb
