// Numbering a definition's local names once, when it is compiled.
#include "ir/program.hpp"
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
  void box(Box<Expr>& b) {
    if (b) exprs_.push_back(&*b);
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
    std::visit(
        [&](auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ex::Name>) {
            n.slot = add(n.name);
            n.owner = n.slot == verb::NO_SLOT ? 0 : t_.owner;
          } else if constexpr (std::is_same_v<T, ex::Assign>) {
            n.slot = add(n.name);
            n.owner = n.slot == verb::NO_SLOT ? 0 : t_.owner;
            box(n.value);
          } else if constexpr (std::is_same_v<T, ex::AssignMany>) {
            for (const std::string& m : n.names) add(m);
            box(n.value);
          } else if constexpr (std::is_same_v<T, ex::AmendIndex>) {
            add(n.name);
            for (auto& s : n.slots) box(s);
            box(n.value);
          } else if constexpr (std::is_same_v<T, ex::Control>) {
            if (n.control) controls_.push_back(&*n.control);
          } else if constexpr (std::is_same_v<T, ex::Monad>) {
            box(n.y);
          } else if constexpr (std::is_same_v<T, ex::Dyad>) {
            box(n.x);
            box(n.y);
          } else if constexpr (std::is_same_v<T, ex::PrintPass>) {
            box(n.value);
          } else if constexpr (std::is_same_v<T, ex::Fused>) {
            for (Expr& i : n.inputs) exprs_.push_back(&i);
            box(n.orig);
          } else if constexpr (std::is_same_v<T, ex::Elided>) {
            for (Expr& i : n.orig) exprs_.push_back(&i);
          }
        },
        e.node);
  }

  void branches(std::vector<Branch>& bs) {
    for (Branch& b : bs) {
      if (b.test) block(*b.test);
      block(b.body);
    }
  }

  void control(Control& c) {
    std::visit(
        [&](auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ctl::If>) {
            branches(n.arms);
            if (n.otherwise) block(*n.otherwise);
          } else if constexpr (std::is_same_v<T, ctl::While>) {
            block(n.test);
            block(n.body);
          } else if constexpr (std::is_same_v<T, ctl::For>) {
            for (const std::string& m : n.names) add(m);
            if (n.names.size() == 1) add(n.names[0] + "_index");
            box(n.source);
            block(n.body);
          } else if constexpr (std::is_same_v<T, ctl::Select>) {
            box(n.subject);
            branches(n.cases);
          } else if constexpr (std::is_same_v<T, ctl::Try>) {
            block(n.body);
            block(n.catch_);
            block(n.catcht);
          } else if constexpr (std::is_same_v<T, ctl::Branch>) {
            box(n.target);
          } else if constexpr (std::is_same_v<T, ctl::BranchBy>) {
            box(n.by);
            box(n.test);
          } else if constexpr (std::is_same_v<T, ctl::Guard>) {
            block(n.test);
            block(n.body);
          } else if constexpr (std::is_same_v<T, ctl::Cond>) {
            block(n.test);
            block(n.body);
            block(n.otherwise);
          }
        },
        c.node);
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
}

}  // namespace vorn::ir
