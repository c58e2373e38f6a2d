/*
 * Keeps the table of known language extensions and turns text or environment variables into a set
 * of flag bits. by_name maps one accepted name to its flag, and parse applies it to a separated
 * list and stops at the first name it does not know. from_lookup goes the other way, asking a
 * caller's function for each known variable, and from_env feeds it the process environment once
 * and keeps the answer.
 */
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

// by_name lower-cases its input but not this table, so a name or alias written here with a capital
// would not match.
constexpr Known KNOWN[] = {
    {Extensions::J_UNICODE_STRINGS, "j_unicode_strings", "ririvud_j_unicode_strings", "RIRIVUD_J_UNICODE_STRINGS",
     "a J quoted literal holds Unicode characters instead of bytes"},
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) { return fmt::trim_white(s); }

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
  // The loop runs one step past the end, so the end of the text closes the last piece as a
  // separator would.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_sep(text[i])) continue;
    std::string_view piece = trim_unicode(text.substr(start, i - start));
    start = i + 1;
    // Neighbouring separators, as in "a, b", leave empty pieces, which are skipped; a blank text
    // therefore gives the empty set.
    if (piece.empty()) continue;
    auto flag = by_name(piece);
    if (!flag) {
      // error may be null, and is written only on failure.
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
      // A value that is not UTF-8 counts as unset.
      if (!v || !fmt::is_utf8(v)) return std::nullopt;
      return std::string(v);
    });
  });
  return env;
}

}  // namespace vorn::extensions
