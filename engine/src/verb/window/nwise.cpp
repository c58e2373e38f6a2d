#include "verb/window/windows.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> nwise(const Verb&, const Array&, const Array&, Ctx&, Span span) { return nyi("infix (x u\\ y)", span); }

}  // namespace vorn::verb
