#pragma once
// The definition collector: takes the next logical line, builds the definitions on it (consuming
// the lines of their bodies) and gives back the words of the sentence that remains.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "frontend/j/frag.hpp"

namespace vorn::frontend::j {

struct Names;

// `top_level` refuses control words left in the line.
Result<std::vector<Frag>> collect_definitions(std::vector<std::vector<Frag>>& lines, std::size_t& cursor,
                                              const Names& names, bool top_level);

// Whether some word of the lines is the name `name` (words inside literals are no names, and
// those inside a nested direct definition belong to it).
bool body_names(const std::vector<std::vector<Frag>>& lines, std::string_view name);
// The number m of `m : n` as a message writes it: plain decimal, the fewest digits that read
// back to it, no exponent.
std::string definition_number(double m);

}  // namespace vorn::frontend::j
