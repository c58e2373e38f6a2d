// The modifier family's rows: the truth tables of b. and the boxing level L.; its forms: each,
// memo, levels, characteristics, user operators, agenda and evoke.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/modifier/level.hpp"
#include "verb/modifier/modifier.hpp"
#include "verb/scalar/logic.hpp"

namespace vorn::verb {

// Enters this family's handlers in the vocabulary: primitives by operation code, derived verbs by
// form type. A handler unpacks its form and passes the fields to a worker that mostly serves both
// valences, with a null x for the monad. d.as is dereferenced unchecked, so a handler must stay
// registered under the form it reads. The pair and atom handlers are shortcuts that may decline,
// with nullopt or false, and then the general handlers have to give the answer or the error.
void register_modifier(Vocabulary& v) {
  const char* f = "modifier";
  v.monad(MonadOp::TruthTable, f, [](const Prim& p, const Array& y, Ctx&, Span span) -> Result<Array> {
    // The monad is the dyad with 0 on the left.
    return truth_table(p.monad.function, Array::scalar_i64(0), y, span);
  });
  v.dyad(DyadOp::TruthTable, f, [](const Prim& p, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return truth_table(p.dyad.function, x, y, span);
  });
  // Over arrays of atoms, the boolean and bit-wise functions take all pairs at once.
  v.dyad_pairs(DyadOp::TruthTable, nullptr,
               [](const Prim& p, const Array& x, const Array& y, const Pairing& at, Ctx&,
                  Span) -> std::optional<Result<Array>> {
                 // Declining here, or when truth_table_atoms has no answer, is not an error:
                 // nullopt only says that the pairs were not taken together.
                 if (!at.direct || at.lc != 0 || at.rc != 0) return std::nullopt;
                 auto a = truth_table_atoms(p.dyad.function, x, y, at.left_repeat, at.right_repeat, at.cells,
                                            Shape(at.frame.begin(), at.frame.end()));
                 if (!a) return std::nullopt;
                 return Result<Array>(std::move(*a));
               });
  v.monad(MonadOp::LevelOf, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    return Array::scalar_i64(std::int64_t(boxing_level(y)));
  });

  v.form_monad<form::Each>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    return each_monad(*d.as<form::Each>(), y, ctx, span);
  });
  v.form_monad<form::Memo>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Memo>();
    return memoised(*c.u, *c.cache, nullptr, y, ctx, span);
  });
  v.form_dyad<form::Memo>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Memo>();
    // Both valences use the one cache of the form. Their entries stay apart because memoised
    // starts the key with 1 when x is present and 0 when it is not.
    return memoised(*c.u, *c.cache, &x, y, ctx, span);
  });
  v.form_monad<form::Level>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Level>();
    // spread selects S: over L:. The monad reads levels.r[0], the dyad r[1] for x and r[2] for y.
    return at_level(*c.u, c.levels, c.spread, y, ctx, span);
  });
  v.form_dyad<form::Level>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Level>();
    return at_level_dyad(*c.u, c.levels, c.spread, x, y, ctx, span);
  });
  v.form_monad<form::Characteristics>([](const Verb& d, const Array& y, Ctx&, Span span) {
    return characteristics(*d.as<form::Characteristics>()->u, y, span);
  });
  // Registered only to fail, so that a dyadic use gets an error that names the cause.
  v.form_dyad<form::Characteristics>([](const Verb&, const Array&, const Array&, Ctx&, Span span) -> Result<Array> {
    return fail(ErrorKind::Domain, "u b. has no dyadic meaning", span);
  });
  v.form_monad<form::UserDerived>([](const Verb& d, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const auto& c = *d.as<form::UserDerived>();
    // The body is picked before any operand is bound, so a failed pick leaves the bindings of ⍺⍺
    // and ⍵⍵ untouched. A missing right operand is passed as null.
    auto body = c.def->pick(c.alpha, c.omega ? &*c.omega : nullptr);
    if (!body) return std::unexpected(std::move(body.error()));
    const Verb copy = **body;
    // with_operands restores the outer bindings after the body returns, whether it gave a result
    // or an error.
    return with_operands(c.alpha, c.omega, ctx, [&](Ctx& k) { return copy.monad(y, k, span); });
  });
  v.form_dyad<form::UserDerived>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const auto& c = *d.as<form::UserDerived>();
    auto body = c.def->pick(c.alpha, c.omega ? &*c.omega : nullptr);
    if (!body) return std::unexpected(std::move(body.error()));
    const Verb copy = **body;
    return with_operands(c.alpha, c.omega, ctx, [&](Ctx& k) { return copy.dyad(x, y, k, span); });
  });
  v.form_monad<form::Agenda>([](const Verb& d, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const auto& c = *d.as<form::Agenda>();
    // Looked up once and handed to both the selector and the verb it picks.
    limits::Here& here = limits::here();
    auto w = agenda_pick(c.gerund, *c.v, nullptr, y, ctx, span, here);
    if (!w) return std::unexpected(std::move(w.error()));
    // A primitive picked runs within this application, as a train's tine does.
    return (*w)->monad_within(y, ctx, span, here);
  });
  v.form_dyad<form::Agenda>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const auto& c = *d.as<form::Agenda>();
    limits::Here& here = limits::here();
    auto w = agenda_pick(c.gerund, *c.v, &x, y, ctx, span, here);
    if (!w) return std::unexpected(std::move(w.error()));
    return (*w)->dyad(x, y, ctx, span, here);
  });
  // On plain atoms: the selector's atom picks the verb, both as agenda_pick reads them; an index
  // out of range is the general application's error.
  v.form_atom_monad<form::Agenda>([](const Verb& d, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here) {
    const auto& c = *d.as<form::Agenda>();
    Atom i;
    // The selector runs on the atoms alone. If it declines, or its answer is not an exact integer,
    // the shortcut gives up before any verb is picked.
    if (!atom_monad(*c.v, y, i, ctx, here)) return false;
    const auto n = i.exact_integer();
    if (!n) return false;
    // The error of gerund_at is dropped here, so an empty span will do. With three verbs, index -1
    // picks the last, while 3 fails and returns false.
    auto w = gerund_at(c.gerund, *n, Span{});
    return w && atom_monad(**w, y, out, ctx, here);
  });
  v.form_atom_dyad<form::Agenda>(
      [](const Verb& d, const Atom& x, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here) {
        const auto& c = *d.as<form::Agenda>();
        Atom i;
        if (!atom_dyad(*c.v, x, y, i, ctx, here)) return false;
        const auto n = i.exact_integer();
        if (!n) return false;
        auto w = gerund_at(c.gerund, *n, Span{});
        return w && atom_dyad(**w, x, y, out, ctx, here);
      });
  v.form_monad<form::Evoke>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Evoke>();
    // Code 0 applies each verb to y and frames the results. Other codes insert the verbs between
    // the items from the right, reusing them in turn: two verbs over items a b c d give a g0 (b g1
    // (c g0 d)).
    return evoke(c.gerund, c.code, nullptr, y, ctx, span);
  });
  v.form_dyad<form::Evoke>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Evoke>();
    // With an x only code 0 has a meaning; for other codes evoke returns a domain error.
    return evoke(c.gerund, c.code, &x, y, ctx, span);
  });
}

}  // namespace vorn::verb
