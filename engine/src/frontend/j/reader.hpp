#pragma once
// The J program reader: source parts into logical lines of words, then into statements.
#include <vector>

#include "error/error.hpp"
#include "frontend/j/frag.hpp"
#include "rules/rules.hpp"
#include "frontend/mod/source.hpp"
#include "ir/program.hpp"

namespace vorn::verb {
struct Env;
}

namespace vorn::frontend::j {

// The program's top-level statements, or the first error met. With `known`, the verbs, modifiers
// and nouns that environment binds by the names the text mentions are known from the start.
Result<std::vector<ir::Expr>> parse(const SourceParts& parts, const rules::Rules& rules,
                                    const verb::Env* known = nullptr);

// The logical lines of a program: each hole one parameter word, the raw bodies of `0 : 0` and
// `{{)n` joined into character constants, blank and comment lines dropped.
Result<std::vector<std::vector<Frag>>> read_lines(const SourceParts& parts, bool bytes);

}  // namespace vorn::frontend::j
