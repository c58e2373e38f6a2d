// APL f⍣g with a function right operand: f applied until (f y) g y answers true.
#include <cmath>

#include "verb/core/ctx.hpp"
#include "verb/power/power.hpp"

namespace vorn::verb {

Result<Array> power_until(const Verb& f, const Verb& g, const Array& y, Ctx& ctx, Span span) {
  Array current = y;
  for (std::uint64_t i = 0; i < ITERATION_LIMIT; ++i) {
    auto next = f.monad(current, ctx, span);
    if (!next) return next;
    auto t = g.dyad(*next, current, ctx, span);
    if (!t) return t;
    auto v = array::is_numeric(t->kind()) ? t->densified().to_f64_vec() : std::nullopt;
    if (!v) return fail(ErrorKind::Domain, "the \u2363 test must answer with numbers", span);
    bool stop = !v->empty();
    for (double d : *v) stop = stop && d != 0;
    if (stop) return next;
    current = std::move(*next);
  }
  return std::unexpected(not_converged(span));
}

}  // namespace vorn::verb
