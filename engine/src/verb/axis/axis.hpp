#pragma once
// The APL axis operator and its forms that move axes into or out of the items: lamination,
// enclose and split along axes, mix along axes.
#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/axis/axes.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// x f[spec] y, or f[spec] y when x is null.
Result<Array> along_axis(const Verb& u, const Array* x, const Array& y, const AxisSpec& spec, Ctx& ctx, Span span);
// x ,[k.5] y: the two arguments joined along a new axis at position k.
Result<Array> laminate_axis(const Array& x, const Array& y, std::uint64_t k, Ctx& ctx, Span span);
// ⊂[axes] y: the named axes go into the items, in the order named; the others make the frame.
Result<Array> enclose_axes(const Array& y, const Axes& axes, Span span);
// Mix (the verb `mix`, spelled `name`) with the item axes put at the named positions.
Result<Array> mix_axes(const Verb& mix, const Array& y, const AxisSpec& spec, const std::string& name, Ctx& ctx,
                       Span span);

}  // namespace vorn::verb
