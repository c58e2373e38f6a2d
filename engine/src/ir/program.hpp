#pragma once
// The compiled program: statements, expression nodes, control structures, explicit definitions,
// and the records that travel with a run (the outcome of a statement, trace notes).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "array/array.hpp"
#include "device/mod/device.hpp"
#include "error/error.hpp"
#include "fmt/display.hpp"
#include "rules/rules.hpp"
#include "fuse/kernel.hpp"
#include "gerund/ar.hpp"
#include "gerund/explicit_rep.hpp"
#include "ir/box.hpp"
#include "ir/scope.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/core.hpp"
#include "verb/core/slots.hpp"

namespace vorn::verb {
struct EvalCfg;
struct Env;
}

namespace vorn::ir {

struct Expr;
struct Control;
using Block = std::vector<Expr>;

// The node kinds of an expression, in declared order; every one ends with its span.
namespace ex {
struct Const { Array value; Span span; };
struct Param { std::uint64_t index; Span span; };
// A name a definition's own sentence reads or writes carries its slot there and the table's owner.
struct Name { std::string name; Span span; std::uint32_t slot = verb::NO_SLOT; std::uint64_t owner = 0; };
struct Assign {
  std::string name;
  Box<Expr> value;
  Scope scope;
  Span span;
  std::uint32_t slot = verb::NO_SLOT;
  std::uint64_t owner = 0;
};
struct AssignMany { std::vector<std::string> names; Box<Expr> value; Scope scope; bool by_items; Span span; };
// One slot per axis; an empty box is an elided axis.
struct AmendIndex {
  std::string name;
  std::vector<Box<Expr>> slots;
  Box<Expr> value;
  std::int64_t origin;
  Scope scope;
  Span span;
};
struct Control { Box<ir::Control> control; Span span; };
struct Monad { verb::Verb verb; Box<Expr> y; Span span; };
struct Dyad { verb::Verb verb; Box<Expr> x; Box<Expr> y; Span span; };
struct PrintPass { Box<Expr> value; bool bare; Span span; };
struct Input { bool eval; Span span; };
// A chain of scalar primitives run as one kernel; `fallback` builds the plain tree over the
// evaluated inputs, for when the kernel declines (set by the pass that fused the chain).
struct Fused {
  fuse::FusedKernel kernel;
  std::vector<Expr> inputs;
  Box<Expr> orig;
  Span span;
  Expr (*fallback)(const fuse::FusedKernel& kernel, const Expr& orig, const std::vector<Array>& inputs) = nullptr;
};
struct Elided { std::vector<Expr> orig; Span span; };
struct VerbDef { std::string name; verb::Verb verb; Span span; };
struct ModDef { std::string name; std::string spelling; bool conjunction; std::optional<gerund::Ar> rep; Span span; };
}  // namespace ex

// What the pass after compiling (mark_block) finds from a node's shape alone, so that evaluation
// asks only what the values hold. A node built later carries none and is evaluated in general.
struct Mark {
  // The node as a side of a scalar application: a leaf whose value is read where it lies, or the
  // root of a tree of applications with atom steps on such leaves (x + y, 0 = 2 | y, <. y % 2,
  // y <.@% 2), worked out on atoms.
  enum Side : std::uint8_t { Other, Const, Param, Slot, Tree };
  Side side = Other;
  // Tree: how the root's application steps on atoms: a scalar primitive's dyad (`op`), inline,
  // or the atom step of its verb's monad or dyad (a scalar monad, a compound marked for atoms).
  enum Step : std::uint8_t { ScalarDyad, AtomMonad, AtomDyad };
  Step step = ScalarDyad;
  // Tree: the scalar dyad, and what evaluating the tree in general counts: the stop check's units
  // (each application node and its application, each leaf), the deepest level below the root's
  // parent and the most levels of nesting on one path (an application's own, and those its
  // verb's atom steps ask for).
  verb::ScalarDyad op = verb::ScalarDyad::Add;
  std::uint8_t levels = 0;
  std::uint8_t nests = 0;
  std::uint16_t polls = 0;
  // Tree: one application on two leaves.
  bool pair = false;
  // An application: the stop check's units evaluating it counts for the node and its leaf sides.
  std::uint8_t units = 0;
  // An assignment of a local with a slot whose value is a tree.
  bool atom_assign = false;
  // An application whose verb may call a definition at once: a name, the self-reference or a
  // definition written in place.
  bool calls = false;
  // A dyadic application of a scalar primitive, its dyad in `op` (whatever its sides are), while the
  // row of scalar dyads holds the family's own atom step (verb::scalar_row_steps_inline).
  bool scalar = false;
  // An application or a verb's definition whose verb holds operands read where it is made.
  bool makes = false;
  // APL's X[⍋X] and X[⍒X]: a list indexed by the grade of a value written the same way, run as
  // a sort when both sides hold equal lists that a sort takes.
  bool sorts = false;
  // Slot: a read of a local after which no way through the body reads it again before it is
  // assigned or the call ends (mark_last_reads); a scalar primitive applied to it may take its
  // array for its result.
  bool last = false;
  // Const: the constant is a boolean, integer or float atom, held in `atom` too, so that a loop
  // step reads it from the node itself and not through the array.
  bool const_atom = false;
  verb::Atom atom;
};

struct Expr {
  using Node = std::variant<ex::Const, ex::Param, ex::Name, ex::Assign, ex::AssignMany, ex::AmendIndex, ex::Control,
                            ex::Monad, ex::Dyad, ex::PrintPass, ex::Input, ex::Fused, ex::Elided, ex::VerbDef,
                            ex::ModDef>;
  Node node;
  Mark mark;

  template <AlternativeOf<Node> N>
  Expr(N&& n) : node(std::forward<N>(n)) {}
  Expr(const Expr&) = default;
  Expr(Expr&&) noexcept = default;
  Expr& operator=(const Expr&) = default;
  Expr& operator=(Expr&&) noexcept = default;
  // Takes very deep trees apart without recursion.
  ~Expr();

  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  std::size_t index() const { return node.index(); }
  // What index() answers for a node of the alternative T.
  template <AlternativeOf<Node> T>
  static constexpr std::size_t index_of = alternative_index<T, Node>::value;
  const char* kind_name() const;

  // The span stored in the node itself, where it lies: read there, it is never a copy just
  // written and read back whole.
  const Span& span() const {
    return std::visit([](const auto& n) -> const Span& { return n.span; }, node);
  }
  // Nesting depth: the node counts 1, each child one more; control structures and the verbs of
  // applications and definitions count as single nodes.
  std::uint64_t depth() const;

  // Builders for the common nodes.
  static Expr constant(Array a, Span s = {});
  static Expr param(std::uint64_t index, Span s = {});
  static Expr name(std::string n, Span s = {});
  static Expr assign(std::string n, Expr value, Scope scope = Scope::Local, Span s = {});
  static Expr monad(verb::Verb v, Expr y, Span s = {});
  static Expr dyad(verb::Verb v, Expr x, Expr y, Span s = {});
  static Expr print(Expr value, bool bare = false, Span s = {});
  static Expr control(Control c, Span s = {});
};

// One arm of an If or one case of a Select.
struct Branch {
  std::optional<Block> test;  // absent for a default case
  Block body;
  bool fall_through = false;
  bool list = false;
};

// The control structures, in declared order.
namespace ctl {
struct If { std::vector<ir::Branch> arms; std::optional<Block> otherwise; };
struct While { Block test; Block body; bool body_first = false; bool until = false; };
struct For { std::vector<std::string> names; Box<Expr> source; Block body; };
struct Select {
  Box<Expr> subject;
  std::vector<ir::Branch> cases;
  // J's rule: a case holds when the subject, boxed if open, is an element of the case value,
  // boxed if open; otherwise each case is matched as its `list` flag says.
  bool member = false;
};
struct Try { Block body; Block catch_; Block catcht; };
struct Return {};
struct Break {};
struct Branch { Box<Expr> target; };
struct BranchBy { Box<Expr> by; Box<Expr> test; };
struct Continue {};
struct Label { std::string name; };
struct Goto { std::string name; std::uint64_t to; };
struct Throw {};
struct Guard { Block test; Block body; };
struct Cond { Block test; Block body; Block otherwise; };
}  // namespace ctl

struct Control {
  using Node = std::variant<ctl::If, ctl::While, ctl::For, ctl::Select, ctl::Try, ctl::Return, ctl::Break,
                            ctl::Branch, ctl::BranchBy, ctl::Continue, ctl::Label, ctl::Goto, ctl::Throw,
                            ctl::Guard, ctl::Cond>;
  Node node;

  template <AlternativeOf<Node> N>
  Control(N&& n) : node(std::forward<N>(n)) {}

  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  const char* kind_name() const;
};

using gerund::ExplicitRep;

// The valences (verb::ATOM_MONAD, verb::ATOM_DYAD) in which a call on plain atoms runs the body on
// plain values (see ir/plain.hpp). Set once, when the body is marked; a valence is dropped for
// good, by any thread, once such a run meets something only the general call does. A copy
// starts with the original's valences.
class PlainBody {
 public:
  PlainBody() = default;
  PlainBody(const PlainBody& o) : bits_(o.get()) {}
  PlainBody& operator=(const PlainBody& o) {
    bits_.store(o.get(), std::memory_order_relaxed);
    return *this;
  }
  std::uint8_t get() const { return bits_.load(std::memory_order_relaxed); }
  bool has(std::uint8_t valence) const { return (get() & valence) != 0; }
  void set(std::uint8_t valences) { bits_.store(valences, std::memory_order_relaxed); }
  void drop(std::uint8_t valence) const { bits_.fetch_and(std::uint8_t(~valence), std::memory_order_relaxed); }

 private:
  mutable std::atomic<std::uint8_t> bits_{0};
};

struct ExplicitDef {
  std::string name;
  std::optional<std::string> left;
  std::string right = "y";
  bool dyad_only = false;
  bool spare_left = false;
  std::optional<std::string> result;
  std::vector<std::string> locals;
  std::optional<std::string> axis;
  Block body;
  std::optional<Array> empty;
  std::vector<std::pair<std::string, std::uint64_t>> labels;
  std::vector<std::uint64_t> lines;
  std::vector<std::uint64_t> enclosing;  // ids of the definitions that enclose this one in the text
  std::uint64_t id = 0;
  bool pure = false;
  std::vector<std::string> source;
  std::optional<std::string> spelling;
  std::optional<ExplicitRep> rep;
  std::optional<std::string> home;
  // Names the body gives functions that are its own (APL): what the run's table holds under
  // them is put back when a call ends.
  std::vector<std::string> local_verbs;
  // The local names, numbered; see number_locals.
  verb::SlotTable slots;
  // The slots of the right and left argument names there (NO_SLOT when not numbered), found once
  // so that a call binds its arguments without looking their names up.
  std::uint32_t right_slot = verb::NO_SLOT;
  std::uint32_t left_slot = verb::NO_SLOT;
  // Whether a call over whole arrays answers as calls on their cells would (see mark_lifting), a
  // bit per way of calling it (lift_bit). Found once, when the body is marked.
  std::uint8_t lifts = 0;
  // A body that lifts through guards (a dfn's `test: value` lines): a call over whole arrays splits
  // the items among them (run_guarded), and lifts only where its items are atoms.
  bool guarded = false;
  // The valences whose calls on plain atoms run on plain values (mark_plain_body).
  PlainBody plain;
};

// The bit of ExplicitDef::lifts for a call with or without a left argument, whose inserts may or
// may not run at the rank of the cells.
constexpr std::uint8_t lift_bit(bool dyadic, bool inserts) { return std::uint8_t(1u << (int(dyadic) + 2 * int(inserts))); }

// Numbers the names the definition's own sentences read and write, and marks each such node
// with its slot: arguments, labels, assignments, loop names and reads. Locatives, indirect
// locatives and system names keep their lookup by name.
void number_locals(ExplicitDef& def);

// Marks the nodes of a block with what evaluation specialises on (Mark); run once the block is
// final: after its locals are numbered, or after the program's own passes. A node changed after
// it was marked must be marked again.
void mark_block(Block& b);

// Sets def.lifts: a body of assignments of locals and then one sentence that gives the value, whose
// only names are the arguments and the locals assigned before, whose constants are scalars and
// whose verbs act atom by atom, gives on whole arrays what it gives atom by atom. Guards whose
// test and value are such sentences may stand among the assignments (def.guarded): their body
// then has no inserts and binds its arguments by slot. Run once the body is marked.
void mark_lifting(ExplicitDef& def);

// Marks the reads of the definition's locals that are their last (Mark::last): after them no path
// through the body, errors a try. catches included, reads the local again before assigning it or
// ending the call. Whatever may read locals by name (executed text, any verb but a pure one, a
// name found by name) counts as reading them all; a body with jumps gets no mark. Run once the
// body is marked.
void mark_last_reads(ExplicitDef& def);

// Sets def.plain: a body of dfn guards, if. blocks and sentences, whose sentences are trees of
// constants, the arguments, verbs with atom steps and calls of definitions by name, by the
// self-reference or written in place, assigns nothing and reads no other name. Such a body
// applied to plain atoms gives what the general call gives, step by step on plain values.
// Run once the body is marked and its argument slots are found.
void mark_plain_body(ExplicitDef& def);

// How a statement ends: go on, or transfer control.
struct Flow {
  enum Kind : std::uint8_t { Normal, Return, Break, Continue, Jump, Step };
  Kind kind = Normal;
  std::uint64_t to = 0;  // Jump: statement index
  std::int64_t by = 0;   // Step: statements to move on

  static Flow normal() { return {}; }
  static Flow jump(std::uint64_t t) { return {Jump, t, 0}; }
  static Flow step(std::int64_t s) { return {Step, 0, s}; }
  static Flow of(Kind k) { return {k, 0, 0}; }
};

// A statement's value (when it produced one) and how it ended.
struct Outcome {
  std::optional<Array> value;
  Flow flow;
};

// What a traced run records for one node.
struct Note {
  Shape shape;
  std::optional<fuse::Placement> placement;
  bool column_major = false;
  std::uint8_t kernel = 2;   // 0 declined, 1 ran, 2 not a fused kernel
  std::uint8_t decline = 6;  // reason code of a decline; 6 when there is none
  DataKind kind = DataKind::Bool;
};

// Notes by node identity: the node's address inside the immutable program.
using TraceMap = std::unordered_map<std::uintptr_t, Note>;
inline std::uintptr_t node_id(const Expr& e) { return reinterpret_cast<std::uintptr_t>(&e); }

using verb::OutSink;
using verb::InSource;

struct ParamSpec {
  std::string name;
};

// The result of a run: the last statement's value, the display options in force at the end, and
// (APL only) whether that value is quiet.
struct RunResult {
  std::optional<Array> value;
  fmt::DisplayOptions display;
  bool quiet = false;
};

struct Program {
  std::vector<Expr> statements;
  std::vector<ParamSpec> params;
  std::string source;
  rules::Rules rules;
  fmt::DisplayOptions display;
  bool apl = false;

  // The run entry: one value per parameter, explicit output to `out`, reads from `inp`. The
  // values are taken over; pass them moved where the caller is done with them.
  Result<RunResult> run_detail_on_io(std::vector<Array> inputs, const OutSink& out,
                                     const InSource* inp = nullptr,
                                     const device::Device* device = nullptr) const;
  // The same, taking the values out of `inputs`: on return it is empty, or holds the values
  // still after an error, and may keep a block for the next run's values, so a caller that keeps
  // one vector from run to run makes none per run.
  Result<RunResult> run_taking(std::vector<Array>& inputs, const OutSink& out, const InSource* inp = nullptr,
                               const device::Device* device = nullptr) const;
  // The same with an optional trace map that collects a note per top-level node.
  Result<RunResult> exec(std::vector<Array> inputs, const OutSink& out, const InSource* inp,
                         const device::Device* device, TraceMap* trace) const;
  // Whether every statement applies pure verbs to arguments and constants only: such a run reads
  // nothing from its environment but the arguments and changes nothing in it.
  bool closed_over_args() const;

 private:
  Result<RunResult> exec_taking(std::vector<Array>& inputs, const OutSink& out, const InSource* inp,
                                const device::Device* device, TraceMap* trace) const;
  Result<RunResult> exec_in(verb::Env& env, const OutSink& out, const InSource* inp, const device::Device* device,
                            TraceMap* trace) const;

 public:
  // The evaluation configuration of this program's runs; constant folding uses the same one.
  verb::EvalCfg cfg() const;

  // The program in English. With values (one per parameter), or when it takes none, it is run
  // once traced and every node shows what it produced; a failed run is shown, never raised.
  std::string explain(const std::optional<std::vector<Array>>& values) const;
  // The same for a program deployed on a device, which the text names.
  std::string explain_on(const device::Device& device, const std::optional<std::vector<Array>>& values) const;
  // One run with a fresh recorder: the run's last value or error, and a note per node.
  std::pair<Result<std::optional<Array>>, TraceMap> trace(const std::vector<Array>& values, const OutSink& out,
                                                          const device::Device* device) const;
};

// Diagnostic renderings in the derived style.
std::string debug(const Expr& e);
std::string debug(const Control& c);
std::string debug(const Branch& b);
std::string debug(const ExplicitDef& d);
std::string debug(const ExplicitRep& r);

}  // namespace vorn::ir
