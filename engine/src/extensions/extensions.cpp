#include "extensions/extensions.hpp"

#include <cstdlib>
#include <mutex>

namespace vorn::extensions {

namespace {

struct Known {
  std::uint32_t flag;
  std::string_view name, alias, env_var, description;
};

constexpr Known KNOWN[] = {
    {Extensions::J_UNICODE_STRINGS, "j_unicode_strings", "ririvud_j_unicode_strings", "RIRIVUD_J_UNICODE_STRINGS",
     "a J quoted literal holds Unicode characters instead of bytes"},
};

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The width and value of the UTF-8 character at s[i]; invalid bytes count as one non-blank byte.
std::pair<std::size_t, char32_t> char_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {1, b};
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > s.size()) return {1, 0xFFFD};
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {n, c};
}

// Unicode white space removed from both ends.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    auto [n, c] = char_at(s, 0);
    if (!is_white(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [n, c] = char_at(s, start);
    if (start + n != s.size() || !is_white(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::vector<CatalogueEntry> Extensions::catalogue() {
  std::vector<CatalogueEntry> out;
  for (const Known& k : KNOWN)
    out.push_back({std::string(k.name), std::string(k.env_var), std::string(k.description)});
  return out;
}

std::optional<std::uint32_t> Extensions::by_name(std::string_view name) {
  const std::string key = ascii_lower(trim(name));
  for (const Known& k : KNOWN)
    if (key == k.name || key == k.alias) return k.flag;
  return std::nullopt;
}

Extensions Extensions::from_lookup(const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  Extensions set;
  for (const Known& k : KNOWN) {
    const std::optional<std::string> value = lookup(k.env_var);
    if (!value || !valid_utf8(*value)) continue;
    const std::string v = ascii_lower(trim(*value));
    if (v == "1" || v == "on" || v == "yes" || v == "true") set.bits |= k.flag;
  }
  return set;
}

Extensions Extensions::from_env() {
  static const Extensions ENV = from_lookup([](std::string_view var) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(var).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  });
  return ENV;
}

}  // namespace vorn::extensions
