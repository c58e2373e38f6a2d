#pragma once
// Statement execution: control structures, blocks, and the truth of conditions.
#include <cstdint>
#include <optional>
#include <utility>

#include "array/array.hpp"
#include "error/error.hpp"
#include "ir/program.hpp"
#include "ir/truth.hpp"
#include "limits/here.hpp"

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

// At most this many statements run in one call of a definition.
inline constexpr std::uint64_t STATEMENT_BUDGET = 4194304;

// How a definition's body ended: with an error, with a value kept, or with none kept.
enum class BodyEnd : std::uint8_t { Failed, Value, None };

// A definition's body run in the call's frame, by the block runner that runs every block: its
// branches land in it and it runs at most STATEMENT_BUDGET statements. `out` holds the error when
// it failed, the last value kept when one was, and anything else when none was; the context's
// flags are left as the body left them. `out` holds an error of no content on entry (every member
// given, none holding storage). `here`: the running thread's counters. The ending is a plain
// byte, not a result wrapper: the error already lies where the call returns it.
BodyEnd run_definition(const Block& body, verb::Ctx& ctx, limits::Here& here, Result<Array>& out);

// The error of a definition's body that has run out of its statement budget at `stmt`.
[[gnu::cold, gnu::noinline]] Error over_budget(const Expr& stmt);

// Where a branch to `line` goes: code 0 the statement index, 1 leave the definition, 2 the line
// lies inside a control structure.
std::pair<std::uint8_t, std::uint64_t> branch_target(const ExplicitDef* def, std::int64_t line);

// The integer array of shape 0 0.
using verb::empty_result;

}  // namespace vorn::ir
