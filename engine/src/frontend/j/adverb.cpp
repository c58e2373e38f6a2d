// Adverb application: the derived verb of an operand and a primitive or explicit adverb.
#include "frontend/j/derive.hpp"
#include "frontend/j/gerunds.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"
#include "verb/core/make.hpp"
#include "verb/modifier/modifier.hpp"

namespace vorn::frontend::j {

namespace {

using verb::box;
using verb::Verb;
namespace form = verb::form;

std::unexpected<Error> not_yet(std::string what, Span span) { return std::unexpected(Error::not_yet(what, span)); }

// The value of a noun operand known while compiling: a name's constant, a constant, a folded
// closed phrase.
std::optional<Array> constant_value(const Frag& f, const Names& names) {
  if (const auto* nm = f.as<frag::Name>()) return names.const_named(nm->name);
  return noun_value(f, names.cfg);
}

verb::Gerund boxed_all(std::vector<Verb> verbs) {
  verb::Gerund g;
  for (Verb& v : verbs) g.push_back(box(std::move(v)));
  return g;
}

// u f.: a verb that reads no name by name is fixed as it is; else the names are read where the
// sentence runs.
Verb fixed(const Verb& u) {
  if (!verb::reads_names(u)) return u;
  verb::Deferred rec;
  rec.tmpl = u;
  rec.spelling = u.name() + " f.";
  rec.make = [u](verb::Ctx& ctx, Span at) { return verb::fixed_names(u, ctx, at); };
  return Verb(form::Deferred{std::make_shared<const verb::Deferred>(std::move(rec))});
}

Result<Frag> verb_rules(std::string_view s, Frag operand, Span span) {
  const verb::Verb* u = verb_of(operand);
  if (!u) return not_yet("noun-operand adverbs", span);
  const verb::VerbRef r = box(*u);
  if (s == "/") return verb_frag(form::Reduce{r}, span);
  if (s == "\\") return verb_frag(form::Windowed{r, verb::WindowKind::Prefix}, span);
  if (s == "\\.") return verb_frag(form::Windowed{r, verb::WindowKind::Suffix}, span);
  if (s == "~") return verb_frag(form::Commute{r}, span);
  if (s == "/.") return verb_frag(form::Key{r}, span);
  if (s == "}") return verb_frag(form::AmendVerb{r}, span);
  if (s == "f.") return verb_frag(fixed(*u), span);
  // Each M. starts its own, empty cache.
  if (s == "M.") return verb_frag(form::Memo{r, std::make_shared<verb::MemoCache>()}, span);
  if (s == "b.") return verb_frag(form::Characteristics{r}, span);
  return not_yet("adverb (" + std::string(s) + ")", span);
}

Result<Frag> amend_rules(Frag operand, const Names& names, Span span) {
  if (auto value = constant_value(operand, names)) {
    if (!is_gerund(*value)) return verb_frag(form::Amend{std::move(*value)}, span);
    auto verbs = gerund_verbs(operand, names, span);
    if (!verbs) return std::unexpected(std::move(verbs.error()));
    if (verbs->size() != 3) return not_yet("a gerund amend of other than three verbs (u`v`w})", span);
    return verb_frag(form::AmendGerund{boxed_all(std::move(*verbs))}, span);
  }
  if (auto e = noun_expr(operand))
    return verb_frag(deferred_verb(std::move(*e), form::Amend{Array::scalar_i64(0)}, built_amend, "n}"), span);
  return not_yet("amend over a computed index", span);
}

Result<Frag> truth_table(const Frag& operand, Span span) {
  const Array* c = const_of(operand);
  std::optional<std::vector<std::int64_t>> m;
  if (c && c->count() == 1) m = c->to_i64_vec();
  if (!m) return fail(ErrorKind::Domain, "m b. takes one whole number", span);
  const std::int64_t k = (*m)[0];
  if (k < -16 || k > 34)
    return fail(ErrorKind::Domain, "m b. numbers the functions 0 to 34; that index is out of range", span);
  const auto f = static_cast<std::int8_t>(k);
  return verb_frag(verb::Prim{"b.", verb::MonadOp{.code = verb::MonadOp::TruthTable, .function = f},
                              verb::DyadOp{.code = verb::DyadOp::TruthTable, .function = f}, {0, 0, 0}},
                   span);
}

Result<Frag> gerund_rules(std::string_view s, Frag operand, const Names& names, Span span) {
  auto value = constant_value(operand, names);
  if (!value || value->kind() != DataKind::Box) return verb_rules(s, std::move(operand), span);
  auto verbs = gerund_verbs(operand, names, span);
  if (!verbs) return std::unexpected(std::move(verbs.error()));
  if (verbs->empty()) return fail(ErrorKind::Domain, "an adverb's gerund is empty", span);
  verb::Gerund g = boxed_all(std::move(*verbs));
  if (s == "/") return verb_frag(form::Evoke{std::move(g), 3}, span);
  const verb::VerbRef cycle = box(form::Cycle{std::move(g)});
  if (s == "/.") return verb_frag(form::Key{cycle}, span);
  return verb_frag(form::Windowed{cycle, s == "\\" ? verb::WindowKind::Prefix : verb::WindowKind::Suffix}, span);
}

}  // namespace

Result<Frag> apply_adverb(Frag operand, Frag adverb, const Names& names) {
  const auto* a = adverb.as<frag::Adverb>();
  if (!a) return fail(ErrorKind::Internal, "expected an adverb fragment");
  const Span span = span_over({&operand, &adverb});
  if (const auto* e = std::get_if<Modifier::Explicit>(&a->mod.v))
    return derive_explicit(e->source, std::move(operand), std::nullopt, names, span);
  if (const auto* l = std::get_if<Modifier::Late>(&a->mod.v))
    return apply_late_modifier(*l, std::move(operand), std::nullopt, names, span);
  const std::string_view s = *a->mod.prim_spelling();
  const bool verb = verb_of(operand) != nullptr;
  if (s == "}" && !verb) return amend_rules(std::move(operand), names, span);
  if (s == "b." && !verb) return truth_table(operand, span);
  if (s == "5!:0" && !verb) return atomic_rep_adverb(std::move(operand), names, span);
  if ((s == "/" || s == "\\" || s == "/." || s == "\\.") && !verb)
    return gerund_rules(s, std::move(operand), names, span);
  return verb_rules(s, std::move(operand), span);
}

}  // namespace vorn::frontend::j
