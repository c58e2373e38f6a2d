#include "frontend/apl/passes.hpp"

namespace vorn::frontend::apl {

namespace {

using verb::DyadOp;
using verb::INF;
using verb::MonadOp;

// The selection of slot k out of n. `whole` marks the selection applied first, which sees the
// indexed value itself and so checks that the brackets name all of its axes.
verb::Verb selection(std::uint64_t k, std::uint64_t n, bool whole, std::int64_t origin) {
  const DyadOp d{.code = DyadOp::SelectAxis, .origin = origin, .axis = k, .rank = n, .leading = whole};
  return verb::Verb(verb::Prim{"[…]", MonadOp::of(MonadOp::None), d, {INF, INF, INF}});
}

}  // namespace

Result<Parsed> bracket_index(const Tokens& ts, std::size_t first, std::size_t end, Span span, const rules::Rules& rules) {
  const std::size_t close = end - 1;
  auto open = match_lbracket(ts, first, close);
  if (!open) return std::unexpected(std::move(open.error()));
  if (*open == first || !is_value_end(ts[*open - 1].kind))
    return fail(ErrorKind::Parse, "[ needs a value on its left", ts[*open].span);
  auto value = parse_primary(ts, first, *open, span, rules);
  if (!value) return value;
  auto slots = index_slots(ts, *open, close);
  if (!slots) return std::unexpected(std::move(slots.error()));
  const std::size_t s = value->first;
  const Span whole{ts[s].span.start, ts[close].span.end};
  const std::uint64_t n = slots->size();
  ir::Expr cur = std::move(value->expr);
  // From the last slot to the first, so that slot k always meets axis k of the value.
  bool applied = false;
  for (std::uint64_t k = n; k-- > 0;) {
    const Slot& slot = (*slots)[k];
    if (!slot) continue;
    auto index = parse_range(ts, slot->first, slot->second, ts[*open].span, rules);
    if (!index) return std::unexpected(std::move(index.error()));
    cur = ir::Expr::dyad(selection(k, n, !applied, rules.index_origin), std::move(*index), std::move(cur), whole);
    applied = true;
  }
  return Parsed{std::move(cur), s};
}

Result<std::vector<Slot>> index_slots(const Tokens& ts, std::size_t open, std::size_t close) {
  std::vector<Slot> slots;
  std::size_t depth = 0, start = open + 1;
  const auto close_slot = [&](std::size_t at) {
    if (at > start) slots.emplace_back(std::pair{start, at});
    else slots.emplace_back();
    start = at + 1;
  };
  for (std::size_t k = open + 1; k < close; ++k) {
    const Kind kind = ts[k].kind;
    if (kind == Kind::LParen || kind == Kind::LBracket) ++depth;
    else if ((kind == Kind::RParen || kind == Kind::RBracket) && depth > 0) --depth;
    else if (kind == Kind::Semicolon && depth == 0) close_slot(k);
  }
  close_slot(close);
  if (slots.size() == 1 && !slots.front()) return fail(ErrorKind::Parse, "empty index brackets", ts[open].span);
  return slots;
}

}  // namespace vorn::frontend::apl
