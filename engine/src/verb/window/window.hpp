#pragma once
// The window family beyond the J infix: APL n-wise reduction, the J outfix and APL stencil.
#include <cstdint>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core.hpp"

namespace vorn::verb {

struct Ctx;

// APL x f/ y and x f⌿ y.
Result<Array> nwise(const Verb& f, const Array& x, const Array& y, Ctx& ctx, Span span);
// J x u\. y: u applied to y with each run of |x| items removed.
Result<Array> outfix(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);
// APL f⌺w: f applied to the window centred on each position of the leading axes.
Result<Array> stencil(const Verb& u, const std::vector<std::int64_t>& sizes, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
