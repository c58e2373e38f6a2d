#pragma once
// The source text of direct definitions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::frontend::j {

// The lines of `text` between the end of a `{{` word and the start of its `}}`; nothing when
// the offsets do not lie in the text.
std::optional<std::vector<std::string>> direct_body_text(std::string_view text, std::uint64_t start,
                                                         std::uint64_t end);

}  // namespace vorn::frontend::j
