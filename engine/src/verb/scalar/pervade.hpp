#pragma once
// Pervasion into nested boxes without recursion, so the nesting depth of an argument never
// reaches the thread's stack: a node is either answered at once or split into a frame of child
// nodes, whose answers are framed back together once all of them are known.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "limits/interrupt.hpp"
#include "verb/scalar/scalar.hpp"

namespace vorn::verb {

template <class Node>
struct PervadeSplit {
  array::Shape frame;
  std::vector<Node> children;  // one per element of the frame, in row-major order
};

// Element i of a row-major array: the contents of a box, a simple atom as a scalar.
inline array::Array pervade_element(const array::Array& a, std::uint64_t i) {
  if (const auto* b = a.data.get<array::Array>()) return b->as_slice()[i].to_row_major();
  return array::Array(array::Shape{}, a.data.slice(i, i + 1));
}

// step(Node&) gives Result<std::variant<Array, PervadeSplit<Node>>>.
template <class Node, class Step>
Result<array::Array> pervade_nodes(Node root, Step step, Span span) {
  using array::Array;
  struct Visit {
    Node node;
    std::size_t slot;
  };
  struct Rebuild {
    array::Shape frame;
    std::size_t base, n, slot;
  };
  std::vector<std::optional<Array>> slots(1);
  std::vector<std::variant<Visit, Rebuild>> stack;
  stack.emplace_back(Visit{std::move(root), 0});
  // Many small nodes, or a few large ones, may each be under the step's own checks.
  limits::Here& here = limits::here();
  while (!stack.empty()) {
    auto item = std::move(stack.back());
    stack.pop_back();
    if (auto* r = std::get_if<Rebuild>(&item)) {
      std::vector<Array> answers;
      answers.reserve(r->n);
      limits::poll_work(here, r->n);
      for (std::size_t k = 0; k < r->n; ++k) answers.push_back(std::move(*slots[r->base + k]));
      slots.resize(r->base);  // the rebuilt frame's slots are the last ones made
      auto framed = frame_pervaded(r->frame, std::move(answers), span);
      if (!framed) return framed;
      slots[r->slot] = std::move(*framed);
      continue;
    }
    Visit& v = std::get<Visit>(item);
    auto stepped = step(v.node);
    if (!stepped) return std::unexpected(std::move(stepped.error()));
    if (auto* answer = std::get_if<Array>(&*stepped)) {
      limits::poll_work(here, 1 + answer->count());
      slots[v.slot] = std::move(*answer);
      continue;
    }
    auto& split = std::get<PervadeSplit<Node>>(*stepped);
    const std::size_t n = split.children.size();
    limits::poll_work(here, 1 + n);
    if (n == 0) {
      slots[v.slot] = Array(std::move(split.frame), array::Data::empty(array::DataKind::Box));
      continue;
    }
    const std::size_t base = slots.size();
    slots.resize(base + n);
    stack.emplace_back(Rebuild{std::move(split.frame), base, n, v.slot});
    for (std::size_t k = 0; k < n; ++k) stack.emplace_back(Visit{std::move(split.children[k]), base + k});
  }
  return std::move(*slots[0]);
}

}  // namespace vorn::verb
