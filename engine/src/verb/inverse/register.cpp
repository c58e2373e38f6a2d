// The obverse family's rows: the inverse of the factorial.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/inverse/obverse.hpp"

namespace vorn::verb {

void register_inverse(Vocabulary& v) {
  v.monad(MonadOp::FactorialInverse, "inverse", [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return factorial_inverse_cells(y, ctx.cfg.tol, span);
  });
}

}  // namespace vorn::verb
