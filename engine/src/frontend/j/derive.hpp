#pragma once
// Explicit modifiers derived once their operands are known, and `m : n` definitions.
#include <memory>
#include <optional>

#include "error/error.hpp"
#include "frontend/j/frag.hpp"

namespace vorn::frontend::j {

struct Names;

Result<Frag> derive_explicit(const std::shared_ptr<const ModSource>& source, Frag left, std::optional<Frag> right,
                             const Names& names, Span span);
Result<Frag> boxed_body_definition(Frag left, Frag right, const Names& names, Span span);

}  // namespace vorn::frontend::j
