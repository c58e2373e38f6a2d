#pragma once
// The system foreigns as the executor calls them.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

struct Ctx;

// The foreigns that read or change the run: output, input, locales, names and settings.
Result<Array> system_foreign(const MonadOp& op, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
