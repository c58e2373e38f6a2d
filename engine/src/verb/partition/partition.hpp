#pragma once
// Key, oblique and cuts.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

Result<Array> key_pairs(const Verb& u, const Array* x, const Array& y, Ctx& ctx, Span span);
Result<Array> key(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);
Result<Array> oblique(const Verb& u, const Array& y, Ctx& ctx, Span span);
Result<Array> cut(const Verb& u, const Array* x, const Array& y, std::int64_t code, Ctx& ctx, Span span);

}  // namespace vorn::verb
