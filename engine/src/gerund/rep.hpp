#pragma once
// Verbs as atomic representations, and the boxed representation `5!:2` shows.
#include <optional>
#include <string>
#include <vector>

#include "gerund/ar.hpp"
#include "gerund/explicit_rep.hpp"
#include "verb/core/core.hpp"

namespace vorn::gerund {

// The representation of a verb; nothing when it, or any verb inside it, has none.
std::optional<Ar> verb_ar(const verb::Verb& v);
// The source form of the explicit definition a verb is: its own, or that of the definition a
// `:` line parts into the monad and dyad this verb joins. Null for any other verb.
const ExplicitRep* definition_of(const verb::Verb& v);
// An explicit definition as `m : body`.
Ar explicit_ar(const ExplicitRep& rep);
// `u` under the ranks `q`, recognising the compositions whose ranks the parser set.
std::optional<Ar> rank_ar(const verb::Verb& u, const verb::Ranks& q);
// `x&.:y` (spelling "&.:") or `x&.y` ("&.") when `p` spells the obverse of the y in `w`.
std::optional<Ar> under_ar(const verb::Verb& p, const verb::Verb& w, const std::string& spelling);

// The nouns that stand for ranks, power counts and series parameters.
Array rank_noun(const verb::Ranks& q);
Array power_noun(const verb::Power& p);
Array cx_noun(const std::vector<verb::Cx>& v);

Array boxed_rep(const Ar& a);
Array part_rep(const Ar& a);

}  // namespace vorn::gerund
