#pragma once
// The conjunctions of power, agenda, tie and evoke, and of cut, fit, level, series and fold.
#include <string_view>

#include "error/error.hpp"
#include "frontend/j/frag.hpp"

namespace vorn::frontend::j {

struct Names;

// True for the spellings this family handles.
bool is_more_conj(std::string_view spelling);
Result<Frag> apply_more_conj(std::string_view spelling, Frag left, Frag right, const Names& names, Span span);

}  // namespace vorn::frontend::j
