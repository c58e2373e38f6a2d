/*
 * Turns program text and holes into lines of tokens in one forward pass. `lex` takes the segments
 * in order: a hole becomes a token directly, while text goes through `lex_text`, which runs a new
 * `Lexer` over that piece. There `run` repeats `step`, which picks a reader by the character at
 * `k_`, with `other` taking characters that have no case of their own. The shared `LexState`
 * carries the open line, the comment flag and the brace depth across pieces, so segments must be
 * read in source order. A string, name or number has to end within its piece, and the first error
 * stops the whole lexing.
 */
#include "frontend/apl/lex.hpp"

#include <array>

#include "frontend/apl/glyphs.hpp"
#include "frontend/apl/number.hpp"
#include "frontend/apl/sysnames.hpp"
#include "frontend/j/chars.hpp"
#include "frontend/mod/unicode.hpp"

namespace vorn::frontend::apl {

namespace {

constexpr std::array<std::string_view, 21> CONTROL_WORDS = {
    "If",     "ElseIf", "Else",     "EndIf",     "AndIf",  "OrIf",  "While",
    "EndWhile", "Repeat", "Until",  "For",       "In",     "EndFor", "Select",
    "Case",   "CaseList", "EndSelect", "Return", "Leave",  "Continue", "End",
};

bool ascii_letter(char32_t c) { return j::is_ascii_letter(c); }
bool name_start(char32_t c) { return ascii_letter(c) || c == U'∆' || c == U'⍙' || (c > 0x7F && is_alphabetic(c)); }
// Digits may continue a name but not start one. The alphabetic and numeric tests apply only above
// 0x7F, so `j::is_name_char` decides for ASCII.
bool name_char(char32_t c) {
  return j::is_name_char(c) || c == U'∆' || c == U'⍙' || (c > 0x7F && (is_alphabetic(c) || is_numeric(c)));
}

std::string utf8(const Piece& p, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t k = from; k < to; ++k) j::append_utf8(s, p.at(k));
  return s;
}

// A label's colon: the line so far is one name, or `[n] name`.
bool label_so_far(const Tokens& line) {
  // The two accepted shapes are `name` and the four tokens `[`, number, `]`, name. The rank test
  // demands a single number, so `[1 2] name` is not a label.
  if (line.size() == 1) return line[0].is(Kind::Name);
  return line.size() == 4 && line[0].is(Kind::LBracket) && line[1].is(Kind::Number) && line[1].array().rank() == 0 &&
         line[2].is(Kind::RBracket) && line[3].is(Kind::Name);
}

// Returns 0 for a letter that is no escape, which tells `double_quoted` to keep the backslash and
// the letter both.
char32_t escape(char32_t c) {
  switch (c) {
    case 'n': return 10;
    case 'r': return 13;
    case 'a': return 7;
    case 'b': return 8;
    case 'v': return 11;
    case 't': return 9;
    case 'f': return 12;
    case '"': case '\\': case '0': return c;
    default: return 0;
  }
}

// Reads one piece. `k_` is a character index that starts at 0 for each piece, while everything
// that must outlive the piece sits in `st_`. The members are references, so the piece, rules and
// state must outlast the lexer.
class Lexer {
 public:
  Lexer(const Piece& p, const rules::Rules& r, LexState& s) : p_(p), rules_(r), st_(s) {}

  Result<void> run() {
    while (k_ < p_.size()) {
      if (auto r = step(); !r) return r;
    }
    return {};
  }

 private:
  const Piece& p_;
  const rules::Rules& rules_;
  LexState& st_;
  std::size_t k_ = 0;

  // Adds the token and moves `k_` together, so a reader that fails before calling this leaves `k_`
  // at the start of its token, where `unterminated` begins its span.
  void push(Token t, std::size_t end) {
    st_.current.push_back(std::move(t));
    k_ = end;
  }
  void simple(Kind kind, std::size_t len = 1) { push(Token(kind, p_.span(k_, k_ + len)), k_ + len); }
  std::unexpected<Error> unterminated() const {
    return fail(ErrorKind::Parse, "unterminated string", Span{p_.pos(k_), p_.pos(p_.size())});
  }

  void end_line() {
    // Blank lines and repeated ⋄ add nothing, which keeps the promise that no line is empty. The
    // `clear` puts the moved-from vector back into a known empty state before the next token.
    if (!st_.current.empty()) st_.lines.push_back(std::move(st_.current));
    st_.current.clear();
  }

  Result<void> step() {
    const char32_t c = p_.at(k_);
    if (st_.in_comment) {
      if (c != '\n') {
        ++k_;
        return {};
      }
      // The newline that ends a comment is not consumed here: it goes on to the switch, so it
      // still ends the line or becomes a Break. A ⋄ inside a comment ends nothing.
      st_.in_comment = false;
    }
    switch (c) {
      case '"': return double_quoted();
      case '\n': case U'⋄':
        // Within braces a newline or ⋄ becomes a Break token, so a dfn written over several lines
        // stays in one token line.
        if (st_.depth > 0) simple(Kind::Break);
        else end_line(), ++k_;
        return {};
      case ' ': case '\t': case '\r': ++k_; return {};
      case '(': simple(Kind::LParen); return {};
      case ')': simple(Kind::RParen); return {};
      case '[': simple(Kind::LBracket); return {};
      case ']': simple(Kind::RBracket); return {};
      case ';': simple(Kind::Semicolon); return {};
      case '{': ++st_.depth; simple(Kind::LBrace); return {};
      case '}':
        // The depth is unsigned, so an unmatched `}` must not lower it below 0: it would wrap to a
        // huge value and turn all later line ends into Breaks.
        if (st_.depth > 0) --st_.depth;
        simple(Kind::RBrace);
        return {};
      case ':': return colon();
      case '$': {
        auto e = lex_hex(p_, k_, st_.current);
        if (!e) return std::unexpected(std::move(e.error()));
        k_ = *e;
        return {};
      }
      case '\'': return single_quoted();
      case U'←':
        // The two-character arrows are tried before the single ones; otherwise ←→ would come out
        // as Assign and then Branch.
        if (p_.at(k_ + 1) == U'←') simple(Kind::CondElse, 2);
        else if (p_.at(k_ + 1) == U'→') simple(Kind::CondIf, 2);
        else simple(Kind::Assign);
        return {};
      case U'→':
        if (p_.at(k_ + 1) == U'→') simple(Kind::CondThen, 2);
        else simple(Kind::Branch);
        return {};
      case U'∇': simple(Kind::Del); return {};
      case U'⍝': st_.in_comment = true, ++k_; return {};
      case U'⍞': push(Token::quad(true, p_.span(k_, k_ + 1)), k_ + 1); return {};
      case U'⍬': push(Token::text(Array::empty(DataKind::I64), p_.span(k_, k_ + 1)), k_ + 1); return {};
      case U'⍺': case U'⍵': {
        // A doubled glyph is one name: ⍺⍺ gives one token, ⍺⍵ gives two, and ⍺⍺⍺ gives ⍺⍺ and then
        // ⍺.
        const std::size_t len = p_.at(k_ + 1) == c ? 2 : 1;
        push(Token::name(utf8(p_, k_, k_ + len), p_.span(k_, k_ + len)), k_ + len);
        return {};
      }
      case U'⎕': return system_name();
      default: return other(c);
    }
  }

  Result<void> double_quoted() {
    std::vector<char32_t> chars;
    std::size_t e = k_ + 1;
    while (true) {
      // `at` yields 0 past the end, which never equals a quote, so this size test is what stops an
      // unclosed string. Newlines do not stop it and become part of the text.
      if (e >= p_.size()) return unterminated();
      const char32_t c = p_.at(e);
      if (c == '"') break;
      if (c == '\\') {
        if (e + 1 >= p_.size()) return unterminated();
        const char32_t next = p_.at(e + 1);
        if (const char32_t x = escape(next)) chars.push_back(x);
        else chars.push_back('\\'), chars.push_back(next);
        e += 2;
        continue;
      }
      chars.push_back(c);
      ++e;
    }
    push(Token::text(Array::from_chars(std::move(chars)), p_.span(k_, e + 1)), e + 1);
    return {};
  }

  Result<void> single_quoted() {
    std::vector<char32_t> chars;
    std::size_t e = k_ + 1;
    while (true) {
      if (e >= p_.size()) return unterminated();
      if (p_.at(e) == '\'') {
        // A doubled quote stands for one quote character: 'it''s' holds the four characters it's.
        if (p_.at(e + 1) != '\'' || e + 1 >= p_.size()) break;
        chars.push_back('\'');
        e += 2;
        continue;
      }
      chars.push_back(p_.at(e++));
    }
    // One character in single quotes makes a scalar, as the empty shape shows. Any other length,
    // zero included, goes through `from_chars`, as double-quoted text does at every length.
    Array a = chars.size() == 1 ? Array(Shape{}, Data(std::move(chars))) : Array::from_chars(std::move(chars));
    push(Token::text(std::move(a), p_.span(k_, e + 1)), e + 1);
    return {};
  }

  Result<void> colon() {
    // A colon inside braces or after a label is plain punctuation, so letters that follow it are
    // lexed as an ordinary name. Only elsewhere can it open a control word, as in `:If`.
    if (st_.depth > 0 || label_so_far(st_.current)) {
      simple(Kind::Colon);
      return {};
    }
    std::size_t e = k_ + 1;
    std::string word;
    while (ascii_letter(p_.at(e))) word.push_back(char(p_.at(e++)));
    if (word.empty()) {
      simple(Kind::Colon);
      return {};
    }
    const auto w = control_word(word);
    if (!w) return fail(ErrorKind::Parse, "unknown control word: " + word, p_.span(k_, e));
    push(Token::control(std::string(*w), p_.span(k_, e)), e);
    return {};
  }

  Result<void> system_name() {
    std::size_t e = k_ + 1;
    std::string name;
    while (ascii_letter(p_.at(e)) || (p_.at(e) > 0x7F && is_alphabetic(p_.at(e)))) {
      const char32_t c = p_.at(e++);
      // ASCII letters are raised to upper case, so ⎕io and ⎕IO look up the same name.
      j::append_utf8(name, c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (e == k_ + 1) {
      push(Token::quad(false, p_.span(k_, k_ + 1)), k_ + 1);
      return {};
    }
    // Looks past white space for a ← without consuming it. The token still ends at `e`, so `step`
    // reads the arrow afterwards as usual.
    std::size_t after = e;
    while (after < p_.size() && j::is_white(p_.at(after))) ++after;
    const bool assigned = p_.at(after) == U'←';
    const Span span = p_.span(k_, e);
    auto t = quad_name(name, rules_.index_origin, rules_.comparison_tolerance, span);
    if (!t) return std::unexpected(std::move(t.error()));
    // The lookup comes first, so its error takes precedence over the read-only one. Only PP and RL
    // may stand left of ←.
    if (assigned && name != "PP" && name != "RL")
      return fail(ErrorKind::Language,
                  "⎕" + name + " is read-only: ririvud's system names are fixed before the program runs", span);
    push(std::move(*t), e);
    return {};
  }

  Result<void> other(char32_t c) {
    // Numbers go before glyphs because ¯ and `.` can open one; `num_start` claims them only when a
    // digit follows, so a lone `.` falls through to the tests below.
    if (num_start(p_, k_)) {
      auto e = lex_numbers(p_, k_, st_.current);
      if (!e) return std::unexpected(std::move(e.error()));
      k_ = *e;
      return {};
    }
    if (name_start(c)) {
      std::size_t e = k_ + 1;
      while (name_char(p_.at(e))) ++e;
      push(Token::name(utf8(p_, k_, e), p_.span(k_, e)), e);
      return {};
    }
    const char32_t g = fold_lookalike(c);
    if (g == U'⊤') {
      // ⊤ may join with the next glyph, even across blanks, into one function token. If that glyph
      // forms no bitwise function, nothing has been consumed and ⊤ is looked up alone below.
      std::size_t e = k_ + 1;
      while (p_.at(e) == ' ' || p_.at(e) == '\t' || p_.at(e) == '\r') ++e;
      if (e < p_.size())
        if (auto v = bitwise_glyph(fold_lookalike(p_.at(e)))) {
          push(Token::function(std::move(*v), p_.span(k_, e + 1)), e + 1);
          return {};
        }
    }
    if (auto v = prim_glyph(g, rules_)) {
      push(Token::function(std::move(*v), p_.span(k_, k_ + 1)), k_ + 1);
      return {};
    }
    if (c == U'∘') {
      if (p_.at(k_ + 1) == '.') push(Token::op(OpGlyph::OuterProduct, p_.span(k_, k_ + 2)), k_ + 2);
      else push(Token::op(OpGlyph::Jot, p_.span(k_, k_ + 1)), k_ + 1);
      return {};
    }
    if (auto o = op_glyph(c)) {
      push(Token::op(*o, p_.span(k_, k_ + 1)), k_ + 1);
      return {};
    }
    const Span here = p_.span(k_, k_ + 1);
    if (c == '&') return std::unexpected(Error::not_yet("the spawn operator (f&y)", here));
    if (c == U'⌶') return std::unexpected(Error::not_yet("I-beam (⌶)", here));
    std::string shown;
    j::append_utf8(shown, c);
    return fail(ErrorKind::Parse, "unknown symbol: " + shown, here);
  }
};

}  // namespace

// Returns a view into the constant table, not into `letters`, so the result stays valid after the
// argument is gone. Comparing sizes first keeps both indexes in range and rejects mere prefixes.
std::optional<std::string_view> control_word(std::string_view letters) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  for (std::string_view w : CONTROL_WORDS) {
    if (w.size() != letters.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < w.size(); ++i) same = lower(w[i]) == lower(letters[i]);
    if (same) return w;
  }
  return std::nullopt;
}

Result<void> lex_text(std::string_view text, std::uint64_t offset, const rules::Rules& rules, LexState& state) {
  const Piece piece(text, offset);
  return Lexer(piece, rules, state).run();
}

Result<Lines> lex(const std::vector<Segment>& segments, const rules::Rules& rules) {
  LexState st;
  for (const Segment& s : segments) {
    if (const auto* t = std::get_if<Segment::Text>(&s.v)) {
      if (auto r = lex_text(t->text, t->at, rules, st); !r) return std::unexpected(std::move(r.error()));
    } else {
      const auto& h = std::get<Segment::Hole>(s.v);
      // A hole inside a comment is dropped like the text around it.
      if (!st.in_comment) st.current.push_back(Token::hole(h.index, Span{h.at, h.at + h.len}));
    }
  }
  // The last line may lack a newline, and an unclosed brace keeps its tokens in `current`; both
  // are handed over here.
  if (!st.current.empty()) st.lines.push_back(std::move(st.current));
  return std::move(st.lines);
}

}  // namespace vorn::frontend::apl
