#include "frontend/apl/passes.hpp"

namespace vorn::frontend::apl {

Result<void> fold_axes(Tokens& ts, const Rules&) {
  for (std::size_t k = 1; k < ts.size(); ++k)
    if (ts[k].is(Kind::LBracket) && ts[k - 1].is(Kind::Function))
      return std::unexpected(Error::not_yet("a function with an axis (f[k])", join(ts[k - 1].span, ts[k].span)));
  return {};
}

}  // namespace vorn::frontend::apl
