#pragma once
// The six comparisons over flat data of every kind pair: exact on booleans, integers,
// extended integers and rationals, within the comparison tolerance on floats and complex
// numbers, by code point, symbol name or match for the other kinds.
#include <cstdint>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/codes.hpp"
#include "verb/scalar/scalar.hpp"

namespace vorn::verb {

// Booleans: output element i compares left element left_offset + i / left_repeat with right
// element i / right_repeat.
Result<Data> compare_data(ScalarDyad op, const Data& left, std::uint64_t left_offset, std::uint64_t left_repeat,
                          const Data& right, std::uint64_t right_repeat, std::uint64_t n, const DyadRules& rules,
                          Span span);
// Whether every element is real within the tolerance; true for data that is not complex.
bool tolerantly_real(const Data& d, bool by_smaller, double ct);
// "complex numbers have no order; only equality (=, ~:) applies to them"
Error no_complex_order(Span span);

}  // namespace vorn::verb
