// The selection family's rows: from, indexing along axes, squad, fetch and pick, the catalogue,
// split and the paths of a boxed array.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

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
  v.dyad(D::From, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return from_index(x, y, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::SelectAxis, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const DyadOp& op = p.dyad;
    return select_axis(x, y, op.axis, op.leading ? op.rank : 0, op.origin, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::Squad, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return squad(x, y, p.dyad.origin, p.dyad.leading, std::nullopt, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::Fetch, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return fetch(x, y, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::Pick, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return pick(x, y, p.dyad.origin, ctx.cfg.near_rule(), span);
  });
}

}  // namespace vorn::verb
