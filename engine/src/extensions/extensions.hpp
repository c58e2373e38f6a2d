#pragma once
// The set of enabled language extensions and the catalogue of known ones.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::extensions {

struct CatalogueEntry {
  std::string name, env_var, description;
};

struct Extensions {
  static constexpr std::uint32_t J_UNICODE_STRINGS = 1u << 0;

  std::uint32_t bits = 0;

  bool has(std::uint32_t flag) const { return (bits & flag) != 0; }
  bool j_unicode_strings() const { return has(J_UNICODE_STRINGS); }

  static std::vector<CatalogueEntry> catalogue();
  // Trimmed, ASCII lower-cased, then matched against the accepted names.
  static std::optional<std::uint32_t> by_name(std::string_view name);
  // The set the environment variables ask for; an unset or unrecognised value means off.
  static Extensions from_lookup(const std::function<std::optional<std::string>(std::string_view)>& lookup);
  // The process environment's set, read once on first call.
  static Extensions from_env();

  bool operator==(const Extensions&) const = default;
};

}  // namespace vorn::extensions
