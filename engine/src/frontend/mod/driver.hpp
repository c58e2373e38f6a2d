#pragma once
// The compile driver shared by J and APL: source text to a compiled program.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "rules/rules.hpp"
#include "frontend/mod/source.hpp"
#include "ir/program.hpp"

namespace vorn::verb {
struct Env;
}

namespace vorn::frontend {

// A statement may nest at most this many applications.
inline constexpr std::uint64_t NESTING_LIMIT = 400;

// Finds the holes of `source`, then compiles the parts.
Result<ir::Program> compile(rules::Lang lang, std::string_view source, const rules::Dialect& dialect);
// Part k is followed by hole k. A count of names other than one less than the count of parts is
// reported apart from compile errors, as the caller's mistake.
std::expected<Result<ir::Program>, PartsMismatch> compile_parts(rules::Lang lang, const std::vector<std::string>& parts,
                                                                const std::vector<std::string>& names,
                                                                const rules::Dialect& dialect);
// Settles the rules, parses, bounds the nesting, fuses and assembles the program. Text compiled
// while a program runs passes that run's environment as `known`: the names it binds to verbs
// and modifiers are parsed as such.
Result<ir::Program> compile_source_parts(rules::Lang lang, SourceParts parts, const rules::Dialect& dialect,
                                         const verb::Env* known = nullptr);

// The most applications nested along any path of a statement; control structures and the
// bodies of definitions count as single nodes.
std::uint64_t application_depth(const ir::Expr& statement);

}  // namespace vorn::frontend
