#pragma once
#include <string>

#include "array/array.hpp"
#include "fmt/display.hpp"

namespace vorn::fmt {

// The display text of an array. Never fails.
std::string format_array(const Array& a, const DisplayOptions& opts);

}  // namespace vorn::fmt
