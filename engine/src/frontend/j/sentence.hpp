#pragma once
// The sentence parser's entry points, as the rest of the J front end calls them.
#include <optional>
#include <vector>

#include "error/error.hpp"
#include "frontend/j/frag.hpp"
#include "rules/rules.hpp"

namespace vorn::frontend::j {

struct Names;

// Reduces one sentence's words to the one fragment they stand for; nothing when they do not
// reduce to exactly one.
Result<std::optional<Frag>> reduce_to_fragment(std::vector<Frag> words, const Names& names);
// From the smallest start to the largest end of the words' spans; 0 0 for none.
Span sentence_span(const std::vector<Frag>& words);
// The fragment with its span replaced (a noun's on its expression).
Frag respan(Frag f, Span span);
// The build step of a verb chosen by locale at run time; it is never built, so it refuses.
Result<verb::Verb> built_locative(const verb::Verb& tmpl, const Array& value, Span span, const rules::Rules& rules);

}  // namespace vorn::frontend::j
