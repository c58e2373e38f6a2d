#include "verb/select/select.hpp"

// Interim: answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

Result<Array> at(const Operand&, const Operand&, const Array&, Ctx&, Span span) { return nyi("the at operator", span); }

}  // namespace vorn::verb
