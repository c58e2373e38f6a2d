#include "frontend/j/chars.hpp"

#include "fmt/text.hpp"

namespace vorn::frontend::j {

std::vector<CharAt> decode_utf8(std::string_view s) {
  std::vector<CharAt> out;
  out.reserve(s.size());
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = byte(i);
    std::size_t n = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b < 0x80) {
      n = 1, c = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4, c = b & 0x07, least = 0x10000;
    }
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (ok && n > 1 && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) n = 1, c = 0xFFFD;
    out.push_back({c, static_cast<std::uint32_t>(i)});
    i += n;
  }
  return out;
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  for (const CharAt& ch : decode_utf8(s)) out.push_back(ch.c);
  return out;
}

void append_utf8(std::string& out, char32_t c) { fmt::append_utf8(out, c); }

std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

}  // namespace vorn::frontend::j
