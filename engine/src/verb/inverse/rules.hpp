#pragma once
// The rule families behind `obverse` and the builders they share. Inverses are built from J
// primitives in either language, so an inverse always spells in J.
#include <optional>
#include <string_view>

#include "verb/core/core.hpp"

namespace vorn::verb::inverse {

// The J primitive of a spelling; the rules name only spellings the table holds.
Verb j(std::string_view spelling);
VerbRef jref(std::string_view spelling);

// Composition helpers over owned sub-verbs.
Verb left_bond(Array m, Verb v);
Verb right_bond(Verb u, Array n);
Verb hook(Verb u, Verb v);
Verb fork(Verb f, Verb g, Verb h);
Verb ranked(Verb u, RankTriple r);

// The inverse of x # y: expand by the mask x.
Verb expand();

// The inverse of x # y: expand by the mask x.
Verb expand();

// The rule families: primitives, scans and bonds.
std::optional<Verb> prim_obverse(const Verb& v, const Prim& p);
std::optional<Verb> scan_obverse(const Verb& operand, bool suffix);
std::optional<Verb> bond_obverse(const Array& noun, const Verb& v, bool left);

}  // namespace vorn::verb::inverse
