#pragma once
// Tables, inner products and determinants.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// x u/ y.
Result<Array> table(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);
// x u . v y and its monad.
Result<Array> inner_product(const Verb& u, const Verb& v, bool apl, const Array& x, const Array& y, Ctx& ctx, Span span);
Result<Array> determinant(const Verb& u, const Verb& v, bool apl, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
