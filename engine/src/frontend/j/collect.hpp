#pragma once
// The definition collector: takes the next logical line, builds the definitions on it (consuming
// the lines of their bodies) and gives back the words of the sentence that remains.
#include <cstddef>
#include <vector>

#include "error/error.hpp"
#include "frontend/j/frag.hpp"

namespace vorn::frontend::j {

struct Names;

// `top_level` refuses control words left in the line.
Result<std::vector<Frag>> collect_definitions(std::vector<std::vector<Frag>>& lines, std::size_t& cursor,
                                              const Names& names, bool top_level);

}  // namespace vorn::frontend::j
