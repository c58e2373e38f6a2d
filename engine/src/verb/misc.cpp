/*
 * Chooses and runs the verbs of a gerund, and decides how arrays are opened, boxed or kept exact.
 * Agenda runs a selector verb, turns its result into an index and passes that to the
 * bounds-checked pick. Evoke either applies the verbs side by side to the same arguments or
 * inserts them between the items of one. Nothing here keeps state between calls, and failures
 * travel back as error results.
 */
#include "verb/misc.hpp"

#include "verb/assemble.hpp"
#include "verb/ctx.hpp"

// Interim: apart from the open test, agenda, evoke, the exact-kind carry and the nest, every
// operation here answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

// Open leaves a list of simple scalars alone only when their kinds cannot share one array:
// numbers of different kinds still share one, so (1;2.5) opens to a float list.
bool is_mixed_simple(const Array& a0) {
  // With fewer than two items there is no pair of kinds to conflict.
  if (a0.kind() != DataKind::Box || a0.count() < 2) return false;
  const Array a = a0.densified().to_row_major();
  auto items = a.data.view<Array>();
  for (const Array& b : items)
    if (b.rank() != 0 || b.kind() == DataKind::Box) return false;
  // Folds the kinds into one running joined kind, so each item is tested against what all earlier
  // ones have become together. The condition tests whether the optional holds a value, not which
  // kind it holds.
  std::optional<DataKind> kind = items[0].kind();
  for (const Array& b : items)
    if (!(kind = joined_kind(*kind, b.kind()))) return true;
  return false;
}
// Turns Bool and I64 values into Ext when the wanted kind is exact. A wanted Rat gives Ext too,
// and arrays of other kinds come back untouched.
Array carry_exact(Array a, DataKind kind) {
  if (kind != DataKind::Ext && kind != DataKind::Rat) return a;
  if (a.kind() != DataKind::Bool && a.kind() != DataKind::I64) return a;
  const Array d = a.densified().to_row_major();
  // The cast result is dereferenced untested, which rests on the check above: a kind newly let
  // through there must be one that converts to Ext.
  return Array(d.shape, *d.data.cast(DataKind::Ext));
}

// Boxes a whole array into one item. Boxed arrays and scalars pass through, so a second call adds
// no further level.
Array nest(Array y) {
  if (y.kind() == DataKind::Box || y.rank() == 0) return y;
  return Array::boxed(std::move(y));
}

Result<Array> memoised(const Verb& u, MemoCache&, const Array*, const Array&, Ctx&, Span span) {
  return nyi("the memo " + u.name() + " M.", span);
}
Result<Array> at_level(const Verb&, const Ranks&, bool, const Array&, Ctx&, Span span) {
  return nyi("the level operators", span);
}
Result<Array> at_level_dyad(const Verb&, const Ranks&, bool, const Array&, const Array&, Ctx&, Span span) {
  return nyi("the level operators", span);
}
Result<Array> characteristics(const Verb&, const Array&, Span span) { return nyi("u b. y", span); }
Result<Array> with_operands(const Operand&, const std::optional<Operand>&, Ctx& ctx,
                            const std::function<Result<Array>(Ctx&)>& call) {
  return call(ctx);
}
Result<Verb> pick_gerund(const Gerund& g, std::int64_t index, Span span) {
  const auto n = static_cast<std::int64_t>(g.size());
  std::int64_t i = index;
  // Negative indexes count from the end: with 3 verbs, -1 becomes 2. An index of -4 is left
  // negative and fails the range test below, whose message quotes the index as given.
  if (i < 0 && i >= -n) i += n;
  if (i < 0 || i >= n)
    return std::unexpected(make_error(ErrorKind::Domain,
                                      "agenda " + std::to_string(index) + " is out of range: the gerund has " +
                                          std::to_string(n) + " verbs",
                                      span));
  return *g[static_cast<std::size_t>(i)];
}

// The selector sees the same arguments as the verb it chooses, and its own failure is returned
// unchanged.
Result<Verb> agenda_pick(const Gerund& g, const Verb& selector, const Array* x, const Array& y, Ctx& ctx, Span span) {
  auto r = x ? selector.dyad(*x, y, ctx, span) : selector.monad(y, ctx, span);
  if (!r) return std::unexpected(std::move(r.error()));
  const Error bad = make_error(ErrorKind::Domain, "an agenda index must be an integer", span);
  // A float result may stand for an index if it is near enough to an integer under the context's
  // rule; other kinds go through the plain conversion.
  std::optional<std::vector<std::int64_t>> v =
      r->kind() == DataKind::F64 ? r->to_i64_vec_near(ctx.cfg.near_rule()) : r->to_i64_vec();
  if (!v || v->empty()) return std::unexpected(bad);
  // Only the first element chooses; further ones are ignored, though they too had to convert.
  return pick_gerund(g, (*v)[0], span);
}
Result<Array> hypergeometric(const std::vector<Cx>&, const std::vector<Cx>&, const Array&, Span span) {
  return nyi("the hypergeometric series", span);
}
Result<Array> stencil(const Verb&, const std::vector<std::int64_t>&, const Array&, Ctx&, Span span) {
  return nyi("the stencil operator", span);
}
Result<Array> evoke(const Gerund& g, std::int64_t code, const Array* x, const Array& y, Ctx& ctx, Span span) {
  if (g.empty()) return std::unexpected(make_error(ErrorKind::Domain, "an evoked gerund is empty", span));
  if (code == 0) {
    std::vector<Array> results;
    results.reserve(g.size());
    for (const VerbRef& v : g) {
      auto r = x ? v->dyad(*x, y, ctx, span) : v->monad(y, ctx, span);
      // The first failing verb ends the loop, so later verbs do not run and partial results are
      // dropped.
      if (!r) return r;
      results.push_back(std::move(*r));
    }
    const Shape frame{results.size()};
    return assemble(frame, std::move(results), span);
  }
  if (x) return std::unexpected(make_error(ErrorKind::Domain, "m`:3 has no dyadic meaning", span));
  // With no items there is no last one to start from, and back() below would be undefined. The
  // empty case therefore goes to an ordinary reduction by the first verb.
  if (y.rank() > 0 && y.shape[0] == 0) return Verb(form::Reduce{g[0]}).monad(y, ctx, span);
  if (y.rank() == 0) return y;
  const std::vector<Array> items = y.cells(1);
  Array value = items.back();
  // Works from right to left, reusing the verbs cyclically by the position of the left item. With
  // 4 items and 2 verbs, items 2, 1 and 0 use verbs 0, 1 and 0. A single item skips the loop and
  // is returned as it is.
  for (std::size_t i = items.size() - 1; i-- > 0;) {
    auto r = g[i % g.size()]->dyad(items[i], value, ctx, span);
    if (!r) return r;
    value = std::move(*r);
  }
  return value;
}

}  // namespace vorn::verb
