#pragma once
// J numeric words: one word into a Num, a run of words into one array.
#include <gmpxx.h>

#include <complex>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "exact/rat.hpp"

namespace vorn::frontend::j {

// The value of one numeric word; the alternatives keep their declared order.
struct Num {
  enum class Kind : std::uint8_t { I64, F64, Ext, Rat, Complex };
  std::variant<std::int64_t, double, mpz_class, exact::Rat, std::complex<double>> v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
  // Ext beyond 1024 bits is an infinity; Rat is correctly rounded; Complex gives its real part.
  double as_f64() const;

  bool operator==(const Num&) const = default;
};

// Reads one numeric word. Errors are "invalid number: <word>" of kind parse error at `span`.
Result<Num> parse_number(std::string_view word, Span span);

// The decimal reading of a word or part, handing compound spellings back to parse_number.
Result<Num> plain_number(std::string_view text, std::string_view whole, Span span);
// `_` then decimal digits, or decimal digits, as an extended integer.
Result<mpz_class> whole_digits(std::string_view text, std::string_view whole, Span span);
// n r d: a normalised rational; a zero denominator gives 0 or a signed infinity.
Result<Num> rational_literal(std::string_view num, std::string_view den, std::string_view whole, Span span);

// One array for a run of numeric words: a scalar for one word, else a list, of the widest kind.
Array num_array(std::vector<Num> nums);

// Every blank-separated word of `text` read as a number, a word that is none giving the first
// atom of `dflt`; nothing when `dflt` is empty or not numeric.
std::optional<Array> numbers_from_text(std::u32string_view text, const Array& dflt);

// The number one plain decimal word spells (`_` or not, then digits, then `x` or not), as
// parse_number and num_array read it; none for any other word, and for a whole number past the
// integer range, which reads as a float.
std::optional<Array> plain_decimal(std::u32string_view word);

}  // namespace vorn::frontend::j
