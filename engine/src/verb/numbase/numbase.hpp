#pragma once
// Number bases: J decode and encode and their monads, APL ⊥ and ⊤.
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

struct EvalCfg;

// Integer data when allowed and every value is whole and within 64 bits; else the floats.
Data narrow(std::vector<double> v, bool allowed);
// Complex data when some value is off the real axis; else the real parts, narrowed when whole.
Array complex_shaped(Shape shape, std::vector<array::Complex> v);
// The values as floats or complex numbers for the monads that read them, naming the monad.
Result<std::vector<double>> digits_of(const Array& a, Span span);
Result<std::vector<array::Complex>> complex_digits_of(const Array& a, Span span);
// The digits of v in the radices r, last radix first, with the tolerant float rule.
void encode_one(const std::vector<double>& r, std::vector<double>& out, bool by_smaller, double v, double ct);
// Every value as a whole 128-bit integer; none when one is not whole or out of range.
std::optional<std::vector<__int128>> whole_i128_vec(const Array& a);

// J x #. y and #. y (no x): one cell to one scalar.
Result<Array> decode(const std::optional<Array>& x, const Array& y, const rules::Tol& tol, Span span);
// The decode of digits with no elements, y's kind given.
Result<Array> decode_nothing(const std::optional<Array>& x, DataKind y_kind, Span span);
// J x #: y.
Result<Array> encode(const Array& x, const Array& y, const rules::Tol& tol, Span span);
// x #."1 y and x #:"1 0 y over every cell at once, for integer x (one cell) and y: the results
// the cells would give one by one, or none where those need the exact or float rules.
std::optional<Array> decode_rows(const Array& x, const Array& y);
Result<std::optional<Array>> encode_atoms(const Array& x, const Array& y, Span span);
// J #: y and its helpers: the width for the largest magnitude, the kind of the digits.
Result<Array> encode_bits(const Array& y, const rules::Tol& tol, Span span);
Result<std::uint64_t> bit_width(const std::vector<double>& v, Span span);
DataKind bit_digit_dtype(const Array& y);
Data bit_digits(std::vector<std::int64_t> digits, DataKind kind);
// J m #.^:_1 y for one radix m: y in as many digits of m as repeated division takes.
Result<Array> encode_needed(const Array& m, const Array& y, const EvalCfg& cfg, Span span);
// APL x⊥y and x⊤y.
Result<Array> decode_apl(const Array& x, const Array& y, Span span);
Result<Array> encode_apl(const Array& x, const Array& y, const rules::Tol& tol, Span span, double ct);
// The radix list of x ⊤[N] y: N copies of the one radix x, or as many as y needs when N is 0.
Result<Array> encode_radix(const Array& x, const Array& y, std::uint32_t width, const array::NearInt& near,
                           Span span);

}  // namespace vorn::verb
