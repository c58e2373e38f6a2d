#include "verb/spell.hpp"

#include <charconv>
#include <cmath>

namespace vorn::verb {

std::string j_number(double x) {
  if (std::isnan(x)) return "_.";
  if (std::isinf(x)) return x > 0 ? "_" : "__";
  // Fixed notation without a precision is the shortest text that reads back exactly.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string show_shape(const Shape& s) {
  if (s.empty()) return "(scalar)";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i) out += ' ';
    out += std::to_string(s[i]);
  }
  return out;
}

}  // namespace vorn::verb
