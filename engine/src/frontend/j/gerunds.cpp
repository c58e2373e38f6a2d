// Gerunds and atomic representations in the parser. Everything here runs while compiling:
// gerund operands must be known then, and representations become ordinary fragments.
#include "frontend/j/gerunds.hpp"

#include "frontend/j/names.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"
#include "frontend/j/prims.hpp"
#include "gerund/rep.hpp"
#include "ir/eval.hpp"
#include "verb/core/make.hpp"

namespace vorn::frontend::j {

namespace {

using gerund::Ar;

std::unexpected<Error> not_yet(std::string what, Span span) { return std::unexpected(Error::not_yet(what, span)); }

// Every box of a boxed array, in row-major order.
std::vector<Array> boxes_of(const Array& a) {
  const Array r = a.densified().to_row_major();
  const auto v = r.data.view<Array>();
  return std::vector<Array>(v.begin(), v.end());
}

bool all_representations(const Array& a) {
  for (const Array& b : boxes_of(a))
    if (!Ar::from_array(b)) return false;
  return true;
}

Result<std::vector<Frag>> part_frags(const std::vector<Ar>& parts, const Names& names, Span span) {
  std::vector<Frag> out;
  out.reserve(parts.size());
  for (const Ar& p : parts) {
    auto f = ar_frag(p, names, span);
    if (!f) return std::unexpected(std::move(f.error()));
    out.push_back(std::move(*f));
  }
  return out;
}

// The value of an expression known now: a constant, or a closed phrase folded.
std::optional<Array> value_now(const ir::Expr& e, const Names& names) {
  if (const auto* c = e.as<ir::ex::Const>()) return c->value;
  return ir::fold_const(e, names.cfg);
}

// `(5!:1 <'name')`: the representation of what the name holds at parse time, or the name itself.
std::optional<Result<Frag>> named_representation(const Frag& operand, const Names& names, Span span) {
  const auto* n = operand.as<frag::Noun>();
  const auto* m = n ? n->expr.as<ir::ex::Monad>() : nullptr;
  const verb::Prim* p = m ? m->verb.prim() : nullptr;
  if (!p || p->monad.code != verb::MonadOp::AtomicRep || !m->y) return std::nullopt;
  auto arg = value_now(*m->y, names);
  if (!arg || arg->kind() != DataKind::Box || arg->rank() != 0) return std::nullopt;
  auto name = gerund::text_of(boxes_of(*arg)[0]);
  if (!name) return std::nullopt;
  const Span at = operand.span();
  if (const verb::Verb* v = names.verb_named(*name)) {
    auto a = gerund::verb_ar(*v);
    if (!a) return Result<Frag>(not_yet("the atomic representation of " + *name, at));
    return ar_frag(*a, names, span);
  }
  if (auto c = names.const_named(*name)) return ar_frag(gerund::noun(std::move(*c)), names, span);
  // Not bound while compiling: a reference to the name, resolved when it is used.
  auto ref = as_train_part(frag::Name{*name, span}, names);
  return Result<Frag>(std::move(ref));
}

// The representation of an explicit verb holds its lines as a string or as a character table
// (blank padded): the definition is made from them as a boxed list of lines. None for any other
// representation.
std::optional<Ar> explicit_from_lines(const Ar::Derived& d) {
  if (d.spelling != ":" || d.parts.size() != 2 || !d.parts[0].as<Ar::Noun>()) return std::nullopt;
  const auto* body = d.parts[1].as<Ar::Noun>();
  if (!body || body->value.kind() != DataKind::Char || body->value.rank() > 2) return std::nullopt;
  const Array& b = body->value;
  std::vector<Array> lines;
  if (b.rank() < 2) {
    lines.push_back(Array(Shape{b.count()}, b.to_row_major().data));
  } else {
    for (const Array& row : b.to_row_major().cells(1)) {
      const auto v = row.data.view<char32_t>();
      std::uint64_t n = v.size();
      while (n > 0 && v[n - 1] == U' ') --n;
      lines.push_back(Array(Shape{n}, row.data.slice(0, n)));
    }
  }
  return gerund::derived(":", {d.parts[0], gerund::noun(gerund::boxes(std::move(lines)))});
}

}  // namespace

bool is_gerund(const Array& a) {
  return a.kind() == DataKind::Box && a.count() >= 1 && all_representations(a);
}

bool gerund_operand(const Frag& f, const Names& names) {
  if (verb_of(f) || !is_noun_frag(f)) return false;
  auto v = noun_in_scope(f, names);
  return v && v->rank() >= 1 && v->count() >= 2 && v->kind() == DataKind::Box && all_representations(*v);
}

Result<std::vector<verb::Verb>> gerund_verbs(const Frag& f, const Names& names, Span span) {
  if (const verb::Verb* v = verb_of(f)) return std::vector<verb::Verb>{*v};
  std::optional<Array> value;
  if (is_noun_frag(f)) value = noun_in_scope(f, names);
  if (!value) return not_yet("a gerund computed at run time", span);
  if (value->kind() != DataKind::Box) return fail(ErrorKind::Domain, "a gerund is boxed data", span);
  std::vector<verb::Verb> out;
  for (const Array& b : boxes_of(*value)) {
    auto v = ar_verb(b, names, span);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

Result<verb::Verb> ar_verb(const Array& content, const Names& names, Span span) {
  auto a = Ar::from_array(content);
  if (!a) return fail(ErrorKind::Domain, "this is not an atomic representation", span);
  auto f = ar_frag(*a, names, span);
  if (!f) return std::unexpected(std::move(f.error()));
  if (const verb::Verb* v = verb_of(*f)) return *v;
  return fail(ErrorKind::Internal, "expected a verb fragment, got " + debug(*f));
}

Result<Frag> ar_frag(const Ar& a, const Names& names, Span span) {
  if (const auto* s = a.as<Ar::Spelling>()) {
    if (s->text == "[:") return frag::Verb{VerbFrag{VerbFrag::Cap{}}, span};
    if (s->text == "$:") return verb_frag(verb::form::SelfRef{names.self_def}, span);
    if (auto v = verb_for(s->text)) return verb_frag(std::move(*v), span);
    return fail(ErrorKind::Domain, "`" + s->text + "` is not a verb an atomic representation may name", span);
  }
  if (const auto* n = a.as<Ar::Noun>()) return frag::Noun{ir::Expr(ir::ex::Const{n->value, span})};
  if (const auto* d = a.as<Ar::Derived>()) {
    if (auto lines = explicit_from_lines(*d)) return ar_frag(*lines, names, span);
    auto parts = part_frags(d->parts, names, span);
    if (!parts) return std::unexpected(std::move(parts.error()));
    if (auto adv = adverb(d->spelling)) {
      if (parts->size() != 1) return fail(ErrorKind::Domain, d->spelling + " takes one operand", span);
      return apply_adverb(std::move((*parts)[0]), frag::Adverb{Modifier::prim(*adv), span}, names);
    }
    if (auto conj = conjunction(d->spelling)) {
      if (parts->size() != 2) return fail(ErrorKind::Domain, d->spelling + " takes two operands", span);
      return apply_conj(std::move((*parts)[0]), frag::Conj{Modifier::prim(*conj), span}, std::move((*parts)[1]), names);
    }
    return fail(ErrorKind::Domain, "`" + d->spelling + "` is not a modifier an atomic representation may name", span);
  }
  auto parts = part_frags(a.as<Ar::Train>()->parts, names, span);
  if (!parts) return std::unexpected(std::move(parts.error()));
  auto& p = *parts;
  if (p.size() == 2) return apply_bident(std::move(p[0]), std::move(p[1]), names);
  if (p.size() == 3) return apply_fork(std::move(p[0]), std::move(p[1]), std::move(p[2]), names);
  return fail(ErrorKind::Domain, "a train is two or three parts", span);
}

// A gerund holds the verb made where the tie stands.
std::optional<verb::Verb> verb_made_now(const verb::Verb& v, const Names& names, Span span) {
  if (!verb::made_when_run(v)) return v;
  auto w = verb::map_made(v, [&](const verb::Verb&, const verb::Deferred& rec) -> Result<verb::Verb> {
    std::optional<Array> value;
    if (!rec.make && rec.operand && rec.build) {
      const auto* nm = rec.operand->as<ir::ex::Name>();
      value = nm ? noun_in_scope(frag::Name{nm->name, nm->span}, names) : noun_in_scope(frag::Noun{*rec.operand}, names);
    }
    if (!value) return not_yet("a tie over a computed noun", span);
    auto tmpl = verb_made_now(rec.tmpl, names, span);
    if (!tmpl) return not_yet("a tie over a computed noun", span);
    return rec.build(*tmpl, *value, span, names.cfg.rules);
  });
  if (!w) return std::nullopt;
  return std::move(*w);
}

Result<Array> tie_side(const Frag& f, const Names& names, Span span) {
  if (const verb::Verb* held = verb_of(f)) {
    const std::optional<verb::Verb> v = verb_made_now(*held, names, span);
    if (!v) return not_yet("a tie over a computed noun", span);
    auto a = gerund::verb_ar(*v);
    if (!a) return not_yet("the atomic representation of " + v->name(), span);
    return Array::boxed(a->to_array());
  }
  if (is_noun_frag(f))
    if (auto value = noun_in_scope(f, names)) return std::move(*value);
  return not_yet("a tie over a computed noun", span);
}

Result<Frag> atomic_rep_adverb(Frag operand, const Names& names, Span span) {
  if (auto named = named_representation(operand, names, span)) return std::move(*named);
  std::optional<Array> value;
  if (const auto* nm = operand.as<frag::Name>()) value = names.const_named(nm->name);
  else if (const auto* n = operand.as<frag::Noun>()) value = value_now(n->expr, names);
  if (!value) return not_yet("5!:0 over a representation computed at run time", span);
  std::optional<Ar> a;
  if (value->kind() == DataKind::Box && value->rank() == 0) a = Ar::from_array(boxes_of(*value)[0]);
  else a = Ar::from_array(*value);
  if (!a) return fail(ErrorKind::Domain, "5!:0 takes an atomic representation", operand.span());
  return ar_frag(*a, names, span);
}

}  // namespace vorn::frontend::j
