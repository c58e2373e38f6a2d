#pragma once
// The folding passes that the statement pipeline runs before its right-to-left parse, and the
// bracket forms that parse calls. Each lives in its own file.
#include <cstddef>
#include <optional>
#include <vector>

#include "error/error.hpp"
#include "frontend/apl/parser.hpp"
#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::apl {

// Brace groups become dfn function or dfn operator tokens (dfn.cpp).
Result<void> fold_dfns(Tokens& ts, const rules::Rules& rules, const Names& names);
// Operators applied to their operands at compile time; trains fold at each `)` (operators.cpp).
Result<void> fold_operators(Tokens& ts, const rules::Rules& rules);
// Functions and operators with a bracketed axis (axis.cpp).
Result<void> fold_axes(Tokens& ts, const rules::Rules& rules);
// The verb of a run of tokens that forms a train, or nothing (trains.cpp).
Result<std::optional<verb::Verb>> tine_run(const Tokens& ts, std::size_t first, std::size_t end, const rules::Rules& rules);

// x[i;j]: the value indexed by the brackets that close at end-1 (index.cpp).
Result<Parsed> bracket_index(const Tokens& ts, std::size_t first, std::size_t end, Span span, const rules::Rules& rules);
// One token range per bracket position between `open` and `close`; nothing for an elided one.
using Slot = std::optional<std::pair<std::size_t, std::size_t>>;
Result<std::vector<Slot>> index_slots(const Tokens& ts, std::size_t open, std::size_t close);

}  // namespace vorn::frontend::apl
