/*
 * Encodes, decodes and classifies UTF-8 for the display code. next_char is the single decoder for
 * multi-byte sequences: validation, trimming, repair and conversion to characters all step through
 * their input with it, and append_utf8 is its counterpart for output. Because next_char moves its
 * index on every call, even over malformed bytes, the loops here end without checks of their own.
 * The loops that work in blocks poll between blocks, so that a stop request is noticed during long
 * input.
 */
#include "fmt/text.hpp"

#include <algorithm>

#include "limits/interrupt.hpp"

namespace vorn::fmt {

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    // Two bytes carry 5 + 6 bits: U+00E9 becomes C3 A9. The longer forms work alike, with 4 + 6 +
    // 6 and 3 + 6 + 6 + 6 bits.
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// Precondition: i < s.size(), since the lead byte is read without a check.
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Lead byte: the sequence length and the range its second byte must lie in (this excludes
  // overlong forms, surrogates and values past U+10FFFF).
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A continuation byte without a lead, or one of C0, C1 and F5 to FF, is consumed alone.
    ++i;
    return 0xFFFD;
  }
  std::size_t k = i + 1;
  for (std::size_t n = 1; n < len; ++n, ++k) {
    // The text ends inside a sequence: the bytes read so far count as one U+FFFD, and i lands on
    // the end.
    if (k >= s.size()) {
      i = k;
      return 0xFFFD;
    }
    const unsigned char b = byte(k);
    const unsigned char l = n == 1 ? lo : 0x80, h = n == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      i = k;  // the offending byte starts the next read
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i = k;
  return c;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t at = i;
    // U+FFFD is also a legitimate character, so the decoded value alone does not prove an error.
    // Only when the bytes consumed are not its own encoding, EF BF BD, was the input malformed.
    if (next_char(bytes, i) == 0xFFFD && bytes.substr(at, i - at) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white(std::string_view text) {
  std::size_t first = text.size(), last = 0;  // the kept bytes are [first, last)
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (!is_white_space(next_char(text, i))) {
      if (first == text.size()) first = at;
      // Moves on with each character that is not white space, so inner white space stays: for " a
      // b " the kept range is [1, 4).
      last = i;
    }
  }
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last - first);
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (i != 0) limits::poll_now();  // a long text answers a stop between blocks of bytes
    // The block may end inside a character. next_char then reads on past end, but never past the
    // text, and the next block starts at the following character.
    const std::size_t end = std::min(bytes.size(), i + limits::POLL_BLOCK);
    while (i < end) append_utf8(out, next_char(bytes, i));
  }
  return out;
}

std::string decode_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  bool high = false;
  for (std::size_t i = 0; i < text.size();) {
    if (i != 0) limits::poll_now();
    const std::size_t end = std::min(text.size(), i + limits::POLL_BLOCK);
    while (i < end) {
      const char32_t c = next_char(text, i);
      if (c <= 0xFF) {
        bytes.push_back(char(static_cast<unsigned char>(c)));
        // Only bytes from 0x80 up can make the result malformed. The characters U+00C3 U+00A9
        // become the bytes C3 A9, which spell U+00E9; a lone U+00C3 leaves a bare lead byte, which
        // valid_utf8 replaces.
        high |= c >= 0x80;
      } else {
        append_utf8(bytes, c);
      }
    }
  }
  if (!high) return bytes;  // plain ASCII and wide characters are already valid UTF-8
  return valid_utf8(bytes);
}

std::string char_literal(char32_t c) {
  std::string out = "'";
  switch (c) {
    case U'\'': out += "\\'"; break;
    case U'\\': out += "\\\\"; break;
    case U'\n': out += "\\n"; break;
    case U'\r': out += "\\r"; break;
    case U'\t': out += "\\t"; break;
    case U'\0': out += "\\0"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        static const char* hex = "0123456789abcdef";
        out += "\\u{";
        if (c >= 0x10) out += hex[(c >> 4) & 0xF];
        out += hex[c & 0xF];
        out += "}";
      } else {
        append_utf8(out, c);
      }
  }
  return out + "'";
}

std::vector<char32_t> from_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (i != 0) limits::poll_now();  // a long text answers a stop between blocks of bytes
    const std::size_t end = std::min(s.size(), i + limits::POLL_BLOCK);
    while (i < end) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {  // ASCII, the usual text, is one byte a character
        out.push_back(b);
        ++i;
      } else {
        out.push_back(fmt::next_char(s, i));
      }
    }
  }
  return out;
}

}  // namespace vorn::fmt
