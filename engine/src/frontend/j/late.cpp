#include "frontend/j/late.hpp"

#include "fmt/format.hpp"
#include "frontend/j/lex.hpp"
#include "verb/core/env.hpp"

namespace vorn::frontend::j {

namespace {

// Text inside text (a body quoted in a body) is read this many levels deep; deeper text only
// makes its names late.
constexpr int TEXT_DEPTH = 4;

bool is_copula(const Frag& f) { return f.is<frag::AssignLocal>() || f.is<frag::AssignGlobal>(); }

// The characters of a string literal word.
const Array* literal(const Frag& f) {
  const auto* n = f.as<frag::Noun>();
  const auto* c = n ? n->expr.as<ir::ex::Const>() : nullptr;
  if (!c || c->value.kind() != DataKind::Char || c->value.rank() > 1) return nullptr;
  return &c->value;
}

std::string text_of(const Array& chars, bool bytes) {
  const Array a = chars.to_row_major();
  const auto view = a.data.view<char32_t>();
  return fmt::text_of(std::span<const char32_t>(view.data(), view.size()), bytes);
}

// A body read from the following lines: `m : 0` or `m define`, m a number.
bool opens_body(const std::vector<Frag>& line) {
  if (line.size() < 2) return false;
  const Frag& last = line.back();
  if (const auto* nm = last.as<frag::Name>(); nm && nm->name == "define") return true;
  if (line.size() < 3) return false;
  const auto* colon = line[line.size() - 2].as<frag::Conj>();
  const auto* z = last.as<frag::Noun>();
  const auto* c = z ? z->expr.as<ir::ex::Const>() : nullptr;
  return colon && colon->mod.prim_spelling() == ":" && c && is_zero_scalar(c->value);
}

struct Scan {
  bool bytes;
  NameUse& use;
  struct Seen {
    std::size_t count = 0;
    std::size_t first_top = SIZE_MAX;
    bool inner = false;
  };
  std::unordered_map<std::string, Seen> assigned;
  // The first line each name is read on.
  std::unordered_map<std::string, std::size_t> first_read;
  std::unordered_set<std::string> in_text;
  int top_dd = 0;
  bool computed_targets = false;

  void assign(const std::string& name, bool top, std::size_t line) {
    Seen& s = assigned[bare_name(name)];
    ++s.count;
    if (top && s.first_top == SIZE_MAX) s.first_top = line;
    if (!top) s.inner = true;
  }
  void read(const std::string& name, std::size_t line) { first_read.try_emplace(bare_name(name), line); }

  void names_in(const Array& chars, bool top, std::size_t line) {
    std::vector<Frag> words;
    if (!lex_line(text_of(chars, bytes), 0, bytes, words)) return;
    for (const Frag& f : words)
      if (const auto* nm = f.as<frag::Name>()) assign(nm->name, top, line);
  }

  // The words of one line; `top` while outside every body.
  void words(const std::vector<Frag>& ws, bool top, std::size_t line, int depth) {
    // A direct definition may run over several lines of the program.
    int local_dd = 0;
    int& dd = depth == 0 ? top_dd : local_dd;
    for (std::size_t i = 0; i < ws.size(); ++i) {
      const Frag& f = ws[i];
      if (f.is<frag::DdOpen>()) ++dd;
      else if (f.is<frag::DdClose>() && dd > 0) --dd;
      const bool here_top = top && dd == 0;
      const bool target = i + 1 < ws.size() && is_copula(ws[i + 1]);
      // `=.` inside a body binds a local of that body: the name outside keeps its meaning.
      if (target && !here_top && ws[i + 1].is<frag::AssignLocal>()) {
        if (const Array* s = literal(f)) text(*s, line, depth);
        continue;
      }
      if (const auto* nm = f.as<frag::Name>()) {
        if (target) assign(nm->name, here_top, line);
        else read(nm->name, line);
      } else if (const Array* s = literal(f)) {
        if (target) names_in(*s, here_top, line);
        text(*s, line, depth);
      } else if (f.is<frag::RParen>() && target) {
        indirect(ws, i, line);
      }
    }
  }

  // `( ... ) =:`: literal names are known targets; anything else is known only to the run.
  void indirect(const std::vector<Frag>& ws, std::size_t close, std::size_t line) {
    std::size_t open = close, level = 0;
    while (open-- > 0) {
      if (ws[open].is<frag::RParen>()) ++level;
      else if (ws[open].is<frag::LParen>() && level-- == 0) break;
    }
    if (open == SIZE_MAX) return;
    bool known = true;
    for (std::size_t k = open + 1; k < close; ++k) {
      if (const Array* s = literal(ws[k])) {
        names_in(*s, false, line);
      } else if (const auto* v = ws[k].as<frag::Verb>(); !(v && v->verb.verb() && v->verb.verb()->name() == ";:")) {
        // `;: 'a b'` names its targets in its literal; anything else is computed.
        known = false;
      }
    }
    // A computed target names names some literal of the program spells, as far as the compile
    // can tell: those become late.
    if (!known) computed_targets = true;
  }

  // A string literal: a body or a text the program may run, read as words where it lexes.
  void text(const Array& chars, std::size_t line, int depth) {
    std::vector<Frag> ws;
    const std::string t = text_of(chars, bytes);
    if (!lex_line(t, 0, bytes, ws)) return;
    for (const Frag& f : ws)
      if (const auto* nm = f.as<frag::Name>()) in_text.insert(bare_name(nm->name));
    if (depth >= TEXT_DEPTH) {
      for (const Frag& f : ws)
        if (const auto* nm = f.as<frag::Name>()) {
          use.late.insert(bare_name(nm->name));
          use.volatile_values.insert(bare_name(nm->name));
        }
      return;
    }
    // A multi-line text is a body of several lines.
    words(ws, false, line, depth + 1);
  }
};

}  // namespace

std::unordered_set<std::string> late_local_names(const std::vector<std::vector<Frag>>& lines) {
  struct Seen {
    std::size_t count = 0;
    bool inner = false, read_first = false;
  };
  std::unordered_map<std::string, Seen> seen;
  int depth = 0;
  for (const auto& line : lines)
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (const auto* c = line[i].as<frag::Control>()) {
        const std::string_view w = c->word;
        if (w == "if." || w == "select." || w == "for." || w == "while." || w == "whilst." || w == "try.") ++depth;
        else if (w == "end." && depth > 0) --depth;
        continue;
      }
      const auto* nm = line[i].as<frag::Name>();
      if (!nm) continue;
      Seen& s = seen[nm->name];
      if (i + 1 < line.size() && line[i + 1].is<frag::AssignLocal>()) {
        ++s.count;
        s.inner = s.inner || depth > 0;
      } else if (s.count == 0) {
        s.read_first = true;
      }
    }
  std::unordered_set<std::string> out;
  for (const auto& [name, s] : seen)
    if (s.count > 1 || (s.count > 0 && (s.inner || s.read_first))) out.insert(name);
  return out;
}

std::string bare_name(std::string_view name) {
  if (auto ind = verb::split_indirect(name)) return ind->first;
  if (auto loc = verb::split_locative(name)) return loc->first;
  return std::string(name);
}

NameUse scan_names(const std::vector<std::vector<Frag>>& lines, bool bytes, std::string_view text) {
  NameUse use;
  Scan scan{bytes, use, {}, {}, {}, 0, false};
  bool in_body = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (in_body) {
      if (line.size() == 1 && line[0].is<frag::RParen>()) {
        in_body = false;
        continue;
      }
      scan.words(line, false, i, 0);
      continue;
    }
    scan.words(line, true, i, 0);
    in_body = opens_body(line);
  }
  // Erasure takes its names as text.
  const bool erases = text.find("4!:55") != std::string_view::npos;
  for (const auto& [name, s] : scan.assigned) {
    use.assigned.insert(name);
    if (s.count > 1 || s.inner || (erases && scan.in_text.contains(name))) use.late.insert(name);
    if (s.inner || (erases && scan.in_text.contains(name))) use.volatile_values.insert(name);
    if (s.first_top != SIZE_MAX)
      if (auto r = scan.first_read.find(name); r != scan.first_read.end() && r->second < s.first_top) use.forward = true;
  }
  if (erases || scan.computed_targets)
    for (const std::string& n : scan.in_text) {
      use.late.insert(n);
      use.volatile_values.insert(n);
    }
  return use;
}

}  // namespace vorn::frontend::j
