// The pass that marks a compiled block's nodes with what evaluation decides from their shape
// alone: which nodes are leaves read where they lie, which applications are trees of scalar
// dyads on such leaves (and of lists they hold indexed at atoms), which assignments store such
// a tree's atom into a local, and which indexings sort a list by its own grade; which
// definitions may run once over whole arrays for all their cells; and which reads of a
// definition's locals are their last.
#include <algorithm>
#include <utility>
#include <vector>

#include "ir/leaf.hpp"
#include "ir/program.hpp"
#include "ir/walk.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/lift.hpp"
#include "verb/core/make.hpp"
#include "verb/scalar/atom_dyad.hpp"
#include "verb/select/atom_index.hpp"

namespace vorn::ir {

namespace {

// Trees with more applications on one path are left to the general evaluation.
constexpr std::uint32_t TREE_HEIGHT = 8;

// Whether applying `v` may reach a definition's call at once, as the evaluator's called_def finds
// it.
bool may_call_def(const verb::Verb& v) {
  return v.as<verb::form::Named>() || v.as<verb::form::SelfRef>() || v.as<verb::form::Explicit>();
}

// Nodes compared at most when looking for a value written the same way on both sides.
constexpr std::uint32_t SAME_NODES = 16;

// Whether two expressions are written the same way from arguments, locals or names and pure
// primitives, so that they are likely to give equal values. Only a likelihood: the evaluator
// compares the values before it relies on it.
bool written_alike(const Expr& a, const Expr& b) {
  std::vector<std::pair<const Expr*, const Expr*>> todo{{&a, &b}};
  for (std::uint32_t seen = 0; !todo.empty(); ++seen) {
    if (seen == SAME_NODES) return false;
    const auto [p, q] = todo.back();
    todo.pop_back();
    if (p->index() != q->index()) return false;
    if (const auto* n = p->as<ex::Param>()) {
      if (n->index != q->as<ex::Param>()->index) return false;
    } else if (const auto* n = p->as<ex::Name>()) {
      const auto* m = q->as<ex::Name>();
      if (n->name != m->name || n->slot != m->slot || n->owner != m->owner) return false;
    } else if (const auto* n = p->as<ex::Monad>()) {
      const auto* m = q->as<ex::Monad>();
      const verb::Prim *f = n->verb.prim(), *g = m->verb.prim();
      if (!f || !g || !(*f == *g) || verb::is_impure(f->monad.code) || !n->y || !m->y) return false;
      todo.push_back({n->y.get(), m->y.get()});
    } else if (const auto* n = p->as<ex::Dyad>()) {
      const auto* m = q->as<ex::Dyad>();
      const verb::Prim *f = n->verb.prim(), *g = m->verb.prim();
      if (!f || !g || !(*f == *g) || verb::is_impure(f->dyad.code) || !n->x || !m->x || !n->y || !m->y) return false;
      todo.push_back({n->x.get(), m->x.get()});
      todo.push_back({n->y.get(), m->y.get()});
    } else {
      return false;
    }
  }
  return true;
}

// Whether a dyad is APL's X[⍋X] or X[⍒X]: one bracket on a value, holding the grade of a value
// written the same way, counted from the same origin.
bool sorts_itself(const ex::Dyad& d) {
  const verb::Prim* p = d.verb.prim();
  if (!p || p->dyad.code != verb::DyadOp::SelectAxis || p->dyad.axis != 0 || p->dyad.rank != 1 || !p->dyad.leading ||
      !d.x || !d.y)
    return false;
  const auto* g = d.x->as<ex::Monad>();
  const verb::Prim* q = g ? g->verb.prim() : nullptr;
  if (!q || (q->monad.code != verb::MonadOp::GradeUp && q->monad.code != verb::MonadOp::GradeDown) ||
      q->monad.origin != p->dyad.origin || !g->y)
    return false;
  return written_alike(*g->y, *d.y);
}

// A node's mark as the root of a tree on the sides given (leaves or trees), or nothing when the
// tree would be too tall. `depth`: the levels of nesting the verb's atom steps ask for beyond
// the node's own (a compound's depth; none for a primitive).
void mark_tree(Mark& m, Mark::Step step, std::uint32_t depth, const Mark* x, const Mark& y) {
  // A leaf stands one level below its application, and counts one unit.
  const auto levels = [](const Mark& s) { return s.side == Mark::Tree ? s.levels : std::uint8_t(1); };
  const auto nests = [](const Mark& s) { return s.side == Mark::Tree ? s.nests : std::uint8_t(0); };
  const auto polls = [](const Mark& s) { return s.side == Mark::Tree ? s.polls : std::uint16_t(1); };
  const std::uint32_t height = std::max(x ? levels(*x) : std::uint8_t(0), levels(y));  // applications on a path
  if (height >= TREE_HEIGHT) return;
  m.side = Mark::Tree;
  m.step = step;
  m.levels = std::uint8_t(1 + height);
  m.nests = std::uint8_t(1 + std::max({x ? nests(*x) : std::uint8_t(0), nests(y), std::uint8_t(depth)}));
  m.polls = std::uint16_t(2 + (x ? polls(*x) : 0) + polls(y));
  m.pair = step == Mark::ScalarDyad && x && x->side != Mark::Tree && y.side != Mark::Tree;
}

// Whether applying `v` on atoms takes its atom steps (`mark` the valence's) as the application
// asks: a pure verb (a declined tree is evaluated again in general), a primitive or a compound
// shallow enough.
bool steps_on_atoms(const verb::Verb& v, std::uint8_t mark) {
  return (v.atoms & mark) && v.is_pure() && (v.prim() || v.depth <= verb::ATOM_DEPTH);
}

// The mark of a node whose children are marked.
void mark_node(Expr& e) {
  Mark m;
  if (const auto* c = e.as<ex::Const>()) {
    m.side = Mark::Const;
    m.const_atom = verb::atom_of(c->value, m.atom);
  } else if (e.as<ex::Param>()) {
    m.side = Mark::Param;
  } else if (const auto* n = e.as<ex::Name>()) {
    if (n->slot != verb::NO_SLOT) m.side = Mark::Slot;
  } else if (const auto* mo = e.as<ex::Monad>()) {
    m.units = std::uint8_t(1 + (mo->y && is_leaf(*mo->y)));
    m.calls = may_call_def(mo->verb);
    m.makes = verb::made_when_run(mo->verb);
    if (!m.calls && !m.makes && mo->y && mo->y->mark.side != Mark::Other && steps_on_atoms(mo->verb, verb::ATOM_MONAD))
      mark_tree(m, Mark::AtomMonad, mo->verb.prim() ? 0 : mo->verb.depth, nullptr, mo->y->mark);
  } else if (const auto* d = e.as<ex::Dyad>()) {
    m.units = std::uint8_t(1 + (d->x && is_leaf(*d->x)) + (d->y && is_leaf(*d->y)));
    m.calls = may_call_def(d->verb);
    m.makes = verb::made_when_run(d->verb);
    m.sorts = sorts_itself(*d);
    // A scalar primitive's dyad is marked as such while its row holds the family's own atom step.
    const verb::Prim* p = d->verb.prim();
    if (p && p->dyad.code == verb::DyadOp::Scalar && verb::scalar_row_steps_inline()) {
      m.scalar = true;
      m.op = p->dyad.scalar;
    }
    if (d->x && d->y && d->x->mark.side != Mark::Other && d->y->mark.side != Mark::Other && !m.calls && !m.makes &&
        !m.sorts) {
      if (m.scalar)
        mark_tree(m, Mark::ScalarDyad, 0, &d->x->mark, d->y->mark);
      else if (steps_on_atoms(d->verb, verb::ATOM_DYAD))
        mark_tree(m, Mark::AtomDyad, p ? 0 : d->verb.depth, &d->x->mark, d->y->mark);
      else if (p && verb::indexes_one_atom(*p) && is_leaf(*d->y))  // the list a leaf holds, read in place
        mark_tree(m, Mark::AtomDyad, 0, &d->x->mark, d->y->mark);
    }
  } else if (const auto* vd = e.as<ex::VerbDef>()) {
    m.makes = verb::made_when_run(vd->verb);
  } else if (const auto* a = e.as<ex::Assign>()) {
    m.atom_assign = a->slot != verb::NO_SLOT && a->scope == Scope::Local && a->value &&
                    a->value->mark.side == Mark::Tree;
  }
  e.mark = m;
}

// Marks every node below the roots given, children before their parents, without recursion (a
// body may nest deeply).
class Marking {
 public:
  void block(Block& b) {
    for (Expr& e : b) todo_.push_back({&e, nullptr});
  }

  void run() {
    while (!todo_.empty()) {
      Item it = todo_.back();
      todo_.pop_back();
      if (it.control) {
        control(*it.control);
      } else if (it.expanded) {
        mark_node(*it.expr);
      } else {
        todo_.push_back({it.expr, nullptr, true});
        children(*it.expr);
      }
    }
  }

 private:
  struct Item {
    Expr* expr;
    Control* control;
    bool expanded = false;
  };

  void children(Expr& e) {
    each_child(e, [&](Expr& c) { todo_.push_back({&c, nullptr}); },
               [&](Control& c) { todo_.push_back({nullptr, &c}); });
  }

  void control(Control& c) {
    each_part(c, [&](Block& b) { block(b); }, [&](Expr& x) { todo_.push_back({&x, nullptr}); });
  }

  std::vector<Item> todo_;
};

}  // namespace

void mark_block(Block& b) {
  Marking m;
  m.block(b);
  m.run();
}

namespace {

// Whether the sentences a definition runs with or without a left argument could lift: they are
// kept to one value, with a valence the definition has.
bool one_value(const ExplicitDef& d, bool dyadic) {
  if (d.body.empty() || d.result || !d.labels.empty()) return false;
  if (dyadic ? !d.left && !d.spare_left : d.dyad_only) return false;
  return !d.body.back().as<ex::Assign>() && !d.body.back().as<ex::Control>();
}

// An assignment of a local numbered in the definition's frame: never a global, a locative, a
// system name or an argument (APL's default left argument is no plain assignment).
const ex::Assign* local_assign(const ExplicitDef& d, const Expr& e) {
  const auto* a = e.as<ex::Assign>();
  if (!a || !a->value || a->scope != Scope::Local || a->slot == verb::NO_SLOT || a->name == d.right ||
      (d.left && a->name == *d.left))
    return nullptr;
  return a;
}

// A dfn's guard: one test, and a body of one sentence that gives the value and returns.
const ctl::Guard* value_guard(const Expr& e) {
  const auto* c = e.as<ex::Control>();
  const ctl::Guard* g = c && c->control ? c->control->as<ctl::Guard>() : nullptr;
  if (!g || g->test.size() != 1 || g->body.size() != 2) return nullptr;
  const auto* ret = g->body[1].as<ex::Control>();
  if (!ret || !ret->control || !ret->control->as<ctl::Return>()) return nullptr;
  return g;
}

// Whether a sentence's value over whole arguments is its value atom by atom: its leaves are the
// arguments, the locals assigned before (`locals`) and scalar constants, its verbs pervasive.
// Iterative: a sentence may nest deeply.
bool atomwise(const Expr& root, const ExplicitDef& d, bool dyadic, bool inserts,
              const std::vector<const std::string*>& locals) {
  std::vector<const Expr*> todo{&root};
  while (!todo.empty()) {
    const Expr& e = *todo.back();
    todo.pop_back();
    if (const auto* c = e.as<ex::Const>()) {
      if (c->value.rank() != 0 || !verb::liftable_arg(c->value)) return false;
    } else if (const auto* n = e.as<ex::Name>()) {
      const bool local = std::any_of(locals.begin(), locals.end(), [&](const std::string* l) { return *l == n->name; });
      if (!local && n->name != d.right && !(dyadic && d.left && n->name == *d.left)) return false;
    } else if (const auto* m = e.as<ex::Monad>()) {
      if (!m->y || !verb::pervasive(m->verb, false, inserts)) return false;
      todo.push_back(m->y.get());
    } else if (const auto* m = e.as<ex::Dyad>()) {
      if (!m->x || !m->y || !verb::pervasive(m->verb, true, inserts)) return false;
      todo.push_back(m->x.get());
      todo.push_back(m->y.get());
    } else if (const auto* f = e.as<ex::Fused>()) {
      if (!f->orig) return false;
      todo.push_back(f->orig.get());
    } else {
      return false;
    }
  }
  return true;
}

// How a body lifts with or without a left argument: not, as one run of its sentences, or with
// guards that split its items.
enum class Lifts : std::uint8_t { No, Whole, Guarded };

Lifts lifts(const ExplicitDef& d, bool dyadic, bool inserts) {
  if (!one_value(d, dyadic)) return Lifts::No;
  bool guards = false;
  for (std::size_t i = 0; i + 1 < d.body.size(); ++i) {
    if (value_guard(d.body[i])) guards = true;
    else if (!local_assign(d, d.body[i])) return Lifts::No;
  }
  // A guarded run narrows every value of the frame by slot, and a guard's test is per atom: no
  // argument found by name, no insert over a cell.
  if (guards && (d.right_slot == verb::NO_SLOT || (dyadic && d.left && d.left_slot == verb::NO_SLOT)))
    return Lifts::No;
  if (guards) inserts = false;
  std::vector<const std::string*> locals;
  for (std::size_t i = 0; i + 1 < d.body.size(); ++i) {
    if (const ctl::Guard* g = value_guard(d.body[i])) {
      if (!atomwise(g->test[0], d, dyadic, inserts, locals) || !atomwise(g->body[0], d, dyadic, inserts, locals))
        return Lifts::No;
      continue;
    }
    const auto& a = *d.body[i].as<ex::Assign>();
    if (!atomwise(*a.value, d, dyadic, inserts, locals)) return Lifts::No;
    locals.push_back(&a.name);
  }
  if (!atomwise(d.body.back(), d, dyadic, inserts, locals)) return Lifts::No;
  return guards ? Lifts::Guarded : Lifts::Whole;
}

}  // namespace

void mark_lifting(ExplicitDef& def) {
  def.lifts = 0;
  def.guarded = false;
  for (const bool dyadic : {false, true})
    for (const bool inserts : {false, true})
      if (const Lifts l = lifts(def, dyadic, inserts); l != Lifts::No) {
        def.lifts |= lift_bit(dyadic, inserts);
        def.guarded = l == Lifts::Guarded;
      }
}

namespace {

// Applications on one path of a sentence a plain run takes, at most: its walk recurses per level.
constexpr std::uint32_t PLAIN_HEIGHT = 16;

// Whether a sentence is a tree a plain run evaluates: constants that are plain atoms, the
// arguments the valence binds, and applications of pure verbs with atom steps or of definitions.
// Pure, as a declined run is made again in general: a roll would be drawn twice.
// Iterative: a sentence may nest deeply.
bool plain_sentence(const Expr& root, const ExplicitDef& d, bool dyadic) {
  std::vector<std::pair<const Expr*, std::uint32_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    const auto [e, height] = todo.back();
    todo.pop_back();
    if (height > PLAIN_HEIGHT) return false;
    if (const auto* c = e->as<ex::Const>()) {
      verb::Atom a;
      if (c->value.proto || !verb::atom_of(c->value, a)) return false;
    } else if (const auto* n = e->as<ex::Name>()) {
      if (n->slot == verb::NO_SLOT || n->owner != d.slots.owner) return false;
      if (n->slot != d.right_slot && !(dyadic && d.left && n->slot == d.left_slot)) return false;
    } else if (const auto* m = e->as<ex::Monad>()) {
      if (!m->y || e->mark.makes || !(e->mark.calls || ((m->verb.atoms & verb::ATOM_MONAD) && m->verb.is_pure())))
        return false;
      todo.push_back({m->y.get(), height + 1});
    } else if (const auto* m = e->as<ex::Dyad>()) {
      if (!m->x || !m->y || e->mark.makes || e->mark.sorts ||
          !(e->mark.calls || ((m->verb.atoms & verb::ATOM_DYAD) && m->verb.is_pure())))
        return false;
      todo.push_back({m->x.get(), height + 1});
      todo.push_back({m->y.get(), height + 1});
    } else {
      return false;
    }
  }
  return true;
}

// A block of one or more such sentences and no control word.
bool plain_sentences(const Block& b, const ExplicitDef& d, bool dyadic) {
  return !b.empty() && std::all_of(b.begin(), b.end(), [&](const Expr& e) { return plain_sentence(e, d, dyadic); });
}

// An if. statement whose tests are one such sentence each, whose blocks are such sentences, and
// which has an else. block: it always gives a value.
bool plain_if(const ctl::If& f, const ExplicitDef& d, bool dyadic) {
  if (!f.otherwise || !plain_sentences(*f.otherwise, d, dyadic)) return false;
  for (const Branch& arm : f.arms)
    if (!arm.test || arm.test->size() != 1 || arm.fall_through || !plain_sentence((*arm.test)[0], d, dyadic) ||
        !plain_sentences(arm.body, d, dyadic))
      return false;
  return true;
}

bool plain_body(const ExplicitDef& d, bool dyadic) {
  // An axis name is bound only where the application has an axis, which a plain run does not take.
  if (d.body.empty() || d.result || !d.labels.empty() || !d.local_verbs.empty() || d.right_slot == verb::NO_SLOT)
    return false;
  if (dyadic ? !d.left || d.left_slot == verb::NO_SLOT : d.dyad_only) return false;
  for (std::size_t k = 0; k < d.body.size(); ++k) {
    const Expr& e = d.body[k];
    const bool last = k + 1 == d.body.size();
    const auto* c = e.as<ex::Control>();
    if (!c) {
      if (!plain_sentence(e, d, dyadic)) return false;
      continue;
    }
    const Control* control = c->control.get();
    if (const ctl::Guard* g = last ? nullptr : value_guard(e)) {
      if (!plain_sentence(g->test[0], d, dyadic) || !plain_sentence(g->body[0], d, dyadic)) return false;
      continue;
    }
    const ctl::If* f = control ? control->as<ctl::If>() : nullptr;
    if (!f || !plain_if(*f, d, dyadic)) return false;
  }
  return true;
}

}  // namespace

void mark_plain_body(ExplicitDef& def) {
  def.plain.set(std::uint8_t((plain_body(def, false) ? verb::ATOM_MONAD : 0) |
                             (plain_body(def, true) ? verb::ATOM_DYAD : 0)));
}

}  // namespace vorn::ir

namespace vorn::ir {

namespace {

// The locals live at a point of a body: those some way on from there reads before assigning them.
class Live {
 public:
  explicit Live(std::uint32_t slots) : words_((slots + 63) / 64) {}
  bool has(std::uint32_t k) const { return (words_[k >> 6] >> (k & 63)) & 1; }
  void add(std::uint32_t k) { words_[k >> 6] |= std::uint64_t{1} << (k & 63); }
  void drop(std::uint32_t k) { words_[k >> 6] &= ~(std::uint64_t{1} << (k & 63)); }
  void fill() { std::fill(words_.begin(), words_.end(), ~std::uint64_t{0}); }
  Live& operator|=(const Live& o) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] |= o.words_[i];
    return *this;
  }

 private:
  std::vector<std::uint64_t> words_;
};

// Where control goes other than on to the next statement, with what is live there: a return, a
// break and a continue (null outside a loop: anything), and an error, which a try. of the body may
// catch (its catch blocks' needs; none outside every try.).
struct Exits {
  const Live* ret;
  const Live* brk;
  const Live* cont;
  const Live* error;
};

// Control structures nested deeper are taken to read every local; loops nested deeper than
// LOOP_DEPTH take their head to need every local, so that the walks before a loop's last one,
// which find what its head needs, are at most 2^LOOP_DEPTH per statement.
constexpr unsigned CONTROL_DEPTH = 64;
constexpr unsigned LOOP_DEPTH = 4;

// Whether a block holds a jump (a label, a goto, an APL branch): liveness is then left alone.
bool has_jumps(Block& body) {
  std::vector<Expr*> exprs;
  for (Expr& e : body) exprs.push_back(&e);
  std::vector<Control*> controls;
  bool found = false;
  while (!found && (!exprs.empty() || !controls.empty())) {
    if (!controls.empty()) {
      Control& c = *controls.back();
      controls.pop_back();
      found = c.as<ctl::Label>() || c.as<ctl::Goto>() || c.as<ctl::Branch>() || c.as<ctl::BranchBy>();
      each_part(c, [&](Block& b) { for (Expr& e : b) exprs.push_back(&e); }, [&](Expr& e) { exprs.push_back(&e); });
      continue;
    }
    Expr& e = *exprs.back();
    exprs.pop_back();
    each_child(e, [&](Expr& c) { exprs.push_back(&c); }, [&](Control& c) { controls.push_back(&c); });
  }
  return found;
}

// The backward walk of one definition's body. Every pass gives the live set before a part from
// the one after it; only the last pass over a part (`mark`) writes the marks of its reads.
class LastReads {
 public:
  explicit LastReads(const ExplicitDef& d) : slots_(d.slots.size()), owner_(d.slots.owner) {}

  Live everything() const {
    Live all(slots_);
    all.fill();
    return all;
  }
  Live nothing() const { return Live(slots_); }

  Live block(Block& b, Live live, const Exits& x, unsigned depth, unsigned loops, bool mark) {
    for (std::size_t i = b.size(); i-- > 0;) live = statement(b[i], std::move(live), x, depth, loops, mark);
    return live;
  }

 private:
  Live statement(Expr& s, Live after, const Exits& x, unsigned depth, unsigned loops, bool mark) {
    if (auto* c = std::get_if<ex::Control>(&s.node)) {
      if (!c->control) return after;
      return control(*c->control, std::move(after), x, depth + 1, loops, mark);
    }
    expr(s, after, x, mark);
    return after;
  }

  // Evaluation runs right to left (an application's right argument, then its left, then the
  // application), so the walk back takes the application, then the left, then the right.
  // Iterative: a sentence may nest deeply.
  void expr(Expr& root, Live& live, const Exits& x, bool mark) {
    std::vector<Expr*> todo{&root};
    while (!todo.empty()) {
      Expr& e = *todo.back();
      todo.pop_back();
      live |= *x.error;  // every node may fail (a check, the stop check) on its way
      const auto push = [&](Box<Expr>& b) {
        if (b) todo.push_back(&*b);
      };
      if (auto* n = std::get_if<ex::Name>(&e.node)) {
        if (n->slot == verb::NO_SLOT || n->owner != owner_) {
          live.fill();  // found by name: a locative's variable may be a local
          continue;
        }
        if (mark) e.mark.last = e.mark.side == Mark::Slot && !live.has(n->slot);
        live.add(n->slot);
      } else if (auto* a = std::get_if<ex::Assign>(&e.node)) {
        if (a->scope == Scope::Local && a->slot != verb::NO_SLOT && a->owner == owner_) live.drop(a->slot);
        push(a->value);
      } else if (auto* m = std::get_if<ex::AssignMany>(&e.node)) {
        push(m->value);
      } else if (auto* p = std::get_if<ex::PrintPass>(&e.node)) {
        push(p->value);
      } else if (auto* mo = std::get_if<ex::Monad>(&e.node)) {
        if (e.mark.makes || !mo->verb.is_pure()) live.fill();
        push(mo->y);
      } else if (auto* d = std::get_if<ex::Dyad>(&e.node)) {
        if (e.mark.makes || !d->verb.is_pure()) live.fill();
        push(d->y);
        push(d->x);  // walked first
      } else if (!e.as<ex::Const>() && !e.as<ex::Param>() && !e.as<ex::Elided>()) {
        // An indexed assignment reads its name by name; input may be executed; a fused chain
        // or a definition of a verb reads what it reads out of sight.
        live.fill();
      }
    }
  }

  Live control(Control& c, Live after, const Exits& x, unsigned depth, unsigned loops, bool mark) {
    if (depth > CONTROL_DEPTH) return everything();
    if (auto* f = std::get_if<ctl::If>(&c.node)) {
      if (std::any_of(f->arms.begin(), f->arms.end(), [](const Branch& b) { return b.fall_through; }))
        return everything();
      Live next = f->otherwise ? block(*f->otherwise, after, x, depth, loops, mark) : after;
      for (std::size_t i = f->arms.size(); i-- > 0;) {
        Branch& arm = f->arms[i];
        Live body = block(arm.body, after, x, depth, loops, mark);
        if (!arm.test) {
          next = std::move(body);
          continue;
        }
        body |= next;
        next = block(*arm.test, std::move(body), x, depth, loops, mark);
      }
      return next;
    }
    if (auto* w = std::get_if<ctl::While>(&c.node)) {
      // The test's needs, found from a pass that takes the test to need nothing: as a local's
      // liveness is what the reads on some way on from there make it, the head needs exactly
      // what that pass finds, and the last pass starts from it.
      const Live none = nothing();
      Live head = everything();
      if (loops < LOOP_DEPTH) {
        Live out = block(w->body, none, Exits{x.ret, &after, &none, x.error}, depth, loops + 1, false);
        out |= after;
        head = block(w->test, std::move(out), x, depth, loops + 1, false);
      }
      Live body = block(w->body, head, Exits{x.ret, &after, &head, x.error}, depth, loops + 1, mark);
      Live out = body;
      out |= after;
      Live test = block(w->test, std::move(out), x, depth, loops + 1, mark);
      return w->body_first ? body : test;
    }
    if (auto* f = std::get_if<ctl::For>(&c.node)) {
      const Live none = nothing();
      Live head = everything();
      if (loops < LOOP_DEPTH) {
        head = block(f->body, none, Exits{x.ret, &after, &none, x.error}, depth, loops + 1, false);
        head |= after;
      }
      (void)block(f->body, head, Exits{x.ret, &after, &head, x.error}, depth, loops + 1, mark);
      if (!f->source) return head;
      return statement(*f->source, std::move(head), x, depth, loops, mark);
    }
    if (auto* t = std::get_if<ctl::Try>(&c.node)) {
      Live caught = block(t->catch_, after, x, depth, loops, mark);
      caught |= block(t->catcht, after, x, depth, loops, mark);
      Live error = caught;
      error |= *x.error;
      Live body = block(t->body, std::move(after), Exits{x.ret, x.brk, x.cont, &error}, depth, loops, mark);
      body |= caught;
      return body;
    }
    if (auto* g = std::get_if<ctl::Guard>(&c.node)) {
      Live out = block(g->body, after, x, depth, loops, mark);
      out |= after;
      return block(g->test, std::move(out), x, depth, loops, mark);
    }
    if (auto* k = std::get_if<ctl::Cond>(&c.node)) {
      Live out = block(k->body, after, x, depth, loops, mark);
      out |= block(k->otherwise, std::move(after), x, depth, loops, mark);
      return block(k->test, std::move(out), x, depth, loops, mark);
    }
    if (c.as<ctl::Return>()) return *x.ret;
    if (c.as<ctl::Break>()) return x.brk ? *x.brk : everything();
    if (c.as<ctl::Continue>()) return x.cont ? *x.cont : everything();
    if (c.as<ctl::Throw>()) return *x.error;
    // A select. (its subject is held through its cases) and anything else: every local needed.
    return everything();
  }

  std::uint32_t slots_;
  std::uint64_t owner_;
};

}  // namespace

void mark_last_reads(ExplicitDef& def) {
  if (!def.labels.empty() || def.slots.size() == 0 || has_jumps(def.body)) return;
  LastReads walk(def);
  // An APL header's result name is read when the call ends.
  Live ret = walk.nothing();
  if (def.result)
    if (const std::uint32_t k = def.slots.find(*def.result); k != verb::NO_SLOT) ret.add(k);
  const Live none = walk.nothing();
  (void)walk.block(def.body, ret, Exits{&ret, nullptr, nullptr, &none}, 0, 0, true);
}

}  // namespace vorn::ir
