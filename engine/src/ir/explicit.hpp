#pragma once
// Calls of explicit definitions.
#include <memory>

#include "array/array.hpp"
#include "error/error.hpp"
#include "ir/program.hpp"
#include "limits/here.hpp"
#include "verb/core/atom.hpp"

namespace vorn::verb {
struct Ctx;
}

namespace vorn::ir {

// One call: monadic when x is null.
Result<Array> call_explicit(const std::shared_ptr<const ExplicitDef>& def, const Array* x, const Array& y,
                            verb::Ctx& ctx, Span span);
// A call on an atom right argument, as call_explicit makes it on the atom's array: the atom is
// written into a block the call's frame holds alone. Monadic when x is null. `here`: the running
// thread's counters, which the caller found.
Result<Array> call_explicit_atom(const std::shared_ptr<const ExplicitDef>& def, const Array* x, const verb::Atom& y,
                                 Span span, verb::Ctx& ctx, limits::Here& here);

}  // namespace vorn::ir
