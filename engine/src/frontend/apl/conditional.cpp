#include "frontend/apl/lines.hpp"

namespace vorn::frontend::apl {

Result<ir::Expr> parse_conditional(const Lines& lines, std::size_t& i, const Rules&, Names&) {
  for (const Token& t : lines[i])
    if (t.is(Kind::CondThen)) return std::unexpected(Error::not_yet("a conditional line (→→)", t.span));
  return fail(ErrorKind::Internal, "a conditional line without →→");
}

}  // namespace vorn::frontend::apl
