#include "verb/partition/partition.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> key_pairs(const Verb&, const Array*, const Array&, Ctx&, Span span) { return nyi("the key operator", span); }
Result<Array> key(const Verb&, const Array&, const Array&, Ctx&, Span span) { return nyi("key (x u/. y)", span); }
Result<Array> oblique(const Verb&, const Array&, Ctx&, Span span) { return nyi("oblique (u/. y)", span); }

}  // namespace vorn::verb
