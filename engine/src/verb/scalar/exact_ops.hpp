#pragma once
// Scalar primitives on extended integers and rationals, computed without rounding. A routine
// either answers every element exactly, reports an error, or declines (none): the caller then
// computes the whole operation on floats or complex numbers.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "exact/rat.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

// Every element as a rational; none for float, complex and non-numeric data.
std::optional<std::vector<exact::Rat>> to_rat_vec(const Data& d);
// Elements offset .. offset + (n - 1) / repeat as rationals; empty for n = 0.
std::optional<std::vector<exact::Rat>> rat_window(const Data& d, std::uint64_t offset, std::uint64_t repeat,
                                                  std::uint64_t n);
// Extended data when kind is extended and every value is whole; rational data otherwise.
Data exact_data(DataKind kind, std::vector<exact::Rat> values);

// A scalar dyad on exact operands (result kind extended or rational).
Result<std::optional<Data>> exact_dyad_data(ScalarDyad op, DataKind kind, const Data& left, std::uint64_t lo,
                                            std::uint64_t lr, const Data& right, std::uint64_t ro,
                                            std::uint64_t rr, std::uint64_t n, Span span);
// x ^ 0.5 exactly, for exact left data whose every element is a perfect square.
std::optional<Data> exact_sqrt_data(const Data& left, std::uint64_t lo, std::uint64_t lr, std::uint64_t n);
// Whether some extended or rational element lies beyond the range of a float (so reading it as
// a float would give an infinity or a zero).
bool exact_beyond_float(const Data& d);
// The natural logarithm of element i of real numeric data; an exact element is scaled by its bit
// length first, so a finite one has a finite logarithm.
double scaled_ln(const Data& d, std::uint64_t i);
// The principal logarithm of element i of numeric data, exact elements scaled as above.
array::Complex scaled_ln_cx(const Data& d, std::uint64_t i);
// A scalar monad on an extended or rational array.
std::optional<Array> exact_monad(ScalarMonad op, const Array& y);

}  // namespace vorn::verb
