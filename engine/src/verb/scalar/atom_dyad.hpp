#pragma once
// A scalar dyad on two atoms computed directly, for the cases whose answer cannot differ from
// the whole-array path: integer and boolean atoms without overflow, finite floats with a finite
// answer. Anything else (another kind, an overflow, a tolerant comparison of floats, an operation
// not listed) is left to the whole-array path, which also gives every error.
#include <optional>

#include "array/array.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

std::optional<Array> atom_dyad(ScalarDyad op, const Array& x, const Array& y);

}  // namespace vorn::verb
