// The random family's rows: roll and deal, which draw from the run's generator.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/random/random.hpp"

namespace vorn::verb {

void register_random(Vocabulary& v) {
  const char* f = "random";
  constexpr RowFlags impure{.impure = true};
  v.monad(
      MonadOp::Roll, f,
      [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        const MonadOp& op = p.monad;
        return roll(y, op.origin, op.fixed, op.float_at_zero, ctx.cfg.near_rule(), span);
      },
      impure);
  v.dyad(
      DyadOp::Deal, f,
      [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        return deal(x, y, p.dyad.origin, p.dyad.fixed, ctx.cfg.near_rule(), span);
      },
      impure);
}

}  // namespace vorn::verb
