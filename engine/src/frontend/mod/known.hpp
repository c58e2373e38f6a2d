#pragma once
// What a running program has bound by name, as text compiled while it runs sees it.
#include <string>
#include <string_view>
#include <vector>

namespace vorn::frontend {

// Every distinct run of name characters in `text`, quoted literals included (a definition's body
// is one), in order of first appearance. A superset of the names the text can mention, so only
// these need looking up in the run's environment.
std::vector<std::string> mentioned_names(std::string_view text);

}  // namespace vorn::frontend
