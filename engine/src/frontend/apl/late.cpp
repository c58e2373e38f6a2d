#include "frontend/apl/late.hpp"

#include <cstddef>
#include <unordered_map>

#include "frontend/apl/parser.hpp"
#include "frontend/j/chars.hpp"
#include "frontend/mod/known.hpp"

namespace vorn::frontend::apl {

namespace {

struct Seen {
  std::size_t count = 0;
  std::size_t first_top = SIZE_MAX;
  bool inner = false;
};

bool is_special(const std::string& n) { return n == "⍺" || n == "⍵" || n == "⍺⍺" || n == "⍵⍵"; }

}  // namespace

NameUse scan_names(const std::vector<Tokens>& lines, std::string_view text) {
  NameUse use;
  std::unordered_map<std::string, Seen> assigned;
  std::unordered_map<std::string, std::size_t> first_read;
  std::unordered_set<std::string> in_text;
  // ⎕EX takes the names it erases as text.
  const bool erases = text.find("⎕EX") != std::string_view::npos || text.find("⎕ex") != std::string_view::npos;
  bool in_del = false;
  std::unordered_set<std::string> locals;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Tokens& ts = lines[i];
    if (!ts.empty() && ts.front().is(Kind::Del)) {
      // A ∇ line alone closes a definition; any other opens one, whose header lists its locals.
      in_del = !(ts.size() == 1 && in_del);
      locals.clear();
      for (std::size_t k = 1; in_del && k + 1 < ts.size(); ++k)
        if (ts[k].is(Kind::Semicolon) && ts[k + 1].is(Kind::Name)) locals.insert(ts[k + 1].text_value());
      continue;
    }
    std::size_t braces = 0;
    for (std::size_t k = 0; k < ts.size(); ++k) {
      const Token& t = ts[k];
      if (t.is(Kind::LBrace)) ++braces;
      else if (t.is(Kind::RBrace) && braces > 0) --braces;
      else if (t.is(Kind::Quad) || t.is(Kind::Fx)) continue;
      else if (t.is(Kind::Text) && t.array().kind() == DataKind::Char && erases) {
        std::string chars;
        // Held by name: a short text lives inside the array, which a range's temporary would end.
        const Array held = t.array().to_row_major();
        for (char32_t c : held.data.view<char32_t>()) j::append_utf8(chars, c);
        for (std::string& n : mentioned_names(chars)) in_text.insert(std::move(n));
      }
      if (!t.is(Kind::Name)) continue;
      const std::string& n = t.text_value();
      if (is_special(n)) continue;
      if (!assigned_at(ts, k)) {
        first_read.try_emplace(n, i);
        continue;
      }
      // Inside a dfn every name assigned is local, and so is a local of a ∇ header.
      if (braces > 0 || (in_del && locals.contains(n))) continue;
      Seen& s = assigned[n];
      ++s.count;
      const bool top = !in_del;
      if (top && s.first_top == SIZE_MAX) s.first_top = i;
      if (!top) s.inner = true;
    }
  }
  for (const auto& [n, s] : assigned) {
    if (s.count > 1 || s.inner || (erases && in_text.contains(n))) use.late.insert(n);
    if (s.first_top != SIZE_MAX) use.top.insert(n);
    if (s.first_top != SIZE_MAX)
      if (auto r = first_read.find(n); r != first_read.end() && r->second <= s.first_top) use.forward.insert(n);
  }
  return use;
}

}  // namespace vorn::frontend::apl
