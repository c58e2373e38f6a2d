// A stand-in for the J sentence parser, so that the front end builds and runs plain sentences
// until the parser proper replaces this file: it reduces nouns, names and verbs right to left,
// with one leading assignment, and refuses everything else.
#include "frontend/j/names.hpp"
#include "frontend/j/sentence.hpp"

namespace vorn::frontend::j {

namespace {

bool is_noun(const Frag& f) { return f.is<frag::Noun>() || f.is<frag::Name>(); }

ir::Expr noun_expr(Frag f) {
  if (auto* n = f.as<frag::Noun>()) return std::move(n->expr);
  auto& nm = *f.as<frag::Name>();
  return ir::Expr(ir::ex::Name{std::move(nm.name), nm.span});
}

const verb::Verb* plain_verb(const Frag& f) {
  const auto* v = f.as<frag::Verb>();
  return v ? v->verb.verb() : nullptr;
}

}  // namespace

Result<std::optional<Frag>> reduce_to_fragment(std::vector<Frag> words, const Names&) {
  const Span whole = sentence_span(words);
  if (words.empty()) return std::optional<Frag>{};
  std::optional<std::pair<std::string, Frag>> target;
  if (words.size() >= 3 && words[0].is<frag::Name>() &&
      (words[1].is<frag::AssignLocal>() || words[1].is<frag::AssignGlobal>())) {
    target.emplace(words[0].as<frag::Name>()->name, std::move(words[1]));
    words.erase(words.begin(), words.begin() + 2);
  }
  if (target && words.size() == 1 && !is_noun(words[0])) {
    Frag& f = words[0];
    if (const verb::Verb* v = plain_verb(f)) return std::optional<Frag>{frag::VerbDef{target->first, *v, whole}};
    if (auto* a = f.as<frag::Adverb>()) return std::optional<Frag>{frag::ModDef{target->first, false, a->mod, whole}};
    if (auto* c = f.as<frag::Conj>()) return std::optional<Frag>{frag::ModDef{target->first, true, c->mod, whole}};
    return std::optional<Frag>{};
  }
  if (!target && words.size() == 1) return std::optional<Frag>{std::move(words[0])};
  if (!is_noun(words.back())) return std::unexpected(Error::not_yet("parsing this sentence", whole));
  ir::Expr value = noun_expr(std::move(words.back()));
  std::size_t i = words.size() - 1;
  while (i > 0) {
    const verb::Verb* v = plain_verb(words[i - 1]);
    if (!v) return std::unexpected(Error::not_yet("parsing this sentence", whole));
    const Span vs = words[i - 1].span();
    if (i >= 2 && is_noun(words[i - 2])) {
      ir::Expr x = noun_expr(std::move(words[i - 2]));
      const Span sp{x.span().start, value.span().end};
      value = ir::Expr(ir::ex::Dyad{*v, ir::Box<ir::Expr>(std::move(x)), ir::Box<ir::Expr>(std::move(value)), sp});
      i -= 2;
    } else {
      const Span sp{vs.start, value.span().end};
      value = ir::Expr(ir::ex::Monad{*v, ir::Box<ir::Expr>(std::move(value)), sp});
      i -= 1;
    }
  }
  if (target) {
    const ir::Scope scope = target->second.is<frag::AssignGlobal>() ? ir::Scope::Global : ir::Scope::Local;
    const Span sp{whole.start, value.span().end};
    value = ir::Expr(ir::ex::Assign{target->first, ir::Box<ir::Expr>(std::move(value)), scope, sp});
  }
  return std::optional<Frag>{frag::Noun{std::move(value)}};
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

Result<verb::Verb> built_locative(const verb::Verb&, const Array&, Span span, const Rules&) {
  return fail(ErrorKind::Internal, "a locative verb is chosen by its locale, not built", span);
}

}  // namespace vorn::frontend::j
