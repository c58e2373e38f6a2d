#pragma once
// UTF-8 to and from Unicode scalar values, for names and lines that cross into character data.
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "fmt/text.hpp"

namespace vorn::verb {

std::string to_utf8(std::span<const char32_t> chars);
void append_utf8(std::string& out, char32_t c);
// Each ill-formed sequence becomes U+FFFD.
using fmt::from_utf8;
// UTF-8 lines as a character matrix, one row per line, shorter lines padded with blanks.
Array line_matrix(const std::vector<std::string>& lines);
// The text of a character array of rank 0 or 1.
std::optional<std::string> text_of(const Array& a);

}  // namespace vorn::verb
