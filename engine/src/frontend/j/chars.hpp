#pragma once
// Character classes and UTF-8 helpers shared by the J word former and number reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::frontend::j {

// Unicode White_Space.
constexpr bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}
constexpr bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_name_char(char32_t c) { return is_ascii_letter(c) || is_digit(c) || c == '_'; }

// One decoded character and the byte offset where it starts.
struct CharAt {
  char32_t c;
  std::uint32_t at;
};

// Decodes UTF-8; a byte that starts no valid sequence stands alone as U+FFFD.
std::vector<CharAt> decode_utf8(std::string_view text);
std::u32string to_u32(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(std::u32string_view text);

}  // namespace vorn::frontend::j
