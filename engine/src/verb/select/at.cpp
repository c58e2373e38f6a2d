// APL f@g: the items of y that g names or selects, replaced by f or by what f makes of them.
#include <string>

#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

Result<Array> at(const Operand& left, const Operand& right, const Array& y0, Ctx& ctx, Span span) {
  const Array y = y0.densified().to_row_major();
  const std::int64_t origin = ctx.cfg.rules.index_origin;
  const array::NearInt near = ctx.cfg.near_rule();
  const std::uint64_t n = y.rank() == 0 ? 1 : y.shape[0];
  std::vector<std::int64_t> positions;
  if (const Array* g = right.noun()) {
    auto v = index_ints(*g, near);
    if (!v) return fail(ErrorKind::Domain, "@'s positions are integers", span);
    if (!left.is_func() && y.rank() == 0) return fail(ErrorKind::Rank, "cannot amend a scalar", span);
    positions.reserve(v->size());
    for (std::int64_t w : *v) {
      // Positions never count from the end: one outside the axis is an error, as in brackets.
      if (!left.is_func() && (w < origin || std::uint64_t(w - origin) >= n))
        return fail(ErrorKind::Domain,
                    "index " + std::to_string(w) + " is out of range: axis 0 has " + std::to_string(n) + " items",
                    span);
      positions.push_back(w == INT64_MIN ? w : w - origin);
    }
  } else {
    auto sel = right.verb()->monad(y, ctx, span);
    if (!sel) return sel;
    auto v = index_ints(*sel, near);
    if (!v) return fail(ErrorKind::Domain, "@'s selection is a boolean array", span);
    if (v->size() != n)
      return fail(ErrorKind::Length,
                  "@'s selection has " + std::to_string(v->size()) + " item(s) for " + std::to_string(n) + " item(s)",
                  span);
    for (std::uint64_t i = 0; i < n; ++i)
      if ((*v)[i] != 0) positions.push_back(std::int64_t(i));
  }
  Array replacement;
  if (const Array* f = left.noun()) {
    replacement = *f;
  } else {
    for (std::int64_t p : positions)
      if (p < 0 || std::uint64_t(p) >= n)
        return fail(ErrorKind::Domain, "@ reaches position " + std::to_string(p) + " of " + std::to_string(n) + " item(s)",
                    span);
    if (y.rank() == 0 && !positions.empty()) return fail(ErrorKind::Rank, "cannot amend a scalar", span);
    auto items = from_items(Array::from_i64(positions), y, near, span);
    if (!items) return items;
    auto r = left.verb()->monad(*items, ctx, span);
    if (!r) return r;
    replacement = std::move(*r);
  }
  // A nested array holds a simple replacement as boxed scalars.
  if (y.kind() == DataKind::Box && replacement.kind() != DataKind::Box) replacement = boxed_elements(replacement);
  return amend(Array::from_i64(std::move(positions)), replacement, y, near, span);
}

}  // namespace vorn::verb
