#pragma once
// Expression evaluation, assignments and constant folding.
#include <optional>
#include <string>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "ir/program.hpp"
#include "limits/here.hpp"
#include "verb/core/apply.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/env.hpp"

namespace vorn::verb {
struct Ctx;
struct EvalCfg;
}  // namespace vorn::verb

namespace vorn::ir {

// The value of one expression node; `trace`, when given, collects a note per node.
Result<Array> eval(const Expr& e, verb::Ctx& ctx, TraceMap* trace);
// The same, given the running thread's counters, which the caller found.
Result<Array> eval(const Expr& e, verb::Ctx& ctx, TraceMap* trace, limits::Here& here);
// An operand evaluated when a deferred verb is applied; nothing is traced.
Result<Array> eval_operand(const Expr& e, verb::Ctx& ctx);

// The value of `stmt`, the one sentence of a block for which atom_block holds: a tree of scalar
// primitives on atoms that leaves hold (x f y, 0 = 2 | y), written into `out`, with what running
// the block does besides; false, having done nothing, when the atom path declines or a check of
// its evaluation could fail (run the block then, which gives the answer or the error). For tests
// of control words. `here`: the running thread's counters; `room`: whether atom_room() held for
// the loop that runs the block.
bool atom_test(const Expr& stmt, verb::Ctx& ctx, verb::Atom& out, limits::Here& here, bool room = false);
// Whether a block is one sentence marked as such a tree: atom_test may then answer it.
inline bool atom_block(const Block& b) { return b.size() == 1 && b[0].mark.side == Mark::Tree; }

// Whether the sentences a loop runs, at the loop's own depth and a few frames below it on the
// stack, are so far from the depth, nesting and stack bounds that no check an atom step makes can
// fail there: a loop asks once, and its steps then leave those checks out. `here`: the running
// thread's counters.
bool atom_room(limits::Here& here);

// A sentence name =. value into a local of the running definition, the value such a tree, run as
// eval runs it, the atom it assigns written into `out`: false, having done nothing, the sentence
// then to be evaluated, when it is not marked as such an assignment (Mark::atom_assign), the
// definition is not the one running or the atom path declines. `here` and `room` as
// for atom_test.
bool assign_atom_stmt(const Expr& stmt, verb::Ctx& ctx, verb::Atom& out, limits::Here& here, bool room = false);

// called_definition past the self-reference and a name the cache holds: out of line.
const std::shared_ptr<const ExplicitDef>* named_definition(const verb::Verb& v, verb::Env& env);

// The definition applying `v` calls at once, found as applying it finds it, without its errors: a
// named definition (through the naming node's cache, unless executed text has since made the name
// a noun), the self-reference inside a definition, or a definition written in place. Null for any
// other verb, and where finding it fails. The self-reference, read from the stack of running
// definitions, and a name the cache holds while no executed text has run are found inline.
[[gnu::always_inline]] inline const std::shared_ptr<const ExplicitDef>* called_definition(const verb::Verb& v,
                                                                                          verb::Env& env) {
  if (const auto* s = v.as<verb::form::SelfRef>()) return verb::self_def(env, *s);
  if (const auto* named = v.as<verb::form::Named>(); named && env.texts_run == 0)
    if (const verb::Verb* w = env.verb_cache.kept(env.verbs, named, named->name))
      if (const auto* e = w->as<verb::form::Explicit>()) return &e->def;
  return named_definition(v, env);
}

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
