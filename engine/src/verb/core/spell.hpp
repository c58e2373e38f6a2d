#pragma once
// Verbs, ranks, numbers and shapes as text for messages and explanations. Total: never fails.
#include <cstdint>
#include <string>

#include "array/array.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

struct Verb;

// A float as its shortest round-trip digits, positional, no exponent ("1", "0.5", "0.0000001");
// "NaN", "inf", "-inf".
std::string float_text(double x);
// J's spelling of a float in messages: "_." NaN, "_" and "__" the infinities, else float_text.
std::string j_number(double x);
// "_" infinite rank, "__" its negation, else decimal.
std::string one_rank(std::int64_t r);
// The ranks as written: one, two or three numbers by `atoms`.
std::string rank_str(const Ranks& r);
// "(scalar)" or the extents separated by blanks.
std::string show_shape(const Shape& s);

// A verb as source-like text: in J, or in APL's own terms for the derived verbs of APL (bonds
// with ∘, ⍤ ⍥ ⍨ ⍣, scans and reductions by their glyphs); Verb::name is the J text.
std::string spelled(const Verb& v, bool apl);
// The same with APL axes counted from `origin`.
std::string spelled(const Verb& v, bool apl, std::int64_t origin);

}  // namespace vorn::verb
