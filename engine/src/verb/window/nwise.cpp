// APL x f/ y and x f⌿ y: every run of |x| consecutive items reduced by f, each run reversed
// first when x is negative. Sums, products, minima and maxima over numbers go to the windowed
// fold kernels, any other scalar dyad (or one commuted) to passes over shifted sections; any
// other f reduces each window, on the pool when f is pure and the work large.
#include "verb/window/windows.hpp"

#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/partition/pieces.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

Result<Array> nwise(const Verb& f, const Array& x, const Array& y0, Ctx& ctx, Span span) {
  if (x.count() != 1) return fail(ErrorKind::Length, "the window size must be a single number", span);
  auto size = window_size(x, ctx.cfg.near_rule(), span);
  if (!size) return std::unexpected(std::move(size.error()));
  const std::int64_t n = *size;
  const std::uint64_t len = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  if (y0.rank() == 0 && len == 1) return y0;
  const Array y = as_list(y0);
  const std::uint64_t g = y.shape[0], h = array::axes_product(y.shape, 1, y.rank());
  if (len > g + 1)
    return fail(ErrorKind::Domain,
                "a window of " + std::to_string(len) + " does not fit an axis of " + std::to_string(g), span);
  const Verb w(form::Reduce{box(f)});
  if (len == g + 1) return empty_windows(w, y, len, false, ctx, span);
  const std::uint64_t k = g - len + 1;
  if (const WindowTine fold = dyad_tine(f); fold.way == WindowTine::Insert) {
    if (len != 0 && !fold.swapped && array::is_numeric(y.kind())) {
      if (auto d = window_typed(fold.op, y.data, g, h, len, n < 0, ctx.cfg.tol.by_smaller)) {
        Shape shape = y.shape;
        shape[0] = k;
        return Array(std::move(shape), std::move(*d));
      }
    }
    if (auto r = shifted_windows(fold.op, y, len, n < 0, fold.swapped, ctx, span)) return std::move(*r);
  }
  std::uint64_t work = 0;
  if (__builtin_mul_overflow(k, std::max<std::uint64_t>(len, 1), &work) || __builtin_mul_overflow(work, h, &work))
    work = UINT64_MAX;
  auto cells = each_cell(k, work, f.is_pure(), ctx, [&](std::uint64_t i, Ctx& c) {
    const Array window = section(y, i, i + len);
    return w.monad(n < 0 ? reverse(window) : window, c, span);
  }, span);
  if (!cells) return std::unexpected(std::move(cells.error()));
  return assemble(Shape{k}, std::move(*cells), span);
}

}  // namespace vorn::verb
