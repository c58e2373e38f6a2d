#pragma once
// J's x: in both valences: exact numbers from booleans, integers and floats, and the forms
// 1 (rational), 2 (numerator and denominator), _1 (inexact) and _2 (the quotient undoing 2).
#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

struct EvalCfg;

Result<Array> to_exact(const Array& y, Span span);
Result<Array> exact_form(const Array& x, const Array& y, const EvalCfg& cfg, const array::NearInt& near, Span span);
Result<Array> alternating_quotient(const Array& y, const EvalCfg& cfg, Span span);

}  // namespace vorn::verb
