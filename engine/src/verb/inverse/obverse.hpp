#pragma once
// The obverse (inverse) of a verb.
#include <optional>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

// The verb's obverse, or nothing when no inverse is known.
std::optional<Verb> obverse(const Verb& v);
// The verb whose monad undoes u (x absent) or x u (x present).
Result<Verb> inverse_of(const Verb& u, const Array* x, Span span);

}  // namespace vorn::verb
