#pragma once
// The J folds F.. F.: F:. F:: (and the dyadic forms): an accumulator carried through the items.
#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core.hpp"

namespace vorn::verb {

struct Ctx;

// u and v the operands; `multiple` frames every result, `reverse` visits the items last first;
// x, when present, starts the accumulator.
Result<Array> fold_family(const Verb& u, const Verb& v, bool multiple, bool reverse, const Array* x, const Array& y,
                          Ctx& ctx, Span span);

}  // namespace vorn::verb
