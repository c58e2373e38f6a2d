// The inverses of the scans of + - * and %: each item combined with its neighbour, once for an
// argument with items and not at all for a scalar.
#include "verb/inverse/obverse.hpp"
#include "verb/inverse/rules.hpp"

namespace vorn::verb::inverse {

std::optional<Verb> scan_obverse(const Verb& operand, bool suffix) {
  const auto* r = operand.as<form::Reduce>();
  const Prim* p = r ? r->u->prim() : nullptr;
  if (!p || p->dyad.code != DyadOp::Scalar) return std::nullopt;
  const ScalarDyad d = p->dyad.scalar;
  const bool add = d == ScalarDyad::Add, sub = d == ScalarDyad::Sub, mul = d == ScalarDyad::Mul;
  const bool div = d == ScalarDyad::DivJ || d == ScalarDyad::DivApl;
  if (!add && !sub && !mul && !div) return std::nullopt;

  const std::int64_t e = (add || sub) ? 0 : 1;
  Verb shift(form::ShiftFill{Array::scalar_i64(e)});
  // The neighbour: the item before (prefix) or after (suffix), e where there is none.
  Verb s = suffix ? left_bond(Array::scalar_i64(1), std::move(shift)) : std::move(shift);
  std::string_view c = "-";
  if (mul || div) c = "%";
  if (suffix && sub) c = "+";
  if (suffix && div) c = "*";

  Verb q = hook(j(c), std::move(s));
  if (!suffix && (sub || div)) {
    // The alternating signs (or powers) 1 _1 1 ... undo the alternation of the insert.
    Verb signs = atop(right_bond(j("$"), Array::from_i64({1, -1})), j("#"));
    q = fork(std::move(q), j(sub ? "*" : "^"), std::move(signs));
  }
  // Applied once when the argument, after adding 0 (which refuses non-numbers), has items.
  Verb has_items = atop(atop(left_bond(Array::scalar_i64(0), j("<")), atop(j("#"), j("$"))),
                        left_bond(Array::scalar_i64(0), j("+")));
  return Verb(form::PowerV{box(std::move(q)), box(std::move(has_items))});
}

}  // namespace vorn::verb::inverse
