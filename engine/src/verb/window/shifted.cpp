// Windows folded by any scalar dyad as the dyad over sections of the argument shifted by one
// item: window i folded from its right end is y[i] f (y[i+1] f ... y[i+n-1]), so the windows
// together are n - 1 applications of the dyad to whole sections, each element taking the steps
// of its own window in their order. Taken only where every element's answer is the one its
// window alone would give; elsewhere the caller folds window by window.
#include "verb/window/windows.hpp"

#include "limits/interrupt.hpp"
#include "verb/core/ctx.hpp"
#include "verb/scalar/elementwise.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

bool int_like(DataKind k) { return k == DataKind::Bool || k == DataKind::I64; }

bool is_comparison(ScalarDyad op) { return op >= ScalarDyad::Eq && op <= ScalarDyad::Ge; }

// The dyads that send a whole pass to the complex numbers when one element leaves the reals,
// and gcd and lcm, whose float pass reads every element to choose its way.
bool pass_decides(ScalarDyad op) {
  return op == ScalarDyad::Pow || op == ScalarDyad::Log || op == ScalarDyad::Root || op == ScalarDyad::Circle ||
         op == ScalarDyad::Lcm || op == ScalarDyad::Gcd;
}

// Whether the pass's answer of kind r on sides of kinds a and b is, element by element, what
// each pair gives alone.
bool elementwise(ScalarDyad op, DataKind a, DataKind b, DataKind r) {
  if (int_like(a) && int_like(b) && r == DataKind::F64 && on_integer_path(op)) return false;
  if (r == DataKind::Complex && a != DataKind::Complex && b != DataKind::Complex) return false;
  if (pass_decides(op) && (a == DataKind::F64 || b == DataKind::F64)) return false;
  return true;
}

}  // namespace

std::optional<Array> fold_pass(ScalarDyad op, const Array& x, const Array& y, Ctx& ctx, Span span, Array* spare) {
  const DataKind a = x.kind(), b = y.kind();
  auto r = scalar_dyad(op, x, y, ctx.cfg, span, spare);
  // An error is left to the window-by-window fold, which names the window's own operands.
  if (!r || !elementwise(op, a, b, r->kind())) return std::nullopt;
  return std::move(*r);
}

std::optional<Array> shifted_windows(ScalarDyad op, const Array& y, std::uint64_t n, bool reversed, bool swapped,
                                     Ctx& ctx, Span span) {
  // Items without atoms are all alike: the caller answers them from one window.
  if (y.rank() == 0 || y.sparse || y.proto || y.count() == 0 || n < 2 || n > y.shape[0]) return std::nullopt;
  const DataKind k = y.kind();
  const bool numbers = k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64;
  // Complex steps after the first may read an answer the window alone would have as a float,
  // and names have only their comparisons.
  const bool once = n == 2 && (k == DataKind::Complex ||
                               ((k == DataKind::Char || k == DataKind::Symbol) && is_comparison(op)));
  if (!numbers && !once) return std::nullopt;
  // After the first step a kind may differ from window to window.
  if (n > 2 && pass_decides(op)) return std::nullopt;
  const std::uint64_t windows = y.shape[0] - n + 1;
  // A pass per item of a window: fewer windows than that are folded faster one by one.
  if (windows < n) return std::nullopt;
  const Array rows = y.to_row_major();
  auto part = [&](std::uint64_t s) { return section(rows, s, s + windows); };
  // From the right end of each window; reversed, the right end is the window's first item.
  Array acc = reversed ? part(0) : part(n - 1);
  for (std::uint64_t s = 1; s < n; ++s) {
    limits::poll();
    const Array item = part(reversed ? s : n - 1 - s);
    auto r = swapped ? fold_pass(op, acc, item, ctx, span) : fold_pass(op, item, acc, ctx, span);
    if (!r) return std::nullopt;
    acc = std::move(*r);
  }
  return acc;
}

}  // namespace vorn::verb
