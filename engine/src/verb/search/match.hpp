#pragma once
// The match rule: when two arrays are the same, for each primitive that compares.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "verb/core/atom.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

// Who is comparing: the rule differs only in how a float NaN compares and in the mode used
// inside boxes (Plain and Primitive look inside with Primitive, the searches with InBoxSearch).
struct MatchMode {
  enum : std::uint8_t {
    Plain = 0,        // a NaN equals nothing: nub, power convergence, case tests, APL membership
    Primitive = 1,    // `-:` and ≡: a NaN equals a NaN
    Search = 2,       // index-of and membership; x is the cell searched for
    InBoxSearch = 3,  // inside boxes during a search
  };
};
// Same shape, then equal elements kind by kind under the tolerance, recursing into boxes.
// Never fails; a NaN equals a NaN only under Primitive, and a complex NaN equals nothing.
bool arrays_match_rule(const Array& x, const Array& y, const rules::Tol& tol, std::uint8_t mode);
// The same for two plain atoms.
bool atoms_match_rule(const Atom& x, const Atom& y, const rules::Tol& tol, std::uint8_t mode);
// The mode is no longer a flag: a bool would silently pick Plain or Primitive.
bool arrays_match_rule(const Array& x, const Array& y, const rules::Tol& tol, bool) = delete;

}  // namespace vorn::verb
