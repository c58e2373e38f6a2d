#include "ir/run.hpp"

#include <array>
#include <new>
#include <stdexcept>

#include "ir/block.hpp"
#include "ir/eval.hpp"
#include "ir/leaf.hpp"
#include "limits/exact_bytes.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "limits/one_call.hpp"
#include "rng/rng.hpp"
#include "sparse/sparse.hpp"
#include "sysvar/sysvar.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/structural/structural.hpp"
#include "verb/search/match.hpp"

namespace vorn::ir {

namespace {

using verb::Ctx;

Outcome none(Flow f = Flow::normal()) { return Outcome{std::nullopt, f}; }

// A result of no value and no content, every member given: a value-initialised error is zeroed
// whole first.
Result<Array> blank() {
  return Result<Array>(std::unexpect, ErrorKind::Internal, std::string(), std::nullopt, std::vector<std::string>());
}

// A block's value so far: an array, or the atom a sentence assigned to a local, made into an array
// only when asked for, as a loop's body runs again and again and its value is seldom asked for.
// The array is built where the owner of the run keeps it (its own storage, or a call's answer),
// so a sentence's value is never moved on its way out; the blocks an if. statement or a guard
// chooses carry their value in the statement's own. `made` counts the values set, so that a
// statement tells whether the block it ran kept one.
class Carried {
 public:
  Carried() : out_(own_.emplace(blank())) {}
  // `out` holds blank().
  explicit Carried(Result<Array>& out) : out_(out) {}
  Carried(const Carried&) = delete;
  Carried& operator=(const Carried&) = delete;

  bool has() const { return array_ || atom_; }
  std::uint64_t made() const { return made_; }
  // Drops the value, so that an amendment in the next sentence may write in place.
  [[gnu::always_inline]] void reset() {
    if (array_) {
      out_ = std::unexpected(Error{ErrorKind::Internal, std::string(), std::nullopt, {}});
      blank_ = true;
    }
    array_ = false;
    atom_.reset();
  }
  void set(Array&& v) {
    atom_.reset();
    if (array_) *out_ = std::move(v);
    else out_ = std::move(v);
    array_ = true;
    blank_ = false;
    ++made_;
  }
  void set(const Array& v) {
    atom_.reset();
    out_ = v;
    array_ = true;
    blank_ = false;
    ++made_;
  }
  // The value `make()` answers, built in place; false, the error left for error(), when it fails.
  template <class Make>
  bool make(const Make& make) {
    atom_.reset();
    // A blank error owns no storage: its place is simply built over, with no call of its destructor.
    if (!blank_) std::destroy_at(&out_);
    try {
      ::new (static_cast<void*>(&out_)) Result<Array>(make());
    } catch (...) {
      ::new (static_cast<void*>(&out_)) Result<Array>(blank());  // for the unwinding to end
      array_ = false;
      blank_ = true;
      throw;
    }
    blank_ = false;
    array_ = out_.has_value();
    ++made_;
    return array_;
  }
  Error& error() { return out_.error(); }
  // Leaves `e` in the owner's storage in place of any value; out of the way of the running path.
  [[gnu::cold, gnu::noinline]] void fail(Error&& e) {
    atom_.reset();
    out_ = std::unexpected(std::move(e));
    array_ = false;
    blank_ = false;
  }
  // Field by field: the atom was written so just now, and a whole copy read back stalls.
  [[gnu::always_inline]] void set_atom(const verb::Atom& a) {
    verb::Atom& held = atom_ ? *atom_ : atom_.emplace();
    held.kind = a.kind;
    held.i = a.i;
    held.f = a.f;
    ++made_;
  }
  std::optional<Array> take() {
    if (atom_) return atom_->array();
    if (!array_) return std::nullopt;
    array_ = false;
    blank_ = false;  // a moved-from array
    return std::move(*out_);
  }
  // Leaves the value in the owner's storage, an atom made into an array there: whether there is one.
  bool settle() {
    if (atom_) {
      if (blank_) ::new (static_cast<void*>(&out_)) Result<Array>(atom_->answer());  // built over, as make() does
      else out_ = atom_->array();
      atom_.reset();
      array_ = true;
      blank_ = false;
    }
    return array_;
  }

 private:
  std::optional<Result<Array>> own_;
  Result<Array>& out_;
  std::optional<verb::Atom> atom_;  // set only when the array is not
  bool array_ = false;              // whether out_ holds the value
  bool blank_ = true;               // whether out_ holds blank()
  std::uint64_t made_ = 0;
};

// The statements of a block in turn, the value of the last that kept one carried in `value`.
// `here`: the running thread's counters. `room`: whether atom_room() held for the loop whose body
// the block is. `Definition`: the block is a definition's body, where its branches land and which
// runs at most STATEMENT_BUDGET statements.
template <bool Definition = false>
Result<Flow> run_body(const Block& block, Carried& value, Ctx& ctx, TraceMap* trace, limits::Here& here,
                      bool room = false);

// A sentence of a block, as eval_stmt runs it, its value kept in `value` when `kept`; `saved`
// as the block's walk keeps it, and `here` and `room` as there. False when it failed, the error
// left in `value`. `Leaf`: a kept leaf's atom is kept as an atom, not copied out as an array (for
// the block an if. statement or a guard chose, often a definition's answer; a loop's body is left
// as it is).
template <bool Leaf = false>
[[gnu::always_inline]] inline bool sentence_step(const Expr& stmt, bool kept, Carried& value, std::uint8_t& saved,
                                                 Ctx& ctx, TraceMap* trace, limits::Here& here, bool room) {
  value.reset();  // replaced anyway; an amendment may then write in place
  ctx.empty_branch = false;
  if (!trace && stmt.mark.atom_assign) {
    if (verb::Atom a; assign_atom_stmt(stmt, ctx, a, here, room)) {
      if (kept) value.set_atom(a);
      ctx.quiet = saved = 1;  // an assignment
      return true;
    }
  }
  if (kept) {
    if constexpr (Leaf) {
      if (verb::Atom a; !trace && leaf_atom(stmt, ctx, here, a)) {
        value.set_atom(a);
        ctx.quiet = saved = 0;  // as after any sentence but an assignment, a print or an application
        return true;
      }
    }
    if (!value.make([&] { return eval(stmt, ctx, trace, here); })) return false;
  } else if (auto v = eval(stmt, ctx, trace, here); !v) {
    value.fail(std::move(v.error()));
    return false;
  }
  note_quiet(stmt, ctx);
  saved = ctx.quiet;
  return true;
}

std::unexpected<Error> domain(std::string msg, Span span) { return fail(ErrorKind::Domain, std::move(msg), span); }

// The truth of a control condition's value, as the rules of control words read it.
Result<bool> condition(const Array& v, Span span, const Ctx& ctx) {
  return truth(v, Test::Condition, span, ctx.cfg.rules.control_strictness == rules::ControlStrictness::Strict);
}

// The truth of a test block that is one comparison of two atoms, read without making an array;
// none when the block has another form (run it then).
[[gnu::always_inline]] inline Result<std::optional<bool>> atom_truth_of(const Block& test, Test kind, Span span,
                                                                       Ctx& ctx, TraceMap* trace, limits::Here& here,
                                                                       bool room = false) {
  if (trace || !atom_block(test)) return std::nullopt;
  verb::Atom a;
  if (!atom_test(test[0], ctx, a, here, room)) return std::nullopt;
  auto t = truth(a, kind, span);
  if (!t) return std::unexpected(std::move(t.error()));
  return *t;
}

// The general runner's policy of the block walk (ir/block.hpp): whole arrays, the value of the
// block carried in `value`, which also keeps the error of a step that failed.
class ArrayBlocks {
 public:
  ArrayBlocks(Carried& value, Ctx& ctx, TraceMap* trace, limits::Here& here, bool room)
      : value_(value), ctx_(ctx), trace_(trace), here_(here), room_(room) {}

  static constexpr bool splits = false;
  bool inline_controls() const { return !trace_; }
  void begin() { saved_ = value_.has() ? ctx_.quiet : 0; }
  void end() { ctx_.quiet = saved_; }
  template <bool Leaf>
  [[gnu::always_inline]] bool sentence(const Expr& stmt, bool kept) {
    return sentence_step<Leaf>(stmt, kept, value_, saved_, ctx_, trace_, here_, room_);
  }
  // What eval_stmt does with return.: no value, the flags off.
  void returned() {
    ctx_.empty_branch = false;
    ctx_.quiet = 0;
  }
  // return. right after a kept sentence leaves the flags as the sentence left its value's.
  void kept_return() {
    ctx_.empty_branch = false;
    ctx_.quiet = saved_;
  }
  [[gnu::always_inline]] block::Holds test(const Block& t, Test kind, Span span, Flow& flow) {
    return test_as(t, kind, kind == Test::Guard ? "a guard's condition produced no value" : nullptr, span, flow);
  }
  // The same, `no_value` the error of a test that keeps no value (none: it answers `empty` then).
  // `room`: atom_room() held for the loop whose test this is.
  [[gnu::always_inline]] block::Holds test_as(const Block& t, Test kind, const char* no_value, Span span,
                                              Flow& flow, block::Holds empty = block::Holds::Yes,
                                              bool room = false) {
    auto quick = atom_truth_of(t, kind, span, ctx_, trace_, here_, room);
    if (!quick) return failed(std::move(quick.error()));
    if (*quick) return **quick ? block::Holds::Yes : block::Holds::No;
    return test_block(t, kind, no_value, empty, span, flow);
  }
  bool split() { return false; }
  bool join(Flow&) { return false; }
  // By the out-of-line walk, whose flags start from the value as it stands.
  bool block(const Block& b, Flow& flow) {
    ArrayBlocks inner(value_, ctx_, trace_, here_, false);
    return block::walk<ArrayBlocks, false>(inner, b, flow);
  }
  bool other(const Expr& stmt, Flow& flow) {
    auto r = eval_stmt(stmt, ctx_, trace_);
    if (!r) return fail(std::move(r.error()));
    if (r->value) {
      value_.set(std::move(*r->value));
      saved_ = ctx_.quiet;
    }
    flow = r->flow;
    return true;
  }
  // An if. statement or a guard runs the block it chooses into the block's own value: the chosen
  // block's value carried on as that block left it (an atom stays an atom); when it kept none, the
  // value before it stays, or the running definition's empty value takes its place when the
  // statement ended normally.
  std::uint64_t choosing() {
    ctx_.empty_branch = false;
    ctx_.quiet = 0;
    return value_.made();
  }
  void chose(std::uint64_t before, const Flow& flow) {
    if (value_.made() == before) {
      ctx_.quiet = 0;
      if (flow.kind != Flow::Normal || ctx_.env.defs.empty() || !ctx_.env.defs.back() || !ctx_.env.defs.back()->empty)
        return;
      value_.set(*ctx_.env.defs.back()->empty);
    }
    saved_ = ctx_.quiet;
  }
  bool fail(Error&& e) {
    value_.fail(std::move(e));
    return false;
  }

 private:
  Carried& value_;
  Ctx& ctx_;
  TraceMap* trace_;
  limits::Here& here_;
  bool room_;
  std::uint8_t saved_ = 0;

  block::Holds failed(Error&& e) {
    fail(std::move(e));
    return block::Holds::Failed;
  }

  // A test run as a block: a value that holds or not, or the test's value and flow handed on
  // when it leaves by a control word.
  [[gnu::noinline]] block::Holds test_block(const Block& test, Test kind, const char* no_value, block::Holds empty,
                                            Span span, Flow& flow) {
    auto t = run_block(test, std::nullopt, ctx_, trace_);
    if (!t) return failed(std::move(t.error()));
    if (t->flow.kind != Flow::Normal) {
      if (t->value) value_.set(std::move(*t->value));
      flow = t->flow;
      return block::Holds::Passed;
    }
    if (!t->value) {
      if (no_value) return failed(domain(no_value, span).error());
      return empty;
    }
    auto holds = kind == Test::Guard ? truth(*t->value, kind, span) : condition(*t->value, span, ctx_);
    if (!holds) return failed(std::move(holds.error()));
    return *holds ? block::Holds::Yes : block::Holds::No;
  }
};

// Whether a block is sentences only, each marked as the assignment of a tree's atom to a local
// (Mark::atom_assign): a loop whose body is such a block runs it by atom_steps.
bool atom_steps_only(const Block& b) {
  if (b.empty()) return false;
  for (const Expr& e : b)
    if (!e.mark.atom_assign) return false;
  return true;
}

// The walk's policy for a block for which atom_steps_only holds, run as run_body runs it (no
// trace): it has no control word to look for. Inline in its loop, whose pass then calls no block
// runner.
class AtomStepBlocks : public ArrayBlocks {
 public:
  AtomStepBlocks(Carried& value, Ctx& ctx, limits::Here& here, bool room) : ArrayBlocks(value, ctx, nullptr, here, room) {}
  static constexpr bool sentences_only = true;
};

[[gnu::always_inline]] inline Result<Flow> atom_steps(const Block& block, Carried& value, Ctx& ctx, limits::Here& here,
                                                     bool room) {
  AtomStepBlocks run(value, ctx, here, room);
  Flow f;
  if (!block::steps<AtomStepBlocks, false>(run, block, f)) return std::unexpected(std::move(value.error()));
  return f;
}

Result<Outcome> run_if(const ctl::If& c, Span span, Ctx& ctx, TraceMap* trace) {
  Carried value;
  ArrayBlocks run(value, ctx, trace, limits::here(), false);
  Flow f;
  if (!block::if_(run, c, span, f)) return std::unexpected(std::move(value.error()));
  return Outcome{value.take(), f};
}

// Whether a loop goes on after its body's flow: after Normal and Continue.
bool goes_on(const Flow& flow) { return flow.kind == Flow::Normal || flow.kind == Flow::Continue; }

// A loop body's flow: the loop goes on after Normal and Continue, ends normally after Break, and
// hands any other flow out. Nothing when the loop goes on.
std::optional<Outcome> leaves_loop(Carried& value, const Flow& flow) {
  switch (flow.kind) {
    case Flow::Normal: case Flow::Continue: return std::nullopt;
    case Flow::Break: return Outcome{value.take(), Flow::normal()};
    default: return Outcome{value.take(), flow};
  }
}

Result<Outcome> run_while(const ctl::While& c, Span span, Ctx& ctx, TraceMap* trace) {
  Carried value;
  limits::Here& here = limits::here();
  const bool room = !trace && atom_room(here);
  const bool steps = !trace && atom_steps_only(c.body);
  bool at_body = c.body_first;
  for (;;) {
    if (at_body) {
      auto f = steps ? atom_steps(c.body, value, ctx, here, room) : run_body(c.body, value, ctx, trace, here, room);
      if (!f) return std::unexpected(std::move(f.error()));
      if (!goes_on(*f))
        if (auto out = leaves_loop(value, *f)) return std::move(*out);
    }
    at_body = true;
    // A test that keeps no value reads as false: it ends a while. loop (or :While) and repeats a
    // :Repeat … :Until loop. A test left by a control word hands on its own value, or none.
    ArrayBlocks test(value, ctx, trace, here, room);
    Flow flow;
    const std::uint64_t before = value.made();
    switch (test.test_as(c.test, Test::Condition, nullptr, span, flow, block::Holds::No, room)) {
      case block::Holds::Failed:
        return std::unexpected(std::move(value.error()));
      case block::Holds::Passed:
        return Outcome{value.made() == before ? std::nullopt : value.take(), flow};
      case block::Holds::Yes:
        if (c.until) return Outcome{value.take(), Flow::normal()};
        break;
      default:
        if (!c.until) return Outcome{value.take(), Flow::normal()};
        break;
    }
  }
}

// The value of a for. list or a select. subject: a sentence's, or the last sentence's that a
// control structure ran (the empty result when it ran none).
Result<Outcome> value_of(const Expr& e, Ctx& ctx, TraceMap* trace) {
  if (!e.as<ex::Control>()) {
    auto v = eval(e, ctx, trace);
    if (!v) return std::unexpected(std::move(v.error()));
    return Outcome{std::move(*v), Flow::normal()};
  }
  auto r = eval_stmt(e, ctx, trace);
  if (r && r->flow.kind == Flow::Normal && !r->value) r->value = verb::empty_result();
  return r;
}

// The items of a simple list of booleans, integers or floats as atoms, its elements found once.
class AtomItems {
 public:
  AtomItems() = default;
  explicit AtomItems(const Array& list) : kind_(list.kind()) {
    switch (kind_) {
      case DataKind::Bool: at_ = list.data.view<std::uint8_t>().data(); break;
      case DataKind::F64: at_ = list.data.view<double>().data(); break;
      default: at_ = list.data.view<std::int64_t>().data(); break;
    }
  }
  verb::Atom operator[](std::uint64_t i) const {
    switch (kind_) {
      case DataKind::Bool: return verb::Atom{DataKind::Bool, static_cast<const std::uint8_t*>(at_)[i], 0};
      case DataKind::F64: return verb::Atom{DataKind::F64, 0, static_cast<const double*>(at_)[i]};
      default: return verb::Atom{DataKind::I64, static_cast<const std::int64_t*>(at_)[i], 0};
    }
  }

 private:
  DataKind kind_ = DataKind::I64;
  // The list's elements, of the type its kind holds.
  const void* at_ = nullptr;
};

// What a loop walks: J's for. the items of its array, APL's :For the elements in ravel order.
Array walked(const Array& dense, bool apl) {
  Array a = dense.to_row_major();
  if (apl && a.rank() >= 2) return Array(Shape{a.count()}, std::move(a.data));
  return a;
}

Result<Outcome> run_for(const ctl::For& c, Span span, Ctx& ctx, TraceMap* trace) {
  auto src = value_of(*c.source, ctx, trace);
  if (!src || src->flow.kind != Flow::Normal) return src;
  auto dense = sparse::dense_form(*src->value, span);
  if (!dense) return std::unexpected(std::move(dense.error()));
  const Array source = walked(*dense, ctx.cfg.rules.is_apl());
  const std::uint64_t count = source.rank() == 0 ? 1 : source.shape[0];
  if (count == 0) return none();
  Carried value;
  const std::size_t n = c.names.size();
  const std::string index_name = n == 1 ? c.names[0] + "_index" : std::string();
  // One name and its index, locals of the running definition with slots there: bound by slot,
  // as assigning them by name would, found once for the whole loop.
  std::uint64_t owner = 0;
  std::uint32_t item_slot = verb::NO_SLOT, index_slot = verb::NO_SLOT;
  if (n == 1 && !ctx.env.frames.empty() && !verb::split_locative(c.names[0]) && !verb::split_locative(index_name)) {
    const verb::Frame& f = ctx.env.frames.back();
    owner = f.owner();
    item_slot = f.slot_of(c.names[0]);
    index_slot = f.slot_of(index_name);
  }
  // The items of a simple list of booleans, integers or floats are atoms of its kind.
  const bool atoms = item_slot != verb::NO_SLOT && source.rank() == 1 && !source.sparse && !source.proto &&
                     (source.kind() == DataKind::Bool || source.kind() == DataKind::I64 || source.kind() == DataKind::F64);
  const AtomItems items = atoms ? AtomItems(source) : AtomItems();
  limits::Here& here = limits::here();
  const bool room = !trace && atom_room(here);
  const bool steps = !trace && atom_steps_only(c.body);
  for (std::uint64_t i = 0; i < count; ++i) {
    verb::Frame* f = n == 1 && owner != 0 ? ctx.env.frame_of(owner) : nullptr;
    if (f && atoms) {
      // Held as a plain atom: no array made for it unless the body reads it as one.
      const verb::Atom item = items[i];
      f->put_atom(item_slot, item);
    } else if (n > 0) {
      Array item = source.rank() >= 1 ? source.cell_at(1, i) : source;
      if (ctx.cfg.rules.is_apl()) item = verb::open_cell(item);
      if (n == 1) {
        if (f && item_slot != verb::NO_SLOT) f->set_slot(item_slot, std::move(item));
        else ctx.env.assign(c.names[0], std::move(item), Scope::Local);
      } else {
        const std::uint64_t k = item.rank() == 0 ? 1 : item.shape[0];
        if (k != n) {
          return fail(ErrorKind::Length, std::to_string(n) + " names bind an item of " + std::to_string(k), span);
        }
        const Array rows = item.to_row_major();
        for (std::size_t j = 0; j < n; ++j) ctx.env.assign(c.names[j], verb::open_cell(rows.cell_at(1, j)), Scope::Local);
      }
    }
    if (n == 1) {
      const verb::Atom index{DataKind::I64, std::int64_t(i), 0};
      if (f && index_slot != verb::NO_SLOT) {
        f->put_atom(index_slot, index);
      } else {
        ctx.env.assign(index_name, index.array(), Scope::Local);
      }
    }
    auto flow = steps ? atom_steps(c.body, value, ctx, here, room) : run_body(c.body, value, ctx, trace, here, room);
    if (!flow) return std::unexpected(std::move(flow.error()));
    if (!goes_on(*flow))
      if (auto out = leaves_loop(value, *flow)) return std::move(*out);
  }
  return Outcome{value.take(), Flow::normal()};
}

bool case_matches(const Array& test, bool list, const Array& subject, const rules::Tol& tol) {
  if (!list) return verb::arrays_match_rule(test, subject, tol, verb::MatchMode::Plain);
  if (test.rank() == 0) return verb::arrays_match_rule(verb::open_cell(test), subject, tol, verb::MatchMode::Plain);
  const Array items = test.densified().to_row_major();
  for (std::uint64_t i = 0; i < items.shape[0]; ++i)
    if (verb::arrays_match_rule(verb::open_cell(items.cell_at(1, i)), subject, tol, verb::MatchMode::Plain)) return true;
  return false;
}

// Whether some cell of `subject`, boxed if open, is an item of `test`, boxed if open (a scalar
// being its own one item).
bool case_holds(const Array& test, const Array& subject, const rules::Tol& tol) {
  const auto boxed = [](const Array& a) {
    return a.kind() == DataKind::Box ? a.densified().to_row_major() : Array::boxed(a);
  };
  const Array t = boxed(test), s = boxed(subject);
  const std::size_t k = t.rank() == 0 ? 0 : t.rank() - 1;
  const std::uint64_t items = t.rank() == 0 ? 1 : t.shape[0];
  if (s.rank() < k || items == 0) return false;
  const std::size_t frame = s.rank() - k;
  bool no_cells = false;
  std::uint64_t cell_size = 1;
  for (std::size_t a = 0; a < frame; ++a) no_cells = no_cells || s.shape[a] == 0;
  for (std::size_t a = frame; a < s.rank(); ++a) cell_size *= s.shape[a];
  if (no_cells) return false;
  // Cells without elements are all alike: one stands for them all.
  const std::uint64_t cells = cell_size == 0 ? 1 : s.count() / cell_size;
  for (std::uint64_t i = 0; i < cells; ++i) {
    const Array cell = frame == 0 ? s : s.cell_at(frame, i);
    for (std::uint64_t j = 0; j < items; ++j) {
      limits::poll();
      if (verb::arrays_match_rule(t.rank() == 0 ? t : t.cell_at(1, j), cell, tol, verb::MatchMode::Plain)) return true;
    }
  }
  return false;
}

Result<Outcome> run_select(const ctl::Select& c, Ctx& ctx, TraceMap* trace) {
  auto subject_of = value_of(*c.subject, ctx, trace);
  if (!subject_of || subject_of->flow.kind != Flow::Normal) return subject_of;
  const Array* subject = &*subject_of->value;
  std::optional<Array> carried;
  bool falling = false;
  for (const Branch& k : c.cases) {
    if (!falling && k.test) {
      auto t = run_block(*k.test, std::nullopt, ctx, trace);
      if (!t || t->flow.kind != Flow::Normal) return t;
      if (!t->value) continue;
      if (c.member ? !case_holds(*t->value, *subject, ctx.cfg.tol)
                   : !case_matches(*t->value, k.list, *subject, ctx.cfg.tol))
        continue;
    }
    auto r = run_block(k.body, std::move(carried), ctx, trace);
    if (!r) return r;
    carried = std::move(r->value);
    if (r->flow.kind != Flow::Normal) return Outcome{std::move(carried), r->flow};
    if (!k.fall_through) return Outcome{std::move(carried), Flow::normal()};
    falling = true;
  }
  return Outcome{std::move(carried), Flow::normal()};
}

Result<Outcome> run_try(const ctl::Try& c, Ctx& ctx, TraceMap* trace) {
  const std::uint64_t depth = ctx.env.depth();
  auto r = run_block(c.body, std::nullopt, ctx, trace);
  if (r) return r;
  const ErrorKind kind = r.error().kind;
  if (kind == ErrorKind::NotYet || kind == ErrorKind::Internal) return r;
  if (kind == ErrorKind::Throw) {
    // Only a throw from a definition called inside the body is the catcht's to take.
    if (!c.catcht.empty() && ctx.env.throw_depth && *ctx.env.throw_depth > depth) {
      ctx.env.throw_depth.reset();
      return run_block(c.catcht, std::nullopt, ctx, trace);
    }
    return r;
  }
  if (!c.catch_.empty() || c.catcht.empty()) return run_block(c.catch_, std::nullopt, ctx, trace);
  return r;
}

Result<Outcome> run_branch(const ctl::Branch& c, Span span, Ctx& ctx, TraceMap* trace) {
  auto v = eval(*c.target, ctx, trace);
  if (!v) return std::unexpected(std::move(v.error()));
  if (v->count() == 0) return none();
  auto lines = v->densified().to_row_major().to_i64_vec();
  if (!lines || lines->empty()) return domain("a branch target is a line number", span);
  const std::int64_t t = (*lines)[0];
  const ExplicitDef* def = ctx.env.defs.empty() ? nullptr : ctx.env.defs.back().get();
  auto [code, index] = branch_target(def, t);
  if (code == 0) return none(Flow::jump(index));
  if (code == 1) return none(Flow::of(Flow::Return));
  return std::unexpected(
      Error::not_yet("a branch INTO a control structure, which line " + std::to_string(t) + " is inside of,", span));
}

Result<Outcome> run_branch_by(const ctl::BranchBy& c, Span span, Ctx& ctx, TraceMap* trace) {
  auto test = eval(*c.test, ctx, trace);
  if (!test) return std::unexpected(std::move(test.error()));
  if (test->count() == 0) return none();
  auto t = test->densified().to_row_major().to_i64_vec();
  if (!t || t->empty()) return domain("a branch's condition is a number", span);
  if ((*t)[0] == 0) return none();
  auto by = eval(*c.by, ctx, trace);
  if (!by) return std::unexpected(std::move(by.error()));
  auto s = by->densified().to_row_major().to_i64_vec();
  if (!s || s->empty()) return domain("a branch's step is a line count", span);
  return none(Flow::step((*s)[0]));
}

Result<Outcome> run_control(const Control& c, Span span, Ctx& ctx, TraceMap* trace) {
  return std::visit(
      [&](const auto& n) -> Result<Outcome> {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ctl::If>) {
          return run_if(n, span, ctx, trace);
        } else if constexpr (std::is_same_v<T, ctl::While>) {
          return run_while(n, span, ctx, trace);
        } else if constexpr (std::is_same_v<T, ctl::For>) {
          return run_for(n, span, ctx, trace);
        } else if constexpr (std::is_same_v<T, ctl::Select>) {
          return run_select(n, ctx, trace);
        } else if constexpr (std::is_same_v<T, ctl::Try>) {
          return run_try(n, ctx, trace);
        } else if constexpr (std::is_same_v<T, ctl::Return>) {
          return none(Flow::of(Flow::Return));
        } else if constexpr (std::is_same_v<T, ctl::Break>) {
          return none(Flow::of(Flow::Break));
        } else if constexpr (std::is_same_v<T, ctl::Continue>) {
          return none(Flow::of(Flow::Continue));
        } else if constexpr (std::is_same_v<T, ctl::Label>) {
          return none();
        } else if constexpr (std::is_same_v<T, ctl::Goto>) {
          return none(Flow::jump(n.to));
        } else if constexpr (std::is_same_v<T, ctl::Throw>) {
          ctx.env.throw_depth = ctx.env.depth();
          return fail(ErrorKind::Throw, "uncaught throw.", span);
        } else if constexpr (std::is_same_v<T, ctl::Branch>) {
          return run_branch(n, span, ctx, trace);
        } else if constexpr (std::is_same_v<T, ctl::BranchBy>) {
          return run_branch_by(n, span, ctx, trace);
        } else if constexpr (std::is_same_v<T, ctl::Guard>) {
          Carried value;
          ArrayBlocks run(value, ctx, trace, limits::here(), false);
          Flow f;
          if (!block::guard(run, n, span, f)) return std::unexpected(std::move(value.error()));
          return Outcome{value.take(), f};
        } else {
          static_assert(std::is_same_v<T, ctl::Cond>);
          Carried value;
          ArrayBlocks run(value, ctx, trace, limits::here(), false);
          Flow f;
          bool holds = false;
          switch (run.test_as(n.test, Test::Guard, "a conditional's test produced no value", span, f)) {
            case block::Holds::Failed: case block::Holds::Some: return std::unexpected(std::move(value.error()));
            case block::Holds::Passed: return Outcome{value.take(), f};
            case block::Holds::No: break;
            case block::Holds::Yes: holds = true; break;
          }
          const Block& chosen = holds ? n.body : n.otherwise;
          if (chosen.empty()) {
            ctx.quiet = 1;
            ctx.empty_branch = true;
            return Outcome{Array::empty(DataKind::I64), Flow::normal()};
          }
          return run_block(chosen, std::nullopt, ctx, trace);
        }
      },
      c.node);
}

bool quiet_kind(const Expr& e) {
  return e.as<ex::Assign>() || e.as<ex::AssignMany>() || e.as<ex::AmendIndex>() || e.as<ex::PrintPass>();
}

}  // namespace

void note_quiet(const Expr& stmt, Ctx& ctx) {
  if (quiet_kind(stmt)) ctx.quiet = 1;
  else if (!stmt.as<ex::Monad>() && !stmt.as<ex::Dyad>()) ctx.quiet = 0;
}

namespace {

// Statements whose value a run never returns.
bool valueless_kind(const Expr& e) {
  return quiet_kind(e) || e.as<ex::Elided>() || e.as<ex::VerbDef>() || e.as<ex::ModDef>();
}

std::string takes(const std::vector<ParamSpec>& params) {
  if (params.empty()) return "no arguments";
  std::string out = "one value for each of ";
  for (std::size_t i = 0; i < params.size(); ++i) out += (i ? ", " : "") + params[i].name;
  return out;
}

}  // namespace

namespace {

// The value of a sentence that is not a control structure, the context's flags left as running
// it leaves them.
Result<Array> sentence_value(const Expr& stmt, Ctx& ctx, TraceMap* trace) {
  ctx.empty_branch = false;
  auto v = eval(stmt, ctx, trace);
  if (v) note_quiet(stmt, ctx);
  return v;  // returned as made, never moved
}

// A sentence as a statement. Its one way out returns `out` itself, so the value moves once,
// into the outcome, and not again on the way out.
Result<Outcome> eval_sentence(const Expr& stmt, Ctx& ctx, TraceMap* trace) {
  Result<Outcome> out(std::in_place, Outcome{std::nullopt, Flow::normal()});
  auto v = sentence_value(stmt, ctx, trace);
  if (!v) out = std::unexpected(std::move(v.error()));
  else out->value.emplace(std::move(*v));
  return out;
}

// Arithmetic its callers take as never failing refuses a result past the ceiling, or one library
// call no stop could end, by throwing, as memory that runs out does; the refusal is then the
// error of the program's sentence that asked for it, rendered against its source.
template <class F>
auto at_sentence(const Expr& stmt, F&& run) -> decltype(run()) {
  try {
    return run();
  } catch (const limits::PastOneCall& e) {
    return std::unexpected(make_error(ErrorKind::Limit, e.msg, stmt.span()));
  } catch (const limits::PastCeiling& e) {
    return std::unexpected(e.error(stmt.span()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(limits::too_large_to_allocate(stmt.span()));
  } catch (const std::length_error&) {
    return std::unexpected(limits::too_large_to_allocate(stmt.span()));
  }
}

}  // namespace

Result<Outcome> eval_stmt(const Expr& stmt, Ctx& ctx, TraceMap* trace) {
  const auto* c = stmt.as<ex::Control>();
  if (!c) return eval_sentence(stmt, ctx, trace);
  ctx.empty_branch = false;
  ctx.quiet = 0;
  if (!c->control) return fail(ErrorKind::Internal, "a control statement without its structure");
  auto r = run_control(*c->control, c->span, ctx, trace);
  if (!r) return r;
  if (c->control->as<ctl::Label>()) return r;
  if (!r->value) {
    ctx.quiet = 0;
    if (r->flow.kind == Flow::Normal && !ctx.env.defs.empty() && ctx.env.defs.back() && ctx.env.defs.back()->empty)
      r->value = *ctx.env.defs.back()->empty;
  }
  if (trace && r->value) {
    Note note;
    note.shape = r->value->shape;
    note.column_major = r->value->layout == Layout::ColMajor;
    note.kind = r->value->kind();
    (*trace)[node_id(stmt)] = std::move(note);
  }
  return r;
}

namespace {

template <bool Definition>
Result<Flow> run_body(const Block& block, Carried& value, Ctx& ctx, TraceMap* trace, limits::Here& here, bool room) {
  ArrayBlocks run(value, ctx, trace, here, room);
  Flow f;
  if (!block::steps<ArrayBlocks, Definition>(run, block, f)) return std::unexpected(std::move(value.error()));
  return f;
}

}  // namespace

Result<Outcome> run_block(const Block& block, std::optional<Array> start, Ctx& ctx, TraceMap* trace) {
  Carried value;
  if (start) value.set(std::move(*start));
  auto f = run_body(block, value, ctx, trace, limits::here());
  if (!f) return std::unexpected(std::move(f.error()));
  return Outcome{value.take(), *f};
}

Error over_budget(const Expr& stmt) {
  return make_error(ErrorKind::Domain,
                    "one call of a definition ran more than " + std::to_string(STATEMENT_BUDGET) + " statements",
                    stmt.span())
      .note("a loop written with \u2192 needs a branch that leaves it");
}

BodyEnd run_definition(const Block& body, Ctx& ctx, limits::Here& here, Result<Array>& out) {
  Carried value(out);
  ArrayBlocks run(value, ctx, nullptr, here, false);
  Flow f;
  // A failed step left its error where the call returns it.
  if (!block::steps<ArrayBlocks, true>(run, body, f)) [[unlikely]]
    return BodyEnd::Failed;
  return value.settle() ? BodyEnd::Value : BodyEnd::None;
}

std::pair<std::uint8_t, std::uint64_t> branch_target(const ExplicitDef* def, std::int64_t line) {
  if (!def) return {1, 0};
  if (!def->lines.empty()) {
    for (std::size_t i = 0; i < def->lines.size(); ++i)
      if (line >= 0 && def->lines[i] == std::uint64_t(line)) return {0, i};
    if (line <= 0) return {1, 0};
    if (std::uint64_t(line) < def->lines.back()) return {2, 0};
    return {1, 0};
  }
  if (line <= 0 || std::uint64_t(line) > def->body.size()) return {1, 0};
  return {0, std::uint64_t(line - 1)};
}


namespace {

// Asked on every run, so it allocates nothing: a phrase with more pending branches than the
// stack holds is simply taken as not closed.
bool closed_expr(const Expr& e) {
  std::array<const Expr*, 32> work;
  std::size_t top = 0;
  work[top++] = &e;
  while (top > 0) {
    const Expr* n = work[--top];
    if (n->as<ex::Const>() || n->as<ex::Param>()) continue;
    if (top + 2 > work.size()) return false;
    if (auto m = n->as<ex::Monad>()) {
      if (!m->verb.is_pure()) return false;
      work[top++] = m->y.get();
    } else if (auto d = n->as<ex::Dyad>()) {
      if (!d->verb.is_pure()) return false;
      work[top++] = d->y.get();  // the left side, often a leaf, is looked at first
      work[top++] = d->x.get();
    } else {
      return false;
    }
  }
  return true;
}

// An environment kept per thread (one per language, as APL's is seeded) for the runs of programs
// closed over their arguments: building the locale tables anew costs more than a small run. A
// run nested inside another on the same thread builds its own.
class Reused {
 public:
  explicit Reused(bool apl) : slot_(apl ? apl_slot() : j_slot()) {
    if (slot_.busy) return;
    slot_.busy = true;
    held_ = true;
  }
  Reused(const Reused&) = delete;
  Reused& operator=(const Reused&) = delete;
  ~Reused() {
    if (!held_) return;
    slot_.env.args.clear();
    slot_.busy = false;
  }
  explicit operator bool() const { return held_; }
  verb::Env& env() { return slot_.env; }

 private:
  struct Slot {
    verb::Env env;
    bool busy = false;
  };
  static Slot& j_slot() {
    thread_local Slot s;
    return s;
  }
  static Slot& apl_slot() {
    thread_local Slot s = [] {
      Slot fresh;
      sysvar::seed(fresh.env);
      return fresh;
    }();
    return s;
  }
  Slot& slot_;
  bool held_ = false;
};

}  // namespace

bool Program::closed_over_args() const {
  for (const Expr& stmt : statements)
    if (!closed_expr(stmt)) return false;
  return true;
}

Result<RunResult> Program::run_detail_on_io(std::vector<Array> inputs, const OutSink& out, const InSource* inp,
                                            const device::Device* device) const {
  return exec_taking(inputs, out, inp, device, nullptr);
}

Result<RunResult> Program::run_taking(std::vector<Array>& inputs, const OutSink& out, const InSource* inp,
                                      const device::Device* device) const {
  return exec_taking(inputs, out, inp, device, nullptr);
}

Result<RunResult> Program::exec(std::vector<Array> inputs, const OutSink& out, const InSource* inp,
                                const device::Device* device, TraceMap* trace) const {
  return exec_taking(inputs, out, inp, device, trace);
}

Result<RunResult> Program::exec_taking(std::vector<Array>& inputs, const OutSink& out, const InSource* inp,
                                       const device::Device* device, TraceMap* trace) const {
  if (inputs.size() != params.size()) {
    return fail(ErrorKind::Value, "this program takes " + takes(params) + ", and was given " + std::to_string(inputs.size()));
  }
  if (!trace && closed_over_args()) {
    if (Reused reused(rules.is_apl()); reused) {
      // The kept environment's empty block goes back to the caller for its next run.
      reused.env().args.swap(inputs);
      return exec_in(reused.env(), out, inp, device, trace);
    }
  }
  verb::Env env(std::move(inputs));
  if (rules.is_apl()) sysvar::seed(env);
  return exec_in(env, out, inp, device, trace);
}

Result<RunResult> Program::exec_in(verb::Env& env, const OutSink& out, const InSource* inp,
                                   const device::Device* device, TraceMap* trace) const {
  const rng::LinkGuard link;  // a random link set by this run ends with it
  const verb::RunningEnv running(env);
  Ctx ctx(cfg(), out, env, inp, device);
  Result<RunResult> done(std::in_place, RunResult{std::nullopt, ctx.cfg.style, false});
  RunResult& result = *done;  // filled where it is returned from, so the value moves once
  for (const Expr& stmt : statements) {
    result.value.reset();  // replaced anyway; an amendment may then write in place
    if (!stmt.as<ex::Control>()) {
      // A sentence's value goes straight into the result, not by way of an outcome.
      auto v = at_sentence(stmt, [&] { return sentence_value(stmt, ctx, trace); });
      if (!v) {
        done = std::unexpected(std::move(v.error()));
        return done;
      }
      result.display = ctx.cfg.style;
      if (valueless_kind(stmt)) {
        result.quiet = false;
      } else {
        result.value.emplace(std::move(*v));
        result.quiet = rules.is_apl() && ctx.quiet != 0;
      }
      continue;
    }
    auto r = at_sentence(stmt, [&] { return eval_stmt(stmt, ctx, trace); });
    // Every way out returns `done` itself, so the value is never moved on the way out.
    if (!r) {
      done = std::unexpected(std::move(r.error()));
      return done;
    }
    if (r->flow.kind != Flow::Normal) {
      done = fail(ErrorKind::Domain, "this control word leaves a definition, and there is none here");
      return done;
    }
    result.display = ctx.cfg.style;
    if (valueless_kind(stmt)) {
      result.value.reset();
      result.quiet = false;
    } else {
      result.value = std::move(r->value);
      result.quiet = rules.is_apl() && ctx.quiet != 0;
    }
  }
  return done;
}

}  // namespace vorn::ir
