#pragma once
// The boolean dyads not-or and not-and (J +: *:, APL ⍱ ⍲) and the APL bit-wise verbs ⊤∧ ⊤∨ ⊤⍲
// ⊤⍱ ⊤= ⊤≠: scalar-celled verbs that read truth values or 64-bit whole numbers.
#include <cstdint>
#include <optional>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

// One cell pair (or cell) each, holding exactly one value.
Result<Array> bool_dyad(BooleanOp code, const Array& x, const Array& y, bool by_smaller, double ct, Span span);
Result<std::int64_t> bit_arg(const Array& y, bool by_smaller, double ct, Span span);
Result<Array> bit_dyad(BitwiseOp code, const Array& x, const Array& y, bool by_smaller, double ct, Span span);
Result<Array> bit_monad(BitwiseMonad code, const Array& y, bool by_smaller, double ct, Span span);

// The dyad over every pair of atoms at once, as the cells would give it: result atom i pairs
// atom i / lr of x with atom i / rr of y, `n` atoms in the frame's shape; the first failing pair
// in order gives the error. `op` is a Boolean or Bitwise dyad.
Result<Array> logic_atoms(const DyadOp& op, const Array& x, const Array& y, std::uint64_t lr, std::uint64_t rr,
                          std::uint64_t n, Shape frame, bool by_smaller, double ct, Span span);
// m b. (J's boolean and bit-wise functions by number) over every pair of atoms at once, as
// logic_atoms pairs them: the truth functions (m < 16) of booleans, or of integers holding only
// 0 and 1, and the bit-wise ones (16 to 31) of boolean and integer atoms. None for every other
// case, which is taken atom by atom (and gives its error there).
std::optional<Array> truth_table_atoms(std::int8_t function, const Array& x, const Array& y, std::uint64_t lr,
                                       std::uint64_t rr, std::uint64_t n, Shape frame);
// Not-or and not-and reaching into the boxes of nested arguments, as the APL scalar functions do.
Result<Array> bool_nested(BooleanOp code, const Array& x, const Array& y, bool by_smaller, double ct,
                          bool apl_agreement, Span span);
// The monad over every atom at once.
Result<Array> bit_monad_atoms(BitwiseMonad code, const Array& y, bool by_smaller, double ct, Span span);

}  // namespace vorn::verb
