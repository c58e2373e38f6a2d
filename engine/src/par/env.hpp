#pragma once
// Settings read from the environment: Unicode white space around a value is ignored, and a
// value that is not valid UTF-8 counts as unset.
#include <optional>
#include <string>
#include <string_view>

namespace vorn::par {

// `text` without the Unicode white space at either end; none when it is not valid UTF-8.
std::optional<std::string_view> trim_setting(std::string_view text);

// The raw value of an environment variable, or none when it is unset.
std::optional<std::string> env_value(const char* name);

}  // namespace vorn::par
