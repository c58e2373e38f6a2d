#pragma once
// Searches on atoms whose codes are their identity (booleans and integers among themselves,
// characters among themselves) over a short range of codes: a table indexed by the code answers
// each probe in one read, where hashing would cost several.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"

namespace vorn::verb {

// For each atom of `nee`, the first atom of `hay` with the same code (its position, or
// hay.len() when none); with `which` off any position below hay.len() answers "found". Empty
// when the kinds never meet by code or the range is too wide for a table.
std::vector<std::uint64_t> direct_find(const Data& hay, const Data& nee, bool which);
// Whether each atom of `nee` is among those of `hay`, as booleans; none where direct_find
// gives up.
std::optional<Data> direct_member(const Data& hay, const Data& nee);
// The same as x i. y data (positions plus origin, as 64-bit integers); none where direct_find
// gives up.
std::optional<Data> direct_index(const Data& hay, const Data& nee, std::int64_t origin);
// The positions of the first occurrence of each code, in order; none where no table serves.
std::optional<std::vector<std::uint64_t>> direct_nub(const Data& y);

}  // namespace vorn::verb
