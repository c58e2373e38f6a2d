#include "frontend/apl/lines.hpp"

namespace vorn::frontend::apl {

Result<ir::Expr> control_block(const Lines& lines, std::size_t first, std::size_t, const Rules&, Names&) {
  const Token& opener = lines[first].front();
  return std::unexpected(Error::not_yet("the control structure :" + opener.text_value(), opener.span));
}

}  // namespace vorn::frontend::apl
