#pragma once
// The power conjunction at run time.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

Result<Array> power(const Verb& u, const Power& n, const Array* x, const Array& y, Ctx& ctx, Span span);
Result<Array> power_v(const Verb& u, const Verb& v, const Array* x, const Array& y, Ctx& ctx, Span span);
Result<Array> power_until(const Verb& u, const Verb& v, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
