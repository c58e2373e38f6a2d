/*
 * Turns an expression tree into the stack code of one fused kernel. build has plan_of choose
 * between running scans and one shared window width, then chain copies the fusable operations into
 * a Node tree and registers whatever else it meets in Leaves. lets_of picks repeated subtrees to
 * compute once, emit writes postfix code, and slots_of measures the slots that code needs. plan_of
 * and chain must classify verbs alike, because chain acts on the plan. Leaves and Built keep
 * pointers into the caller's expressions, which must outlive them.
 */
#include "fuse/recognise.hpp"

#include <algorithm>

namespace vorn::fuse {
namespace ex = ir::ex;
using verb::DyadOp;
using verb::MonadOp;
using verb::Verb;
namespace form = verb::form;

namespace {

bool is_fold_op(ScalarDyad d) {
  return d == ScalarDyad::Add || d == ScalarDyad::Mul || d == ScalarDyad::Min || d == ScalarDyad::Max;
}

// The fold op of a primitive scalar dyad.
std::optional<ScalarDyad> prim_fold(const Verb& v) {
  const verb::Prim* p = v.prim();
  if (!p || p->dyad.code != DyadOp::Scalar || !is_fold_op(p->dyad.scalar)) return std::nullopt;
  return p->dyad.scalar;
}

// The verb a rank form with positive monadic rank wraps, or the verb itself.
const Verb& unrank(const Verb& v) {
  // One Rank layer is peeled at most, and a monadic rank of zero or below stays wrapped.
  if (const auto* r = v.as<form::Rank>(); r && r->ranks.r[0] > 0) return *r->u;
  return v;
}

// A width counts only when it is a literal scalar that reads as an integer from 1 to 1024, so a
// width held in a name or computed at run time makes no window.
std::optional<std::uint64_t> width_of(const ir::Expr& x) {
  const auto* c = x.as<ex::Const>();
  if (!c || c->value.rank() != 0) return std::nullopt;
  auto v = c->value.to_i64_vec();
  if (!v || v->size() != 1 || (*v)[0] < 1 || (*v)[0] > 1024) return std::nullopt;
  return static_cast<std::uint64_t>((*v)[0]);
}

const ir::Expr* substituted(const ir::Expr& e, Subst* subst) {
  if (!subst) return nullptr;
  const auto* n = e.as<ex::Name>();
  return n && n->name == subst->name ? subst->value : nullptr;
}

}  // namespace

// Finds a leaf by structural equality, so repeated reads share an index while order still gains an
// entry per read: reading x, y, x gives exprs {x, y} and order {0, 1, 0}. A leaf read both inside
// and outside a window loses its domain, and later reads cannot restore it.
std::uint64_t Leaves::push(const ir::Expr& e, bool in_window) {
  const Dom d = in_window ? Dom::Wide : Dom::Result;
  for (std::uint64_t k = 0; k < exprs.size(); ++k) {
    if (!same(*exprs[k], e)) continue;
    order.push_back(k);
    if (doms[k] != d) doms[k].reset();
    return k;
  }
  exprs.push_back(&e);
  order.push_back(exprs.size() - 1);
  doms.emplace_back(d);
  return exprs.size() - 1;
}

// A refused monad ends the chain: its whole expression becomes a leaf, unless it is a scan that
// the plan allows.
std::optional<ScalarMonad> fusable_monad(const Verb& v) {
  const verb::Prim* p = v.prim();
  if (!p || p->monad.code != MonadOp::Scalar) return std::nullopt;
  const auto m = p->monad.scalar;
  if (static_cast<unsigned>(m) > 15 || m == ScalarMonad::Sqrt || m == ScalarMonad::Not) return std::nullopt;
  return m;
}

std::optional<ScalarDyad> fusable_dyad(const Verb& v) {
  const verb::Prim* p = v.prim();
  if (!p || p->dyad.code != DyadOp::Scalar) return std::nullopt;
  const auto d = p->dyad.scalar;
  if (static_cast<unsigned>(d) > 14 || d == ScalarDyad::DivApl || d == ScalarDyad::Pow) return std::nullopt;
  return d;
}

bool is_tally(const Verb& v) {
  const verb::Prim* p = v.prim();
  return p && p->monad.code == MonadOp::Tally && p->ranks[0] == verb::INF;
}

std::optional<ScalarDyad> reduce_form(const Verb& v) {
  const Verb& u = unrank(v);
  if (const auto* r = verb::monadic_insert(u)) return prim_fold(*r->u);
  if (const auto* r = u.as<form::NWise>()) return prim_fold(*r->u);
  return std::nullopt;
}

std::optional<ScalarDyad> scan_form(const Verb& v) {
  const auto* w = unrank(v).as<form::Windowed>();
  if (!w || w->kind == verb::WindowKind::Suffix) return std::nullopt;
  return reduce_form(*w->u);
}

// The left argument is the width and the right one the data, so an Add fold with width 3 gives
// {Add, 3}. The Prefix form is matched on the bare verb, while the NWise form may also sit under a
// positive rank.
std::optional<std::pair<ScalarDyad, std::uint64_t>> absorbable_window(const ir::Expr& e) {
  const auto* d = e.as<ex::Dyad>();
  if (!d) return std::nullopt;
  std::optional<ScalarDyad> op;
  if (const auto* w = d->verb.as<form::Windowed>(); w && w->kind == verb::WindowKind::Prefix) {
    op = reduce_form(*w->u);
  } else if (const auto* n = unrank(d->verb).as<form::NWise>()) {
    op = prim_fold(*n->u);
  }
  if (!op) return std::nullopt;
  auto w = width_of(*d->x);
  if (!w) return std::nullopt;
  return std::pair{*op, *w};
}

// Follows the paths chain will take, but only collects widths and notes scans. Widths 3 and 3 give
// window 3; widths 3 and 5 set no window, so chain leaves both window expressions as leaves and
// scans may still be fused.
Plan plan_of(const ir::Expr& start, Subst* subst) {
  std::vector<std::uint64_t> widths;
  bool scan = false;
  // Walks one path, recursing into right arguments of dyads.
  auto walk = [&](auto&& self, const ir::Expr* e, bool in_window) -> void {
    while (e) {
      // The replacement is walked in turn, here and in chain, so the value must not read the
      // substituted name anywhere a walk reaches, or the walk would not end.
      if (const ir::Expr* s = substituted(*e, subst)) {
        e = s;
      } else if (const auto* d = e->as<ex::Dyad>()) {
        if (fusable_dyad(d->verb)) {
          self(self, d->y.get(), in_window);
          e = d->x.get();
        } else if (in_window) {
          // One window per path: a window beneath another adds no width, and chain makes it a
          // leaf.
          return;
        } else if (auto w = absorbable_window(*e)) {
          widths.push_back(w->second);
          in_window = true;
          e = d->y.get();
        } else {
          return;
        }
      } else if (const auto* m = e->as<ex::Monad>()) {
        if (fusable_monad(m->verb)) {
          e = m->y.get();
        } else if (scan_form(m->verb)) {
          scan = true;
          e = m->y.get();
        } else {
          return;
        }
      } else {
        return;
      }
    }
  };
  walk(walk, &start, false);
  Plan p;
  if (widths.empty()) {
    p.scan = scan;
  } else if (std::all_of(widths.begin(), widths.end(), [&](std::uint64_t w) { return w == widths[0]; })) {
    // A shared width takes precedence over scans, so any scan met on the way is not recorded in
    // the plan.
    p.window = widths[0];
  } else {
    p.scan = scan;
  }
  return p;
}

// Whatever fits neither the fusable verbs nor the plan becomes a leaf as a whole, with nothing
// inside it examined. in_window travels down to push, which derives the leaf's domain from it.
Node chain(const ir::Expr& e, Leaves& leaves, Subst* subst, const Plan& plan, bool in_window) {
  if (const ir::Expr* s = substituted(e, subst)) {
    ++subst->uses;
    return chain(*s, leaves, subst, plan, in_window);
  }
  if (const auto* m = e.as<ex::Monad>()) {
    if (auto op = fusable_monad(m->verb))
      return Node{Node::Monad, static_cast<std::uint8_t>(*op), 0, chain(*m->y, leaves, subst, plan, in_window), {}};
    if (plan.scan) {
      if (auto op = scan_form(m->verb))
        return Node{Node::Scan, static_cast<std::uint8_t>(*op), 0, chain(*m->y, leaves, subst, plan, in_window), {}};
    }
  } else if (const auto* d = e.as<ex::Dyad>()) {
    if (auto op = fusable_dyad(d->verb)) {
      // The right operand goes first, which fixes the leaf numbers: in x - y, y becomes leaf 0 and
      // x leaf 1. Separate statements hold that order, since a braced initialiser would evaluate
      // the left operand first.
      Node right = chain(*d->y, leaves, subst, plan, in_window);
      Node left = chain(*d->x, leaves, subst, plan, in_window);
      return Node{Node::Dyad, static_cast<std::uint8_t>(*op), 0, std::move(left), std::move(right)};
    }
    if (!in_window) {
      if (auto w = absorbable_window(e); w && plan.window == w->second)
        return Node{Node::Window, static_cast<std::uint8_t>(w->first), w->second,
                    chain(*d->y, leaves, subst, plan, true), {}};
    }
  }
  return Node::leaf(leaves.push(e, in_window));
}

// An expression passes when it is built from constants, parameters, names and pure verbs, or is a
// fused node whose inputs all pass. Other kinds are refused, and build then gives up the kernel.
bool replayable(const ir::Expr& e) {
  if (e.as<ex::Const>() || e.as<ex::Param>() || e.as<ex::Name>()) return true;
  if (const auto* m = e.as<ex::Monad>()) return m->verb.is_pure() && replayable(*m->y);
  if (const auto* d = e.as<ex::Dyad>()) return d->verb.is_pure() && replayable(*d->x) && replayable(*d->y);
  if (const auto* f = e.as<ex::Fused>())
    return std::all_of(f->inputs.begin(), f->inputs.end(), [](const ir::Expr& i) { return replayable(i); });
  return false;
}

// Structural equality that errs towards false: a kind not listed, such as a fused node, does not
// even equal itself, so push gives each occurrence its own leaf.
bool same(const ir::Expr& a, const ir::Expr& b) {
  if (const auto* x = a.as<ex::Const>()) {
    const auto* y = b.as<ex::Const>();
    return y && x->value == y->value;
  }
  if (const auto* x = a.as<ex::Param>()) {
    const auto* y = b.as<ex::Param>();
    return y && x->index == y->index;
  }
  if (const auto* x = a.as<ex::Name>()) {
    const auto* y = b.as<ex::Name>();
    return y && x->name == y->name;
  }
  if (const auto* x = a.as<ex::Monad>()) {
    const auto* y = b.as<ex::Monad>();
    return y && same_verb(x->verb, y->verb) && same(*x->y, *y->y);
  }
  if (const auto* x = a.as<ex::Dyad>()) {
    const auto* y = b.as<ex::Dyad>();
    return y && same_verb(x->verb, y->verb) && same(*x->x, *y->x) && same(*x->y, *y->y);
  }
  return false;
}

namespace {

bool same_power(const verb::Power& a, const verb::Power& b) {
  if (a.v.index() != b.v.index()) return false;
  if (const auto* x = std::get_if<verb::Power::Times>(&a.v)) return x->n == std::get<verb::Power::Times>(b.v).n;
  if (const auto* x = std::get_if<verb::Power::Inverse>(&a.v)) return x->n == std::get<verb::Power::Inverse>(b.v).n;
  if (const auto* x = std::get_if<verb::Power::Each>(&a.v)) return x->powers == std::get<verb::Power::Each>(b.v).powers;
  // The remaining alternatives are compared by kind alone.
  return true;
}

}  // namespace

bool same_verb(const Verb& a, const Verb& b) {
  // Matching indices are what let the b.as results below be dereferenced without a null test. A
  // form not listed compares unequal, which costs a duplicate leaf rather than a wrong merge.
  if (a.index() != b.index()) return false;
  if (const auto* x = a.as<form::Prim>()) return *x == *b.as<form::Prim>();
  if (const auto* x = a.as<form::Rank>()) {
    const auto* y = b.as<form::Rank>();
    return x->ranks.r == y->ranks.r && same_verb(*x->u, *y->u);
  }
  if (const auto* x = a.as<form::Reduce>()) {
    const auto* y = b.as<form::Reduce>();
    return x->outer == y->outer && same_verb(*x->u, *y->u);
  }
  if (const auto* x = a.as<form::NWise>()) return same_verb(*x->u, *b.as<form::NWise>()->u);
  if (const auto* x = a.as<form::Commute>()) return same_verb(*x->u, *b.as<form::Commute>()->u);
  if (const auto* x = a.as<form::Windowed>()) {
    const auto* y = b.as<form::Windowed>();
    return x->kind == y->kind && same_verb(*x->u, *y->u);
  }
  if (const auto* x = a.as<form::PowerN>()) {
    const auto* y = b.as<form::PowerN>();
    return same_power(x->power, y->power) && same_verb(*x->u, *y->u);
  }
  if (const auto* x = a.as<form::Fork>()) {
    const auto* y = b.as<form::Fork>();
    return same_verb(*x->f, *y->f) && same_verb(*x->g, *y->g) && same_verb(*x->h, *y->h);
  }
  if (const auto* x = a.as<form::NounFork>()) {
    const auto* y = b.as<form::NounFork>();
    return x->n == y->n && same_verb(*x->g, *y->g) && same_verb(*x->h, *y->h);
  }
  if (const auto* x = a.as<form::Hook>()) {
    const auto* y = b.as<form::Hook>();
    return same_verb(*x->u, *y->u) && same_verb(*x->v, *y->v);
  }
  if (const auto* x = a.as<form::Atop>()) {
    const auto* y = b.as<form::Atop>();
    return x->form == y->form && same_verb(*x->u, *y->u) && same_verb(*x->v, *y->v);
  }
  if (const auto* x = a.as<form::Compose>()) {
    const auto* y = b.as<form::Compose>();
    return same_verb(*x->u, *y->u) && same_verb(*x->v, *y->v);
  }
  if (const auto* x = a.as<form::BondLeft>()) {
    const auto* y = b.as<form::BondLeft>();
    return x->m == y->m && same_verb(*x->v, *y->v);
  }
  if (const auto* x = a.as<form::BondRight>()) {
    const auto* y = b.as<form::BondRight>();
    return x->n == y->n && same_verb(*x->u, *y->u);
  }
  return false;
}

// ---- assembly ----

std::uint64_t Node::ops() const {
  if (kind == Leaf) return 0;
  return 1 + (a ? a->ops() : 0) + (b ? b->ops() : 0);
}

// Leaves compare by index, so both trees must have been numbered by the same Leaves.
bool operator==(const Node& x, const Node& y) {
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case Node::Leaf: return x.arg == y.arg;
    case Node::Monad:
    case Node::Scan: return x.op == y.op && *x.a == *y.a;
    case Node::Dyad: return x.op == y.op && *x.a == *y.a && *x.b == *y.b;
    case Node::Window: return x.op == y.op && x.arg == y.arg && *x.a == *y.a;
  }
  return false;
}

// Lists the operation nodes, each with whether it lies beneath a window; a window node itself
// carries the flag of its surroundings. The pointers refer into t, which must stay alive and
// unmoved.
std::vector<std::pair<const Node*, bool>> subtrees(const Node& t) {
  std::vector<std::pair<const Node*, bool>> out;
  auto walk = [&](auto&& self, const Node* n, bool flag) -> void {
    while (n && n->kind != Node::Leaf) {
      out.emplace_back(n, flag);
      if (n->kind == Node::Dyad) {
        self(self, n->a.get(), flag);
        n = n->b.get();
      } else {
        if (n->kind == Node::Window) flag = true;
        n = n->a.get();
      }
    }
  };
  walk(walk, &t, false);
  return out;
}

// Walks from the top and stops at a repeated subtree, so the largest repeat is stored first. In
// (x+y)*(x+y) the sum occurs twice and the product once, giving a single let for the sum.
std::vector<std::pair<Node, Dom>> lets_of(const Node& t, const std::vector<std::pair<const Node*, bool>>& subs) {
  std::vector<std::pair<Node, Dom>> lets;
  auto walk = [&](auto&& self, const Node* n, bool flag) -> void {
    while (n && n->kind != Node::Leaf) {
      std::uint64_t same_flag = 0, other_flag = 0;
      for (const auto& [s, f] : subs) {
        if (!(*s == *n)) continue;
        (f == flag ? same_flag : other_flag) += 1;
      }
      // A subtree found both inside and outside a window is not shared, because a let carries just
      // one domain.
      if (same_flag >= 2 && other_flag == 0) {
        const bool known = std::any_of(lets.begin(), lets.end(), [&](const auto& l) { return l.first == *n; });
        if (!known) lets.emplace_back(*n, flag ? Dom::Wide : Dom::Result);
        return;
      }
      if (n->kind == Node::Dyad) {
        self(self, n->a.get(), flag);
        n = n->b.get();
      } else {
        if (n->kind == Node::Window) flag = true;
        n = n->a.get();
      }
    }
  };
  walk(walk, &t, false);
  return lets;
}

// avail limits which lets may be read: while the body of let j is written it is j, so a body can
// use earlier lets but not itself. For (x+y)*(x+y) the finished code is load x, load y, Add, store
// 0, let 0, let 0, Mul.
void emit(const Node& t, const std::vector<std::pair<Node, Dom>>& lets, std::size_t avail, std::vector<Instr>& code) {
  for (std::size_t j = 0; j < avail && j < lets.size(); ++j) {
    if (lets[j].first == t) {
      code.push_back(Instr::let(j));
      return;
    }
  }
  switch (t.kind) {
    case Node::Leaf: code.push_back(Instr::load(t.arg)); return;
    case Node::Monad:
      emit(*t.a, lets, avail, code);
      code.push_back(Instr{Instr::Monad, t.op, 0});
      return;
    case Node::Dyad:
      // Left before right, so the right operand is on top of the stack when the Dyad runs.
      emit(*t.a, lets, avail, code);
      emit(*t.b, lets, avail, code);
      code.push_back(Instr{Instr::Dyad, t.op, 0});
      return;
    case Node::Window:
      emit(*t.a, lets, avail, code);
      code.push_back(Instr{Instr::Window, t.op, t.arg});
      return;
    case Node::Scan:
      emit(*t.a, lets, avail, code);
      code.push_back(Instr{Instr::Scan, t.op, 0});
      return;
  }
}

// Each mark tells whether a stack entry occupies a slot: operation results do, loads and lets do
// not. For (a+b)*(c+d) with distinct leaves the sums leave two live, and the product claims its
// slot before theirs are freed, so the peak is 3.
std::uint64_t slots_of(const std::vector<Instr>& code) {
  std::vector<bool> marks;
  std::uint64_t live = 0, peak = 1;
  auto pop = [&]() -> bool {
    if (marks.empty()) return false;
    const bool m = marks.back();
    marks.pop_back();
    return m;
  };
  for (const Instr& i : code) {
    switch (i.tag) {
      case Instr::Load:
      case Instr::Let: marks.push_back(false); break;
      // live is deliberately not lowered, so the slot of a stored let stays counted to the end of
      // the code.
      case Instr::Store: pop(); break;
      case Instr::Monad:
      case Instr::Window:
      case Instr::Scan:
      case Instr::Dyad: {
        const std::uint64_t l0 = live;
        peak = std::max(peak, l0 + 1);
        std::uint64_t freed = pop() ? 1 : 0;
        if (i.tag == Instr::Dyad) freed += pop() ? 1 : 0;
        live = l0 - freed + 1;
        marks.push_back(true);
        break;
      }
    }
  }
  return peak;
}

std::optional<Built> build(const ir::Expr& e, Yield yield, std::uint64_t min_ops, Subst* subst,
                           const rules::Tol& tol) {
  // Reset on each attempt, so a failed reduce or tally attempt in kernel_at does not inflate the
  // count of the next one.
  if (subst) subst->uses = 0;
  const Plan plan = plan_of(e, subst);
  Leaves leaves;
  const Node tree = chain(e, leaves, subst, plan, false);
  // Operations are counted before sharing, so a repeated subtree counts at each occurrence.
  if (tree.ops() < min_ops) return std::nullopt;
  for (const ir::Expr* l : leaves.exprs)
    if (!replayable(*l)) return std::nullopt;
  const auto lets = lets_of(tree, subtrees(tree));
  FusedKernel k;
  for (std::size_t j = 0; j < lets.size(); ++j) {
    emit(lets[j].first, lets, j, k.code);
    k.code.push_back(Instr::store(j));
  }
  emit(tree, lets, lets.size(), k.code);
  for (const Instr& i : k.code) {
    // The first window suffices, as chain admits only the plan's width.
    if (i.tag == Instr::Window && !k.window) k.window = i.arg;
    if (i.tag == Instr::Scan) ++k.scans;
  }
  // Scans are refused under a reduce, yet allowed when the kernel yields values or a tally.
  if (k.scans > 0 && yield.kind == Yield::Reduce) return std::nullopt;
  k.slots = slots_of(k.code);
  k.yields = yield;
  k.leaves = std::move(leaves.order);
  k.doms = std::move(leaves.doms);
  for (const auto& l : lets) k.let_doms.push_back(l.second);
  k.plan = plan;
  k.tol = tol;
  return Built{std::move(k), std::move(leaves.exprs), &e};
}

// A reduce or tally needs one operation beneath it, a plain chain two: a fold over x+y can become
// a kernel, while x+y alone cannot. When the fold is absorbed, root moves up to e so that it
// covers the fold too.
std::optional<Built> kernel_at(const ir::Expr& e, Subst* subst, const rules::Tol& tol) {
  if (const auto* m = e.as<ex::Monad>()) {
    if (auto op = reduce_form(m->verb)) {
      if (auto b = build(*m->y, Yield::reduce(*op), 1, subst, tol)) {
        b->root = &e;
        return b;
      }
    } else if (is_tally(m->verb)) {
      if (auto b = build(*m->y, Yield::tally(), 1, subst, tol)) {
        b->root = &e;
        return b;
      }
    }
  }
  return build(e, Yield::values(), 2, subst, tol);
}

}  // namespace vorn::fuse
