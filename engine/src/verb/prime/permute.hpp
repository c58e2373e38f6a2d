#pragma once
// Permutations: anagram indices, direct and cycle forms.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/rules.hpp"

namespace vorn::verb {

// A short direct form as the standard direct form for n items.
Result<std::vector<std::uint64_t>> direct_permutation_of(const std::vector<std::int64_t>& vals, std::uint64_t n,
                                                         Span span);
// Boxed cycles as a direct form; `count` is the item count of the array being permuted, if any.
Result<std::vector<std::uint64_t>> cycles_to_direct(const Array& boxes, std::optional<std::uint64_t> count,
                                                    const array::NearInt& near, Span span);
// A. y, x A. y, C. y and x C. y.
Result<Array> anagram_index(const Array& y, const rules::Rules& rules, const rules::Tol& tol, Span span);
Result<Array> anagram_from(const Array& x, const Array& y, const array::NearInt& near, Span span);
Result<Array> cycle_form(const Array& y, const array::NearInt& near, Span span);
Result<Array> permute(const Array& x, const Array& y, const array::NearInt& near, Span span);

}  // namespace vorn::verb
