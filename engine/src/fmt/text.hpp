#pragma once
// UTF-8 helpers of the display: every text the formatter builds is UTF-8 of Unicode scalar values.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::fmt {

// Appends c as UTF-8; a surrogate or a value past U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);
// A character as a quoted literal for messages: 'a', with escapes for quotes and controls.
std::string char_literal(char32_t c);

// Reads the character at s[i] and moves i past it. A maximal invalid subsequence reads as one
// U+FFFD, so every byte string decodes and i always advances.
char32_t next_char(std::string_view s, std::size_t& i);

// UTF-8 text as its characters, each maximal invalid subsequence read as U+FFFD.
std::vector<char32_t> from_utf8(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view bytes);

// Unicode White_Space.
bool is_white_space(char32_t c);

// The text without white space at either end; the text must be well-formed UTF-8.
std::string_view trim_white(std::string_view text);

// The bytes as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// Byte mode: characters up to U+00FF stand for single bytes of UTF-8 text. Turns such a text
// into the text those bytes spell.
std::string decode_bytes(std::string_view text);

}  // namespace vorn::fmt
