// Numbering a definition's local names once, when it is compiled.
#include "ir/program.hpp"
#include "ir/walk.hpp"
#include "verb/core/env.hpp"

namespace vorn::ir {

namespace {

// A name that may live in a frame: not a locative, an indirect locative or a system name.
bool frame_name(std::string_view n) {
  return !n.empty() && !n.starts_with("\u2395") && !verb::split_locative(n) && !verb::split_indirect(n);
}

// Walks every node of a body without recursion (a body may nest deeply).
class Numbering {
 public:
  explicit Numbering(verb::SlotTable& table) : t_(table) {}

  std::uint32_t add(const std::string& n) { return frame_name(n) ? t_.add(n) : verb::NO_SLOT; }

  void block(Block& b) {
    for (Expr& e : b) exprs_.push_back(&e);
  }

  void run() {
    while (!exprs_.empty() || !controls_.empty()) {
      if (!controls_.empty()) {
        Control* c = controls_.back();
        controls_.pop_back();
        control(*c);
        continue;
      }
      Expr* e = exprs_.back();
      exprs_.pop_back();
      expr(*e);
    }
  }

 private:
  void expr(Expr& e) {
    // The names a node binds are numbered before the nodes below it.
    if (auto* n = std::get_if<ex::Name>(&e.node)) {
      n->slot = add(n->name);
      n->owner = n->slot == verb::NO_SLOT ? 0 : t_.owner;
    } else if (auto* a = std::get_if<ex::Assign>(&e.node)) {
      a->slot = add(a->name);
      a->owner = a->slot == verb::NO_SLOT ? 0 : t_.owner;
    } else if (auto* m = std::get_if<ex::AssignMany>(&e.node)) {
      for (const std::string& k : m->names) add(k);
    } else if (auto* x = std::get_if<ex::AmendIndex>(&e.node)) {
      add(x->name);
    }
    each_child(e, [&](Expr& c) { exprs_.push_back(&c); }, [&](Control& c) { controls_.push_back(&c); });
  }

  void control(Control& c) {
    if (auto* f = std::get_if<ctl::For>(&c.node)) {
      for (const std::string& m : f->names) add(m);
      if (f->names.size() == 1) add(f->names[0] + "_index");
    }
    each_part(c, [&](Block& b) { block(b); }, [&](Expr& e) { exprs_.push_back(&e); });
  }

  verb::SlotTable& t_;
  std::vector<Expr*> exprs_;
  std::vector<Control*> controls_;
};

}  // namespace

void number_locals(ExplicitDef& def) {
  def.slots = verb::SlotTable{};
  def.slots.owner = verb::SlotTable::next_owner();
  Numbering n(def.slots);
  n.add(def.right);
  if (def.left) n.add(*def.left);
  if (def.result) n.add(*def.result);
  if (def.axis) n.add(*def.axis);
  for (const std::string& l : def.locals) n.add(l);
  for (const auto& [label, line] : def.labels) n.add(label);
  n.block(def.body);
  n.run();
  mark_block(def.body);  // the marks read the slots
  def.right_slot = def.slots.find(def.right);
  def.left_slot = def.left ? def.slots.find(*def.left) : verb::NO_SLOT;
  mark_lifting(def);
  mark_plain_body(def);
  mark_last_reads(def);
}

}  // namespace vorn::ir
