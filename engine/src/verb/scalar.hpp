#pragma once
// The pervasive scalar primitives.
#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/codes.hpp"

namespace vorn::verb {

struct EvalCfg;

// A scalar monad on every atom of y.
Result<Array> scalar_monad(ScalarMonad code, const Array& y, const EvalCfg& cfg, Span span);
// A scalar dyad with frame agreement (J prefix agreement or APL scalar extension by the cfg).
Result<Array> scalar_dyad(ScalarDyad code, const Array& x, const Array& y, const EvalCfg& cfg, Span span);
// x ^!.s y.
Result<Array> stope(const Array& x, const Array& y, bool apl_agreement, double step, Span span);

}  // namespace vorn::verb
