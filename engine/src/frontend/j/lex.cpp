#include "frontend/j/lex.hpp"

#include <array>
#include <string>

#include "frontend/j/chars.hpp"
#include "frontend/j/number.hpp"
#include "frontend/j/prims.hpp"
#include "frontend/j/names.hpp"
#include "frontend/mod/unicode.hpp"

namespace vorn::frontend::j {

namespace {

// The spellings met in one run of numeric words: an `x` suffix and a float spelling may not meet.
struct RunSpelling {
  bool any_x = false, any_float = false;
  void note(std::string_view w) {
    if (w.size() >= 2 && w.back() == 'x' && w.find('b') == std::string_view::npos) any_x = true;
    if (w != "_" && w != "__" &&
        (w.find_first_of(".ejpb") != std::string_view::npos || w.find("ad") != std::string_view::npos ||
         w.find("ar") != std::string_view::npos))
      any_float = true;
  }
  bool mixed() const { return any_x && any_float; }
};

constexpr std::array<std::string_view, 18> CONTROL_WORDS = {
    "if.",    "do.",   "else.",   "elseif.", "end.",   "for.",   "while.",  "whilst.", "select.",
    "case.",  "fcase.", "return.", "break.",  "continue.", "try.", "catch.", "catcht.", "throw.",
};

ir::Expr constant(Array a, Span span) { return ir::Expr(ir::ex::Const{std::move(a), span}); }

// The character constant of a literal: a scalar for exactly one character.
Array char_constant(std::vector<char32_t> chars) {
  if (chars.size() == 1) return Array({}, Data(std::move(chars)));
  return Array::from_chars(std::move(chars));
}

class Lexer {
 public:
  Lexer(std::string_view line, std::uint64_t base, bool bytes, std::vector<Frag>& out)
      : line_(line), base_(base), bytes_(bytes), out_(out) {
    for (const CharAt& c : decode_utf8(line)) {
      cs_.push_back(c.c);
      at_.push_back(c.at);
    }
    at_.push_back(static_cast<std::uint32_t>(line.size()));
  }

  Result<void> run() {
    std::size_t i = 0;
    while (i < cs_.size()) {
      const char32_t c = cs_[i];
      if (is_white(c)) {
        ++i;
        continue;
      }
      if (c == 'N' && at(i + 1) == 'B' && at(i + 2) == '.') return {};
      Result<std::size_t> next = std::size_t{0};
      if (c == '\'') next = literal(i);
      else if (auto cv = constant_verb_word(cs_, i)) next = constant_verb_at(i, cv->first, std::move(cv->second));
      else if (starts_number(i)) next = numbers(i);
      else if (is_ascii_letter(c)) next = name_word(i);
      else if ((c == '{' && at(i + 1) == '{') || (c == '}' && at(i + 1) == '}')) next = brackets(i);
      else next = primitive(i);
      if (!next) return std::unexpected(std::move(next.error()));
      i = *next;
    }
    return {};
  }

 private:
  char32_t at(std::size_t k) const { return k < cs_.size() ? cs_[k] : 0; }
  Span span(std::size_t from, std::size_t to) const { return Span{base_ + at_[from], base_ + at_[to]}; }
  std::string text(std::size_t from, std::size_t to) const {
    return std::string(line_.substr(at_[from], at_[to] - at_[from]));
  }

  // `_` starts a number at the end of the line or before a digit, `.`, `j`, or a character that
  // is neither an ASCII letter nor a Unicode letter or number.
  bool starts_number(std::size_t i) const {
    const char32_t c = cs_[i];
    if (is_digit(c)) return true;
    if (c != '_') return false;
    if (i + 1 == cs_.size()) return true;
    const char32_t n = cs_[i + 1];
    if (is_digit(n) || n == '.' || n == 'j') return true;
    if (n < 0x80) return !is_ascii_letter(n);
    return !is_alphabetic(n) && !is_numeric(n);
  }

  Result<std::size_t> literal(std::size_t i) {
    std::vector<char32_t> chars;
    std::size_t k = i + 1;
    for (;; ++k) {
      if (k >= cs_.size())
        return fail(ErrorKind::Parse, "unterminated string literal", Span{base_ + at_[i], base_ + line_.size()});
      if (cs_[k] == '\'') {
        if (at(k + 1) != '\'') break;
        ++k;
      }
      chars.push_back(cs_[k]);
    }
    if (bytes_) chars = literal_bytes(std::u32string_view(chars.data(), chars.size()));
    out_.push_back(frag::Noun{constant(char_constant(std::move(chars)), span(i, k + 1))});
    return k + 1;
  }

  Result<std::size_t> constant_verb_at(std::size_t i, std::size_t len, Array value) {
    out_.push_back(frag::Verb{VerbFrag{constant_verb(std::move(value))}, span(i, i + len)});
    return i + len;
  }

  // The end of the numeric word starting at k.
  std::size_t word_end(std::size_t k) const {
    while (k < cs_.size() && (is_name_char(cs_[k]) || cs_[k] == '.')) ++k;
    return k;
  }

  Result<std::size_t> numbers(std::size_t i) {
    std::vector<Num> nums;
    RunSpelling run;
    std::size_t k = i, last_end = i;
    for (;;) {
      const std::size_t end = word_end(k);
      const std::string word = text(k, end);
      const std::string_view w = word;
      run.note(w);
      auto n = parse_number(w, span(k, end));
      if (!n) return std::unexpected(std::move(n.error()));
      nums.push_back(std::move(*n));
      last_end = end;
      k = end;
      while (k < cs_.size() && is_white(cs_[k])) ++k;
      if (k >= cs_.size() || !starts_number(k) || constant_verb_word(cs_, k)) break;
    }
    if (run.mixed())
      return fail(ErrorKind::Parse, "ill-formed number: an `x` suffix and a float spelling in one numeric word",
                  span(i, last_end));
    out_.push_back(frag::Noun{constant(num_array(std::move(nums)), span(i, last_end))});
    return last_end;
  }

  // The fragment a name word with its inflection spells, if any.
  std::optional<Frag> spelled(std::string_view word, Span sp) const {
    if (auto v = verb_for(word)) return frag::Verb{VerbFrag{std::move(*v)}, sp};
    if (word == "a.") {
      std::vector<char32_t> all(256);
      for (std::size_t c = 0; c < 256; ++c) all[c] = static_cast<char32_t>(c);
      return frag::Noun{constant(Array::from_chars(std::move(all)), sp)};
    }
    if (word == "a:") return frag::Noun{constant(Array::boxed(Array::box_fill()), sp)};
    if (auto a = adverb(word)) return frag::Adverb{Modifier::prim(*a), sp};
    if (auto c = conjunction(word)) return frag::Conj{Modifier::prim(*c), sp};
    for (std::string_view w : CONTROL_WORDS)
      if (w == word) return frag::Control{w, std::nullopt, sp};
    for (std::string_view prefix : {"for_", "goto_", "label_"}) {
      if (!word.starts_with(prefix) || word.size() <= prefix.size() || !word.ends_with('.')) continue;
      const std::string_view name = word.substr(prefix.size(), word.size() - prefix.size() - 1);
      if (name.empty() || !is_ascii_letter(name.front())) continue;
      bool ok = true;
      for (char ch : name) ok = ok && is_name_char(static_cast<unsigned char>(ch));
      if (!ok) continue;
      const std::string_view head = prefix == "for_" ? "for." : prefix == "goto_" ? "goto." : "label.";
      return frag::Control{head, std::string(name), sp};
    }
    return std::nullopt;
  }

  Result<std::size_t> name_word(std::size_t i) {
    std::size_t end = i;
    while (end < cs_.size() && is_name_char(cs_[end])) ++end;
    std::size_t inflections = 0;
    while (inflections < 2 && (at(end + inflections) == '.' || at(end + inflections) == ':')) ++inflections;
    for (; inflections > 0; --inflections) {
      const std::size_t stop = end + inflections;
      if (auto f = spelled(text(i, stop), span(i, stop))) {
        out_.push_back(std::move(*f));
        return stop;
      }
    }
    const std::string name = text(i, end);
    if (auto v = verb_for(name)) {
      out_.push_back(frag::Verb{VerbFrag{std::move(*v)}, span(i, end)});
    } else if (!is_well_formed_name(name)) {
      return fail(ErrorKind::Parse,
                  "ill-formed name: " + name + " — a name ends in an underscore only as the locative `name_locale_`",
                  span(i, end));
    } else {
      out_.push_back(frag::Name{name, span(i, end)});
    }
    return end;
  }

  Result<std::size_t> brackets(std::size_t i) {
    if (cs_[i] == '}') {
      out_.push_back(frag::DdClose{span(i, i + 2)});
      return i + 2;
    }
    if (at(i + 2) == ')' && i + 3 < cs_.size() && is_ascii_letter(cs_[i + 3])) {
      const char kind = static_cast<char>(cs_[i + 3]);
      for (std::size_t k = i + 4; k < cs_.size(); ++k)
        if (!is_white(cs_[k]))
          return fail(ErrorKind::Parse,
                      std::string("`)") + kind +
                          "` names the part of speech of a direct definition, and has to be the last thing on its line",
                      span(i, i + 4));
      out_.push_back(frag::DdOpen{kind, span(i, i + 4)});
      return i + 4;
    }
    out_.push_back(frag::DdOpen{std::nullopt, span(i, i + 2)});
    return i + 2;
  }

  Result<std::size_t> primitive(std::size_t i) {
    std::size_t end = i + 1;
    if (at(end) == '.' || at(end) == ':') {
      ++end;
      if (at(end) == ':') {
        const std::string three = text(i, end + 1);
        if (conjunction(three) || prim_for(three)) ++end;
      }
    }
    const std::string word = text(i, end);
    const Span sp = span(i, end);
    if (word == "=.") out_.push_back(frag::AssignLocal{sp});
    else if (word == "=:") out_.push_back(frag::AssignGlobal{sp});
    else if (word == "[:") out_.push_back(frag::Verb{VerbFrag{VerbFrag::Cap{}}, sp});
    else if (word == "$:") out_.push_back(frag::Verb{VerbFrag{verb::Verb(verb::form::SelfRef{verb::form::SelfRef::UNREAD})}, sp});
    else if (word == "(") out_.push_back(frag::LParen{sp});
    else if (word == ")") out_.push_back(frag::RParen{sp});
    else if (auto v = verb_for(word)) out_.push_back(frag::Verb{VerbFrag{std::move(*v)}, sp});
    else if (auto a = adverb(word)) out_.push_back(frag::Adverb{Modifier::prim(*a), sp});
    else if (auto c = conjunction(word)) out_.push_back(frag::Conj{Modifier::prim(*c), sp});
    else return fail(ErrorKind::Parse, "unknown word: " + word, sp);
    return end;
  }

  std::string_view line_;
  std::uint64_t base_;
  bool bytes_;
  std::vector<Frag>& out_;
  std::u32string cs_;
  std::vector<std::uint32_t> at_;
};

}  // namespace

Result<void> lex_line(std::string_view line, std::uint64_t base, bool bytes, std::vector<Frag>& out) {
  return Lexer(line, base, bytes, out).run();
}

std::optional<Array> lone_noun_word(std::u32string_view text) {
  const auto blank = [](char32_t c) { return c == ' ' || c == '\t'; };
  std::size_t from = 0, to = text.size();
  while (from < to && blank(text[from])) ++from;
  if (from == to) return std::nullopt;
  while (blank(text[to - 1])) --to;
  const std::u32string_view chars = text.substr(from, to - from);
  // One plain decimal number, the commonest text executed item by item, straight to its value.
  if (auto n = plain_decimal(chars)) return n;
  for (const char32_t c : chars)
    if (!is_name_char(c) && c != '.') return std::nullopt;
  const std::string text8(chars.begin(), chars.end());  // ASCII, each character its own byte
  const std::string_view word = text8;
  // A word that starts with a digit is one number, as the word former reads it: read without
  // the former's buffers.
  if (is_digit(static_cast<unsigned char>(word.front()))) {
    RunSpelling run;
    run.note(word);
    if (run.mixed()) return std::nullopt;
    auto n = parse_number(word, Span{});
    if (!n) return std::nullopt;
    std::vector<Num> one;
    one.push_back(std::move(*n));  // moved, not copied as a list of one would be
    return num_array(std::move(one));
  }
  std::vector<Frag> frags;
  if (!lex_line(word, 0, false, frags) || frags.size() != 1) return std::nullopt;
  const frag::Noun* noun = frags[0].as<frag::Noun>();
  const auto* constant = noun ? std::get_if<ir::ex::Const>(&noun->expr.node) : nullptr;
  if (!constant) return std::nullopt;
  return std::move(constant->value);
}

std::vector<char32_t> literal_bytes(std::u32string_view chars) {
  std::string utf8 = to_utf8(chars);
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  for (unsigned char b : utf8) out.push_back(b);
  return out;
}

Array literal_text(std::string_view text, bool bytes) {
  std::vector<char32_t> chars;
  if (bytes) {
    for (unsigned char b : text) chars.push_back(b);
  } else {
    for (const CharAt& c : decode_utf8(text)) chars.push_back(c.c);
  }
  return Array::from_chars(std::move(chars));
}

bool is_zero_scalar(const Array& a) {
  if (!a.shape.empty()) return false;
  const auto v = a.to_f64_vec();
  return v && v->size() == 1 && (*v)[0] == 0;
}

bool noun_definition_ends(const std::vector<Frag>& words) {
  if (words.size() < 3) return false;
  const auto zero = [](const Frag& f) {
    const auto* n = f.as<frag::Noun>();
    const auto* c = n ? n->expr.as<ir::ex::Const>() : nullptr;
    return c && is_zero_scalar(c->value);
  };
  const auto* colon = words[words.size() - 2].as<frag::Conj>();
  return zero(words[words.size() - 3]) && colon && colon->mod.prim_spelling() == ":" && zero(words.back());
}

Span Frag::span() const {
  return std::visit(
      [](const auto& n) -> Span {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, frag::Mark>) return Span{0, 0};
        else if constexpr (std::is_same_v<T, frag::Noun>) return n.expr.span();
        else return n.span;
      },
      node);
}

}  // namespace vorn::frontend::j
