/*
 * Collects the distinct words of a text, with one character test that covers names of both
 * languages. Nothing is parsed: any other character just ends the current word, so `ab+cd+ab`
 * gives ab and cd.
 */
#include "frontend/mod/known.hpp"

#include <unordered_set>

#include "frontend/j/chars.hpp"
#include "frontend/mod/unicode.hpp"

namespace vorn::frontend {

namespace {

// A character of a J or an APL name.
bool in_name(char32_t c) {
  if (c < 0x80) return j::is_name_char(c);
  return c == U'∆' || c == U'⍙' || is_alphabetic(c) || is_numeric(c);
}

}  // namespace

std::vector<std::string> mentioned_names(std::string_view text) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  std::u32string word;
  const auto flush = [&] {
    if (word.empty()) return;
    std::string w = j::to_utf8(word);
    word.clear();
    if (seen.insert(w).second) out.push_back(std::move(w));
  };
  for (const j::CharAt& ch : j::decode_utf8(text)) {
    if (in_name(ch.c)) word.push_back(ch.c);
    else flush();
  }
  // A word that runs to the end of the text has no character after it to end it.
  flush();
  return out;
}

}  // namespace vorn::frontend
