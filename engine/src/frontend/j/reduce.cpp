// Sentence reduction: the parenthesis check, the word-by-word drive of the parse table, and the
// span helpers shared by the parser.
#include "frontend/j/names.hpp"
#include "frontend/j/parser.hpp"
#include "frontend/j/sentence.hpp"

namespace vorn::frontend::j {

void Stack::replace(std::size_t slot, std::size_t count, Frag f) {
  const auto last = rev_.end() - static_cast<std::ptrdiff_t>(slot);
  const auto first = last - static_cast<std::ptrdiff_t>(count);
  *first = std::move(f);
  rev_.erase(first + 1, last);
}

std::string debug(const Frag& f) {
  return std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        const auto at = [&] {
          if constexpr (requires { n.span; }) return " @" + debug(n.span);
          else return std::string();
        };
        if constexpr (std::is_same_v<T, frag::Mark>) return "Mark";
        else if constexpr (std::is_same_v<T, frag::Noun>) return "Noun(" + ir::debug(n.expr) + ")";
        else if constexpr (std::is_same_v<T, frag::Name>) return "Name(" + n.name + ")" + at();
        else if constexpr (std::is_same_v<T, frag::Verb>)
          return (n.verb.is_cap() ? std::string("Verb(Cap)") : "Verb(" + verb::dump(*n.verb.verb()) + ")") + at();
        else if constexpr (std::is_same_v<T, frag::Adverb> || std::is_same_v<T, frag::Conj>) {
          const char* what = std::is_same_v<T, frag::Adverb> ? "Adverb(" : "Conj(";
          if (auto s = n.mod.prim_spelling()) return what + std::string(*s) + ")" + at();
          if (const auto* l = std::get_if<Modifier::Late>(&n.mod.v)) return what + l->key + ")" + at();
          return what + std::get<Modifier::Explicit>(n.mod.v).source->name + ")" + at();
        } else if constexpr (std::is_same_v<T, frag::LParen>) return "LParen" + at();
        else if constexpr (std::is_same_v<T, frag::RParen>) return "RParen" + at();
        else if constexpr (std::is_same_v<T, frag::AssignLocal>) return "AssignLocal" + at();
        else if constexpr (std::is_same_v<T, frag::AssignGlobal>) return "AssignGlobal" + at();
        else if constexpr (std::is_same_v<T, frag::VerbDef>) return "VerbDef(" + n.name + ")" + at();
        else if constexpr (std::is_same_v<T, frag::ModDef>) return "ModDef(" + n.name + ")" + at();
        else if constexpr (std::is_same_v<T, frag::Control>) return "Control(" + std::string(n.word) + ")" + at();
        else if constexpr (std::is_same_v<T, frag::DdOpen>) return "DdOpen" + at();
        else return "DdClose" + at();
      },
      f.node);
}

Span span_over(std::initializer_list<const Frag*> parts) {
  std::optional<Span> s;
  for (const Frag* f : parts) {
    const Span t = f->span();
    if (!s) s = t;
    s->start = std::min(s->start, t.start);
    s->end = std::max(s->end, t.end);
  }
  return s.value_or(Span{0, 0});
}

Result<std::optional<Frag>> reduce_to_fragment(std::vector<Frag> words, const Names& names) {
  // Parentheses pair up before any rule runs.
  std::vector<Span> open;
  for (const Frag& w : words) {
    if (const auto* l = w.as<frag::LParen>()) {
      open.push_back(l->span);
    } else if (const auto* r = w.as<frag::RParen>()) {
      if (open.empty()) return fail(ErrorKind::Parse, "this `)` has no opening `(`", r->span);
      open.pop_back();
    }
  }
  if (!open.empty()) return fail(ErrorKind::Parse, "this `(` has no closing `)`", open.back());

  Stack stack;
  const auto settle = [&]() -> Result<void> {
    for (;;) {
      auto fired = apply(stack, names);
      if (!fired) return std::unexpected(std::move(fired.error()));
      if (!*fired) return {};
    }
  };
  while (!words.empty()) {
    stack.push_front(std::move(words.back()));
    words.pop_back();
    if (auto ok = settle(); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (stack.size() >= 2) {
    for (std::size_t i = 0; i < stack.size(); ++i) {
      const Frag& f = stack.at(i);
      if (f.is<frag::VerbDef>() || f.is<frag::ModDef>())
        return std::unexpected(
            Error::not_yet("a verb or modifier assignment used as a value inside a sentence", f.span()));
    }
  }
  stack.push_front(frag::Mark{});
  if (auto ok = settle(); !ok) return std::unexpected(std::move(ok.error()));
  if (stack.size() == 2 && stack.at(0).is<frag::Mark>()) return std::optional<Frag>(std::move(stack.at(1)));
  return std::optional<Frag>{};
}

Span sentence_span(const std::vector<Frag>& words) {
  if (words.empty()) return Span{0, 0};
  Span s = words.front().span();
  for (const Frag& f : words) {
    const Span t = f.span();
    s.start = std::min(s.start, t.start);
    s.end = std::max(s.end, t.end);
  }
  return s;
}

Frag respan(Frag f, Span span) {
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, frag::Noun>) {
          std::visit([&](auto& node) { node.span = span; }, n.expr.node);
        } else if constexpr (std::is_same_v<T, frag::Name> || std::is_same_v<T, frag::Verb> ||
                             std::is_same_v<T, frag::Adverb> || std::is_same_v<T, frag::Conj>) {
          n.span = span;
        }
      },
      f.node);
  return f;
}

}  // namespace vorn::frontend::j
