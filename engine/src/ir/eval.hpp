#pragma once
// Expression evaluation, assignments and constant folding.
#include <optional>
#include <string>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "ir/program.hpp"
#include "verb/scalar/atom_dyad.hpp"

namespace vorn::verb {
struct Ctx;
struct EvalCfg;
}  // namespace vorn::verb

namespace vorn::ir {

// The value of one expression node; `trace`, when given, collects a note per node.
Result<Array> eval(const Expr& e, verb::Ctx& ctx, TraceMap* trace);
// An operand evaluated when a deferred verb is applied; nothing is traced.
Result<Array> eval_operand(const Expr& e, verb::Ctx& ctx);

// The value of a block of one sentence x f y, f a scalar primitive and x and y atoms where they
// lie, with what running the block does besides; none when the block has another form or the
// answer needs the whole-array path (run the block then). For tests of control words.
// `room`: atom_room() held for the loop that runs the block.
Result<std::optional<verb::Atom>> atom_test(const Block& b, verb::Ctx& ctx, bool room = false);

// What atom_test finds for a test read as a truth value: True or False for a boolean atom,
// Failed with the error written into `failed`, Other when the block has another form, the atom path
// declines or the answer is not a boolean (run the block then). Plain values, as a guard asks
// this once per call of many a definition.
enum class AtomTruth : std::uint8_t { Other, False, True, Failed };
AtomTruth atom_truth(const Block& b, verb::Ctx& ctx, Result<Array>& failed);

// Whether the sentences a loop runs, at the loop's own depth and a few frames below it on the
// stack, are so far from the depth, nesting and stack bounds that no check an atom step makes can
// fail there: a loop asks once, and its steps then leave those checks out.
bool atom_room();

// A sentence name =. x f y into a local of the running definition, on two atoms, run as eval
// runs it, with the value it assigns given as an atom: none, the sentence then to be evaluated,
// when it has another form or the atom path declines.
Result<std::optional<verb::Atom>> assign_atom_stmt(const Expr& stmt, verb::Ctx& ctx, bool room = false);
// The same when its value is not wanted: true when done, false when it is to be evaluated.
Result<bool> assign_atom_unused(const Expr& stmt, verb::Ctx& ctx);

// `slot` and `owner` are the name's slot in a definition's frame, when it has one.
Result<Array> assign_one(const std::string& name, const Expr& value, Scope scope, Span span, verb::Ctx& ctx,
                         TraceMap* trace, std::uint32_t slot = verb::NO_SLOT, std::uint64_t owner = 0);
Result<Array> assign_many(const std::vector<std::string>& names, const Expr& value, Scope scope, bool by_items,
                          Span span, verb::Ctx& ctx, TraceMap* trace);

// A constant, or an application of a pure verb to closed arguments.
bool fold_closed(const Expr& e);
// The value of a closed expression under the configuration; none when it is not closed or its
// evaluation fails. Pass the program's own configuration (Program::cfg or EvalCfg::of).
std::optional<Array> fold_const(const Expr& e, const verb::EvalCfg& cfg);

}  // namespace vorn::ir
