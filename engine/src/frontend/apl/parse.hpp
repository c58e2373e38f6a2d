#pragma once
// The entry of the APL front end: a program's source parts into its statements.
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "frontend/mod/source.hpp"
#include "ir/program.hpp"

namespace vorn::verb {
struct Env;
}

namespace vorn::frontend::apl {

// The program's statements in order, or the first error. With `known`, the names that environment
// binds to functions and operators are known as such from the start.
Result<std::vector<ir::Expr>> parse(const SourceParts& parts, const rules::Rules& rules,
                                    const verb::Env* known = nullptr);

// The text a run of tokens was written as, trailing white space removed; with `keep_indentation`
// the blanks that lead the first token's line are kept.
std::string written_text(std::string_view text, const Tokens& tokens, bool keep_indentation);

}  // namespace vorn::frontend::apl
