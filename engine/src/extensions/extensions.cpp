#include "extensions/extensions.hpp"

#include <cstdlib>
#include <mutex>

#include "fmt/quoted.hpp"
#include "fmt/text.hpp"

namespace vorn::extensions {

namespace {

struct Known {
  std::uint32_t flag;
  const char* name;
  const char* alias;
  const char* env_var;
  const char* description;
};

constexpr Known KNOWN[] = {
    {Extensions::J_UNICODE_STRINGS, "j_unicode_strings", "ririvud_j_unicode_strings", "RIRIVUD_J_UNICODE_STRINGS",
     "a J quoted literal holds Unicode characters instead of bytes"},
};

// Length of a Unicode white-space character encoded at the front (or back) of s, else 0.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char b = static_cast<unsigned char>(s[0]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  static const std::string_view MULTI[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (std::string_view m : MULTI)
    if (s.starts_with(m)) return m.size();
  return 0;
}

std::size_t space_at_back(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char b = static_cast<unsigned char>(s.back());
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  for (std::size_t n : {2u, 3u})
    if (s.size() >= n && space_at_front(s.substr(s.size() - n)) == n) return n;
  return 0;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A value that is not valid UTF-8 switches nothing on.
bool is_valid_utf8(std::string_view s) { return fmt::valid_utf8(s) == s; }

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  while (std::size_t n = space_at_front(s)) s.remove_prefix(n);
  while (std::size_t n = space_at_back(s)) s.remove_suffix(n);
  return s;
}

std::vector<CatalogueEntry> Extensions::catalogue() {
  std::vector<CatalogueEntry> out;
  for (const Known& k : KNOWN) out.push_back({k.name, k.env_var, k.description});
  return out;
}

std::optional<std::uint32_t> Extensions::by_name(std::string_view name) {
  std::string n = ascii_lower(trim_unicode(name));
  for (const Known& k : KNOWN)
    if (n == k.name || n == k.alias) return k.flag;
  return std::nullopt;
}

std::optional<Extensions> Extensions::parse(std::string_view text, std::string* error) {
  Extensions out;
  std::size_t start = 0;
  auto is_sep = [](char c) { return c == '\t' || c == '\n' || c == ' ' || c == ',' || c == '|'; };
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_sep(text[i])) continue;
    std::string_view piece = trim_unicode(text.substr(start, i - start));
    start = i + 1;
    if (piece.empty()) continue;
    auto flag = by_name(piece);
    if (!flag) {
      if (error) {
        std::string names;
        for (const Known& k : KNOWN) names += (names.empty() ? "" : ", ") + std::string(k.name);
        *error = "unknown extension: " + fmt::quoted_literal(piece) + " (this build has: " + names + ")";
      }
      return std::nullopt;
    }
    out.bits |= *flag;
  }
  return out;
}

Extensions Extensions::from_lookup(const std::function<std::optional<std::string>(const char*)>& lookup) {
  Extensions out;
  for (const Known& k : KNOWN) {
    auto v = lookup(k.env_var);
    if (!v) continue;
    std::string s = ascii_lower(trim_unicode(*v));
    if (s == "1" || s == "on" || s == "yes" || s == "true") out.bits |= k.flag;
  }
  return out;
}

Extensions Extensions::from_env() {
  static std::once_flag once;
  static Extensions env;
  std::call_once(once, [] {
    env = from_lookup([](const char* name) -> std::optional<std::string> {
      const char* v = std::getenv(name);
      if (!v || !is_valid_utf8(v)) return std::nullopt;
      return std::string(v);
    });
  });
  return env;
}

}  // namespace vorn::extensions
