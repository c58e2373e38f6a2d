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
// The kind a monad gives on an empty argument in J; none when the primitive's own result stands.
std::optional<DataKind> empty_monad_type(const MonadOp& op, DataKind y_kind);

// x $ y: items reshaped (J) or atoms (APL) when `items` is off.
Result<Array> reshape(const Array& x, const Array& y, bool items, bool apl, const std::optional<FillAtom>& fill,
                      const array::NearInt& rule, Span span);
// The counts of a count argument as integers, or the errors naming the primitive.
Result<std::vector<std::int64_t>> axis_counts(const Array& x, const char* name, const array::NearInt& near, Span span);

// What take pads with: a fill atom, the argument's prototype, or the kind's own fill.
struct TakeFill {
  std::optional<FillAtom> atom;
  bool prototype = false;
};
// x {. y.
Result<Array> take(const Array& x, const Array& y, const TakeFill& fill, bool apl, bool per_axis,
                   const array::NearInt& near, Span span);

// The APL prototype of a boxed array: its first item with every atom a fill; else none.
std::optional<Array> prototype_of(const Array& y);
// The result with y's prototype when it is an empty boxed array in APL.
Array keep_proto(Array result, const Array& y, bool apl);
// One fill position: a boxed buffer takes the gap whole, another a one-element gap of its
// own kind; otherwise the kind's own fill.
void push_gap(Data& out, const std::optional<Array>& gap);

// The kind an empty catenation operand takes, or none when neither is empty.
std::optional<DataKind> empty_type(const Array& x, const Array& y);
// x , y along the axis under J or APL rules.
Result<Array> catenate_at(const Array& x, const Array& y, std::size_t axis, bool j_rules,
                          const std::optional<FillAtom>& fill, Span span);
// x ,: y.
Result<Array> laminate(const Array& x, const Array& y, const std::optional<FillAtom>& fill, Span span);
// x ; y.
Result<Array> link(const Array& x, const Array& y, Span span);
// i. y.
Result<Array> iota_j(const Array& y, const array::NearInt& near, Span span);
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
