#pragma once
// Number bases: J decode and encode and their monads, APL ⊥ and ⊤.
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/tol.hpp"

namespace vorn::verb {

// Integer data when allowed and every value is whole and within 64 bits; else the floats.
Data narrow(std::vector<double> v, bool allowed);
// The digits of v in the radices r, last radix first, with the tolerant float rule.
void encode_one(const std::vector<double>& r, std::vector<double>& out, bool by_smaller, double v, double ct);

Result<Array> decode(const std::optional<Array>& x, const Array& y, const Tol& tol, Span span);
Result<Array> encode(const Array& x, const Array& y, const Tol& tol, Span span);
Result<Array> encode_bits(const Array& y, const Tol& tol, Span span);
Result<Array> decode_apl(const Array& x, const Array& y, Span span);
Result<Array> encode_apl(const Array& x, const Array& y, const Tol& tol, Span span, double ct);

}  // namespace vorn::verb
