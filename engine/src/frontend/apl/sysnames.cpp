#include "frontend/apl/sysnames.hpp"

namespace vorn::frontend::apl {

// Only ⎕FX is known so far; it is compiled by the program walk.
Result<Token> quad_name(const std::string& name, std::int64_t, double, Span span) {
  if (name == "FX") return Token(Kind::Fx, span);
  return std::unexpected(Error::not_yet("the system name ⎕" + name, span));
}

}  // namespace vorn::frontend::apl
