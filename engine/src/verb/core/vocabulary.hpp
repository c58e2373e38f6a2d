#pragma once
// The J primitive verbs by spelling. The J front end reads its verbs here, and so do the obverse
// rules, which build every inverse from J primitives in either language.
#include <optional>
#include <string_view>

#include "verb/core/codes.hpp"

namespace vorn::verb {

// The primitive record of a J verb spelling (exact bytes, 1 to 4 of them); its name points into
// the static spelling pool.
std::optional<Prim> j_primitive(std::string_view spelling);

}  // namespace vorn::verb
