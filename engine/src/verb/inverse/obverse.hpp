#pragma once
// The obverse (inverse) of a verb: the single entry for every inverse (negative powers, under,
// APL ⍣¯n and ⍢), with the builders the inverse rules share.
#include <optional>

#include "rules/tol.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

// The verb whose monad undoes the monad of `v`, or nothing when no inverse is known. An inverse
// is built from J primitives, so it spells in J in either language.
std::optional<Verb> obverse(const Verb& v);

// The verb whose monad undoes u (x absent) or x u (x present, through the left bond x&u); the
// "no inverse is known" error, spelled in the program's language, when there is none.
Result<Verb> inverse_of(const Verb& u, const Array* x, const Ctx& ctx, Span span);

// The error of a missing inverse: "the obverse of <verb> (no inverse is known) is not supported yet".
Error no_inverse(const Verb& v, bool apl, Span span);

// u@:v, uncapped.
Verb atop(Verb u, Verb v);
// Every element negated, or nothing for a noun that is not numeric. Integers stay integers, except
// that a noun holding the most negative integer goes to floats.
std::optional<Array> negated(const Array& noun);

// The x >= 0 with gamma(x + 1) = y (the left branch for y <= 1), or NaN where there is none.
double factorial_inverse(double y);
// The primitive !^:_1 on a whole argument: floats of its shape; with by_smaller set, a NaN result
// for a non-NaN argument fails.
Result<Array> factorial_inverse_cells(const Array& y, const rules::Tol& tol, Span span);

}  // namespace vorn::verb
