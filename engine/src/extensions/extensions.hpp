#pragma once
// Named departures from the standard languages, switched on by the caller or the environment.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::extensions {

struct CatalogueEntry {
  std::string name;
  std::string env_var;
  std::string description;
};

struct Extensions {
  std::uint32_t bits = 0;

  static constexpr std::uint32_t J_UNICODE_STRINGS = 1u << 0;

  bool has(std::uint32_t flag) const { return (bits & flag) != 0; }
  bool j_unicode_strings() const { return has(J_UNICODE_STRINGS); }
  bool operator==(const Extensions&) const = default;

  static std::vector<CatalogueEntry> catalogue();
  static std::optional<std::uint32_t> by_name(std::string_view name);
  // A set from names cut at tabs, line feeds, blanks, commas and bars; or the error message.
  static std::optional<Extensions> parse(std::string_view text, std::string* error);
  static Extensions from_lookup(const std::function<std::optional<std::string>(const char*)>& lookup);
  // The process environment's set, read once per process.
  static Extensions from_env();
};

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view s);

}  // namespace vorn::extensions
