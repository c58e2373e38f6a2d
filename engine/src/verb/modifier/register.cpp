// The modifier family's rows: the truth tables of b. and the boxing level L.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/modifier/level.hpp"
#include "verb/modifier/modifier.hpp"

namespace vorn::verb {

void register_modifier(Vocabulary& v) {
  const char* f = "modifier";
  v.monad(MonadOp::TruthTable, f, [](const Prim& p, const Array& y, Ctx&, Span span) -> Result<Array> {
    return truth_table(p.monad.function, Array::scalar_i64(0), y, span);
  });
  v.dyad(DyadOp::TruthTable, f, [](const Prim& p, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return truth_table(p.dyad.function, x, y, span);
  });
  v.monad(MonadOp::LevelOf, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    return Array::scalar_i64(std::int64_t(boxing_level(y)));
  });
}

}  // namespace vorn::verb
