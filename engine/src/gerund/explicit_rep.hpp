#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "array/array.hpp"

namespace vorn::gerund {

// The source form of an explicit definition, for display.
struct ExplicitRep {
  std::uint8_t valence = 3;
  std::vector<std::string> lines;
  bool direct = false;

  // "3 : ''", "3 : 'line'" (apostrophes doubled) or "3 : 0" with the lines and ")".
  std::string header_form() const;
  // The direct form between double braces, else the header form.
  std::string display() const;
  // The lines as a character array (one row per line, blank padded).
  Array body() const;
};

}  // namespace vorn::gerund
