/*
 * Fetches environment variables as raw text and, in a separate step, validates and trims such
 * text.
 */
#include "par/env.hpp"

#include "fmt/text.hpp"

#include <cstdint>
#include <cstdlib>

namespace vorn::par {

std::optional<std::string_view> trim_setting(std::string_view text) {
  if (!fmt::is_utf8(text)) return std::nullopt;
  return fmt::trim_white(text);
}

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  // Copied because a later change to the environment may overwrite the storage getenv returns.
  return std::string(v);
}

}  // namespace vorn::par
