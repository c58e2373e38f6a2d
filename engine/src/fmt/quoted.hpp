#pragma once
#include <string>
#include <string_view>

namespace vorn::fmt {

// The text in double quotes, with quotes, backslashes and control characters escaped and other
// non-printable characters (combining marks included) written as \u{hex}.
std::string quoted_literal(std::string_view utf8);

}  // namespace vorn::fmt
