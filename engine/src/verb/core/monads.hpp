#pragma once
// The executor of the non-scalar monads, and the index-origin rewriting of verbs.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"
#include "verb/core/codes.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {

// The language's rule for a primitive monad's result r on y, where it may change it: every APL
// result, and a J result from an empty argument with axes.
void monad_rule(const Prim& p, const Array& y, Result<Array>& r, const Ctx& ctx);

// A primitive's monad on one argument cell, then the language's rule for the result: APL
// narrows boxed simple scalars, J gives a result from an empty argument its prescribed kind.
// Inline: every application of a primitive monad runs it, and most need no rule.
[[gnu::always_inline]] inline Result<Array> monad_op(const Prim& p, const Array& y, Ctx& ctx, Span span) {
  // Every path gives back r itself, so the answer is made where the caller wants it, never moved.
  Result<Array> r = vocabulary().row(p.monad.code).fn(p, y, ctx, span);
  if (ctx.cfg.rules.is_apl() || (y.rank() != 0 && y.count() == 0)) monad_rule(p, y, r, ctx);
  return r;
}
// The kind a monad gives on an empty argument in J; none when the primitive's own result stands.
std::optional<DataKind> empty_monad_type(const MonadOp& op, DataKind y_kind);
// n zeros of a numeric kind; an empty buffer of any kind when n is 0; none otherwise.
std::optional<Data> empty_of_type(DataKind k, std::uint64_t n);


// The same primitive rebuilt with another index origin wherever one is reachable; none when
// nothing in it depends on the origin.
std::optional<Verb> with_origin(const Verb& v, std::int64_t origin);

}  // namespace vorn::verb
