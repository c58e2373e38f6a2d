#pragma once
// The J primitive vocabulary: verbs by spelling, the adverb and conjunction spellings, and the
// constant-verb words _9: to 9:, _: and __:.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "array/array.hpp"
#include "verb/core/codes.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::j {

// The primitive record of a J verb spelling; its name points into the static spelling pool.
std::optional<verb::Prim> prim_for(std::string_view spelling);
// The primitive verb of a J spelling: exact bytes, 1 to 4 of them.
std::optional<verb::Verb> verb_for(std::string_view spelling);
// The static spelling of a primitive adverb or conjunction, or nothing.
std::optional<std::string_view> adverb(std::string_view spelling);
std::optional<std::string_view> conjunction(std::string_view spelling);

// When a constant-verb word starts at `pos` of `chars`: its length in characters and its value.
std::optional<std::pair<std::size_t, Array>> constant_verb_word(std::u32string_view chars, std::size_t pos);
// The verb whose monad and dyad both give `noun`: the noun fork of it with `[` and `]`.
verb::Verb constant_verb(Array noun);

}  // namespace vorn::frontend::j
