#pragma once
// Functions with an axis: f[k] applied along the axes it names.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

Result<Array> along_axis(const Verb& u, const Array* x, const Array& y, const AxisSpec& axis, Ctx& ctx, Span span);

}  // namespace vorn::verb
