#include "ir/plain.hpp"

#include "ir/block.hpp"
#include "ir/eval.hpp"
#include "ir/leaf.hpp"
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

class Plain {
 public:
  Plain(Ctx& ctx, limits::Here& here) : ctx_(ctx), here_(here) {}

  // The body's value: the last sentence run, or the value of the guard that held; walked as
  // every block is (ir/block.hpp).
  [[gnu::always_inline]] Step body(const Call& c, Atom& out) {
    Run run{{}, *this, c, out};
    Flow flow;
    return block::steps<Run, true>(run, c.d.body, flow) ? Step::Done : run.ended;
  }

  std::optional<Error> error;

 private:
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
  struct Run : block::Flagless {
    Plain& p;
    const Call& c;
    Atom& out;
    Step ended = Step::Done;

    template <bool Leaf>
    [[gnu::always_inline]] bool sentence(const Expr& s, bool) {
      return done(p.node(s, c, out));
    }
    [[gnu::always_inline]] block::Holds test(const Block& t, Test kind, Span span, Flow&) {
      Atom a;
      if (t.size() != 1) [[unlikely]] {
        done(p.decline(c));
        return block::Holds::Failed;
      }
      if (!done(p.node(t[0], c, a))) return block::Holds::Failed;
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
      Run inner{{}, p, c, out};
      return block::walk<Run, false>(inner, b, flow) || done(inner.ended);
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

  // A side of an application: a leaf inline (its unit of the stop check counted with its
  // application node's), else the node's value.
  [[gnu::always_inline]] Step side(const Expr& e, const Call& c, Atom& out) {
    return leaf(e, c, out) ? Step::Done : node(e, c, out);
  }

  // Each node counts the stop check's units as the general evaluation does: one for itself,
  // one for each leaf side, one for its application.
  Step node(const Expr& e, const Call& c, Atom& out) {
    if (e.mark.side == Mark::Const || e.mark.side == Mark::Slot) {
      limits::poll(here_);
      return leaf(e, c, out) ? Step::Done : decline(c);
    }
    if (const auto* n = e.as<ex::Monad>()) {
      poll_units(here_, e.mark.units);
      verb::NestingGuard level;
      if (auto ok = level.enter(here_, n->span); !ok) return fail(std::move(ok.error()));
      Atom y;
      if (const Step st = side(*n->y, c, y); st != Step::Done) return st;
      if (e.mark.calls) return call(n->verb, nullptr, y, n->span, c, out);
      return monad(n->verb, y, n->span, c, out);
    }
    const ex::Dyad& n = marked<ex::Dyad>(e);
    poll_units(here_, e.mark.units);
    verb::NestingGuard level;
    if (auto ok = level.enter(here_, n.span); !ok) return fail(std::move(ok.error()));
    Atom x, y;
    if (const Step st = side(*n.y, c, y); st != Step::Done) return st;
    if (const Step st = side(*n.x, c, x); st != Step::Done) return st;
    if (e.mark.calls) return call(n.verb, &x, y, n.span, c, out);
    if (e.mark.scalar)
      if (const auto r = verb::atom_dyad_value(e.mark.op, x, y, ctx_.cfg.tol)) {
        limits::poll(here_);
        out = *r;
        return Step::Done;
      }
    return dyad(n.verb, x, y, n.span, c, out);
  }

  // Whether applying v may take its atom steps here, as the application asks: a compound whose
  // own applications could meet the nesting bound is applied in general.
  bool steps(const verb::Verb& v) const {
    if (limits::stack_low(here_)) return false;
    return v.prim() || (v.depth <= verb::ATOM_DEPTH && here_.nesting + v.depth <= verb::NESTING_LIMIT);
  }

  // The value of an application made in general, the node holding its level: an atom goes on.
  Step general(Result<Array>&& r, const Call& c, Atom& out) {
    if (!r) return fail(std::move(r.error()));
    return !r->proto && verb::atom_of(*r, out) ? Step::Done : decline(c);
  }

  Step monad(const verb::Verb& v, const Atom& y, const Span& span, const Call& c, Atom& out) {
    if (steps(v)) {
      limits::poll(here_);
      if (verb::atom_monad(v, y, out, ctx_, here_)) return Step::Done;
    }
    here_.prepaid = true;
    return general(v.monad(y.array(), ctx_, span, here_), c, out);
  }

  Step dyad(const verb::Verb& v, const Atom& x, const Atom& y, const Span& span, const Call& c, Atom& out) {
    if (steps(v)) {
      limits::poll(here_);
      if (verb::atom_dyad(v, x, y, out, ctx_, here_)) return Step::Done;
    }
    here_.prepaid = true;
    return general(v.dyad(x.array(), y.array(), ctx_, span, here_), c, out);
  }

  // A call of a definition, with the checks and counts of the general call's entry, the frames
  // of the plain calls below counting against the frame bound.
  Step call(const verb::Verb& v, const Atom* x, const Atom& y, const Span& span, const Call& c, Atom& out) {
    const ExplicitDef* d = nullptr;
    if (const auto* s = v.as<verb::form::SelfRef>()) {
      if (s->def == verb::form::SelfRef::RUNNING || s->def == c.d.id) d = &c.d;
    } else if (const auto* def = called_definition(v, ctx_.env)) {
      d = def->get();
    }
    if (!d || !d->plain.has(x ? verb::ATOM_DYAD : verb::ATOM_MONAD)) return decline(c);
    const verb::Env& env = ctx_.env;
    // The running definition's own home was checked where the run began.
    if (d != &c.d && d->home && (*d->home != env.current || env.locales_erased != 0)) return decline(c);
    verb::CallEntry entry;
    if (auto ok = entry.enter(v, span, here_, env, c.frames + 1); !ok) return fail(std::move(ok.error()));
    return body(Call{*d, x, y, c.frames + 1}, out);
  }
};

}  // namespace

std::optional<Result<Array>> call_plain(const ExplicitDef& def, const Array* x, const Atom& y, Ctx& ctx,
                                        limits::Here& here) {
  const verb::Env& env = ctx.env;
  if (ctx.lifting || ctx.axis || !env.frame_room()) return std::nullopt;
  if (def.home && (*def.home != env.current || env.locales_erased != 0)) return std::nullopt;
  Atom a;
  if (x && (x->proto || !verb::atom_of(*x, a))) return std::nullopt;
  Plain run(ctx, here);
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
