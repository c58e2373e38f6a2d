// The selection family's rows: from, indexing along axes, squad, fetch and pick, the catalogue,
// split and the paths of a boxed array.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

namespace {

// m} y: one index into a list.
Result<Array> amend_monad(const Array& m, const Array& y, const array::NearInt& near, Span span) {
  // from_index reads only the first number of an unboxed index, so a list m is refused here rather
  // than cut short.
  if (m.rank() > 0 || y.rank() > 1) return fail(ErrorKind::Rank, "selecting with m} takes one index into a list", span);
  return from_index(m, y, near, span);
}

}  // namespace

// Ties each operation to its function: primitives by their MonadOp or DyadOp, derived verbs by the
// type of their form. The handlers capture nothing; parameters fixed when the verb was made come
// from p or d, and the near-integer rule is read from ctx at each call.
void register_select(Vocabulary& v) {
  using M = MonadOp;
  using D = DyadOp;
  const char* f = "select";
  v.monad(M::MapPaths, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return map_paths(y, span);
  });
  v.monad(M::Split, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return split_items(y, span);
  });
  // This row reads x as one index or one boxed specification; the pair row at the end takes a
  // whole array of numbers.
  v.dyad(D::From, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return from_index(x, y, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::SelectAxis, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const DyadOp& op = p.dyad;
    // Passing 0 for the slots turns off the check against y's rank, so that check is made only
    // when op.leading is set.
    return select_axis(x, y, op.axis, op.leading ? op.rank : 0, op.origin, ctx.cfg.near_rule(), span);
  });
  // No axes are passed, so the indices address the first axes of y in order, and fewer of them
  // than y's rank are accepted only when leading is set.
  v.dyad(D::Squad, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return squad(x, y, p.dyad.origin, p.dyad.leading, std::nullopt, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::Fetch, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return fetch(x, y, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::Pick, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return pick(x, y, p.dyad.origin, ctx.cfg.near_rule(), span);
  });

  v.form_monad<form::Amend>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    return amend_monad(d.as<form::Amend>()->m, y, ctx.cfg.near_rule(), span);
  });
  // Here y is const, so the overload that takes its target by const reference is chosen.
  v.form_dyad<form::Amend>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    return amend(d.as<form::Amend>()->m, x, y, ctx.cfg.near_rule(), span);
  });
  v.form_monad<form::Choose>([](const Verb&, const Array&, Ctx&, Span span) -> Result<Array> {
    return fail(ErrorKind::Domain, "\u22A2[m] selects between two arguments and needs both", span);
  });
  v.form_dyad<form::Choose>([](const Verb& d, const Array& x, const Array& y, Ctx&, Span span) {
    return choose(d.as<form::Choose>()->m, x, y, span);
  });
  // The verb u is applied to y to compute the index, which then selects from that same y.
  v.form_monad<form::AmendVerb>([](const Verb& d, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    auto m = d.as<form::AmendVerb>()->u->monad(y, ctx, span);
    if (!m) return m;
    return amend_monad(*m, y, ctx.cfg.near_rule(), span);
  });
  // The index comes from u applied to both arguments; x then serves again as the replacement and y
  // as the target.
  v.form_dyad<form::AmendVerb>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    auto m = d.as<form::AmendVerb>()->u->dyad(x, y, ctx, span);
    if (!m) return m;
    return amend(*m, x, y, ctx.cfg.near_rule(), span);
  });
  v.form_monad<form::AmendGerund>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    return amend_gerund_monad(d.as<form::AmendGerund>()->gerund, y, ctx, span);
  });
  v.form_dyad<form::AmendGerund>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    return amend_gerund(d.as<form::AmendGerund>()->gerund, x, y, ctx, span);
  });
  v.form_monad<form::At>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::At>();
    return at(c.left, c.right, y, ctx, span);
  });
  v.form_dyad<form::At>([](const Verb&, const Array&, const Array&, Ctx&, Span span) -> Result<Array> {
    return std::unexpected(Error::not_yet("the dyadic at (x f@g y)", span));
  });

  // A list of item indices selects in one gather, not atom by atom.
  v.dyad_pairs(D::From,
               [](const Prim&, const Array& x, const Array& y, const Pairing& at, Ctx& ctx,
                  Span span) -> std::optional<Result<Array>> {
                 // from_items reads numbers only, so a boxed x, which holds specifications, is
                 // declined, and so is a scalar x, a single index that from_index reads. The tests
                 // on the pairing must hold as well, since from_items works on x and y whole.
                 if (!at.direct || at.lc != 0 || at.rc != y.rank() || x.rank() == 0 || x.kind() == DataKind::Box)
                   return std::nullopt;
                 return from_items(x, y, ctx.cfg.near_rule(), span);
               },
               nullptr);
}

}  // namespace vorn::verb
