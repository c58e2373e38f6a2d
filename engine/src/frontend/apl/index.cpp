#include "frontend/apl/passes.hpp"

namespace vorn::frontend::apl {

Result<Parsed> bracket_index(const Tokens& ts, std::size_t first, std::size_t end, Span, const Rules&) {
  auto open = match_lbracket(ts, first, end - 1);
  if (!open) return std::unexpected(std::move(open.error()));
  return std::unexpected(Error::not_yet("bracket indexing (x[i])", join(ts[*open].span, ts[end - 1].span)));
}

Result<std::vector<Slot>> index_slots(const Tokens& ts, std::size_t open, std::size_t close) {
  return std::unexpected(Error::not_yet("indexed assignment (x[i]←v)", join(ts[open].span, ts[close].span)));
}

}  // namespace vorn::frontend::apl
