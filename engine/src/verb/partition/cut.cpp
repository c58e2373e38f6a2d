#include "verb/partition/partition.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> cut(const Verb&, const Array*, const Array&, std::int64_t, Ctx&, Span span) { return nyi("cut", span); }

}  // namespace vorn::verb
