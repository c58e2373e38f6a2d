#pragma once
// Dyadic transposes (J x |: y, APL x ⍉ y) and the plain axis permutation that the axis forms use.
#include <cstdint>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

// APL x ⍉ y: x gives, for each axis of y, the result axis it becomes, counted from `origin`.
Result<Array> transpose_apl(const Array& x, const Array& y, std::int64_t origin, const array::NearInt& near, Span span);
// J x |: y: x names the axes that go last; a boxed x names groups of axes run together.
Result<Array> transpose_j(const Array& x, const Array& y, const array::NearInt& near, Span span);
// Axis i of y becomes result axis targets[i]; axes with one target give their diagonal.
Result<Array> transpose_to(const Array& y, const std::vector<std::uint64_t>& targets, Span span);
// Result axis j is axis perm[j] of a; perm is a permutation of a's axes.
Array permute_axes(const Array& a, const std::vector<std::uint64_t>& perm);

}  // namespace vorn::verb
