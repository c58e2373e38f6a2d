// The fold family: at each item, accumulator = item v accumulator, then u accumulator is that
// step's result; the single forms answer the last result, the multiple ones all of them.
#include "verb/fold/reduce.hpp"

#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"

namespace vorn::verb {

Result<Array> fold_family(const Verb& u, const Verb& v, bool multiple, bool reverse, const Array* x, const Array& y0,
                          Ctx& ctx, Span span) {
  const Array y = y0.densified().to_row_major();
  const std::uint64_t n = y.rank() == 0 ? 1 : y.shape[0];
  auto item = [&](std::uint64_t k) {
    if (y.rank() == 0) return y;
    return y.cell_at(1, reverse ? n - 1 - k : k);
  };
  if (!x && n == 0) {
    if (multiple)
      return fail(ErrorKind::Domain, "a fold of every result over no items has no item to start from", span);
    auto r = Verb(form::Reduce{box(v)}).monad(y, ctx, span);
    if (!r) return r;
    return u.monad(*r, ctx, span);
  }
  Array acc = x ? *x : item(0);
  std::vector<Array> results;
  std::optional<Array> last;
  for (std::uint64_t k = x ? 0 : 1; k < n; ++k) {
    auto next = v.dyad(item(k), acc, ctx, span);
    if (!next) return next;
    acc = std::move(*next);
    auto r = u.monad(acc, ctx, span);
    if (!r) return r;
    if (multiple)
      results.push_back(std::move(*r));
    else
      last = std::move(*r);
  }
  if (multiple) {
    if (results.empty()) return Array::empty(DataKind::I64);
    const Shape frame{results.size()};
    return assemble(frame, std::move(results), span);
  }
  if (last) return std::move(*last);
  return u.monad(acc, ctx, span);
}

}  // namespace vorn::verb
