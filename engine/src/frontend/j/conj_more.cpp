// The conjunctions of power, agenda, tie and evoke, and of cut, fit, level, series and fold.
// Each checks its noun operand while compiling and builds one verb (the tie builds a noun).
#include "frontend/j/conj_more.hpp"

#include <cmath>

#include "frontend/j/gerunds.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"
#include "verb/power/power.hpp"
#include "verb/partition/partition.hpp"
#include "verb/modifier/modifier.hpp"
#include "verb/core/make.hpp"
#include "verb/core/spell.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::frontend::j {

namespace {

using verb::box;
using verb::Verb;
namespace form = verb::form;

// The largest comparison tolerance a fit may set: 2^-34.
constexpr double FIT_BOUND = 0x1p-34;

std::unexpected<Error> not_yet(std::string what, Span span) { return std::unexpected(Error::not_yet(what, span)); }

// Boxes the verbs in the order given, which matters because agenda picks them by position.
verb::Gerund boxed_all(std::vector<Verb> verbs) {
  verb::Gerund g;
  g.reserve(verbs.size());
  for (Verb& v : verbs) g.push_back(box(std::move(v)));
  return g;
}

// A derived verb has no primitive behind it, so it never matches, whatever its spelling looks
// like.
bool prim_named(const Verb& v, std::string_view s) {
  const verb::Prim* p = v.prim();
  return p && p->name == s;
}

// A verb on the right makes the form that computes its count, a noun with a known value is checked
// and fixed now, and a noun expression without one is postponed with `built_power` as its builder.
// An operand that fits none of these is refused.
Result<Frag> power(Frag left, Frag right, const Names& names, Span span) {
  auto u = verb_operand(std::move(left), span);
  if (!u) return std::unexpected(std::move(u.error()));
  if (right.is<frag::Verb>()) {
    auto v = verb_operand(std::move(right), span);
    if (!v) return std::unexpected(std::move(v.error()));
    return verb_frag(form::PowerV{box(std::move(*u)), box(std::move(*v))}, span);
  }
  if (auto value = noun_value(right, names.cfg)) {
    auto p = power_spec(*value, span);
    if (!p) return std::unexpected(std::move(p.error()));
    return verb_frag(form::PowerN{box(std::move(*u)), std::move(*p)}, span);
  }
  if (auto e = noun_expr(right)) {
    // The spelling is read before the next line moves `u` away.
    std::string spelling = u->name() + "^:n";
    return verb_frag(deferred_verb(std::move(*e), std::move(*u), built_power, std::move(spelling)), span);
  }
  return not_yet("computed power (u^:n)", span);
}

// With a verb on the right, the whole gerund is kept for a choice at run time. With a noun, the
// choice is made here and the other verbs are dropped.
Result<Frag> agenda(Frag left, Frag right, const Names& names, Span span) {
  auto verbs = gerund_verbs(left, names, span);
  if (!verbs) return std::unexpected(std::move(verbs.error()));
  const verb::Gerund g = boxed_all(std::move(*verbs));
  if (right.is<frag::Verb>()) {
    auto v = verb_operand(std::move(right), span);
    if (!v) return std::unexpected(std::move(v.error()));
    return verb_frag(form::Agenda{g, box(std::move(*v))}, span);
  }
  auto index = agenda_index(right, span);
  if (!index) return std::unexpected(std::move(index.error()));
  // An atom picks one verb and returns it bare. A list builds a train, even with a single element,
  // and takes the other path.
  if (!index->list) {
    auto w = verb::pick_gerund(g, index->indices[0], span);
    if (!w) return std::unexpected(std::move(w.error()));
    return verb_frag(std::move(*w), span);
  }
  const std::size_t n = index->indices.size();
  if (n == 0) return fail(ErrorKind::Length, "an agenda index has no elements", span);
  if (n > 3) return fail(ErrorKind::Domain, "an agenda train is 1, 2 or 3 verbs, not " + std::to_string(n), span);
  std::vector<Verb> picked;
  // The train follows the order of the index, not of the gerund: index `2 0` over three verbs
  // gives the third and then the first. One index that cannot be picked fails the whole agenda.
  for (std::int64_t i : index->indices) {
    auto w = verb::pick_gerund(g, i, span);
    if (!w) return std::unexpected(std::move(w.error()));
    picked.push_back(std::move(*w));
  }
  return train_of(std::move(picked), span, names.cfg);
}

// The result is a constant noun, not a verb, so a chain such as u`v`w works by steps: the noun
// from the first tie is the left side of the next.
Result<Frag> tie(const Frag& left, const Frag& right, const Names& names, Span span) {
  auto l = tie_side(left, names, span);
  if (!l) return std::unexpected(std::move(l.error()));
  auto r = tie_side(right, names, span);
  if (!r) return std::unexpected(std::move(r.error()));
  auto joined = verb::catenate_at(*l, *r, 0, true, std::nullopt, span);
  if (!joined) return std::unexpected(std::move(joined.error()));
  return frag::Noun{ir::Expr(ir::ex::Const{std::move(*joined), span})};
}

// Forms 0 and 3 keep the gerund and its code in one verb, while 6 builds the train at once and
// leaves no evoke behind. The right operand is read before the emptiness test, so a bad form
// number is reported ahead of an empty gerund.
Result<Frag> evoke(const Frag& left, const Frag& right, const Names& names, Span span) {
  if (left.is<frag::Verb>())
    return fail(ErrorKind::Domain, "`: reads a gerund, which is boxed data, not a verb", span);
  auto verbs = gerund_verbs(left, names, span);
  if (!verbs) return std::unexpected(std::move(verbs.error()));
  auto n = one_atom(right, "evoke gerund", span);
  if (!n) return std::unexpected(std::move(n.error()));
  if (verbs->empty()) return fail(ErrorKind::Domain, "an evoked gerund is empty", span);
  if (*n == 0 || *n == 3) return verb_frag(form::Evoke{boxed_all(std::move(*verbs)), static_cast<std::int64_t>(*n)}, span);
  if (*n == 6) return train_of(std::move(*verbs), span, names.cfg);
  return fail(ErrorKind::Domain, "`:" + verb::float_text(*n) + " is not one of the evoke forms 0, 3 and 6", span);
}

// A gerund on the left becomes a cycle of its verbs and a verb stays itself, so the form below
// always holds one verb.
Result<Frag> cut(Frag left, const Frag& right, const Names& names, Span span) {
  // Decided before `left` is moved from, and kept because the code check further down needs it as
  // well.
  const bool gerund = gerund_operand(left, names);
  std::optional<Verb> u;
  if (gerund) {
    auto verbs = gerund_verbs(left, names, span);
    if (!verbs) return std::unexpected(std::move(verbs.error()));
    u.emplace(form::Cycle{boxed_all(std::move(*verbs))});
  } else {
    auto v = verb_operand(std::move(left), span);
    if (!v) return std::unexpected(std::move(v.error()));
    u.emplace(std::move(*v));
  }
  auto n = one_atom(right, "cut", span);
  if (!n) return std::unexpected(std::move(n.error()));
  // Leaves only the whole numbers from -3 to 3, so the cast below is exact. 2.5 and 4 are both
  // refused, and so is a NaN, which differs from its own truncation.
  if (*n != std::trunc(*n) || *n < -3 || *n > 3) return not_yet("cut (u;." + verb::float_text(*n) + ")", span);
  const auto code = static_cast<std::int64_t>(*n);
  if (gerund && (code == 3 || code == -3))
    return fail(ErrorKind::Domain, "the tesselating cut takes no gerund", span);
  return verb_frag(form::Cut{box(std::move(*u)), code}, span);
}

// Both comparisons are false for a NaN, so it is no tolerance.
bool fit_tolerance(double t) { return t >= 0 && t <= FIT_BOUND; }

// Declared ahead because `late_fit` and `fit` call each other.
Result<Frag> fit(Frag left, const Frag& right, const Names& names, Span span);

// u!.c with u read by name: the fit of the verb the name holds where it is applied.
Verb late_fit(const form::Named& u, const Array& c, Span span) {
  // The closure keeps its own copies of the constant and the span, since it runs long after this
  // call. It rebuilds both operands as fragments and goes through `fit` again, so a verb found by
  // name meets the same checks as one written in place.
  return verb::built_from_name(u, u.name + "!.", [c, span](const Verb& held, Span at) -> Result<Verb> {
    auto f = fit(verb_frag(held, span), frag::Noun{ir::Expr(ir::ex::Const{c, span})}, Names::defaults(), at);
    if (!f) return std::unexpected(std::move(f.error()));
    if (const Verb* v = verb_of(*f)) return *v;
    return fail(ErrorKind::Internal, "a fit made no verb");
  });
}

// The order of the arms matters. A name is postponed before any question about the verb is asked,
// shift takes its operand as a fill, verbs that take fills come next, and only what is left is
// read as a tolerance.
Result<Frag> fit(Frag left, const Frag& right, const Names& names, Span span) {
  auto u = verb_operand(std::move(left), span);
  if (!u) return std::unexpected(std::move(u.error()));
  const Array* c = const_of(right);
  // Needs a constant on the right. A name with a computed operand is not postponed and runs into
  // the checks below.
  if (const auto* n = u->as<form::Named>(); n && !n->niladic && c) return verb_frag(late_fit(*n, *c, span), span);
  if (prim_named(*u, "|.")) {
    // The fill is fixed when the program compiles: a constant, or a noun phrase of constants.
    auto fill = noun_in_scope(right, names);
    if (!fill) return not_yet("a computed fill (|.!.n)", span);
    return verb_frag(form::ShiftFill{std::move(*fill)}, span);
  }
  if (c && fill_taking(*u))
    if (auto atom = verb::FillAtom::of(*c)) {
      auto t = one_atom(right, "fit", span);
      // One number can serve as both fill and tolerance. For a verb that uses tolerance, 0 gives a
      // fill around a fit of 0, while 5 is out of range as a tolerance and gives the fill alone. A
      // failure of `one_atom` is dropped here, because the fill does not need it.
      if (t && u->uses_tolerance() && fit_tolerance(*t))
        return verb_frag(form::Fill{box(form::Fit{box(std::move(*u)), *t}), *atom}, span);
      return verb_frag(form::Fill{box(std::move(*u)), *atom}, span);
    }
  auto t = one_atom(right, "fit", span);
  if (!t) return std::unexpected(std::move(t.error()));
  // The atom is not a tolerance for this verb, so it is taken without the range check.
  if (prim_named(*u, "^")) return verb_frag(form::Fit{box(std::move(*u)), *t}, span);
  if (u->uses_tolerance()) {
    // Must precede the range check, since 1 is far above the bound. The verb comes back unchanged,
    // with no fit around it.
    if (*t == 1 && prim_named(*u, "i.")) return verb_frag(std::move(*u), span);
    // The number in the message is 2^-34 written out: a fit of 0.00000000001 passes and
    // 0.0000000001 does not.
    if (!fit_tolerance(*t))
      return fail(ErrorKind::Domain, "a comparison tolerance must be between 0 and 0.00000000005820766091346741",
                  span);
    return verb_frag(form::Fit{box(std::move(*u)), *t}, span);
  }
  return fail(ErrorKind::Domain, u->name() + " takes no fit (u!.n)", span);
}

// Both level conjunctions share this path; `spread` is the only thing that tells `S:` from `L:` in
// the finished verb.
Result<Frag> level(Frag left, const Frag& right, bool spread, Span span) {
  auto u = verb_operand(std::move(left), span);
  if (!u) return std::unexpected(std::move(u.error()));
  auto levels = level_spec(right, span);
  if (!levels) return std::unexpected(std::move(levels.error()));
  return verb_frag(form::Level{box(std::move(*u)), *levels, spread}, span);
}

// The left noun gives the numerator parameters and the right the denominator ones; when both are
// bad, the left is reported.
Result<Frag> series(const Frag& left, const Frag& right, const Names& names, Span span) {
  auto num = series_parameters(left, span, names.cfg);
  if (!num) return std::unexpected(std::move(num.error()));
  auto den = series_parameters(right, span, names.cfg);
  if (!den) return std::unexpected(std::move(den.error()));
  return verb_frag(form::Hypergeometric{std::move(*num), std::move(*den)}, span);
}

// The two inflections are read by position, so `s` must have three characters: `F:.` sets the
// first flag only, `F.:` the second only, `F::` both and `F..` neither.
Result<Frag> fold(std::string_view s, Frag left, Frag right, Span span) {
  auto u = verb_operand(std::move(left), span);
  if (!u) return std::unexpected(std::move(u.error()));
  auto v = verb_operand(std::move(right), span);
  if (!v) return std::unexpected(std::move(v.error()));
  return verb_frag(form::Fold{box(std::move(*u)), box(std::move(*v)), s[1] == ':', s[2] == ':'}, span);
}

}  // namespace

// Keep this list in step with the arms below: a spelling missing here never reaches them, and one
// listed without an arm ends as not supported yet. The refused thread spellings are listed so that
// they get their own messages.
bool is_more_conj(std::string_view s) {
  for (std::string_view t : {"^:", "@.", "`", "`:", ";.", "!.", "L:", "S:", "H.", "F..", "F.:", "F:.", "F::", "T.",
                             "t.", "t:"})
    if (s == t) return true;
  return false;
}

// Operands are moved into the arms that consume them as verbs and passed by reference to those
// that only read them. The refusals come first, before either operand is looked at.
Result<Frag> apply_more_conj(std::string_view s, Frag left, Frag right, const Names& names, Span span) {
  if (s == "T.") return fail(ErrorKind::Sandbox, "T. starts J's own threads, which ririvud does not open", span);
  if (s == "t.")
    return fail(ErrorKind::Sandbox, "t. runs a verb in one of J's thread pools, which ririvud does not open", span);
  if (s == "t:") return fail(ErrorKind::Language, "t: is not a J inflection; the reference rejects the spelling", span);
  if (s == "^:") return power(std::move(left), std::move(right), names, span);
  if (s == "@.") return agenda(std::move(left), std::move(right), names, span);
  if (s == "`") return tie(left, right, names, span);
  if (s == "`:") return evoke(left, right, names, span);
  if (s == ";.") return cut(std::move(left), right, names, span);
  if (s == "!.") return fit(std::move(left), right, names, span);
  if (s == "L:" || s == "S:") return level(std::move(left), right, s == "S:", span);
  if (s == "H.") return series(left, right, names, span);
  if (s.size() == 3 && s[0] == 'F') return fold(s, std::move(left), std::move(right), span);
  return not_yet("the conjunction " + std::string(s), span);
}

}  // namespace vorn::frontend::j
