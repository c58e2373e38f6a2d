// Forks, hooks and the names inside trains.
#include "frontend/j/names.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"
#include "frontend/j/prims.hpp"
#include "frontend/j/sentence.hpp"
#include "verb/core/env.hpp"

namespace vorn::frontend::j {

namespace {

std::unexpected<Error> indirect_verb(const std::string& name, Span span) {
  return std::unexpected(Error::not_yet("a verb named by the indirect locative `" + name + "`", span));
}

std::unexpected<Error> undefined(const std::string& name, Span span) {
  return fail(ErrorKind::Value, "undefined name: " + name, span);
}

}  // namespace

Frag verb_frag(verb::Verb v, Span span) { return frag::Verb{VerbFrag{std::move(v)}, span}; }

// Makes a verb whose noun operand has no value yet. The record keeps the operand's expression, a
// template verb and the build function that later makes the real verb from the template and the
// value.
verb::Verb deferred_verb(ir::Expr operand, verb::Verb tmpl, verb::Deferred::Build build, std::string spelling,
                         bool noun) {
  // Made once, when the phrase is parsed; every copy of the verb shares the record.
  verb::Deferred rec{std::make_shared<const ir::Expr>(std::move(operand)), std::move(tmpl), std::move(build),
                     std::move(spelling), {}};
  rec.when_made = noun;
  return verb::form::Deferred{std::make_shared<const verb::Deferred>(std::move(rec))};
}

// Lets a train be parsed around a name whose meaning is not known yet. The `]` is only a filler
// for the template: built_undefined_name ignores it and answers with an error, so building this
// verb from a noun value fails and yields no verb.
verb::Verb unknown_name_verb(const std::string& name, Span span) {
  return deferred_verb(ir::Expr(ir::ex::Name{name, span}), *verb_for("]"), built_undefined_name, name, false);
}

// Changes only a name that is not known as a noun, turning it into a deferred verb; verbs,
// literals and noun names pass through as they came. An indirect locative is refused with a
// not-yet error. The name and span are copied out because nm points into f.
Result<Frag> as_train_part(Frag f, const Names& names) {
  auto* nm = f.as<frag::Name>();
  if (!nm || names.is_noun(nm->name)) return f;
  if (verb::split_indirect(nm->name)) return indirect_verb(nm->name, nm->span);
  const Span span = nm->span;
  std::string name = nm->name;
  return verb_frag(unknown_name_verb(name, span), span);
}

// Middle and right must be verbs, and the left part picks the form: a cap gives a capped Atop, a
// verb a Fork, a noun a NounFork. All three parts are converted first, since the loop replaces the
// fragments and pointers such as g and h taken earlier would no longer hold.
Result<Frag> apply_fork(Frag left, Frag middle, Frag right, const Names& names) {
  const Span span = span_over({&left, &middle, &right});
  for (Frag* f : {&left, &middle, &right}) {
    auto part = as_train_part(std::move(*f), names);
    if (!part) return std::unexpected(std::move(part.error()));
    *f = std::move(*part);
  }
  const verb::Verb* g = verb_of(middle);
  if (!g) return fail(ErrorKind::Internal, "expected a verb fragment, got " + debug(middle));
  const verb::Verb* h = verb_of(right);
  if (!h) return fail(ErrorKind::Internal, "expected a verb fragment, got " + debug(right));
  if (const auto* l = left.as<frag::Verb>()) {
    if (l->verb.is_cap()) return verb_frag(verb::form::Atop{verb::box(*g), verb::box(*h), verb::AtopForm::Cap}, span);
    return verb_frag(verb::form::Fork{verb::box(*l->verb.verb()), verb::box(*g), verb::box(*h)}, span);
  }
  if (const auto* nm = left.as<frag::Name>(); nm && !names.is_noun(nm->name)) return undefined(nm->name, nm->span);
  if (auto value = noun_in_scope(left, names))
    return verb_frag(verb::form::NounFork{std::move(*value), verb::box(*g), verb::box(*h)}, span);
  // The noun has no value in scope but does have an expression, so the fork is deferred. The
  // scalar 0 is a filler that built_noun_fork replaces, while g and h are already the final ones.
  // If they are named `+` and `%`, the spelling is `n + %`.
  if (auto e = noun_expr(left)) {
    std::string spelling = "n " + g->name() + " " + h->name();
    verb::Verb tmpl = verb::form::NounFork{Array::scalar_i64(0), verb::box(*g), verb::box(*h)};
    return verb_frag(deferred_verb(std::move(*e), std::move(tmpl), built_noun_fork, std::move(spelling)), span);
  }
  return std::unexpected(Error::not_yet("noun forks over a non-literal noun", span));
}

// Two verbs make a hook, and every other pair ends in an error.
Result<Frag> apply_bident(Frag left, Frag right, const Names& names) {
  const Span span = span_over({&left, &right});
  // A name only a later line makes a noun is no noun yet: the hook fails where it is applied.
  if (const auto* nm = left.as<frag::Name>(); nm && verb_of(right) && names.is_noun_ahead(nm->name))
    left = verb_frag(unknown_name_verb(nm->name, nm->span), nm->span);
  // A left name becomes a deferred verb only when the right part is already a verb. Otherwise it
  // stays a name, and the check below reports it as undefined.
  if (verb_of(right)) {
    auto part = as_train_part(std::move(left), names);
    if (!part) return std::unexpected(std::move(part.error()));
    left = std::move(*part);
  }
  if (const auto* nm = left.as<frag::Name>(); nm && !names.is_noun(nm->name)) {
    if (verb::split_indirect(nm->name)) return indirect_verb(nm->name, nm->span);
    return undefined(nm->name, nm->span);
  }
  const verb::Verb* u = verb_of(left);
  const verb::Verb* v = verb_of(right);
  if (u && v) return verb_frag(verb::form::Hook{verb::box(*u), verb::box(*v)}, span);
  if (const auto* l = left.as<frag::Verb>(); l && l->verb.is_cap())
    return fail(ErrorKind::Parse, "`[:` caps a fork; it has no verb of its own", span);
  return fail(ErrorKind::Parse, "syntax error", span);
}

// Groups verbs from the right, as J does. Five verbs a b c d e first become a b (c d e), then a
// fork; four become a (b c d), a hook. A single verb is returned unchanged, and an empty list
// breaks the invariant, so callers must pass at least one. The parts all carry the span of the
// whole train, so errors point at all of it.
Result<Frag> train_of(std::vector<verb::Verb> verbs, Span span, const verb::EvalCfg& cfg) {
  if (verbs.empty()) invariant("a train of no verbs");
  Names names = Names::defaults();
  names.cfg = cfg;
  std::vector<Frag> parts;
  parts.reserve(verbs.size());
  for (verb::Verb& v : verbs) parts.push_back(verb_frag(std::move(v), span));
  while (parts.size() > 3) {
    const std::size_t n = parts.size();
    auto fork = apply_fork(std::move(parts[n - 3]), std::move(parts[n - 2]), std::move(parts[n - 1]), names);
    if (!fork) return std::unexpected(std::move(fork.error()));
    // Each round replaces three parts with one, so the count drops by two: an odd train of three
    // or more ends as a fork, an even one as a hook.
    parts.erase(parts.end() - 3, parts.end());
    parts.push_back(std::move(*fork));
  }
  if (parts.size() == 3) return apply_fork(std::move(parts[0]), std::move(parts[1]), std::move(parts[2]), names);
  if (parts.size() == 2) return apply_bident(std::move(parts[0]), std::move(parts[1]), names);
  return std::move(parts[0]);
}

// Completes a fork deferred by apply_fork: the computed value takes the place of the template's
// noun, and g and h are reused as they are. A template of another form is reported as an internal
// error.
Result<verb::Verb> built_noun_fork(const verb::Verb& tmpl, const Array& value, Span, const rules::Rules&) {
  const auto* f = tmpl.as<verb::form::NounFork>();
  if (!f) return fail(ErrorKind::Internal, "a noun fork's template is not one");
  return verb::Verb(verb::form::NounFork{value, f->g, f->h});
}

Result<verb::Verb> built_undefined_name(const verb::Verb&, const Array&, Span span, const rules::Rules&) {
  return std::unexpected(Error::not_yet("a train over a name that held a noun where it was written", span));
}

Result<verb::Verb> built_locative(const verb::Verb&, const Array&, Span, const rules::Rules&) {
  return fail(ErrorKind::Internal, "a locative verb is chosen by its locale, not built");
}

}  // namespace vorn::frontend::j
