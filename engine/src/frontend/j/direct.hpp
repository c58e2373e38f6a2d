#pragma once
// The source text of direct definitions, and definitions whose body is a boxed list of lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "frontend/j/frag.hpp"

namespace vorn::frontend::j {

struct Names;

// The lines of `text` between the end of a `{{` word and the start of its `}}`; nothing when
// the offsets do not lie in the text.
std::optional<std::vector<std::string>> direct_body_text(std::string_view text, std::uint64_t start,
                                                         std::uint64_t end);

// `m : n` with operands that are not two literal words: a verb whose body is boxed lines known
// at compile time, else the reason there is none. `span` is the application's.
Result<Frag> boxed_body_definition(const Frag& m, const Frag& n, const Names& names, Span span);

}  // namespace vorn::frontend::j
