#pragma once
// UTF-8 to and from Unicode scalar values, for names and lines that cross into character data.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"

namespace vorn::verb {

std::string to_utf8(std::span<const char32_t> chars);
void append_utf8(std::string& out, char32_t c);
// Each ill-formed sequence becomes U+FFFD.
std::vector<char32_t> from_utf8(std::string_view text);
// UTF-8 lines as a character matrix, one row per line, shorter lines padded with blanks.
Array line_matrix(const std::vector<std::string>& lines);

}  // namespace vorn::verb
