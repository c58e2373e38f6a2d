#include "frontend/apl/passes.hpp"

namespace vorn::frontend::apl {

Result<void> fold_dfns(Tokens& ts, const Rules&, const Names&) {
  for (const Token& t : ts)
    if (t.is(Kind::LBrace)) return std::unexpected(Error::not_yet("a direct function ({…})", t.span));
  return {};
}

}  // namespace vorn::frontend::apl
