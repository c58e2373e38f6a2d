#pragma once
// The APL primitive functions by glyph, with the dialect switches applied as they are built.
#include <optional>

#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::apl {

// The look-alike a glyph stands for (∣ ∼ ⋆ − ∈ and ^), or the glyph itself.
char32_t fold_lookalike(char32_t c);
// The verb of a primitive function glyph (already folded), or nothing.
std::optional<verb::Verb> prim_glyph(char32_t c, const rules::Rules& rules);
// The bitwise function that ⊤ forms with the glyph `c` after it (already folded), or nothing.
std::optional<verb::Verb> bitwise_glyph(char32_t c);
// The operator of a glyph other than ∘, or nothing.
std::optional<OpGlyph> op_glyph(char32_t c);

// The two verbs of a strand: the seed turns the rightmost item into a one-item vector, the step
// puts each item further left in front.
verb::Verb strand_seed();
verb::Verb strand_step();

}  // namespace vorn::frontend::apl
