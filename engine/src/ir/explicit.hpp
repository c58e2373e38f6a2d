#pragma once
// Calls of explicit definitions.
#include <memory>

#include "array/array.hpp"
#include "error/error.hpp"
#include "ir/program.hpp"

namespace vorn::verb {
struct Ctx;
}

namespace vorn::ir {

// At most this many statements run in one call of a definition.
inline constexpr std::uint64_t STATEMENT_BUDGET = 4194304;

// One call: monadic when x is null.
Result<Array> call_explicit(const std::shared_ptr<const ExplicitDef>& def, const Array* x, const Array& y,
                            verb::Ctx& ctx, Span span);

}  // namespace vorn::ir
