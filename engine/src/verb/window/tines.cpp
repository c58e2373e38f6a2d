// An infix whose verb the plan sees through, every window at once: each tine's answers framed
// along a new first axis, as applying the tine to each window and framing would give, and a
// fork's dyad applied once to the two framed answers, the frame agreeing with itself.
#include <type_traits>
#include <vector>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/core.hpp"
#include "verb/core/ctx.hpp"
#include "verb/structural/structural.hpp"
#include "verb/window/windows.hpp"

namespace vorn::verb {

namespace {

// The windows themselves: windows x n items, each window's items copied in a row.
std::optional<Array> whole_windows(const Array& y, std::uint64_t n, std::uint64_t windows, Span span) {
  Shape shape{windows, n};
  shape.insert(shape.end(), y.shape.begin() + 1, y.shape.end());
  // Past the ceiling the window-by-window way gives the error.
  if (!limits::elements(shape, span)) return std::nullopt;
  const std::uint64_t atoms = array::axes_product(y.shape, 1, y.rank()), run = n * atoms;
  return y.data.visit([&](const auto& buf) -> std::optional<Array> {
    using T = typename std::decay_t<decltype(buf)>::Vec::value_type;
    if constexpr (std::is_same_v<T, Array>) {
      return std::nullopt;  // boxes hold a count each: left to the window-by-window way
    } else {
      const std::span<const T> x = y.data.template view<T>();
      std::vector<T> out;
      out.reserve(windows * run);
      limits::in_blocks(windows, [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; i < hi; ++i) out.insert(out.end(), x.begin() + i * atoms, x.begin() + i * atoms + run);
      });
      return Array(std::move(shape), Data(std::move(out)));
    }
  });
}

std::optional<Array> tine_windows(const WindowTine& t, const Array& y, std::uint64_t n, Ctx& ctx, Span span) {
  const std::uint64_t m = y.shape[0], windows = m - n + 1;
  // Items without atoms are all alike, however many: the caller answers them from one window.
  if (y.count() == 0 && t.way != WindowTine::Insert) return std::nullopt;
  switch (t.way) {
    case WindowTine::Insert: {
      if (!t.swapped && array::is_numeric(y.kind())) {
        if (auto d = window_typed(t.op, y.data, m, array::axes_product(y.shape, 1, y.rank()), n, false,
                                  ctx.cfg.tol.by_smaller)) {
          Shape shape = y.shape;
          shape[0] = windows;
          return Array(std::move(shape), std::move(*d));
        }
      }
      // The insert of one item is the item.
      if (n == 1) return y;
      return shifted_windows(t.op, y, n, false, t.swapped, ctx, span);
    }
    case WindowTine::Count: return Array::scalar_i64(static_cast<std::int64_t>(n));
    case WindowTine::First: return section(y, 0, windows);
    case WindowTine::Last: return section(y, n - 1, m);
    case WindowTine::Whole: return whole_windows(y, n, windows, span);
    case WindowTine::None: break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Array> planned_windows(const WindowPlan& plan, const Array& y, std::uint64_t n, Ctx& ctx, Span span) {
  if (y.rank() == 0 || y.sparse || y.proto || n == 0 || n > y.shape[0]) return std::nullopt;
  if (!plan.fork) {
    // One count for all windows is no frame of them.
    if (plan.f.way == WindowTine::Count) return std::nullopt;
    return tine_windows(plan.f, y, n, ctx, span);
  }
  if (y.kind() == DataKind::Box || y.count() == 0) return std::nullopt;
  auto a = tine_windows(plan.f, y, n, ctx, span);
  if (!a) return std::nullopt;
  auto b = tine_windows(plan.h, y, n, ctx, span);
  if (!b) return std::nullopt;
  // A tine's fresh answer (the windows' folds) may take the dyad's answer in its place.
  Array* spare = plan.f.way == WindowTine::Insert ? &*a : plan.h.way == WindowTine::Insert ? &*b : nullptr;
  return fold_pass(plan.g, *a, *b, ctx, span, spare);
}

}  // namespace vorn::verb
