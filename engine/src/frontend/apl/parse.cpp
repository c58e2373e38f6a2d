#include "frontend/apl/parse.hpp"

#include <cctype>

#include "frontend/apl/late.hpp"
#include "frontend/apl/lex.hpp"
#include "frontend/apl/lines.hpp"
#include "frontend/apl/parser.hpp"
#include "frontend/j/chars.hpp"
#include "frontend/mod/known.hpp"
#include "verb/core/env.hpp"
#include "verb/core/make.hpp"

namespace vorn::frontend::apl {

namespace {

constexpr std::string_view FX_NOT_LITERAL = "⎕FX on a definition that is not literal text in the program";

bool is_control(const Token& t, std::initializer_list<std::string_view> words) {
  if (!t.is(Kind::Control)) return false;
  for (std::string_view w : words)
    if (t.text_value() == w) return true;
  return false;
}

bool opens_block(const Token& t) { return is_control(t, {"If", "For", "While", "Repeat", "Select"}); }
// A word that leaves a loop or a definition stands alone on its line.
bool leaves(const Token& t) { return is_control(t, {"Leave", "Continue", "Return"}); }
bool closes_block(const Token& t) {
  return is_control(t, {"End", "EndIf", "EndFor", "EndWhile", "EndSelect", "Until"});
}

std::string trim_end(std::string s) {
  const std::u32string cs = j::to_u32(s);
  std::size_t n = cs.size();
  while (n > 0 && j::is_white(cs[n - 1])) --n;
  return j::to_utf8(std::u32string_view(cs).substr(0, n));
}

// The characters of a text literal of rank 0 or 1, or nothing.
std::optional<std::string> literal_chars(const Token& t) {
  if (!t.is(Kind::Text)) return std::nullopt;
  const Array& a = t.array();
  if (a.rank() > 1 || a.kind() != DataKind::Char) return std::nullopt;
  std::string s;
  for (char32_t c : a.data.view<char32_t>()) j::append_utf8(s, c);
  return s;
}

// The lines of a text given to ⎕FX, lexed on their own.
Result<Lines> lex_alone(const std::string& text, const rules::Rules& rules) {
  const auto parts = SourceParts::from_parts({text}, {});
  return lex(parts->segments, rules);
}

// The header a ∇ line or literal ⎕FX text on this line defines, if any.
std::optional<Header> defined_header(const Tokens& line, const rules::Rules& rules) {
  if (line.front().is(Kind::Del)) {
    if (line.size() < 2) return std::nullopt;
    auto h = parse_header(Tokens(line.begin() + 1, line.end()), line.front().span);
    return h ? std::optional(std::move(*h)) : std::nullopt;
  }
  for (std::size_t k = 0; k < line.size(); ++k) {
    if (!line[k].is(Kind::Fx)) continue;
    if (k + 1 >= line.size()) return std::nullopt;
    const auto text = literal_chars(line[k + 1]);
    if (!text) return std::nullopt;
    auto lines = lex_alone(*text, rules);
    if (!lines || lines->size() != 1) return std::nullopt;
    auto h = parse_header(lines->front(), line[k].span);
    return h ? std::optional(std::move(*h)) : std::nullopt;
  }
  return std::nullopt;
}

// The first ⎕FX outside braces.
std::optional<std::size_t> fx_at_top(const Tokens& ts) {
  std::size_t depth = 0;
  for (std::size_t k = 0; k < ts.size(); ++k) {
    if (ts[k].is(Kind::LBrace)) ++depth;
    else if (ts[k].is(Kind::RBrace) && depth > 0) --depth;
    else if (ts[k].is(Kind::Fx) && depth == 0) return k;
  }
  return std::nullopt;
}

class Walk {
 public:
  Walk(const SourceParts& parts, const rules::Rules& rules, const verb::Env* known)
      : parts_(parts), rules_(rules), known_(known) {}

  Result<std::vector<ir::Expr>> run() {
    // While the program is compiled, the functions it assigns are the running environment's,
    // so that a name read by name has the ranks of its function.
    auto lexed = lex(parts_.segments, rules_);
    if (!lexed) return std::unexpected(std::move(lexed.error()));
    lines_ = std::move(*lexed);
    use_ = scan_names(lines_, parts_.text);
    std::optional<verb::RunningEnv> reading;
    if (dynamic_ || !use_.late.empty() || !use_.forward.empty()) {
      shadow_.emplace();
      if (verb::RUNNING_ENV) shadow_->verbs = verb::RUNNING_ENV->verbs;
      reading.emplace(*shadow_);
    }
    register_names();
    if (known_) learn(*known_);
    learn_forward();
    std::size_t i = 0;
    while (i < lines_.size()) {
      if (auto r = line(i); !r) return std::unexpected(std::move(r.error()));
    }
    return std::move(out_);
  }

 private:
  const SourceParts& parts_;
  const rules::Rules& rules_;
  const verb::Env* known_;
  Lines lines_;
  Names names_;
  std::vector<ir::Expr> out_;

  // The program executes text, which may define a name again (⍎, or ⎕ input evaluated).
  bool dynamic_ = executes_text(parts_.text);
  std::optional<verb::Env> shadow_;
  NameUse use_;
  // The names earlier top-level lines, ∇ definitions and ⎕FX gave functions.
  std::unordered_set<std::string> functions_;

  bool is_late(const std::string& name) const { return dynamic_ || use_.late.contains(name); }

  // Functions the program assigns at the top level on a line after one that reads them (or on
  // the line that reads them, as a dfn that calls itself by name): read by name from the start.
  // Tried statement by statement; a statement that fails here fails again where it stands.
  void learn_forward() {
    for (int round = 0; round < 2; ++round) {
      bool grew = false;
      // One copy a round: what a trial statement enters there only informs the next trials.
      Names trial = names_;
      for (const Tokens& l : lines_) {
        if (l.size() < 3 || !l[0].is(Kind::Name) || !l[1].is(Kind::Assign)) continue;
        const std::string& name = l[0].text_value();
        if (!use_.forward.contains(name) || names_.contains(name)) continue;
        auto e = parse_statement(l, rules_, trial, false);
        const auto* vd = e && *e ? (*e)->as<ir::ex::VerbDef>() : nullptr;
        if (!vd) continue;
        // An operator that names itself is read by name where its body applies it.
        const auto* u = vd->verb.as<verb::form::UserDerived>();
        names_.insert_or_assign(name, !u                ? verb::Verb(verb::form::Named{name})
                                      : is_unapplied(*u) ? late_operator(name, vd->verb)
                                                         : vd->verb);
        grew = true;
      }
      if (!grew) break;
    }
  }

  static bool executes_text(std::string_view text) {
    if (text.find("\u234E") != std::string_view::npos) return true;
    const std::string_view quad = "\u2395";
    for (std::size_t at = text.find(quad); at != std::string_view::npos; at = text.find(quad, at + 1)) {
      const std::size_t next = at + quad.size();
      const unsigned char c = next < text.size() ? static_cast<unsigned char>(text[next]) : ' ';
      if (!(std::isalpha(c) || c == '_')) return true;
    }
    return false;
  }

  // A function the program assigns by name is looked up when applied, so that a later sentence
  // calls what the name holds then.
  void by_name(const ir::Expr& e) {
    const auto* vd = e.as<ir::ex::VerbDef>();
    if (!vd) return;
    auto it = names_.find(vd->name);
    if (it == names_.end()) return;
    // Operators and niladic functions keep their own tokens.
    const verb::Verb& v = it->second;
    if (const auto* u = v.as<verb::form::UserDerived>()) {
      if (is_unapplied(*u)) it->second = late_operator(vd->name, v);
      if (is_unapplied(*u) || !verb::reads_names(v)) return;
    }
    if (v.as<verb::form::Named>()) return;
    if (const auto* x = v.as<verb::form::Explicit>(); x && x->def && !x->def->left && x->def->right == "(no argument)")
      return;
    if (shadow_) shadow_->verbs.insert_or_assign(vd->name, vd->verb);
    it->second = verb::Verb(verb::form::Named{vd->name});
  }

  // ∇ functions are functions everywhere in the program, also before their definitions.
  void register_names() {
    std::vector<Header> found;
    for (const Tokens& l : lines_)
      if (auto h = defined_header(l, rules_)) found.push_back(std::move(*h));
    for (const Header& h : found)
      if (!names_.contains(h.name)) names_.emplace(h.name, defined_function(h));
  }

  // The run's functions and operators by the names the text mentions; a ∇ of the text itself
  // wins, and a value given to the name since shadows the function.
  void learn(const verb::Env& env) {
    for (std::string& n : mentioned_names(parts_.text))
      if (auto it = env.verbs.find(n); it != env.verbs.end() && !env.has_value(n)) names_.emplace(std::move(n), it->second);
  }

  Result<void> line(std::size_t& i) {
    const Tokens& l = lines_[i];
    if (opens_block(l.front())) return block(i);
    if (leaves(l.front())) {
      // Outside a definition it fails where it runs, as leaving one that is not there.
      auto e = control_block(lines_, i, i + 1, rules_, names_);
      if (!e) return std::unexpected(std::move(e.error()));
      out_.push_back(std::move(*e));
      ++i;
      return {};
    }
    if (l.front().is(Kind::Del)) return definition(i);
    for (const Token& t : l)
      if (t.is(Kind::CondThen)) {
        auto e = parse_conditional(lines_, i, rules_, names_);
        if (!e) return std::unexpected(std::move(e.error()));
        out_.push_back(std::move(*e));
        return {};
      }
    Tokens ts = lines_[i++];
    while (auto k = fx_at_top(ts))
      if (auto r = fx(ts, *k); !r) return r;
    auto e = parse_statement(ts, rules_, names_, false);
    if (!e) return std::unexpected(std::move(e.error()));
    if (*e) {
      const auto* vd = (**e).as<ir::ex::VerbDef>();
      if (!vd)
        if (auto r = keeps_class(ts); !r) return r;
      if (vd && arrays_.contains(vd->name) && !erases_)
        return fail(ErrorKind::Parse, vd->name + " names an array, and an array's name takes no function", ts[0].span);
      if (!vd) note_arrays(ts);
      // So is one whose array operands are read when its definition runs.
      // So is one made from functions whose names the program gives others: it keeps the
      // functions it was made from, taken when its line runs.
      if (vd && (is_late(vd->name) || verb::made_when_run(vd->verb) || verb::reads_names(vd->verb))) by_name(**e);
      // F←G with G read by name holds a copy made when it runs: F is read by its own name.
      if (const auto* g = vd ? vd->verb.as<verb::form::Named>() : nullptr; g && !g->niladic && g->name != vd->name)
        names_.insert_or_assign(vd->name, verb::Verb(verb::form::Named{vd->name}));
      // An operator's name given an array fails where a statement read with it is applied.
      const auto* op = vd ? vd->verb.as<verb::form::UserDerived>() : nullptr;
      if (vd && !(op && is_unapplied(*op))) functions_.insert(vd->name);
      // A name read as a function before its first definition, given an array first, is an array.
      if (!vd) forget_arrays(ts, names_);
    }
    learn_executed(ts, rules_, names_);
    if (*e) out_.push_back(std::move(**e));
    return {};
  }

  // The names earlier top-level lines gave arrays, outside braces.
  std::unordered_set<std::string> arrays_;
  // ⎕EX may erase a name, which may then be given either.
  bool erases_ = parts_.text.find("⎕EX") != std::string_view::npos || parts_.text.find("⎕ex") != std::string_view::npos;

  void note_arrays(const Tokens& ts) {
    std::size_t braces = 0;
    for (std::size_t k = 0; k < ts.size(); ++k) {
      if (ts[k].is(Kind::LBrace)) ++braces;
      else if (ts[k].is(Kind::RBrace) && braces > 0) --braces;
      if (braces == 0 && ts[k].is(Kind::Name) && assigned_at(ts, k)) arrays_.insert(ts[k].text_value());
    }
  }

  // The names top-level lines assign that are no functions yet.
  std::vector<std::string> top_names_absent() const {
    std::vector<std::string> absent;
    for (const std::string& n : use_.top)
      if (!names_.contains(n)) absent.push_back(n);
    return absent;
  }

  // A ∇ body's function given to a name the top level assigns too leaves the name as the top
  // level reads it: a function only from where a top-level line gives it one.
  void keep_top_arrays(const std::vector<std::string>& absent, const std::string& defined) {
    for (const std::string& n : absent)
      if (n != defined) names_.erase(n);
  }

  // A name a line before this one gave a function stays a function's name: an array given to
  // it is refused, as the whole program was read with the name a function.
  Result<void> keeps_class(const Tokens& ts) const {
    std::size_t braces = 0;
    for (std::size_t k = 0; k < ts.size(); ++k) {
      if (ts[k].is(Kind::LBrace)) ++braces;
      else if (ts[k].is(Kind::RBrace) && braces > 0) --braces;
      if (braces > 0 || !ts[k].is(Kind::Name) || !functions_.contains(ts[k].text_value())) continue;
      if (assigned_at(ts, k))
        return fail(ErrorKind::Parse, ts[k].text_value() + " names a function, and a function's name takes no array",
                    ts[k].span);
    }
    return {};
  }

  Result<void> block(std::size_t& i) {
    std::size_t depth = 0, end = lines_.size();
    for (std::size_t k = i; k < lines_.size(); ++k) {
      const Token& t = lines_[k].front();
      if (opens_block(t)) {
        ++depth;
      } else if (closes_block(t)) {
        if (depth == 1) {
          end = k + 1;
          break;
        }
        --depth;
      }
    }
    auto e = control_block(lines_, i, end, rules_, names_);
    if (!e) return std::unexpected(std::move(e.error()));
    out_.push_back(std::move(*e));
    i = end;
    return {};
  }

  Result<void> definition(std::size_t& i) {
    const Token& open = lines_[i].front();
    std::size_t close = i + 1;
    while (close < lines_.size() && !(lines_[close].size() == 1 && lines_[close][0].is(Kind::Del))) ++close;
    if (close == lines_.size()) return fail(ErrorKind::Parse, "this definition has no closing ∇", open.span);
    const Tokens header(lines_[i].begin() + 1, lines_[i].end());
    Lines body;
    std::vector<std::string> texts{written_text(parts_.text, header, false)};
    for (std::size_t k = i + 1; k < close; ++k) {
      Tokens b = lines_[k];
      // A displayed definition numbers its lines [n]; the numbers are not part of the line.
      if (b.size() > 3 && b[0].is(Kind::LBracket) && b[1].is(Kind::Number) && b[1].array().rank() == 0 &&
          b[2].is(Kind::RBracket))
        b.erase(b.begin(), b.begin() + 3);
      texts.push_back(written_text(parts_.text, b, true));
      body.push_back(std::move(b));
    }
    const Span span = join(open.span, lines_[close][0].span);
    const auto absent = top_names_absent();
    auto e = build_tradfn(header, body, span, rules_, names_, std::move(texts));
    if (!e) return std::unexpected(std::move(e.error()));
    if (const auto* vd = e->as<ir::ex::VerbDef>()) {
      functions_.insert(vd->name);
      keep_top_arrays(absent, vd->name);
    }
    out_.push_back(std::move(*e));
    i = close + 1;
    return {};
  }

  // ⎕FX of literal text at `k`: the definition becomes a statement of its own, and the phrase
  // becomes the name it defined.
  Result<void> fx(Tokens& ts, std::size_t k) {
    std::size_t last = k + 1;
    while (last < ts.size() && ts[last].is(Kind::Text)) ++last;
    if (last == k + 1) return std::unexpected(Error::not_yet(FX_NOT_LITERAL, ts[k].span));
    if (last < ts.size() && !(ts[last].is(Kind::RParen) || ts[last].is(Kind::RBracket) ||
                              ts[last].is(Kind::Semicolon) || ts[last].is(Kind::RBrace)))
      return std::unexpected(Error::not_yet(FX_NOT_LITERAL, ts[last].span));
    const Span phrase = join(ts[k].span, ts[last - 1].span);
    std::vector<std::string> texts;
    Lines parts;
    for (std::size_t j = k + 1; j < last; ++j) {
      const auto text = literal_chars(ts[j]);
      if (!text) return std::unexpected(Error::not_yet(FX_NOT_LITERAL, ts[j].span));
      texts.push_back(trim_end(*text));
      auto lines = lex_alone(*text, rules_);
      if (!lines) return std::unexpected(std::move(lines.error()));
      if (lines->size() > 1) return std::unexpected(Error::not_yet("a ⋄ inside a ⎕FX line", ts[j].span));
      Tokens line = lines->empty() ? Tokens{} : std::move(lines->front());
      for (Token& t : line) t.span = ts[j].span;
      parts.push_back(std::move(line));
    }
    if (parts.front().empty())
      return fail(ErrorKind::Parse, "⎕FX starts with the definition's header", ts[k + 1].span);
    const Tokens header = std::move(parts.front());
    const Lines body(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
    const auto absent = top_names_absent();
    auto e = build_tradfn(header, body, phrase, rules_, names_, std::move(texts));
    if (!e) return std::unexpected(std::move(e.error()));
    const auto* def = e->as<ir::ex::VerbDef>();
    if (!def) return fail(ErrorKind::Internal, "⎕FX did not build a definition");
    functions_.insert(def->name);
    keep_top_arrays(absent, def->name);
    const std::u32string name = j::to_u32(def->name);
    Token value = Token::text(Array::from_chars(std::vector<char32_t>(name.begin(), name.end())), phrase);
    out_.push_back(std::move(*e));
    ts.erase(ts.begin() + std::ptrdiff_t(k), ts.begin() + std::ptrdiff_t(last));
    ts.insert(ts.begin() + std::ptrdiff_t(k), std::move(value));
    return {};
  }
};

}  // namespace

void learn_executed(const Tokens& ts, const rules::Rules& rules, Names& names) {
  std::size_t braces = 0;
  for (std::size_t k = 0; k + 1 < ts.size(); ++k) {
    if (ts[k].is(Kind::LBrace)) ++braces;
    else if (ts[k].is(Kind::RBrace) && braces > 0) --braces;
    const verb::Prim* p = ts[k].is(Kind::Function) ? ts[k].verb().prim() : nullptr;
    if (braces > 0 || !p || p->name != "⍎") continue;
    const auto text = literal_chars(ts[k + 1]);
    if (!text) continue;
    auto lines = lex_alone(*text, rules);
    if (!lines) continue;
    for (const Tokens& l : *lines) {
      if (l.size() < 3 || !l[0].is(Kind::Name) || !l[1].is(Kind::Assign) || names.contains(l[0].text_value())) continue;
      // Tried on a copy: the text is compiled again where it runs.
      Names trial = names;
      auto e = parse_statement(l, rules, trial, false);
      const auto* vd = e && *e ? (*e)->as<ir::ex::VerbDef>() : nullptr;
      if (vd) names.emplace(vd->name, by_name_entry(vd->name, vd->verb));
    }
  }
}

std::string written_text(std::string_view text, const Tokens& tokens, bool keep_indentation) {
  if (tokens.empty()) return {};
  std::size_t start = std::min<std::uint64_t>(tokens.front().span.start, text.size());
  const std::size_t end = std::min<std::uint64_t>(tokens.back().span.end, text.size());
  if (keep_indentation) {
    std::size_t s = start;
    while (s > 0 && (text[s - 1] == ' ' || text[s - 1] == '\t')) --s;
    if (s == 0 || text[s - 1] == '\n') start = s;
  }
  return trim_end(std::string(text.substr(start, end > start ? end - start : 0)));
}

Result<std::vector<ir::Expr>> parse(const SourceParts& parts, const rules::Rules& rules, const verb::Env* known) {
  return Walk(parts, rules, known).run();
}

}  // namespace vorn::frontend::apl
