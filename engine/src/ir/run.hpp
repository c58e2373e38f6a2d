#pragma once
// Statement execution: control structures, blocks, and the truth of conditions.
#include <cstdint>
#include <optional>
#include <utility>

#include "array/array.hpp"
#include "error/error.hpp"
#include "ir/program.hpp"

namespace vorn::verb {
struct Ctx;
}

namespace vorn::ir {

// Sets the context's display flag as running the sentence `stmt` leaves it: on after an
// assignment or a print, whose value a session does not show; off after anything but an
// application, whose verb set it.
void note_quiet(const Expr& stmt, verb::Ctx& ctx);

Result<Outcome> eval_stmt(const Expr& stmt, verb::Ctx& ctx, TraceMap* trace);
Result<Outcome> run_block(const Block& block, std::optional<Array> start, verb::Ctx& ctx, TraceMap* trace);

// The truth of a control condition.
Result<bool> is_true(const Array& value, Span span);
// The truth of a guard or conditional-line test: exactly one 0 or 1.
Result<bool> guard_holds(const Array& value, Span span);

// Where a branch to `line` goes: code 0 the statement index, 1 leave the definition, 2 the line
// lies inside a control structure.
std::pair<std::uint8_t, std::uint64_t> branch_target(const ExplicitDef* def, std::int64_t line);

// The integer array of shape 0 0.
using verb::empty_result;

}  // namespace vorn::ir
