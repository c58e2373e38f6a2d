#pragma once
// Gerunds and atomic representations as the J parser reads them: gerund operands back to verbs,
// representations back to fragments, and verbs to the nouns a tie joins.
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "frontend/j/frag.hpp"
#include "gerund/ar.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::j {

struct Names;

// A boxed array with at least one box, each box an atomic representation.
bool is_gerund(const Array& a);
// An operand whose compile-time value is a gerund list of at least two boxes.
bool gerund_operand(const Frag& f, const Names& names);
// The verbs of a gerund operand in box order; a verb stands for a gerund of one.
Result<std::vector<verb::Verb>> gerund_verbs(const Frag& f, const Names& names, Span span);
// The verb that one gerund box holds.
Result<verb::Verb> ar_verb(const Array& content, const Names& names, Span span);
// What a representation describes: a verb, a noun, or a modifier or train applied to its parts.
Result<Frag> ar_frag(const gerund::Ar& a, const Names& names, Span span);
// v with the nouns it reads where it is made (`n&+`) read now, when the compile knows them all;
// nothing when one is known only when the program runs.
std::optional<verb::Verb> verb_made_now(const verb::Verb& v, const Names& names, Span span);
// What one side of a tie contributes: a verb's boxed representation, or a known noun.
Result<Array> tie_side(const Frag& f, const Names& names, Span span);
// `m 5!:0` for a noun operand: what the atomic representation m describes.
Result<Frag> atomic_rep_adverb(Frag operand, const Names& names, Span span);

}  // namespace vorn::frontend::j
