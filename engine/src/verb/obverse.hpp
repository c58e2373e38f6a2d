#pragma once
// The obverse (inverse) of a verb.
#include <optional>

#include "verb/core.hpp"

namespace vorn::verb {

// The verb's obverse, or nothing when no inverse is known.
std::optional<Verb> obverse(const Verb& v);

}  // namespace vorn::verb
