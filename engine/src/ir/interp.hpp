#pragma once
// The compiler that run-time text goes through: the driver above the interpreter registers it.
#include <string_view>

#include "error/error.hpp"
#include "ir/program.hpp"
#include "rules/rules.hpp"

namespace vorn::ir {

// Compiles `text` as `lang` under the settled rules of the running program.
using TextCompiler = Result<Program> (*)(rules::Lang lang, std::string_view text, const rules::Rules& caller);

void set_text_compiler(TextCompiler compiler);

}  // namespace vorn::ir
