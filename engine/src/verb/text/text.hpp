#pragma once
// Text primitives: code points and execute.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"
#include "rules/rules.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

struct Ctx;

// APL ⎕UCS: characters to their code points and code points to characters.
Result<Array> code_points(const Prim& p, const Array& y, Span span);
// Compiles the text and runs it in the same context and environment; its value or error.
Result<Array> execute_source(std::string_view source, rules::Lang lang, Ctx& ctx, Span span);

}  // namespace vorn::verb
