#pragma once
// Frame agreement: J's prefix agreement or APL's scalar extension, with the repeat counts that
// pair the cells: result cell i pairs left cell i / left_repeat with right cell i / right_repeat.
#include <cstddef>
#include <cstdint>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

struct Agreement {
  Shape frame;
  std::uint64_t cells = 1;         // product of the frame
  std::uint64_t left_repeat = 1;   // at least 1
  std::uint64_t right_repeat = 1;  // at least 1
};

// The frames are the first `left_frame` axes of x's shape and the first `right_frame` of y's;
// the whole shapes are named in the error when they do not agree.
Result<Agreement> agree(const Shape& x, std::size_t left_frame, const Shape& y, std::size_t right_frame, bool apl,
                        Span span);

}  // namespace vorn::verb
