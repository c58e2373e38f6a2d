#include "ir/eval.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "ir/explicit.hpp"
#include "ir/leaf.hpp"
#include "ir/node.hpp"
#include "fmt/format.hpp"
#include "fuse/run.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "limits/stack.hpp"
#include "sparse/sparse.hpp"
#include "sysvar/sysvar.hpp"
#include "verb/core/apply.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/entry.hpp"
#include "verb/core/env.hpp"
#include "verb/core/make.hpp"
#include "verb/core/vocabulary.hpp"
#include "verb/scalar/atom_dyad.hpp"
#include "verb/search/order.hpp"
#include "verb/select/atom_index.hpp"
#include "verb/select/select.hpp"
#include "verb/text/text.hpp"
#include "verb/text/utf8.hpp"

namespace vorn::ir {

namespace {

using verb::Ctx;

const std::string_view QUAD = "\u2395";

void record(TraceMap& trace, const Expr& e, const Array& value) {
  Note& n = trace[node_id(e)];  // a fused node's provisional note keeps its kernel fields
  n.shape = value.shape;
  n.column_major = value.layout == Layout::ColMajor;
  n.kind = value.kind();
}

std::unexpected<Error> no_locale(const std::string& locale, const std::string& name, Span span) {
  return std::unexpected(make_error(ErrorKind::Value, "there is no locale " + locale + ", so " + name + " names nothing", span)
                             .note("a numbered locale comes from `18!:3 ''` and from nowhere else"));
}

Result<Array> lookup(const std::string& name, Span span, Ctx& ctx) {
  verb::Env& env = ctx.env;
  if (ctx.cfg.rules.is_j()) {
    if (auto ind = verb::split_indirect(name)) {
      auto locale = env.indirect_locale(ind->second, span);
      if (!locale) return std::unexpected(std::move(locale.error()));
      if (auto v = env.in_locale(*locale, ind->first)) return std::move(*v);
      return fail(ErrorKind::Value, "undefined name: " + ind->first + "_" + *locale + "_", span);
    }
  }
  if (auto missing = env.missing_numbered(name)) return no_locale(*missing, name, span);
  env.touch_locative(name);
  if (auto v = env.get(name)) return std::move(*v);
  return fail(ErrorKind::Value, "undefined name: " + name, span);
}

// Two arrays on the same elements.
bool same_array(const Array& a, const Array& b) {
  return a.shape == b.shape && a.kind() == b.kind() && a.sparse == b.sparse && a.layout == b.layout &&
         a.data.visit([&](const auto& buf) {
           using B = std::decay_t<decltype(buf)>;
           const B* other = b.data.get<typename B::Vec::value_type>();
           return other && other->as_slice().data() == buf.as_slice().data();
         });
}

// Binds `name` to amend(its array): when the binding alone holds the array (`held` being the
// array as looked up), it is moved out so that amend, which takes it to consume and leaves it as
// it was when it fails, can write into it; on failure it goes back.
template <class Amend>
Result<Array> amend_named(const std::string& name, Scope scope, std::optional<Array>& held, Ctx& ctx,
                          const Amend& amend) {
  Array* own = ctx.env.own_value(name, scope);
  if (own && !same_array(*own, *held)) own = nullptr;  // the name was bound again meanwhile
  Array t = own ? std::move(*own) : std::move(*held);
  held.reset();
  auto amended = amend(std::move(t));
  if (!amended) {
    if (own) *own = std::move(t);
    return amended;
  }
  ctx.env.assign(name, *amended, scope);
  return amended;
}

Result<Array> amend_index(const ex::AmendIndex& n, Ctx& ctx, TraceMap* trace) {
  auto target = ctx.env.get(n.name);
  if (!target) return fail(ErrorKind::Value, "undefined name: " + n.name, n.span);
  auto value = eval(*n.value, ctx, trace);
  if (!value) return value;
  std::vector<std::optional<Array>> slots;
  slots.reserve(n.slots.size());
  for (const Box<Expr>& s : n.slots) {
    if (!s) {
      slots.emplace_back();
      continue;
    }
    auto v = eval(*s, ctx, trace);
    if (!v) return v;
    slots.emplace_back(std::move(*v));
  }
  const Array v = value->densified();
  auto amended = amend_named(n.name, n.scope, target, ctx, [&](Array&& t) {
    return verb::amend_at(std::move(t), slots, v, n.origin, ctx.cfg.near_rule(), n.span);
  });
  if (!amended) return amended;
  return value;
}

// J name =. x m} name (also =:, a computed index and x u} name): the amendment of an array held
// by the name alone writes into it. None when the statement has another form.
std::optional<Result<Array>> amend_assign(const ex::Assign& n, Span span, Ctx& ctx, TraceMap* trace) {
  const auto* d = n.value->as<ex::Dyad>();
  if (!d || !ctx.cfg.rules.is_j()) return std::nullopt;
  const auto* y = d->y->as<ex::Name>();
  if (!y || y->name != n.name || verb::split_indirect(n.name)) return std::nullopt;
  const verb::Verb& v = d->verb;
  if (!verb::amends_by_index(v)) return std::nullopt;
  // What evaluating the application node would do, up to applying the verb.
  verb::DepthGuard depth;
  if (auto ok = depth.enter(d->span); !ok) return std::unexpected(std::move(ok.error()));
  verb::NestingGuard level;
  if (auto ok = level.enter(d->span); !ok) return std::unexpected(std::move(ok.error()));
  std::optional<Array> held;
  if (auto r = eval(*d->y, ctx, trace); r) held = std::move(*r);
  else return r;
  auto x = eval(*d->x, ctx, trace);
  if (!x) return x;
  ctx.quiet = 0;
  auto m = verb::amend_index_of(v, *x, *held, ctx, d->span);
  if (!m) return m;
  if (auto missing = ctx.env.missing_numbered(n.name)) return no_locale(*missing, n.name, span);
  auto amended = amend_named(n.name, n.scope, held, ctx, [&](Array&& t) {
    return verb::amend(*m, *x, std::move(t), ctx.cfg.near_rule(), d->span);
  });
  if (amended && trace) record(*trace, *n.value, *amended);
  return amended;
}

// Whether evaluating `e` again gives the value it gave, and does nothing else: applications of
// pure verbs, none made where it runs, on constants, parameters and names.
bool made_again(const Expr& e) {
  std::vector<const Expr*> todo{&e};
  while (!todo.empty()) {
    const Expr& x = *todo.back();
    todo.pop_back();
    if (x.mark.makes) return false;
    if (const auto* m = x.as<ex::Monad>()) {
      if (!m->y || !m->verb.is_pure()) return false;
      todo.push_back(m->y.get());
    } else if (const auto* d = x.as<ex::Dyad>()) {
      if (!d->x || !d->y || !d->verb.is_pure()) return false;
      todo.push_back(d->x.get());
      todo.push_back(d->y.get());
    } else if (!x.as<ex::Const>() && !x.as<ex::Param>() && !x.as<ex::Name>()) {
      return false;
    }
  }
  return true;
}

// Elements from which a fused node writes its answer over an input it made: fewer cost no pages.
constexpr std::uint64_t OVER_MIN = std::uint64_t{1} << 16;

// The input of a fused node, a large temporary of its own made by an application, that its kernel
// may write its answer over (fuse::eval_on), when every input can be made again should the kernel
// decline; null for none.
Array* input_over(const ex::Fused& n, std::vector<Array>& inputs) {
  Array* over = nullptr;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const DataKind k = inputs[i].kind();
    if (!over && inputs[i].count() >= OVER_MIN && (k == DataKind::F64 || k == DataKind::I64) &&
        (n.inputs[i].as<ex::Monad>() || n.inputs[i].as<ex::Dyad>()))
      over = &inputs[i];
  }
  if (!over) return nullptr;
  for (const Expr& i : n.inputs)
    if (!made_again(i)) return nullptr;
  return over;
}

Result<Array> fused(const Expr& e, const ex::Fused& n, Ctx& ctx, TraceMap* trace) {
  // While lifting, each step of the chain is an application that checks what it makes.
  if (ctx.lifting && n.orig) [[unlikely]]
    return eval(*n.orig, ctx, trace);
  std::vector<Array> inputs;
  inputs.reserve(n.inputs.size());
  const auto input = [&](const Expr& i) -> Result<Array> {
    auto v = eval(i, ctx, trace);
    if (!v) return v;
    return sparse::dense_form(*v, n.span);
  };
  for (const Expr& i : n.inputs) {
    auto v = input(i);
    if (!v) return v;
    inputs.push_back(std::move(*v));
  }
  Array* over = trace ? nullptr : input_over(n, inputs);
  auto [result, placement] = fuse::eval_on(ctx.device, n.kernel, inputs, over);
  if (trace) {
    Note note;
    // A kernel run without a device reports no placement, and the note then holds none.
    if (!std::holds_alternative<fuse::Placement::None>(placement.where)) note.placement = std::move(placement);
    note.kernel = result ? 1 : 0;
    note.decline = result ? 6 : fuse::decline_reason(n.kernel, inputs);
    note.kind = DataKind::I64;
    (*trace)[node_id(e)] = std::move(note);
  }
  if (result) return std::move(*result);
  if (!n.fallback || !n.orig) return fail(ErrorKind::Internal, "a fused node without its way back", n.span);
  if (over) {
    // The kernel may have written part of its answer there before it declined.
    const std::size_t i = std::size_t(over - inputs.data());
    auto again = input(n.inputs[i]);
    if (!again) return again;
    inputs[i] = std::move(*again);
  }
  const Expr chain = n.fallback(n.kernel, *n.orig, inputs);
  auto v = eval(chain, ctx, nullptr);
  if (!v) return v;
  return fuse::fallback_finish(n.kernel, std::move(*v));
}

// eval, given this thread's counters: the public entry itself, so a statement's value and an
// argument's are found through one function, not a forwarding one.
[[gnu::always_inline]] inline Result<Array> eval_at(const Expr& e, Ctx& ctx, TraceMap* trace, limits::Here& here) {
  return eval(e, ctx, trace, here);
}

// An array an argument's evaluation may come to hold. Made at every argument, so made for
// nothing: a std::optional<Array> is zeroed whole when it is made.
class Held {
 public:
  Held() {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { reset(); }

  template <class A>
  Array& emplace(A&& a) {
    reset();
    ::new (static_cast<void*>(&value_)) Array(std::forward<A>(a));
    has_ = true;
    return value_;
  }
  void reset() {
    if (has_) value_.~Array();
    has_ = false;
  }

 private:
  union {
    Array value_;
  };
  bool has_ = false;
};

// An argument of an application that is a leaf: a parameter or a constant is read where it
// lies, after the checks its evaluation makes, so applying a verb to it copies nothing; a local of
// the running definition is copied into `held`. Null when the node is no such leaf.
Result<const Array*> leaf_operand(const Expr& e, Ctx& ctx, TraceMap* trace, Held& held,
                                  limits::Here& here = limits::here()) {
  const Array* leaf = nullptr;
  bool copy = false;
  if (!trace) {
    if (const auto* c = e.as<ex::Const>()) {
      leaf = &c->value;
    } else if (const auto* p = e.as<ex::Param>(); p && p->index < ctx.env.args.size()) {
      leaf = &ctx.env.args[p->index];
    } else if (const auto* nm = e.as<ex::Name>(); nm && nm->slot != verb::NO_SLOT) {
      // A local of the running definition is copied: the application may bind the name again.
      if (verb::Frame* f = ctx.env.frame_of(nm->owner)) leaf = f->slot(nm->slot), copy = true;
    }
  }
  if (!leaf) return nullptr;
  // A leaf holds its level only while it is read: the bound is asked, the count left alone.
  if (here.depth + 1 > verb::DEPTH_LIMIT) [[unlikely]] {
    verb::DepthGuard level;
    if (auto ok = level.enter(here, e.span()); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (limits::stack_low(here)) [[unlikely]] return std::unexpected(limits::too_deep(e.span()));
  limits::poll(here);
  if (copy) return &held.emplace(*leaf);
  return leaf;
}

// An argument of an application: a leaf where leaf_operand reads it, anything else evaluated
// into `held`.
Result<const Array*> operand(const Expr& e, Ctx& ctx, TraceMap* trace, Held& held) {
  auto leaf = leaf_operand(e, ctx, trace, held);
  if (!leaf || *leaf) return leaf;
  auto v = eval(e, ctx, trace);
  if (!v) return std::unexpected(std::move(v.error()));
  return &held.emplace(std::move(*v));
}

// then(a local's array, taken out of the frame, and the same as a temporary of the application's
// own) for an argument of a scalar primitive that reads the local for the last time (Mark::last),
// after the checks leaf_operand makes; the array is put back when the application fails, so the
// name holds it as before. None, having done nothing, when the local holds no array of rank 1 or
// more, while lifting, or when a check would fail (the usual read then gives the error).
template <class Then>
std::optional<Result<Array>> with_last_read(const Expr& e, Ctx& ctx, limits::Here& here, const Then& then) {
  if (ctx.lifting) return std::nullopt;
  const auto& nm = marked<ex::Name>(e);
  verb::Frame* f = ctx.env.frame_of(nm.owner);
  const Array* v = f ? f->array_at(nm.slot) : nullptr;
  if (!v || v->rank() == 0 || here.depth + 1 > verb::DEPTH_LIMIT || limits::stack_low(here)) return std::nullopt;
  limits::poll(here);
  Array t = *f->take_slot(nm.slot);
  auto r = then(t, &t);
  if (!r) f->put_back(nm.slot, std::move(t));
  return r;
}

// then(the argument's value, the value again when it is a temporary of this application's own,
// else null) for an argument of an application, read as operand reads it; an evaluated argument
// is handed on where its evaluation left it, not moved. `scalar()`: whether the application is of
// a scalar primitive, which a local read for the last time is handed to as a temporary; asked only
// of such a read.
// `here`: the running thread's counters.
template <class Then, class Scalar = bool (*)()>
Result<Array> with_operand(const Expr& e, Ctx& ctx, TraceMap* trace, limits::Here& here, const Then& then,
                           const Scalar& scalar = [] { return false; }) {
  // Only a constant, a parameter or a name may be such a leaf: an application goes straight to
  // its evaluation, without asking.
  if (const std::size_t k = e.index(); k == Expr::index_of<ex::Const> || k == Expr::index_of<ex::Param> ||
                                       k == Expr::index_of<ex::Name>) {
    if (e.mark.last && !trace && scalar()) [[unlikely]]
      if (auto r = with_last_read(e, ctx, here, then)) return std::move(*r);
    Held held;
    auto leaf = leaf_operand(e, ctx, trace, held, here);
    if (!leaf) return std::unexpected(std::move(leaf.error()));
    if (*leaf) return then(**leaf, nullptr);
  }
  auto v = eval_at(e, ctx, trace, here);
  if (!v) return v;
  return then(*v, &*v);
}


// Counts k units of work towards the next look at the stop check, as k polls would, touching
// the thread's count once when no look falls due among them.
void polls(std::uint32_t k, limits::Here& here = limits::here()) { poll_units(here, k); }

// x f y, f a scalar primitive and x and y leaves, with the values the leaves hold. Found by
// looking only (tree_value), so it may be asked before anything else is done. Written field by
// field: a copy of the record read back whole right after its fields were written stalls.
struct LeafDyad {
  verb::ScalarDyad op;
  const Array* x;
  const Array* y;
  const ex::Dyad* node = nullptr;
  const verb::Prim* prim;
};

// The checks evaluating the node `a` makes, from a depth of `depth`, one by one in their order:
// the node's depth, the stack and the node's nesting, then the leaves' depth one further down
// (both leaves lie at the same depth and stack, so x passes when y does). For when one of them
// may fail; nothing is held.
[[gnu::cold, gnu::noinline]] Result<void> atom_node_limits(const ex::Dyad& d, std::uint64_t depth) {
  const Span span = d.span;
  if (depth + 2 > verb::DEPTH_LIMIT) {
    verb::DepthGuard node;
    if (auto ok = node.enter(span); !ok) return ok;
    if (auto ok = limits::stack_room(span); !ok) return ok;
    verb::NestingGuard level;
    if (auto ok = level.enter(span); !ok) return ok;
    verb::DepthGuard leaf;
    if (auto ok = leaf.enter(d.y->span()); !ok) return ok;
  }
  if (auto ok = limits::stack_room(span); !ok) return ok;
  if (limits::here().nesting + 1 > verb::NESTING_LIMIT) {
    verb::NestingGuard level;
    if (auto ok = level.enter(span); !ok) return ok;
  }
  return {};
}

// The checks evaluating x f y whose two sides are leaves makes: each count read once, and one by
// one only when one of them is near its bound.
[[gnu::always_inline]] inline Result<void> leaf_dyad_checks(const ex::Dyad& d, limits::Here& here = limits::here()) {
  const std::uint64_t depth = here.depth;
  if (depth + 2 > verb::DEPTH_LIMIT || here.nesting + 1 > verb::NESTING_LIMIT || limits::stack_low(here)) [[unlikely]]
    return atom_node_limits(d, depth);
  return {};
}

// A tree of applications with atom steps on atoms that leaves hold (x + y, 0 = 2 | y, <. y % 2,
// y <.@% 2), as its mark finds it, is worked out on plain values, each application by its atom
// step, with no array made between; the mark holds what the whole tree costs the general
// evaluation in counts.
struct TreeCost {
  std::uint32_t polls = 0;
  std::uint32_t levels = 0;  // below the node the tree stands at
  std::uint32_t nests = 0;
};

bool atom_tree(const Expr& e, Ctx& ctx, limits::Here& here, verb::Atom& out);

// The array a leaf holds, as leaf_value finds it, but null for a local that holds a plain atom,
// of which no array is made.
[[gnu::always_inline]] inline const Array* leaf_list(const Expr& e, Ctx& ctx) {
  if (e.mark.side != Mark::Slot) return leaf_value(e, ctx);
  const auto& nm = marked<ex::Name>(e);
  const verb::Frame* f = ctx.env.frame_of(nm.owner);
  return f ? f->array_at(nm.slot) : nullptr;
}

// One side of an application in such a tree: the atom a leaf holds, read here, or a further
// application's value.
[[gnu::always_inline]] inline bool atom_side(const Expr& e, Ctx& ctx, limits::Here& here, verb::Atom& out) {
  if (e.mark.side == Mark::Tree) return atom_tree(e, ctx, here, out);
  return leaf_atom_of(e, ctx, out);
}

// The value of the marked tree `e`; false, anything done left unseen, when a leaf holds no atom or
// a step declines. A step other than a scalar dyad's is the verb's own atom step, as applying
// the verb takes it; while lifting, the application is left to check its arguments.
bool atom_tree(const Expr& e, Ctx& ctx, limits::Here& here, verb::Atom& out) {
  const Mark& m = e.mark;
  if (m.step == Mark::AtomMonad) {
    const ex::Monad& n = marked<ex::Monad>(e);
    verb::Atom y;
    return !ctx.lifting && atom_side(*n.y, ctx, here, y) && verb::atom_monad(n.verb, y, out, ctx, here);
  }
  const ex::Dyad& d = marked<ex::Dyad>(e);
  verb::Atom x, y;
  // An atom index into the list a leaf holds (i { y, Y[I], I⊃Y): the element read in place.
  if (const verb::Prim* p = d.verb.prim(); m.step == Mark::AtomDyad && p && verb::indexes_one_atom(*p)) {
    const Array* list = leaf_list(*d.y, ctx);
    return !ctx.lifting && list && atom_side(*d.x, ctx, here, x) && verb::atom_index(*p, x, *list, out);
  }
  if (!atom_side(*d.y, ctx, here, y) || !atom_side(*d.x, ctx, here, x)) return false;
  if (m.step == Mark::AtomDyad) return !ctx.lifting && verb::atom_dyad(d.verb, x, y, out, ctx, here);
  const auto r = verb::atom_dyad_value(m.op, x, y, ctx.cfg.tol);
  if (!r) return false;
  // Field by field: the kernel's answer was written so just now, and a whole copy read back stalls.
  out.kind = r->kind;
  out.i = r->i;
  out.f = r->f;
  return true;
}

// Whether no check evaluating a tree of cost `c` makes can fail (`above`, `above_polls` and `room`
// as for tree_value); then its counts, as that evaluation makes them.
[[gnu::always_inline]] inline bool tree_passes(const TreeCost& c, Ctx& ctx, limits::Here& here, std::uint32_t above,
                                               std::uint32_t above_polls, bool room) {
  // The general evaluation takes a few frames per level, far within this margin.
  constexpr std::uintptr_t FRAMES = std::uintptr_t{64} << 10;
  if (!room || c.levels + above > 3 || c.nests > 1) {  // else within what atom_room() found
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here.depth + above + c.levels > verb::DEPTH_LIMIT || here.nesting + c.nests > verb::NESTING_LIMIT ||
        frame < limits::stack_floor(here) + FRAMES) [[unlikely]]
      return false;
  }
  polls(c.polls + above_polls, here);
  ctx.quiet = 0;
  ctx.empty_branch = false;
  return true;
}

// The leaves of a tree of one application on two leaves, as tree_value reports them when they are
// not two atoms; nothing when a leaf holds no value.
[[gnu::cold, gnu::noinline]] void pair_leaves(const ex::Dyad& d, const Mark& m, Ctx& ctx, LeafDyad& leaves) {
  const Array* yl = leaf_value(*d.y, ctx);
  const Array* xl = yl ? leaf_value(*d.x, ctx) : nullptr;
  if (!xl) return;
  leaves.op = m.op;
  leaves.x = xl;
  leaves.y = yl;
  leaves.node = &d;
  leaves.prim = d.verb.prim();
}

// The atom a node `e` gives when it is marked as such a tree, with the counts evaluating it makes
// (and `above_polls` units for the nodes above it that the caller stands for, `above` levels
// further down); none, having done nothing, when it is no such tree, a leaf holds no atom, the
// kernel declines, or a depth, nesting or stack check could fail on the way: the general
// evaluation then gives the answer or the error.
// `here`: the running thread's counters. `room`: atom_room() held for the loop running the node,
// which covers a tree of one application on leaves below an assignment. `leaves`, when given, is
// filled when the node is one scalar dyad on two leaves, whatever they hold.
// The atom is written into `out` field by field and true returned: a record written by fields and
// copied whole right after stalls, and a loop step reads its atom at once.
[[gnu::always_inline]] inline bool tree_value(const Expr& e, Ctx& ctx, limits::Here& here, verb::Atom& out,
                                              std::uint32_t above = 0, std::uint32_t above_polls = 0,
                                              bool room = false, LeafDyad* leaves = nullptr) {
  const Mark& m = e.mark;
  if (m.side != Mark::Tree) return false;
  if (m.pair) {
    const ex::Dyad& d = marked<ex::Dyad>(e);
    // The smallest tree, one application on two leaves, read without the walk; its answer is
    // handed back where the kernel made it, not copied.
    verb::Atom x, y;
    if (!leaf_atom_of(*d.y, ctx, y) || !leaf_atom_of(*d.x, ctx, x)) [[unlikely]] {
      // Not two atoms: the leaves' arrays, for the caller's scalar dyad on whole arrays.
      if (leaves) pair_leaves(d, m, ctx, *leaves);
      return false;
    }
    const auto r = verb::atom_dyad_value(m.op, x, y, ctx.cfg.tol);
    if (!r || !tree_passes(TreeCost{4, 2, 1}, ctx, here, above, above_polls, room)) return false;
    out.kind = r->kind;
    out.i = r->i;
    out.f = r->f;
    return true;
  }
  // Out of line: a taller tree.
  return atom_tree(e, ctx, here, out) &&
         tree_passes(TreeCost{m.polls, m.levels, m.nests}, ctx, here, above, above_polls, room);
}

// Whether the leaves of `l` hold simple arrays (dense, row-major, not boxed) whose cells under the
// primitive's ranks are their atoms: applying the primitive to them is then the scalar dyad
// itself, and `leaf_dyad` evaluates the node with nothing between.
bool simple_leaves(const LeafDyad& l) {
  const auto simple = [](const Array& a) {
    return !a.sparse && a.layout == Layout::RowMajor && a.kind() != DataKind::Box;
  };
  if (!simple(*l.x) || !simple(*l.y)) return false;
  return verb::cell_rank(l.prim->ranks[1], l.x->rank()) == 0 && verb::cell_rank(l.prim->ranks[2], l.y->rank()) == 0;
}

// Whether a leaf read for the last time holds an array whose storage a scalar dyad may write its
// result over: floats, or integers when `ints`, of rank 1 or more.
bool spare_leaf(const Expr& side, const Array& v, bool ints) {
  return side.mark.last && v.rank() > 0 && (v.kind() == DataKind::F64 || (ints && v.kind() == DataKind::I64));
}

// leaf_dyad's application when a leaf is a local read for the last time: its array (a float one
// first, then the right one) taken out of the frame and offered to the primitive as its spare
// (Ctx::spare), as a temporary is offered; put back when the application fails.
[[gnu::noinline]] Result<Array> leaf_dyad_over(const LeafDyad& l, Span span, Ctx& ctx) {
  const auto& row = verb::vocabulary().row(l.prim->dyad.code);
  const ex::Dyad& d = *l.node;
  const bool right = spare_leaf(*d.y, *l.y, false) || (spare_leaf(*d.y, *l.y, true) && !spare_leaf(*d.x, *l.x, false));
  if (!right && !spare_leaf(*d.x, *l.x, true)) return row.fn(*l.prim, *l.x, *l.y, ctx, span);
  const auto& nm = marked<ex::Name>(right ? *d.y : *d.x);
  verb::Frame* f = ctx.env.frame_of(nm.owner);
  std::optional<Array> t = f ? f->take_slot(nm.slot) : std::nullopt;
  if (!t) return row.fn(*l.prim, *l.x, *l.y, ctx, span);
  ctx.spare = &*t;
  auto r = row.fn(*l.prim, right ? *l.x : *t, right ? *t : *l.y, ctx, span);
  ctx.spare = nullptr;
  if (!r) f->put_back(nm.slot, std::move(*t));
  return r;
}

// The value of a node whose leaves are simple, with the checks and counts evaluating it makes.
// The scalar dyad neither nests nor reads the levels, so they are asked for, not held.
Result<Array> leaf_dyad(const LeafDyad& l, Span span, Ctx& ctx, limits::Here& here) {
  if (auto ok = leaf_dyad_checks(*l.node, here); !ok) return std::unexpected(std::move(ok.error()));
  polls(4, here);  // the node, its two leaves and the application
  ctx.quiet = 0;
  ctx.empty_branch = false;
  if ((l.node->y->mark.last || l.node->x->mark.last) && l.x != l.y) [[unlikely]]
    return leaf_dyad_over(l, span, ctx);
  return verb::vocabulary().row(l.prim->dyad.code).fn(*l.prim, *l.x, *l.y, ctx, span);
}

}  // namespace

// called_definition past $: and APL's self-reference, out of line: a named verb's lookup.
const std::shared_ptr<const ExplicitDef>* named_definition(const verb::Verb& v, verb::Env& env) {
  const verb::Verb* w = &v;
  if (const auto* named = v.as<verb::form::Named>()) {
    w = env.verb_cache.find(env.verbs, named, named->name);
    if (!w || (env.texts_run > 0 && env.has_value(named->name))) return nullptr;
  }
  const auto* e = w->as<verb::form::Explicit>();
  return e ? &e->def : nullptr;
}

namespace {

// Applying `verb`, which calls `def` at once, to the atom y (and x when given) after the
// application node's own checks and its level, with the checks and counts applying it and
// entering the call make, in their order.
[[gnu::always_inline]] inline Result<Array> enter_atom_call(const verb::Verb& verb,
                                                           const std::shared_ptr<const ExplicitDef>& def,
                                                           const Array* x, const verb::Atom& y, const Span& span,
                                                           Ctx& ctx, limits::Here& here) {
  verb::CallEntry entry;
  if (auto ok = entry.enter(verb, span, here, ctx.env); !ok) [[unlikely]]
    return std::unexpected(std::move(ok.error()));
  ctx.quiet = 0;
  ctx.empty_branch = false;
  return call_explicit_atom(def, x, y, span, ctx, here);
}

// Writes an atom into slot k of frame f, held there as a plain value: a loop step makes no array.
[[gnu::always_inline]] inline void store_atom(verb::Frame& f, std::uint32_t k, const verb::Atom& v) {
  f.put_atom(k, v);
}

// name =. value, marked as an assignment of a local of the running definition whose value is a
// tree of scalar dyads on atoms (tree_value). The atom stored; none when the definition is not
// the one running or the tree declines.
bool assign_atom(const ex::Assign& n, Ctx& ctx, limits::Here& here, verb::Atom& a) {
  verb::Frame* f = ctx.env.frame_of(n.owner);
  if (!f) return false;
  if (!tree_value(*n.value, ctx, here, a)) return false;
  store_atom(*f, n.slot, a);
  return true;
}

// Whether the list `a , x` keeps a's kind and lays x's atoms after a's: a nonempty simple list and
// a simple scalar or list of its kind, or of a narrower number.
bool appends_within(const Array& a, const Array& x) {
  auto simple = [](const Array& v) { return !v.sparse && !v.proto && v.kind() != DataKind::Box; };
  if (a.rank() != 1 || a.count() == 0 || x.rank() > 1 || !simple(a) || !simple(x)) return false;
  const DataKind ka = a.kind(), kx = x.kind();
  if (ka == kx) return true;
  return (ka == DataKind::I64 && kx == DataKind::Bool) ||
         (ka == DataKind::F64 && (kx == DataKind::Bool || kx == DataKind::I64));
}

// name =. name , x (J) and name <- name , x (APL): a list held by the name alone grows in place,
// its storage growing by doubling, so building a list by appending is linear. The right
// argument is evaluated first, as in the application itself. None when the statement has
// another form.
std::optional<Result<Array>> append_assign(const ex::Assign& n, Span span, Ctx& ctx, TraceMap* trace) {
  const auto* d = n.value->as<ex::Dyad>();
  if (!d || trace) return std::nullopt;
  const auto* a = d->x->as<ex::Name>();
  if (!a || a->name != n.name || n.name.starts_with(QUAD)) return std::nullopt;
  const bool j = ctx.cfg.rules.is_j();
  if (j && verb::split_indirect(n.name)) return std::nullopt;
  const verb::Prim* p = d->verb.prim();
  if (!p || p->dyad.code != (j ? verb::DyadOp::AppendLeading : verb::DyadOp::AppendLast) ||
      (j && ctx.cfg.apl_agreement))
    return std::nullopt;
  // What evaluating the application node would do, up to applying the verb.
  verb::DepthGuard depth;
  if (auto ok = depth.enter(d->span); !ok) return std::unexpected(std::move(ok.error()));
  verb::NestingGuard level;
  if (auto ok = level.enter(d->span); !ok) return std::unexpected(std::move(ok.error()));
  Held hx;
  std::optional<Array> held;
  auto x = operand(*d->y, ctx, trace, hx);
  if (!x) return std::unexpected(std::move(x.error()));
  auto h = eval(*d->x, ctx, trace);
  if (!h) return h;
  held = std::move(*h);
  Array* own = nullptr;
  if (appends_within(*held, **x) && !ctx.env.missing_numbered(n.name)) {
    own = ctx.env.own_value(n.name, n.scope);
    if (own && !same_array(*own, *held)) own = nullptr;  // found elsewhere than the binding assigned
  }
  if (!own) {
    limits::here().prepaid = true;
    auto v = d->verb.dyad(*held, **x, ctx, d->span);
    if (!v) return v;
    if (auto missing = ctx.env.missing_numbered(n.name)) return no_locale(*missing, n.name, span);
    ctx.env.assign(n.name, *v, n.scope);
    return v;
  }
  // The binding's array, now held here alone unless something else shares its storage, in which
  // case the write copies it first.
  Array t = std::move(*own);
  held.reset();
  const Array& y = **x;
  if (y.kind() == t.kind()) {
    t.data.extend_from(y.data);
  } else {
    t.data.extend_from(*y.data.cast(t.kind()));
  }
  t.shape[0] += y.count();
  ctx.env.assign(n.name, t, n.scope);
  return t;
}

// The error of a node past the depth bound, or else of one where the stack runs low.
[[gnu::cold, gnu::noinline]] Result<Array> node_refused(const Expr& e, limits::Here& here) {
  verb::DepthGuard level;
  if (auto ok = level.enter(here, e.span()); !ok) return std::unexpected(std::move(ok.error()));
  return std::unexpected(limits::too_deep(e.span()));
}

// The error of a node, within the depth bound, where the stack runs low.
[[gnu::cold, gnu::noinline]] Result<Array> stack_refused(const Expr& e) {
  return std::unexpected(limits::too_deep(e.span()));
}

// Whether two lists hold the same elements, bit for bit: the same storage, or equal bytes.
bool same_list(const Array& a, const Array& b) {
  if (a.rank() != 1 || a.shape != b.shape || a.kind() != b.kind() || a.sparse || b.sparse) return false;
  if (same_array(a, b)) return true;
  const auto bytes = [](const Array& v) -> std::span<const std::byte> {
    switch (v.kind()) {
      case DataKind::Bool: return std::as_bytes(v.data.view<std::uint8_t>());
      case DataKind::I64: return std::as_bytes(v.data.view<std::int64_t>());
      case DataKind::F64: return std::as_bytes(v.data.view<double>());
      case DataKind::Char: return std::as_bytes(v.data.view<char32_t>());
      default: return {};
    }
  };
  const auto p = bytes(a), q = bytes(b);
  if (p.empty()) return false;
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  for (std::size_t at = 0; at < p.size(); at += BLOCK) {
    const std::size_t len = std::min(BLOCK, p.size() - at);
    if (std::memcmp(p.data() + at, q.data() + at, len) != 0) return false;
    limits::poll();
  }
  return true;
}

// X[⍋X] and X[⍒X] (Mark::sorts) after the node's checks and its level: the value, then the grade
// node as eval takes it up to applying the grade. Where the grade's argument holds the value's
// elements and a sort gives the indexing's answer, the sort; else the grade is applied and the
// value indexed by it, as the node does in general.
Result<Array> self_sort_node(const ex::Dyad& n, const Span& span, Ctx& ctx, limits::Here& here) {
  const Expr& ge = *n.x;
  const ex::Monad& g = marked<ex::Monad>(ge);
  return with_operand(*n.y, ctx, nullptr, here, [&](const Array& y, Array*) -> Result<Array> {
    std::optional<Array> sorted;
    auto grade = [&]() -> Result<Array> {
      verb::DepthGuard depth;
      if (!depth.enter(here, std::nullopt)) [[unlikely]]
        return node_refused(ge, here);
      if (limits::stack_low(here)) [[unlikely]]
        return stack_refused(ge);
      limits::poll(here);
      verb::NestingGuard level;
      if (auto ok = level.enter(here, g.span); !ok) return std::unexpected(std::move(ok.error()));
      return with_operand(*g.y, ctx, nullptr, here, [&](const Array& z, Array*) -> Result<Array> {
        // A list beyond the ceiling is left to the grade, which refuses it.
        if (same_list(y, z) && limits::count(y.shape[0], g.span)) {
          const bool down = g.verb.prim()->monad.code == verb::MonadOp::GradeDown;
          sorted = verb::sorted_by_grade(y, down, verb::item_order(ctx.cfg.rules, ctx.cfg.tol));
          if (sorted) {
            // What applying the grade and then the indexing leave behind.
            ctx.quiet = 0;
            ctx.empty_branch = false;
            return Array();
          }
        }
        here.prepaid = true;
        return g.verb.monad(z, ctx, g.span, here);
      });
    }();
    if (!grade) return grade;
    if (sorted) return std::move(*sorted);
    here.prepaid = true;
    return n.verb.dyad(*grade, y, ctx, span, here);
  });
}

// f y and x f y where this sentence makes f (its noun operands read here): the right argument,
// then f, then the left argument, as the sentence is read from the right. After the node's
// checks and its level.
Result<Array> made_application(const verb::Verb& verb, const Expr* x_node, const Expr& y_node, const Span& span,
                               Ctx& ctx, TraceMap* trace, limits::Here& here) {
  return with_operand(y_node, ctx, trace, here, [&](const Array& y, Array*) -> Result<Array> {
    auto f = verb::make_verb(verb, ctx, span);
    if (!f) return std::unexpected(std::move(f.error()));
    if (!x_node) {
      here.prepaid = true;
      return f->monad(y, ctx, span, here);
    }
    return with_operand(*x_node, ctx, trace, here, [&](const Array& x, Array*) -> Result<Array> {
      here.prepaid = true;
      return f->dyad(x, y, ctx, span, here);
    });
  });
}

// The node rule's policy on whole arrays (see ir/node.hpp): the general evaluation, with the
// fast paths its marks allow. Every step is taken after the node's checks and its level.
struct ArrayNodes {
  using Out = Result<Array>;
  using Value = Array;
  Ctx& ctx;
  TraceMap* trace;
  limits::Here& here;

  Out fail(Error&& e) { return std::unexpected(std::move(e)); }

  Out made(const verb::Verb& v, const Expr* x, const Expr& y, const Span& span) {
    return made_application(v, x, y, span, ctx, trace, here);
  }

  template <class Then, class Scalar>
  [[gnu::always_inline]] Out operand(const Expr& e, const Then& then, const Scalar& scalar) {
    return with_operand(e, ctx, trace, here, then, scalar);
  }

  // The atom a tree of atom steps on leaves gives (tree_value); the general way for anything else.
  template <class Then, class Otherwise>
  [[gnu::always_inline]] Out atom_operand(const Expr& e, const Then& then, const Otherwise& otherwise) {
    if (!trace)
      if (verb::Atom y; tree_value(e, ctx, here, y)) return then(y);
    return otherwise();
  }

  // The call of the definition v calls at once, entered as applying v enters it. When v calls no
  // definition at once (found after the left argument, which may define its name again) or the
  // left argument is no row-major array, v applied as the node applies it.
  [[gnu::always_inline]] Out call(const verb::Verb& v, const Array* x, const verb::Atom& y, const Span& span) {
    const auto* def = called_definition(v, ctx.env);
    if (!def || (x && (x->sparse || x->layout != Layout::RowMajor))) {
      here.prepaid = true;
      return x ? v.dyad(*x, y.array(), ctx, span, here) : v.monad(y.array(), ctx, span, here);
    }
    return enter_atom_call(v, *def, x, y, span, ctx, here);
  }

  template <class Otherwise>
  Out sorted(const ex::Dyad& n, const Otherwise& otherwise) {
    if (!trace && !ctx.lifting) return self_sort_node(n, n.span, ctx, here);
    return otherwise();
  }

  // A scalar primitive on an atom: what applying it does (its level the node's, a count, the
  // flags cleared, then the scalar monad) without the application's dispatch.
  [[gnu::always_inline]] Out monad(const verb::Verb& v, const Array& y, Array* y_temp, const Span& span) {
    if (!trace)
      if (const verb::Prim* p = v.prim(); p && p->monad.code == verb::MonadOp::Scalar) {
        if (y.rank() == 0 && !y.sparse && y.layout == Layout::RowMajor && !limits::stack_low(here)) [[likely]] {
          here.prepaid = false;
          limits::poll(here);
          ctx.quiet = 0;
          ctx.empty_branch = false;
          return verb::vocabulary().row(p->monad.code).fn(*p, y, ctx, span);
        }
        here.prepaid = true;
        return verb::monad_offering(v, y, y_temp, ctx, span, here);
      }
    here.prepaid = true;
    return v.monad(y, ctx, span, here);
  }

  // Two atoms: what applying the primitive does, without its machinery of frames. The answer is
  // made anew as an atom of rank 0, built where it goes, when the argument of this application's
  // own it replaces is one (cheaper than writing it into that argument's array and moving that
  // out); else written into that argument, keeping its shape.
  template <class Otherwise>
  [[gnu::always_inline]] Out scalar(const Mark& m, const Array& x, const Array& y, Array* x_temp, Array* y_temp,
                                    const Otherwise& otherwise) {
    if (trace) return otherwise();
    if (const auto r = verb::atom_dyad_value(m.op, x, y, ctx.cfg.tol)) {
      limits::poll(here);
      ctx.quiet = 0;
      ctx.empty_branch = false;
      Array* temp = y_temp ? y_temp : x_temp;
      if (!temp) return r->array();
      if (temp->rank() == 0) return r->answer();
      r->store(*temp);
      return std::move(*temp);
    }
    return otherwise();
  }

  [[gnu::always_inline]] Out dyad(const verb::Verb& v, const Array& x, const Array& y, Array* x_temp,
                                  Array* y_temp, const Span& span) {
    here.prepaid = true;
    return verb::dyad_offering(v, x, y, x_temp, y_temp, ctx, span, here);
  }
};

// `here`: the running thread's counters. Inline in eval, its one caller: one frame a node.
[[gnu::always_inline]] inline Result<Array> eval_node(const Expr& e, Ctx& ctx, TraceMap* trace, limits::Here& here) {
  const auto node = [&](const auto& n) -> Result<Array> {
        using T = std::decay_t<decltype(n)>;
        const Span& span = n.span;  // read in the node, without a second visit
        if constexpr (std::is_same_v<T, ex::Const>) {
          return n.value;
        } else if constexpr (std::is_same_v<T, ex::Param>) {
          return ctx.env.arg(n.index);
        } else if constexpr (std::is_same_v<T, ex::Name>) {
          if (n.slot != verb::NO_SLOT)
            if (verb::Frame* f = ctx.env.frame_of(n.owner))
              if (const Array* v = f->slot(n.slot)) return *v;
          return lookup(n.name, span, ctx);
        } else if constexpr (std::is_same_v<T, ex::Assign>) {
          if (auto r = amend_assign(n, span, ctx, trace)) return std::move(*r);
          if (auto r = append_assign(n, span, ctx, trace)) return std::move(*r);
          if (!trace && e.mark.atom_assign)
            if (verb::Atom a; assign_atom(n, ctx, here, a)) return a.array();
          return assign_one(n.name, *n.value, n.scope, span, ctx, trace, n.slot, n.owner);
        } else if constexpr (std::is_same_v<T, ex::AssignMany>) {
          return assign_many(n.names, *n.value, n.scope, n.by_items, span, ctx, trace);
        } else if constexpr (std::is_same_v<T, ex::AmendIndex>) {
          return amend_index(n, ctx, trace);
        } else if constexpr (std::is_same_v<T, ex::Control>) {
          return fail(ErrorKind::Internal, "a control sentence appeared in expression position");
        } else if constexpr (std::is_same_v<T, ex::Monad>) {
          ArrayNodes arrays{ctx, trace, here};
          return application_node(e.mark, n, arrays);
        } else if constexpr (std::is_same_v<T, ex::Dyad>) {
          ArrayNodes arrays{ctx, trace, here};
          return application_node(e.mark, n, arrays);
        } else if constexpr (std::is_same_v<T, ex::PrintPass>) {
          auto v = eval(*n.value, ctx, trace);
          if (!v) return v;
          // One piece per output, as echo hands it: the text with its line feed.
          ctx.write(fmt::format_array(*v, ctx.cfg.style) + (n.bare ? "" : "\n"));
          return v;
        } else if constexpr (std::is_same_v<T, ex::Input>) {
          auto line = ctx.read_line(span);
          if (!line) return std::unexpected(std::move(line.error()));
          if (n.eval) return verb::execute_source(*line, rules::Lang::Apl, ctx, span);
          return Array::from_chars(verb::from_utf8(*line));
        } else if constexpr (std::is_same_v<T, ex::Fused>) {
          return fused(e, n, ctx, trace);
        } else if constexpr (std::is_same_v<T, ex::Elided>) {
          return Array::scalar_i64(0);
        } else if constexpr (std::is_same_v<T, ex::VerbDef>) {
          // APL's F←G copies the function G holds now; a later G←… leaves F as it is.
          const verb::Verb* v = &n.verb;
          if (const auto* g = v->as<verb::form::Named>(); g && !g->niladic && g->name != n.name && ctx.cfg.rules.is_apl()) {
            auto held = verb::named_verb(ctx.env, g->name, span);
            if (!held) return std::unexpected(std::move(held.error()));
            v = *held;
          }
          // So does g←f¨: the function f holds now is g's operand, as is an array operand.
          auto made = ctx.cfg.rules.is_apl() ? verb::take_operands(*v, ctx, span)
                      : e.mark.makes         ? verb::make_verb(*v, ctx, span)
                                             : Result<verb::Verb>(*v);
          if (!made) return std::unexpected(std::move(made.error()));
          ctx.env.erase_name(n.name);
          ctx.env.verbs.insert_or_assign(n.name, std::move(*made));
          return Array::scalar_i64(0);
        } else {
          static_assert(std::is_same_v<T, ex::ModDef>);
          ctx.env.erase_name(n.name);
          ctx.env.define_mod(n.name, n.conjunction, n.rep ? std::make_shared<const gerund::Ar>(*n.rep) : nullptr);
          return Array::scalar_i64(0);
        }
      };
  // Applications, the nodes a call's sentences are made of, go straight to their case.
  switch (e.index()) {
    case Expr::index_of<ex::Monad>: return node(marked<ex::Monad>(e));
    case Expr::index_of<ex::Dyad>: return node(marked<ex::Dyad>(e));
    default: return std::visit(node, e.node);
  }
}

}  // namespace

Result<Array> eval(const Expr& e, Ctx& ctx, TraceMap* trace, limits::Here& here) {
  // A node the mark found to be neither a leaf nor a tree (an application of a defined verb, an
  // assignment) goes straight to the general evaluation, asking none of the questions below.
  if (!trace && e.mark.side != Mark::Other) {
    // A leaf the mark found: its value read where it lies, after the checks and count any node
    // makes; a leaf evaluates nothing below it, so its level is asked for, not held.
    if (const Array* v = leaf_value(e, ctx)) {
      if (here.depth + 1 > verb::DEPTH_LIMIT || limits::stack_low(here)) [[unlikely]]
        return node_refused(e, here);
      limits::poll(here);
      return *v;
    }
    // A scalar primitive on leaves, found once: two atoms where they lie, as plain values, else
    // simple arrays straight to the scalar dyad, without the machinery of frames.
    LeafDyad l;
    if (verb::Atom a; tree_value(e, ctx, here, a, 0, 0, false, &l)) return a.array();
    // While lifting, every scalar dyad on arrays goes through the application, which checks it.
    if (l.node && !ctx.lifting && simple_leaves(l)) return leaf_dyad(l, e.span(), ctx, here);
  }
  // Application nodes count against the nesting bound themselves; every node counts here. The
  // node's span is found only for an error.
  // The bound is asked once, by taking the level; a refusal is made again with the span.
  verb::DepthGuard level;
  if (!level.enter(here, std::nullopt)) [[unlikely]]
    return node_refused(e, here);
  if (limits::stack_low(here)) [[unlikely]]
    return stack_refused(e);
  limits::poll(here);  // every node counts towards the next look at the caller's stop check
  if (!trace) return eval_node(e, ctx, trace, here);  // returned as made, never moved
  auto r = eval_node(e, ctx, trace, here);
  if (r) record(*trace, e, *r);
  return r;
}

Result<Array> eval(const Expr& e, Ctx& ctx, TraceMap* trace) { return eval(e, ctx, trace, limits::here()); }

Result<Array> eval_operand(const Expr& e, Ctx& ctx) { return eval(e, ctx, nullptr); }

bool atom_room(limits::Here& here) {
  // A sentence of the loop runs a few frames below the loop's, far within this margin.
  constexpr std::uintptr_t FRAMES = std::uintptr_t{64} << 10;
  const std::uintptr_t floor = limits::stack_floor(here);
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // An assignment, its application node and a leaf below it take three levels.
  return frame >= floor + FRAMES && here.depth + 3 <= verb::DEPTH_LIMIT && here.nesting + 1 <= verb::NESTING_LIMIT;
}

bool assign_atom_stmt(const Expr& stmt, Ctx& ctx, verb::Atom& out, limits::Here& here, bool room) {
  if (!stmt.mark.atom_assign) return false;
  const auto& n = marked<ex::Assign>(stmt);
  verb::Frame* f = ctx.env.frame_of(n.owner);
  if (!f) return false;
  // The assignment node takes a level and a unit of the stop check before its value.
  if (!tree_value(*n.value, ctx, here, out, 1, 1, room)) return false;
  store_atom(*f, n.slot, out);
  return true;
}

bool atom_test(const Expr& stmt, Ctx& ctx, verb::Atom& out, limits::Here& here, bool room) {
  ctx.empty_branch = false;  // as running the sentence does first
  return tree_value(stmt, ctx, here, out, 0, 0, room);
}

Result<Array> assign_one(const std::string& name, const Expr& value, Scope scope, Span span, Ctx& ctx,
                         TraceMap* trace, std::uint32_t slot, std::uint64_t owner) {
  // Every way out returns `v` itself, so the value is never moved on the way out.
  auto v = eval(value, ctx, trace);
  if (!v) return v;
  // A local of the running definition: what Env::assign does, found by number.
  if (slot != verb::NO_SLOT && scope == Scope::Local) {
    if (verb::Frame* f = ctx.env.frame_of(owner)) {
      f->set_slot(slot, *v);
      return v;
    }
  }
  if (name.starts_with(QUAD) && name.size() > 2) {
    if (auto ok = sysvar::apply(name, *v, ctx, span); !ok) {
      v = std::unexpected(std::move(ok.error()));
      return v;
    }
  }
  verb::Env& env = ctx.env;
  if (ctx.cfg.rules.is_j()) {
    if (auto ind = verb::split_indirect(name)) {
      auto locale = env.indirect_locale(ind->second, span);
      if (!locale) {
        v = std::unexpected(std::move(locale.error()));
        return v;
      }
      env.set_in_locale(*locale, ind->first, *v);
      return v;
    }
  }
  if (auto missing = env.missing_numbered(name)) {
    v = no_locale(*missing, name, span);
    return v;
  }
  env.assign(name, *v, scope);
  return v;
}

Result<Array> assign_many(const std::vector<std::string>& names, const Expr& value, Scope scope, bool by_items,
                          Span span, Ctx& ctx, TraceMap* trace) {
  auto v = eval(value, ctx, trace);
  if (!v) return v;
  const std::size_t n = names.size();
  const std::size_t r = v->rank();
  if (!by_items && r >= 2) {
    return fail(ErrorKind::Rank,
                "distributed assignment to " + std::to_string(n) + " names takes a scalar or a vector, not a rank-" +
                    std::to_string(r) + " value",
                span);
  }
  if (r == 0) {
    const Array item = by_items ? verb::open_cell(*v) : *v;
    for (const std::string& name : names) ctx.env.assign(name, item, scope);
    return v;
  }
  const std::uint64_t k = v->shape[0];
  if (k != n) {
    return fail(ErrorKind::Length,
                "distributed assignment to " + std::to_string(n) + " names from " + std::to_string(k) + " value(s)",
                span);
  }
  auto dense = sparse::dense_form(*v, span);
  if (!dense) return dense;
  const Array rows = dense->to_row_major();
  // Every item is made before any name is bound, so a failure binds none.
  std::vector<Array> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Array item = rows.cell_at(1, i);
    if (by_items && item.rank() > 0 && item.kind() == DataKind::Box) {
      // An item of several boxes is opened whole, as `>` opens it.
      static const verb::Verb OPEN(verb::Prim{">", verb::MonadOp::of(verb::MonadOp::Open),
                                              verb::DyadOp::of(verb::DyadOp::None), {0, 0, 0}});
      auto opened = OPEN.monad(item, ctx, span);
      if (!opened) return opened;
      item = std::move(*opened);
    } else {
      item = verb::open_cell(item);
    }
    items.push_back(std::move(item));
  }
  for (std::size_t i = 0; i < n; ++i) ctx.env.assign(names[i], std::move(items[i]), scope);
  return v;
}

bool fold_closed(const Expr& e) {
  std::vector<const Expr*> work{&e};
  while (!work.empty()) {
    const Expr* n = work.back();
    work.pop_back();
    if (n->as<ex::Const>()) continue;
    if (auto m = n->as<ex::Monad>()) {
      if (!m->verb.is_pure()) return false;
      work.push_back(m->y.get());
    } else if (auto d = n->as<ex::Dyad>()) {
      if (!d->verb.is_pure()) return false;
      work.push_back(d->x.get());
      work.push_back(d->y.get());
    } else {
      return false;
    }
  }
  return true;
}

std::optional<Array> fold_const(const Expr& e, const verb::EvalCfg& cfg) {
  if (!fold_closed(e)) return std::nullopt;
  return verb::EvalCfg::pure(cfg, e);
}

}  // namespace vorn::ir
