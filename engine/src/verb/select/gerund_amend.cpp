// Gerund amend: u`v`w} in both valences.
#include "verb/select/select.hpp"

#include "verb/core/ctx.hpp"

namespace vorn::verb {

namespace {

// Runs the verbs of a gerund on the same arguments and amends with what they return. The second
// verb gives the positions and the third the array to change; the first gives the replacements and
// runs in the dyad only. An error from one of them is returned before the next verb runs.
std::optional<Error> three_verbs(const Gerund& g, Span span) {
  if (g.size() != 3) return Error::not_yet("a gerund amend of other than three verbs", span);
  return std::nullopt;
}

}  // namespace

Result<Array> amend_gerund_monad(const Gerund& g, const Array& y, Ctx& ctx, Span span) {
  if (auto e = three_verbs(g, span)) return std::unexpected(std::move(*e));
  auto positions = g[1]->monad(y, ctx, span);
  if (!positions) return positions;
  auto target = g[2]->monad(y, ctx, span);
  if (!target) return target;
  return Verb(form::Amend{std::move(*positions)}).monad(*target, ctx, span);
}

Result<Array> amend_gerund(const Gerund& g, const Array& x, const Array& y, Ctx& ctx, Span span) {
  if (auto e = three_verbs(g, span)) return std::unexpected(std::move(*e));
  auto values = g[0]->dyad(x, y, ctx, span);
  if (!values) return values;
  auto positions = g[1]->dyad(x, y, ctx, span);
  if (!positions) return positions;
  auto target = g[2]->dyad(x, y, ctx, span);
  if (!target) return target;
  // Moving the target picks the overload of amend that may write into its buffer.
  return amend(*positions, *values, std::move(*target), ctx.cfg.near_rule(), span);
}

}  // namespace vorn::verb
