#pragma once
// The walk of a block and the rules of its guards, if. statements and return., written once over
// the value a run works on. A policy supplies what differs: the general runner (whole arrays,
// ir/run.cpp), the run of definitions on plain atoms (ir/plain.cpp) and a guarded definition lifted
// over atoms (ir/guarded.cpp). A policy that cannot do what the general runner would do at a step
// fails it as declined, and its caller runs the call in general.
//
// A policy P provides:
//   bool inline_controls()          whether guards and if. statements run here (else by other())
//   void begin(), end()             around a walk: the flags it keeps and hands on
//   template <bool Leaf> bool sentence(const Expr&, bool kept)
//                                   a sentence, its value kept when `kept` (`Leaf`: in a chosen block)
//   void returned()                 what return. does as a statement of its own
//   void kept_return()              what return. does right after the sentence a chosen block kept
//   Holds test(const Block&, Test, Span, Flow&)
//                                   a guard's or an arm's test (Passed: the flow is set)
//   static constexpr bool splits; bool split(); bool join(Flow&)
//                                   items narrowed to those a guard takes, and back (lifting only)
//   bool block(const Block&, Flow&) a chosen block of another form, out of line
//   bool other(const Expr&, Flow&)  any other control statement
//   auto choosing(); void chose(mark, Flow&)
//                                   around a guard or an if. statement: its value and flags
//   bool fail(Error&&)              an error, kept for the caller; answers false
//   (optional) static constexpr bool sentences_only
//                                   the blocks it walks hold no control word
// A hook answering false has failed, its error (or the decline) kept by the policy.
//
// The policies, named by the values they work on (Array, Atom, Lifted) and the rule they serve:
//   values          block walk (here)               node rule (ir/node.hpp)  verb forms (verb/core/forms.hpp)
//   whole arrays    ArrayBlocks (ir/run.cpp)        ArrayNodes (ir/eval.cpp)  ArrayForms (verb/core/apply.cpp)
//                   AtomStepBlocks, its blocks of atom steps (ir/run.cpp)
//   plain atoms     AtomBlocks (ir/plain.cpp)       AtomNodes (ir/plain.cpp)  AtomForms (verb/core/atom.cpp)
//   lifted items    LiftedBlocks (ir/guarded.cpp)
// The truth of a test, for every policy and for the loops of ir/run.cpp: ir/truth.hpp.
#include <cstdint>

#include "ir/program.hpp"
#include "ir/run.hpp"
#include "ir/truth.hpp"

namespace vorn::ir::block {

// Whether the policy runs blocks of sentences only (P::sentences_only), where no control word is
// looked for.
template <class P>
constexpr bool sentences_only = requires { requires P::sentences_only; };

// How a test came out: failed, not holding, holding for all, holding for some items (a lifted run
// only), or left by a control word (the flow handed on).
enum class Holds : std::uint8_t { Failed, No, Yes, Some, Passed };

template <class P, bool Definition>
bool walk(P& p, const Block& block, Flow& out);

// The hooks of a policy that keeps no flags, runs guards and if. statements itself and splits no
// items: a base for the policies other than the general runner's.
struct Flagless {
  static constexpr bool splits = false;
  static bool inline_controls() { return true; }
  static void begin() {}
  static void end() {}
  static void returned() {}
  static void kept_return() {}
  static bool split() { return false; }
  static bool join(Flow&) { return false; }
  static int choosing() { return 0; }
  static void chose(int, const Flow&) {}
};

// A chosen block (a guard's body, an if. arm's): a block of one sentence, or of one sentence and
// return., is that sentence's step and what return. does after it, taken without a walk of its own.
template <class P>
[[gnu::always_inline]] inline bool chosen(P& p, const Block& b, Flow& flow) {
  // Told by its end, with no count of its statements made.
  const Expr* const first = b.data();
  const Expr* const end = first + b.size();
  if (end == first || first->as<ex::Control>()) return p.block(b, flow);
  const ex::Control* last = nullptr;
  if (end != first + 1) {
    if (end != first + 2) return p.block(b, flow);
    last = first[1].as<ex::Control>();
    if (!last || !last->control || !last->control->as<ctl::Return>()) return p.block(b, flow);
  }
  if (!p.template sentence<true>(*first, true)) return false;
  if (!last) {
    flow = Flow::normal();
    return true;
  }
  p.kept_return();
  flow = Flow::of(Flow::Return);
  return true;
}

// A guard: its body is the answer of the items its test holds for, the others go on.
template <class P>
[[gnu::always_inline]] inline bool guard(P& p, const ctl::Guard& g, Span span, Flow& flow) {
  switch (p.test(g.test, Test::Guard, span, flow)) {
    case Holds::Failed: return false;
    case Holds::Passed: return true;
    case Holds::No: flow = Flow::normal(); return true;
    case Holds::Yes: return chosen(p, g.body, flow);
    case Holds::Some:
      if constexpr (P::splits) return p.split() && chosen(p, g.body, flow) && p.join(flow);
      else return false;
  }
  return false;
}

// An if. statement: the block of the first arm whose test holds (an arm without one holds), else
// the else. block when there is one.
template <class P>
[[gnu::always_inline]] inline bool if_(P& p, const ctl::If& c, Span span, Flow& flow) {
  for (const Branch& arm : c.arms) {
    if (arm.test) {
      switch (p.test(*arm.test, Test::Condition, span, flow)) {
        case Holds::Failed: case Holds::Some: return false;
        case Holds::Passed: return true;
        case Holds::No: continue;
        case Holds::Yes: break;
      }
    }
    return chosen(p, arm.body, flow);
  }
  if (!c.otherwise) {
    flow = Flow::normal();
    return true;
  }
  return chosen(p, *c.otherwise, flow);
}

// A control statement of a walk other than return.
template <class P>
[[gnu::always_inline]] inline bool control_step(P& p, const Expr& stmt, const ex::Control& node, Flow& flow) {
  const Control* control = node.control.get();
  const ctl::If* c = p.inline_controls() && control ? control->as<ctl::If>() : nullptr;
  const ctl::Guard* g = p.inline_controls() && control && !c ? control->as<ctl::Guard>() : nullptr;
  if (!c && !g) return p.other(stmt, flow);
  const auto mark = p.choosing();
  const Span& span = node.span;
  if (!(c ? if_(p, *c, span, flow) : guard(p, *g, span, flow))) return false;
  p.chose(mark, flow);
  return true;
}

// The statements of a block in turn; false when one failed. `Definition`: the block is a
// definition's body, where its branches land and which runs at most STATEMENT_BUDGET statements.
template <class P, bool Definition>
[[gnu::always_inline]] inline bool steps(P& p, const Block& block, Flow& out) {
  std::uint64_t budget = STATEMENT_BUDGET + 1;  // read only in a definition's body
  p.begin();
  const Expr* const first = block.data();
  const Expr* const last = first + block.size();
  for (const Expr* at = first; at < last;) {
    const Expr& stmt = *at;
    if constexpr (Definition)
      if (--budget == 0) [[unlikely]]
        return p.fail(over_budget(stmt));
    const auto* control_stmt = sentences_only<P> ? nullptr : stmt.as<ex::Control>();
    if (!control_stmt) {
      // Its value kept only where the block may yet return it.
      ++at;
      if (!p.template sentence<false>(stmt, at == last || (!sentences_only<P> && at->as<ex::Control>()))) return false;
      continue;
    }
    Flow flow;
    if (const Control* control = control_stmt->control.get(); control && control->as<ctl::Return>()) {
      p.returned();
      flow = Flow::of(Flow::Return);
    } else if (!control_step(p, stmt, *control_stmt, flow)) {
      return false;
    }
    switch (flow.kind) {
      case Flow::Normal:
        ++at;
        continue;
      case Flow::Jump:
        if (!Definition) break;
        at = flow.to < block.size() ? first + flow.to : last;
        continue;
      case Flow::Step: {
        if (!Definition) break;
        std::int64_t target = 0;
        // A step out of the body ends it.
        if (__builtin_add_overflow(std::int64_t(at - first), flow.by, &target) || target < 0 ||
            std::uint64_t(target) >= block.size()) {
          at = last;
          continue;
        }
        at = first + target;
        continue;
      }
      default:
        break;
    }
    p.end();
    out = flow;
    return true;
  }
  p.end();
  out = Flow::normal();
  return true;
}

// The same, out of line: for the chosen blocks of other forms.
template <class P, bool Definition>
bool walk(P& p, const Block& block, Flow& out) {
  return steps<P, Definition>(p, block, out);
}

}  // namespace vorn::ir::block
