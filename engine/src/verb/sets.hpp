#pragma once
// Set, conversion and system verbs, as the verb core and the interpreter call them.
#include <string_view>

#include "array/array.hpp"
#include "error/error.hpp"
#include "frontend/mod/rules.hpp"
#include "verb/codes.hpp"

namespace vorn::verb {

struct Ctx;

// ⊢[m]: element-wise choice between x and y by a mask.
Result<Array> choose(const Array& m, const Array& x, const Array& y, Span span);
// APL ⎕UCS: characters to their code points and code points to characters.
Result<Array> code_points(const Prim& p, const Array& y, Span span);
// Compiles the text and runs it in the same context and environment; its value or error.
Result<Array> execute_source(std::string_view source, frontend::Lang lang, Ctx& ctx, Span span);

}  // namespace vorn::verb
