#pragma once
// What a windowed verb reads of each window, worked out once when the verb is made, so that
// applying it takes every window at once without looking at the verb again.
#include <cstdint>
#include <memory>

#include "verb/core/codes.hpp"

namespace vorn::verb {

struct Verb;

// What a verb applied to each window reads of it: the insert of a scalar dyad (commuted when
// `swapped`), the count of items, the first or last item, or the window itself.
struct WindowTine {
  enum Way : std::uint8_t { None, Insert, Count, First, Last, Whole };
  Way way = None;
  ScalarDyad op{};
  bool swapped = false;
};
// The verb itself as a tine (f), or a fork f g h of two such tines around a scalar dyad g.
struct WindowPlan {
  WindowTine f, h;
  bool fork = false;
  ScalarDyad g{};
};
// The plan of the operand u (none for no verb).
WindowPlan window_plan(const std::shared_ptr<const Verb>& u);
// f as the dyad an insert of it folds with: a scalar dyad, or one commuted; way None otherwise.
WindowTine dyad_tine(const Verb& f);

}  // namespace vorn::verb
