#pragma once
// The foreign representations of a named entity: `5!:1` (atomic), `5!:2` (boxed), `5!:5`
// (linear) and `5!:6` (parenthesised).
#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

struct Ctx;

// `5!:1 <'name'`: the boxed atomic representation of what the name holds.
Result<Array> atomic_rep(const Array& y, Ctx& ctx, Span span);
// `5!:2`, `5!:5` and `5!:6` by their monad code.
Result<Array> representation(MonadOp::Code code, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
