#pragma once
// Numbers and shapes as text for messages. Total: never fails.
#include <string>

#include "array/array.hpp"

namespace vorn::verb {

// J's spelling of a float in messages: "_." NaN, "_" and "__" the infinities, else the shortest
// digits that read back as the same float, positional, with an ASCII minus sign.
std::string j_number(double x);
// "(scalar)" or the extents separated by blanks.
std::string show_shape(const Shape& s);

}  // namespace vorn::verb
