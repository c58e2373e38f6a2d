#include "verb/misc.hpp"

#include "verb/assemble.hpp"

// Interim: apart from the open test, the exact-kind carry and the nest, every operation here answers "not supported yet" until
// its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

// Open leaves a list of simple scalars alone only when their kinds cannot share one array:
// numbers of different kinds still share one, so (1;2.5) opens to a float list.
bool is_mixed_simple(const Array& a0) {
  if (a0.kind() != DataKind::Box || a0.count() < 2) return false;
  const Array a = a0.densified().to_row_major();
  auto items = a.data.view<Array>();
  for (const Array& b : items)
    if (b.rank() != 0 || b.kind() == DataKind::Box) return false;
  std::optional<DataKind> kind = items[0].kind();
  for (const Array& b : items)
    if (!(kind = joined_kind(*kind, b.kind()))) return true;
  return false;
}
Array carry_exact(Array a, DataKind kind) {
  if (kind != DataKind::Ext && kind != DataKind::Rat) return a;
  if (a.kind() != DataKind::Bool && a.kind() != DataKind::I64) return a;
  const Array d = a.densified().to_row_major();
  return Array(d.shape, *d.data.cast(DataKind::Ext));
}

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
Result<Verb> agenda_pick(const Gerund&, const Verb&, const Array*, const Array&, Ctx&, Span span) {
  return nyi("agenda (@.)", span);
}
Result<Array> hypergeometric(const std::vector<Cx>&, const std::vector<Cx>&, const Array&, Span span) {
  return nyi("the hypergeometric series", span);
}
Result<Array> stencil(const Verb&, const std::vector<std::int64_t>&, const Array&, Ctx&, Span span) {
  return nyi("the stencil operator", span);
}
Result<Array> evoke(const Gerund&, std::int64_t, const Array*, const Array&, Ctx&, Span span) {
  return nyi("evoke (`:)", span);
}

}  // namespace vorn::verb
