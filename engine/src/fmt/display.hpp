#pragma once
// The display options of a program: copied into each run's context, returned with a result and
// kept by a Value.
#include <cstdint>

namespace vorn::fmt {

struct DisplayOptions {
  char32_t negative_sign = U'_';
  char32_t complex_mark = U'j';
  bool apl_layout = false;
  bool byte_mode = true;
  bool exponent_at_precision = true;
  std::uint8_t precision = 6;

  static DisplayOptions j(bool unicode_strings = false) {
    return {U'_', U'j', false, !unicode_strings, true, 6};
  }
  static DisplayOptions apl() { return {U'\u00AF', U'J', true, false, false, 6}; }
  // Texts made outside a run (explanations, gerund noun text) use these.
  static DisplayOptions fixed() { return j(); }
};

}  // namespace vorn::fmt
