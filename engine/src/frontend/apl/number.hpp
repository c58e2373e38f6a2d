#pragma once
// APL numbers: one number, a strand of numbers, `$` hexadecimal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "frontend/apl/token.hpp"
#include "frontend/j/chars.hpp"

namespace vorn::frontend::apl {

// One text piece decoded into characters, with its place in the whole program text.
struct Piece {
  std::vector<j::CharAt> cs;
  std::uint64_t bytes = 0;   // the piece's length in bytes
  std::uint64_t offset = 0;  // where the piece starts in the whole text

  Piece(std::string_view text, std::uint64_t at);
  std::size_t size() const { return cs.size(); }
  // The character at `k`, or 0 past the end.
  char32_t at(std::size_t k) const { return k < cs.size() ? cs[k].c : 0; }
  // The offset in the whole text where character `k` starts (the piece's end past the last).
  std::uint64_t pos(std::size_t k) const { return offset + (k < cs.size() ? cs[k].at : bytes); }
  Span span(std::size_t from, std::size_t to) const { return Span{pos(from), pos(to)}; }
};

// One number as read: the integer reading when it has one, always the double, and where it ends.
struct NumberRead {
  bool is_int = false;
  std::int64_t i = 0;
  double d = 0;
  std::size_t end = 0;  // index of the character after the number
};

// A number starts at `k`: a digit, ¯ then a digit or .digit, or . then a digit.
bool num_start(const Piece& p, std::size_t k);
// Reads the number that starts at `k`.
Result<NumberRead> lex_number(const Piece& p, std::size_t k);
// Appends the ASCII digits from `k` to `buf`; the index after them.
std::size_t take_digits(const Piece& p, std::size_t k, std::string& buf);
// Elements first..end-1 of `data`: a scalar for one, otherwise a vector.
Array lex_number_vector(const Data& data, std::uint64_t first, std::uint64_t end);

// A strand of numbers from `k`, appended as one numeric literal (two when a `[` follows); the
// index after the last number.
Result<std::size_t> lex_numbers(const Piece& p, std::size_t k, Tokens& out);
// A `$` hexadecimal number at `k` (the `$`); the index after its digits.
Result<std::size_t> lex_hex(const Piece& p, std::size_t k, Tokens& out);

}  // namespace vorn::frontend::apl
