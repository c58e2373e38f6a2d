#pragma once
// Structural, selection and matrix primitives, as the verb core and the interpreter call them.
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/codes.hpp"
#include "verb/core.hpp"
#include "verb/fill.hpp"
#include "verb/tol.hpp"

namespace vorn::verb {

struct Ctx;

// A non-scalar monadic primitive on a whole argument.
Result<Array> monad_op(const MonadOp& op, const Array& y, Ctx& ctx, Span span);
// x $ y (APL reshape when apl is set).
Result<Array> reshape(const Array& x, const Array& y, bool j_agreement, bool apl, const std::optional<FillAtom>& fill,
                      const array::NearInt& rule, Span span);
// x u/ y.
Result<Array> table(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);
// x u . v y and its monad.
Result<Array> inner_product(const Verb& u, const Verb& v, bool apl, const Array& x, const Array& y, Ctx& ctx, Span span);
Result<Array> determinant(const Verb& u, const Verb& v, bool apl, const Array& y, Ctx& ctx, Span span);
// gerund} monad and dyad.
Result<Array> amend_gerund_monad(const Gerund& g, const Array& y, Ctx& ctx, Span span);
Result<Array> amend_gerund(const Gerund& g, const Array& x, const Array& y, Ctx& ctx, Span span);
// Same shape, then equal elements kind by kind under the tolerance, recursing into boxes.
bool arrays_match_rule(const Array& x, const Array& y, const Tol& tol, bool flag);

}  // namespace vorn::verb
