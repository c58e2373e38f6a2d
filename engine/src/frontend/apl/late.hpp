#pragma once
// The names of an APL program that may change meaning while it runs (late names), and those it
// reads before, or while, its first top-level line assigns them: found from the tokens of the
// whole program before any statement is parsed.
#include <string>
#include <string_view>
#include <vector>
#include <unordered_set>

#include "frontend/apl/token.hpp"

namespace vorn::frontend::apl {

struct NameUse {
  // Assigned more than once, inside a dfn or a ∇ body, or erased by ⎕EX.
  std::unordered_set<std::string> late;
  // Read on a line at or before the first top-level line that assigns them.
  std::unordered_set<std::string> forward;
  // Assigned by a top-level line.
  std::unordered_set<std::string> top;
};

NameUse scan_names(const std::vector<Tokens>& lines, std::string_view text);

}  // namespace vorn::frontend::apl
