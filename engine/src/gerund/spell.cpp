#include "gerund/spell.hpp"

#include <cmath>

#include "fmt/format.hpp"
#include "gerund/explicit_rep.hpp"
#include "verb/core/core.hpp"

namespace vorn::gerund {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The constant fork `n [ ]` whose noun has a constant word.
std::optional<std::string> constant_fork_word(const Ar& a) {
  const auto* t = a.as<Ar::Train>();
  if (!t || t->parts.size() != 3) return std::nullopt;
  const auto* n = t->parts[0].as<Ar::Noun>();
  const auto* l = t->parts[1].as<Ar::Spelling>();
  const auto* r = t->parts[2].as<Ar::Spelling>();
  if (!n || !l || !r || l->text != "[" || r->text != "]") return std::nullopt;
  return constant_word(n->value);
}

bool is_constant_fork(const Ar& a) {
  const auto* t = a.as<Ar::Train>();
  if (!t || t->parts.size() != 3) return false;
  const auto* l = t->parts[1].as<Ar::Spelling>();
  const auto* r = t->parts[2].as<Ar::Spelling>();
  return t->parts[0].as<Ar::Noun>() && l && r && l->text == "[" && r->text == "]";
}

// A right operand that would run into its conjunction, or read as something else, unbracketed.
bool needs_parens(const Spelled& y) {
  if (y.kind != SpellKind::Word) return true;
  const std::string& t = y.text;
  if (t == "{::") return true;
  if (t.size() > 2 && t.front() == '_' && t.back() == ':') return true;
  return !t.empty() && t.back() == ' ';
}

}  // namespace

std::string word(std::string_view text) {
  if (text == "{" || text == "}") return std::string(text) + " ";
  return std::string(text);
}

std::string join(std::string_view a, std::string_view b) {
  const bool a_blank = !a.empty() && a.back() == ' ';
  bool blank = false;
  if (!a_blank && !b.empty()) {
    if (b.front() == '.' || b.front() == ':') blank = true;
    else if (ascii_letter(b.front()) && !a.empty() && (ascii_letter(a.back()) || ascii_digit(a.back()) || a.back() == '_'))
      blank = true;
  }
  std::string out(a);
  if (blank) out += ' ';
  out += b;
  return out;
}

std::optional<std::string> constant_word(const Array& n) {
  if (n.rank() != 0 || !array::is_numeric(n.kind())) return std::nullopt;
  auto v = n.to_f64_vec();
  if (!v || v->size() != 1) return std::nullopt;
  const double x = (*v)[0];
  if (x == INFINITY) return "_:";
  if (x == -INFINITY) return "__:";
  if (x == std::trunc(x) && std::fabs(x) <= 9) {
    const auto k = static_cast<std::int64_t>(x);
    return (k < 0 ? "_" + std::to_string(-k) : std::to_string(k)) + ":";
  }
  return std::nullopt;
}

std::optional<std::string> noun_text(const Array& n) {
  if (n.rank() >= 2) return std::nullopt;
  if (n.kind() == DataKind::Char) {
    std::string out = "'";
    const std::string text = *text_of(n);
    for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  }
  if (n.kind() == DataKind::Box) {
    if (n.rank() != 1 || n.shape[0] < 2) return std::nullopt;
    const Array r = n.densified().to_row_major();
    std::string out;
    bool first = true;
    for (const Array& b : r.data.view<Array>()) {
      auto a = Ar::from_array(b);
      if (!a) return std::nullopt;
      auto t = left(*a);
      if (!t) return std::nullopt;
      if (!first) out += '`';
      out += *t;
      first = false;
    }
    return out;
  }
  if (n.count() == 0) return std::nullopt;
  std::string text = fmt::format_array(n, fmt::DisplayOptions::fixed());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.find('\n') != std::string::npos) return std::nullopt;
  return text;
}

std::optional<std::string> definition_text(const Ar& a) {
  const auto* d = a.as<Ar::Derived>();
  if (!d || d->spelling != ":" || d->parts.size() != 2) return std::nullopt;
  const auto* m = d->parts[0].as<Ar::Noun>();
  const auto* body = d->parts[1].as<Ar::Noun>();
  if (!m || !body || m->value.rank() != 0 || !array::is_numeric(m->value.kind())) return std::nullopt;
  auto v = m->value.to_f64_vec();
  if (!v || v->size() != 1) return std::nullopt;
  const double k = (*v)[0];
  if (k != std::trunc(k) || k < 1 || k > 4) return std::nullopt;
  const Array& b = body->value;
  if (b.kind() != DataKind::Char || b.rank() > 2) return std::nullopt;
  ExplicitRep rep;
  rep.valence = static_cast<std::uint8_t>(k);
  if (b.rank() < 2) {
    rep.lines.push_back(*text_of(b));
  } else {
    for (const Array& row : b.cells(1)) {
      std::string line = *text_of(row);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      rep.lines.push_back(std::move(line));
    }
  }
  return rep.header_form();
}

std::vector<Ar> tines(const Ar& a) {
  const auto& parts = a.as<Ar::Train>()->parts;
  std::vector<Ar> out(parts.begin(), parts.end() - 1);
  const Ar& last = parts.back();
  if (parts.size() % 2 == 1 && last.as<Ar::Train>() && !last.as<Ar::Train>()->parts.empty() &&
      !is_constant_fork(last)) {
    std::vector<Ar> inner = tines(last);
    if (inner.size() % 2 == 1) {
      out.insert(out.end(), inner.begin(), inner.end());
      return out;
    }
  }
  out.push_back(last);
  return out;
}

std::optional<Spelled> spell(const Ar& a) {
  if (auto w = constant_fork_word(a)) return Spelled{*w, SpellKind::Word};
  if (auto t = definition_text(a)) return Spelled{*t, SpellKind::Modified};
  if (const auto* s = a.as<Ar::Spelling>()) return Spelled{word(s->text), SpellKind::Word};
  if (const auto* n = a.as<Ar::Noun>()) {
    auto t = noun_text(n->value);
    if (!t) return std::nullopt;
    return Spelled{*t, SpellKind::Word};
  }
  if (const auto* d = a.as<Ar::Derived>()) {
    if (d->parts.empty() || d->parts.size() > 2) return std::nullopt;
    auto l = left(d->parts[0]);
    if (!l) return std::nullopt;
    std::string x = join(*l, word(d->spelling));
    if (d->parts.size() == 1) return Spelled{std::move(x), SpellKind::Modified};
    auto y = spell(d->parts[1]);
    if (!y) return std::nullopt;
    return Spelled{x + (needs_parens(*y) ? "(" + y->text + ")" : y->text), SpellKind::Modified};
  }
  const auto* t = a.as<Ar::Train>();
  if (t->parts.empty()) return std::nullopt;
  std::string out;
  bool first = true;
  for (const Ar& p : tines(a)) {
    auto s = left(p);
    if (!s) return std::nullopt;
    if (!first) out += ' ';
    out += *s;
    first = false;
  }
  return Spelled{std::move(out), SpellKind::Train};
}

std::optional<Bracketed> paren_spell(const Ar& a) {
  if (auto w = constant_fork_word(a)) return Bracketed{*w, true};
  if (auto t = definition_text(a)) return Bracketed{*t, false};
  if (const auto* s = a.as<Ar::Spelling>()) return Bracketed{word(s->text), true};
  if (const auto* n = a.as<Ar::Noun>()) {
    auto t = noun_text(n->value);
    if (!t) return std::nullopt;
    return Bracketed{*t, true};
  }
  if (const auto* d = a.as<Ar::Derived>()) {
    if (d->parts.empty() || d->parts.size() > 2) return std::nullopt;
    auto l = bracketed(d->parts[0]);
    if (!l) return std::nullopt;
    std::string x = join(*l, word(d->spelling));
    if (d->parts.size() == 2) {
      auto r = bracketed(d->parts[1]);
      if (!r) return std::nullopt;
      x += *r;
    }
    return Bracketed{std::move(x), false};
  }
  std::string out;
  bool first = true;
  for (const Ar& p : a.as<Ar::Train>()->parts) {
    auto s = bracketed(p);
    if (!s) return std::nullopt;
    if (!first) out += ' ';
    out += *s;
    first = false;
  }
  return Bracketed{std::move(out), false};
}

std::optional<std::string> left(const Ar& a) {
  auto s = spell(a);
  if (!s) return std::nullopt;
  if (s->kind == SpellKind::Train) return "(" + s->text + ")";
  return std::move(s->text);
}

std::optional<std::string> bracketed(const Ar& a) {
  auto s = paren_spell(a);
  if (!s) return std::nullopt;
  if (s->atomic) return std::move(s->text);
  return "(" + s->text + ")";
}

}  // namespace vorn::gerund
