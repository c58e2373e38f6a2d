// A stand-in for the gerund readers until atomic representations can be read: no noun counts as
// a gerund, a verb stands for a gerund of one, and every other gerund or atomic-representation
// form is refused as not supported yet. The gerund work replaces this file.
#include "frontend/j/gerunds.hpp"
#include "frontend/j/operands.hpp"

namespace vorn::frontend::j {

bool is_gerund(const Array&) { return false; }

bool gerund_operand(const Frag&, const Names&) { return false; }

Result<std::vector<verb::Verb>> gerund_verbs(const Frag& f, const Names&, Span span) {
  if (const verb::Verb* v = verb_of(f)) return std::vector<verb::Verb>{*v};
  return std::unexpected(Error::not_yet("a gerund operand", span));
}

Result<Frag> atomic_rep_adverb(Frag, const Names&, Span span) {
  return std::unexpected(Error::not_yet("rebuilding a verb from its atomic representation (m 5!:0)", span));
}

}  // namespace vorn::frontend::j
