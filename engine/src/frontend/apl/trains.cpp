#include "frontend/apl/passes.hpp"

namespace vorn::frontend::apl {

Result<std::optional<verb::Verb>> tine_run(const Tokens& ts, std::size_t first, std::size_t end, const Rules& rules) {
  if (!rules.trains || end - first < 2) return std::nullopt;
  for (std::size_t k = first; k < end; ++k)
    if (!ts[k].is(Kind::Function)) return std::nullopt;
  return std::unexpected(Error::not_yet("a train (f g h)", join(ts[first].span, ts[end - 1].span)));
}

}  // namespace vorn::frontend::apl
