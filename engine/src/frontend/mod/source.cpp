/*
 * Cuts program text into plain pieces and `{name}` holes. from_source scans the bytes once,
 * keeping track of quotes, comments and brackets, and collects the parts and hole names.
 * from_parts then rebuilds the whole text and records where each piece sits. Every way of making a
 * SourceParts here ends in from_parts, so offsets and name indices are worked out in one place.
 */
#include "frontend/mod/source.hpp"

namespace vorn::frontend {

namespace {

bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// The length of the hole name after the "{" at `open`, or 0 when no hole opens there.
std::size_t hole_name_length(std::string_view s, std::size_t open, bool j) {
  // The name must fill the braces exactly: `{x1}` gives 2, while `{}`, `{1x}` and `{a b}` give 0
  // and their brace stays ordinary text.
  const std::size_t close = s.find('}', open + 1);
  if (close == std::string_view::npos || close == open + 1) return 0;
  const std::string_view name = s.substr(open + 1, close - open - 1);
  if (!name_start(name.front())) return 0;
  for (char c : name)
    if (!name_char(c)) return 0;
  // In J a "}" that begins "}}" belongs to the closing bracket of a direct definition.
  if (j && close + 1 < s.size() && s[close + 1] == '}') return 0;
  return name.size();
}

}  // namespace

std::string PartsMismatch::message() const {
  return "compile_parts takes one more part than names, but was given " + std::to_string(parts) + " parts and " +
         std::to_string(names) + " names";
}

SourceParts SourceParts::from_source(std::string_view s, rules::Lang lang) {
  const bool j = lang == rules::Lang::J;
  std::vector<std::string> parts(1), names;
  // A J literal ends with its line; an APL one may span lines.
  bool quoted = false;
  std::size_t i = 0;
  const auto take = [&](std::size_t n) {
    parts.back().append(s.substr(i, n));
    i += n;
  };
  const auto take_to_line_end = [&] {
    const std::size_t nl = s.find('\n', i);
    take((nl == std::string_view::npos ? s.size() : nl) - i);
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n' && j) {
      quoted = false;
      take(1);
    } else if (c == '\'') {
      // A doubled quote inside a literal closes it and opens it again at once, so the flag is
      // right after `''` without a special case.
      quoted = !quoted;
      take(1);
    } else if (quoted) {
      take(1);
    } else if (j && s.substr(i, 3) == "NB." && (i == 0 || !name_char(s[i - 1]))) {
      // Stops before the newline, which the next turn of the loop handles like any other.
      take_to_line_end();
    } else if (!j && s.substr(i, 3) == "\u235D") {  // ⍝
      take_to_line_end();
    } else if (!j && c == '"') {
      // An APL double-quoted literal, where a backslash escapes the next character.
      std::size_t k = i + 1;
      while (k < s.size() && s[k] != '"') k += s[k] == '\\' ? 2 : 1;
      // A missing closing quote, or a backslash as the last character, can leave k at or past the
      // end, so the count is clamped to the text.
      take(std::min(k + 1, s.size()) - i);
    } else if (c == '{' && j && i + 1 < s.size() && s[i + 1] == '{') {
      // Both braces are taken together; otherwise the second one in `{{x}` would be tested as the
      // start of a hole.
      take(2);
    } else if (c == '{') {
      const std::size_t len = hole_name_length(s, i, j);
      if (len == 0) {
        take(1);
      } else {
        names.emplace_back(s.substr(i + 1, len));
        // Each hole opens a new part, even if it stays empty, which keeps parts one ahead of
        // names. The unchecked dereference of from_parts at the end relies on this.
        parts.emplace_back();
        i += len + 2;
      }
    } else {
      take(1);
    }
  }
  return *from_parts(parts, names);
}

std::expected<SourceParts, PartsMismatch> SourceParts::from_parts(const std::vector<std::string>& parts,
                                                                 const std::vector<std::string>& names) {
  if (parts.size() != names.size() + 1) return std::unexpected(PartsMismatch{parts.size(), names.size()});
  SourceParts sp;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (!parts[k].empty()) {
      sp.segments.push_back({Segment::Text{parts[k], sp.text.size()}});
      sp.text += parts[k];
    }
    if (k == names.size()) break;
    const std::string& name = names[k];
    // A repeated name gets the index of its first use. For `{a}+{a}` the segments are a hole at 0,
    // the text `+` at 3 and a hole at 4; both holes have index 0 and length 3, and the empty parts
    // around them leave no segment.
    std::size_t index = 0;
    while (index < sp.names.size() && sp.names[index] != name) ++index;
    if (index == sp.names.size()) sp.names.push_back(name);
    sp.segments.push_back({Segment::Hole{index, sp.text.size(), name.size() + 2}});
    sp.text += "{" + name + "}";
  }
  return sp;
}

SourceParts SourceParts::without_holes(std::string_view text) {
  return *from_parts({std::string(text)}, {});
}

}  // namespace vorn::frontend
