#include "fmt/quoted.hpp"

#include <cstdint>

#include "fmt/text.hpp"

namespace vorn::fmt {

namespace {

struct Range {
  char32_t lo, hi;
};

// Combining marks and format characters: shown escaped, since they would attach to the quote or
// vanish on screen.
constexpr Range HIDDEN[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x061C, 0x061C}, {0x064B, 0x065F},
    {0x0670, 0x0670}, {0x06D6, 0x06DD}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x0900, 0x0903}, {0x093A, 0x093C}, {0x093E, 0x094F}, {0x0951, 0x0957}, {0x0962, 0x0963},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xD800, 0xF8FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0xFFF0, 0xFFFF}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
};

bool hidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD) return true;
  for (const Range& r : HIDDEN)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

}  // namespace

std::string quoted_literal(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = next_char(s, i);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (hidden(c)) {
          static const char* const HEX = "0123456789abcdef";
          std::string digits;
          // Takes four bits at a time from the low end and puts each digit in front, so U+200B
          // becomes 200b without leading zeros. A zero would give no digits at all, but NUL has
          // its own case above.
          for (char32_t v = c; v; v >>= 4) digits.insert(digits.begin(), HEX[v & 15]);
          out += "\\u{" + digits + "}";
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vorn::fmt
