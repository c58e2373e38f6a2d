// Dfn operators are applied by the dfn work; until then they are refused where they stand.
#include "frontend/apl/ops.hpp"

namespace vorn::frontend::apl {

Result<void> apply_dfn_operator(const Token& op, OpInput&, Tokens&, const Rules&) {
  return std::unexpected(Error::not_yet("a dfn operator", op.span));
}

}  // namespace vorn::frontend::apl
