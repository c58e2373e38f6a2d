#include "ir/plain.hpp"

#include "ir/block.hpp"
#include "ir/eval.hpp"
#include "ir/leaf.hpp"
#include "ir/node.hpp"
#include "ir/run.hpp"
#include "limits/interrupt.hpp"
#include "limits/stack.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/entry.hpp"
#include "verb/core/env.hpp"
#include "verb/scalar/atom_dyad.hpp"

namespace vorn::ir {

namespace {

using verb::Atom;
using verb::Ctx;

// How a step of a plain run ended: with its atom, with an error, or declined.
enum class Step : std::uint8_t { Done, Failed, Declined };

// One running call: the definition, its arguments and how many plain calls stand below it (the
// outermost one counting 1), each a frame the general call would have pushed.
struct Call {
  const ExplicitDef& d;
  const Atom* x;
  const Atom& y;
  std::size_t frames;
};

struct AtomNodes;

class AtomRun {
 public:
  AtomRun(Ctx& ctx, limits::Here& here) : ctx_(ctx), here_(here) {}

  // The body's value: the last sentence run, or the value of the guard that held; walked as
  // every block is (ir/block.hpp).
  [[gnu::always_inline]] Step body(const Call& c, Atom& out) {
    AtomBlocks run{{}, *this, c, out};
    Flow flow;
    return block::steps<AtomBlocks, true>(run, c.d.body, flow) ? Step::Done : run.ended;
  }

  std::optional<Error> error;

 private:
  friend struct AtomNodes;
  Ctx& ctx_;
  limits::Here& here_;

  Step fail(Error&& e) {
    error.emplace(std::move(e));
    return Step::Failed;
  }

  // A declined run: the running definition's valence is not tried on plain values again.
  Step decline(const Call& c) {
    c.d.plain.drop(c.x ? verb::ATOM_DYAD : verb::ATOM_MONAD);
    return Step::Declined;
  }

  // The block walk's policy on plain atoms: a sentence is its node's atom, a test the truth of
  // its one sentence's; any other statement, which the marks leave out, declines.
  struct AtomBlocks : block::Flagless {
    AtomRun& p;
    const Call& c;
    Atom& out;
    Step ended = Step::Done;

    template <bool Leaf>
    [[gnu::always_inline]] bool sentence(const Expr& s, bool) {
      return done(p.statement(s, c, out));
    }
    // The marks take tests of one sentence only.
    [[gnu::always_inline]] block::Holds test(const Block& t, Test kind, Span span, Flow&) {
      Atom a;
      if (!done(p.statement(t[0], c, a))) return block::Holds::Failed;
      if (const std::uint8_t holds = atom_truth_byte(a, kind); holds != 2) [[likely]]
        return holds ? block::Holds::Yes : block::Holds::No;
      return array_test(a, kind, span);
    }
    // The truth of an atom the atom rule leaves to the array rule: its answer or its error.
    [[gnu::cold, gnu::noinline]] block::Holds array_test(const Atom& a, Test kind, Span span) {
      auto holds = truth(a.array(), kind, span);
      if (!holds) {
        fail(std::move(holds.error()));
        return block::Holds::Failed;
      }
      return *holds ? block::Holds::Yes : block::Holds::No;
    }
    // A walk of its own, so that this one's state is not taken by address.
    bool block(const Block& b, Flow& flow) {
      AtomBlocks inner{{}, p, c, out};
      return block::walk<AtomBlocks, false>(inner, b, flow) || done(inner.ended);
    }
    bool other(const Expr&, Flow&) { return done(p.decline(c)); }
    bool fail(Error&& e) { return done(p.fail(std::move(e))); }
    [[gnu::always_inline]] bool done(Step st) {
      if (st == Step::Done) [[likely]]
        return true;
      ended = st;
      return false;
    }
  };

  // A leaf read where it lies, as the marks found it: a constant's atom, or an argument (the
  // left one only in a call that has it). False for any other node.
  [[gnu::always_inline]] static bool leaf(const Expr& e, const Call& c, Atom& out) {
    if (e.mark.const_atom) {
      out = e.mark.atom;
      return true;
    }
    if (e.mark.side == Mark::Const) return verb::atom_of(marked<ex::Const>(e).value, out);
    if (e.mark.side != Mark::Slot) return false;
    const Atom* v = marked<ex::Name>(e).slot == c.d.right_slot ? &c.y : c.x;
    if (!v) return false;
    out = *v;
    return true;
  }

  // Where a leaf's atom lies, when it is held as one: a constant's, or an argument of the call
  // (the left one only in a call that has it). Null for any other node.
  [[gnu::always_inline]] static const Atom* leaf_at(const Expr& e, const Call& c) {
    if (e.mark.const_atom) return &e.mark.atom;
    if (e.mark.side != Mark::Slot) return nullptr;
    return marked<ex::Name>(e).slot == c.d.right_slot ? &c.y : c.x;
  }

  static bool is_leaf(const Expr& e) { return e.mark.side == Mark::Const || e.mark.side == Mark::Slot; }

  // A side of an application: a leaf inline (its unit of the stop check counted with its
  // application node's), else the node's value.
  [[gnu::always_inline]] Step side(const Expr& e, const Call& c, Atom& out) {
    if (leaf(e, c, out)) return Step::Done;
    return is_leaf(e) ? decline(c) : node(e, c, out);
  }

  // A sentence or a test: a leaf inline, with its own unit of the stop check, else the node's
  // value.
  [[gnu::always_inline]] Step statement(const Expr& e, const Call& c, Atom& out) {
    if (!is_leaf(e)) return node(e, c, out);
    limits::poll(here_);
    return leaf(e, c, out) ? Step::Done : decline(c);
  }

  // An application node counts the stop check's units as the general evaluation does: one for
  // itself, one for each leaf side (both here, before its level), then its application's by the
  // node rule.
  Step node(const Expr& e, const Call& c, Atom& out);

  // The value of an application made in general, the node holding its level: an atom goes on.
  Step general(Result<Array>&& r, const Call& c, Atom& out) {
    if (!r) return fail(std::move(r.error()));
    return !r->proto && verb::atom_of(*r, out) ? Step::Done : decline(c);
  }
};

// The node rule's policy on plain atoms (see ir/node.hpp), for one node of a running call:
// anything but atom steps and calls of such definitions declines the run.
struct AtomNodes {
  using Out = Step;
  using Value = Atom;
  static constexpr bool plain_marked = true;
  AtomRun& run;
  const Call& c;
  Atom& out;
  limits::Here& here;

  Step fail(Error&& e) { return run.fail(std::move(e)); }

  // Every operand here is an atom, never a temporary to write over.
  template <class Then, class Scalar>
  [[gnu::always_inline]] Step operand(const Expr& e, const Then& then, const Scalar&) {
    return atom_operand(e, [&](const Atom& a) __attribute__((always_inline)) { return then(a, nullptr); }, 0);
  }

  // A leaf's atom is read where it lies, with no copy: nothing a call writes lies there.
  template <class Then, class Otherwise>
  [[gnu::always_inline]] Step atom_operand(const Expr& e, const Then& then, const Otherwise&) {
    Atom v;
    const Atom* a = AtomRun::leaf_at(e, c);
    if (!a) {
      if (const Step st = run.side(e, c, v); st != Step::Done) return st;
      a = &v;
    }
    return then(*a);
  }

  // A call of a definition, with the checks and counts of the general call's entry, the frames
  // of the plain calls below counting against the frame bound.
  Step call(const verb::Verb& v, const Atom* x, const Atom& y, const Span& span) {
    const ExplicitDef* d = nullptr;
    if (const auto* s = v.as<verb::form::SelfRef>()) {
      if (s->def == verb::form::SelfRef::RUNNING || s->def == c.d.id) d = &c.d;
    } else if (const auto* def = called_definition(v, run.ctx_.env)) {
      d = def->get();
    }
    if (!d || !d->plain.has(x ? verb::ATOM_DYAD : verb::ATOM_MONAD)) return run.decline(c);
    const verb::Env& env = run.ctx_.env;
    // The running definition's own home was checked where the run began.
    if (d != &c.d && d->home && (*d->home != env.current || env.locales_erased != 0)) return run.decline(c);
    verb::CallEntry entry;
    if (auto ok = entry.enter(v, span, here, env, c.frames + 1); !ok) return fail(std::move(ok.error()));
    return run.body(Call{*d, x, y, c.frames + 1}, out);
  }

  // The verb's atom step, counting the application's unit of the stop check when it answers;
  // else the verb applied in general, which counts that unit itself.
  Step monad(const verb::Verb& v, const Atom& y, Atom*, const Span& span) {
    if (steps(v) && verb::atom_monad(v, y, out, run.ctx_, here)) {
      limits::poll(here);
      return Step::Done;
    }
    return general_monad(v, y, span);
  }

  template <class Otherwise>
  [[gnu::always_inline]] Step scalar(const Mark& m, const Atom& x, const Atom& y, Atom*, Atom*,
                                     const Otherwise& otherwise) {
    const auto r = verb::atom_dyad_value(m.op, x, y, run.ctx_.cfg.tol);
    if (!r) return otherwise();
    limits::poll(here);
    // Field by field: the answer was written so just now, and a whole copy read back stalls.
    out.kind = r->kind;
    out.i = r->i;
    out.f = r->f;
    return Step::Done;
  }

  Step dyad(const verb::Verb& v, const Atom& x, const Atom& y, Atom*, Atom*, const Span& span) {
    if (steps(v) && verb::atom_dyad(v, x, y, out, run.ctx_, here)) {
      limits::poll(here);
      return Step::Done;
    }
    return general_dyad(v, x, y, span);
  }

  // The verb applied in general, which counts the application's unit itself: out of line, so that
  // the arrays it makes take no room in the frame of every node.
  [[gnu::noinline]] Step general_monad(const verb::Verb& v, const Atom& y, const Span& span) {
    here.prepaid = true;
    return run.general(v.monad(y.array(), run.ctx_, span, here), c, out);
  }
  [[gnu::noinline]] Step general_dyad(const verb::Verb& v, const Atom& x, const Atom& y, const Span& span) {
    here.prepaid = true;
    return run.general(v.dyad(x.array(), y.array(), run.ctx_, span, here), c, out);
  }

  // Whether applying v may take its atom steps here, as the application asks: a compound whose
  // own applications could meet the nesting bound is applied in general.
  bool steps(const verb::Verb& v) const {
    if (limits::stack_low(here)) return false;
    return v.prim() || (v.depth <= verb::ATOM_DEPTH && here.nesting + v.depth <= verb::NESTING_LIMIT);
  }
};

Step AtomRun::node(const Expr& e, const Call& c, Atom& out) {
  poll_units(here_, e.mark.units);
  AtomNodes atoms{*this, c, out, here_};
  if (const auto* n = e.as<ex::Monad>()) return application_node(e.mark, *n, atoms);
  return application_node(e.mark, marked<ex::Dyad>(e), atoms);
}

}  // namespace

std::optional<Result<Array>> call_plain(const ExplicitDef& def, const Array* x, const Atom& y, Ctx& ctx,
                                        limits::Here& here) {
  const verb::Env& env = ctx.env;
  if (ctx.lifting || ctx.axis || !env.frame_room()) return std::nullopt;
  if (def.home && (*def.home != env.current || env.locales_erased != 0)) return std::nullopt;
  Atom a;
  if (x && (x->proto || !verb::atom_of(*x, a))) return std::nullopt;
  AtomRun run(ctx, here);
  Atom out;
  switch (run.body(Call{def, x ? &a : nullptr, y, 1}, out)) {
    case Step::Done:
      ctx.quiet = 0;
      ctx.empty_branch = false;
      return out.answer();
    case Step::Failed:
      return std::unexpected(std::move(*run.error));
    case Step::Declined:
      break;
  }
  return std::nullopt;
}

}  // namespace vorn::ir
