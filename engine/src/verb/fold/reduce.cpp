#include "verb/fold/reduce.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "par/fill.hpp"
#include "par/map.hpp"
#include "par/pool.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/core.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/vocabulary.hpp"
#include "verb/core/env.hpp"
#include "verb/fold/reduce_fold.hpp"
#include "verb/scalar/elementwise.hpp"
#include "limits/interrupt.hpp"
#include "simd/kernels/steps.hpp"

namespace vorn::verb {

namespace {

// A short list is folded here with the kernels' steps in their order (see STRICT_LIST): it is
// the common argument of an insert applied per item, and there the call through the kernel
// table costs more than the steps.

template <FoldOp Op, class E>
std::optional<E> fold_short_as(const E* x, std::uint64_t n) {
  std::uint64_t bad = 0;
  E a = x[n - 1];
  for (std::uint64_t i = n - 1; i-- > 0;) {
    if constexpr (std::is_same_v<E, std::int64_t>)
      a = simd::steps::int_step<Op>(x[i], a, bad);
    else
      a = simd::steps::float_step<Op>(x[i], a, bad);
  }
  if (bad != 0) return std::nullopt;
  return a;
}

// The strict fold of 1 <= n < STRICT_LIST elements under + * <. >.; none for another op.
template <class E>
std::optional<E> fold_short(FoldOp op, const E* x, std::uint64_t n) {
  switch (op) {
    case FoldOp::Add: return fold_short_as<FoldOp::Add>(x, n);
    case FoldOp::Mul: return fold_short_as<FoldOp::Mul>(x, n);
    case FoldOp::Min: return fold_short_as<FoldOp::Min>(x, n);
    case FoldOp::Max: return fold_short_as<FoldOp::Max>(x, n);
    case FoldOp::Sub: break;
  }
  return std::nullopt;
}

// Float steps g = x[j - 1] op g for j from i down to lo + 1, stopping at a step that gives NaN:
// the running value and the j reached (lo when none gave NaN). Out of line, with nothing but
// the step in its loop, so the running value stays in a register.
struct FloatRun {
  double g;
  std::uint64_t j;
};
template <FoldOp Op>
[[gnu::noinline]] FloatRun float_steps(const std::int64_t* x, std::uint64_t lo, std::uint64_t i, double g) {
  std::uint64_t j = i;
  for (; j > lo; --j) {
    const double c = static_cast<double>(x[j - 1]);
    const double r = Op == FoldOp::Add ? c + g : Op == FoldOp::Sub ? c - g : c * g;
    if (r != r) break;
    g = r;
  }
  return {g, j};
}

// The strict fold from the right of a list of integers under + - *: the steps of the scalar
// dyads one at a time, integer steps while they stay within 64 bits, then that step and every
// later one on doubles, each integer read as the nearest double. Under J a zero times an
// infinity is zero. None when a step gives a NaN: the general path then decides.
template <FoldOp Op>
std::optional<StrictFold> fold_strict_as(const std::int64_t* x, std::uint64_t n, bool j_zero) {
  std::uint64_t bad = 0;
  std::int64_t a = x[n - 1];
  std::uint64_t i = n - 1;  // x[i..] is folded into a
  while (i > 0) {
    if ((n - i) % limits::POLL_BLOCK == 0) limits::poll_now();
    // A zero product stays zero: no later step can leave 64 bits.
    if (Op == FoldOp::Mul && a == 0) return StrictFold{false, 0, 0};
    const std::int64_t r = simd::steps::int_step<Op>(x[i - 1], a, bad);
    if (bad != 0) break;
    a = r;
    --i;
  }
  if (i == 0) return StrictFold{false, a, 0};
  double f = static_cast<double>(a);
  while (i > 0) {
    const std::uint64_t lo = i > limits::POLL_BLOCK ? i - limits::POLL_BLOCK : 0;
    const auto [g, j] = float_steps<Op>(x, lo, i, f);
    f = g;
    i = j;
    if (j > lo) {
      const double c = static_cast<double>(x[j - 1]);
      if (!(Op == FoldOp::Mul && j_zero && ((c == 0 && std::isinf(f)) || (f == 0 && std::isinf(c)))))
        return std::nullopt;
      f = 0.0;
      i = j - 1;
    }
    if (i > 0) limits::poll_now();
  }
  return StrictFold{true, 0, f};
}

// Items wider than this are split by columns rather than by items.
constexpr std::uint64_t WIDE_ITEM = 255;

// Column blocks: every column folded through all items in order, a block of columns per task.
template <class E>
std::optional<std::vector<AccOf<E>>> fold_items(FoldOp op, std::span<const E> x, std::uint64_t items,
                                                  std::uint64_t width) {
  using A = AccOf<E>;
  auto [acc, ok] = par::fill_wide<A>(width, items * width, [&](std::uint64_t first, std::span<A> block) {
    return fold_range_vectorised<E>(op, x, width, 0, items, first, block);
  });
  if (!ok) return std::nullopt;
  return std::move(acc);
}

// Bands of consecutive items folded on the pool, the band rows combined from the right.
template <class E>
std::optional<std::vector<AccOf<E>>> row_chunks(FoldOp op, std::span<const E> x, std::uint64_t items,
                                               std::uint64_t width, std::uint64_t chunks) {
  using A = AccOf<E>;
  const std::uint64_t r = (items + chunks - 1) / chunks, tasks = (items + r - 1) / r;
  auto parts = par::map_indexed(tasks, [&](std::uint64_t k) -> std::optional<std::vector<A>> {
    std::vector<A> dst(width);
    if (!fold_range_vectorised<E>(op, x, width, k * r, std::min(k * r + r, items), 0, std::span<A>(dst)))
      return std::nullopt;
    return dst;
  });
  for (const auto& p : parts)
    if (!p) return std::nullopt;
  std::vector<A> acc = std::move(*parts[tasks - 1]);
  for (std::uint64_t k = tasks - 1; k-- > 0;) {
    const std::vector<A>& part = *parts[k];
    for (std::uint64_t c = 0; c < width; ++c) {
      auto s = step(op, part[c], acc[c]);
      if (!s) return std::nullopt;
      acc[c] = *s;
    }
  }
  return acc;
}

// A list of atoms folded to one.
template <class E>
std::optional<AccOf<E>> fold_atoms(ScalarDyad code, FoldOp op, std::span<const E> x, std::uint64_t items) {
  return reorderable_op(code) ? fold_chunked<E>(op, x.data(), items) : fold_serial<E>(op, x.data(), items);
}

template <class E>
std::optional<std::vector<AccOf<E>>> insert_typed(ScalarDyad code, std::span<const E> x, std::uint64_t items,
                                                 std::uint64_t width) {
  using A = AccOf<E>;
  const FoldOp op = fold_op(code);
  if (!folds<E>(op)) return std::nullopt;
  if (items < 2 || items * width > x.size()) invariant("an insert over a source of the wrong length");
  const bool reorder = reorderable_op(code);
  if (width > WIDE_ITEM) return fold_items<E>(op, x, items, width);
  if (width == 1) {
    auto v = fold_atoms<E>(code, op, x, items);
    if (!v) return std::nullopt;
    return std::vector<A>{*v};
  }
  // Integer bands would hide a sum or product that leaves 64 bits inside a band but not across
  // the bands: integer items are folded strictly, as the general path would.
  if (reorder && !std::is_same_v<E, std::int64_t>) {
    const std::uint64_t chunks = par::chunks(items, items * width);
    if (chunks >= 2) return row_chunks<E>(op, x, items, width, chunks);
  }
  std::vector<A> acc(width);
  if (!fold_range_vectorised<E>(op, x, width, 0, items, 0, std::span<A>(acc))) return std::nullopt;
  return acc;
}

// Runs of m atoms, whole runs per task.
template <class E>
std::optional<std::vector<AccOf<E>>> fold_runs(FoldOp op, std::span<const E> x, std::uint64_t runs, std::uint64_t m) {
  using A = AccOf<E>;
  if (runs * m > x.size() || (runs != 0 && m == 0)) invariant("a run fold over a source of the wrong length");
  auto [acc, ok] = par::fill_wide<A>(runs, runs * m, [&](std::uint64_t first, std::span<A> block) {
    return fold_runs_vectorised<E>(op, x, first, m, block);
  });
  if (!ok) return std::nullopt;
  return std::move(acc);
}

// 1.7976e308, the largest magnitude APL gives a minimum or maximum of nothing.
constexpr double APL_BIG = 1.7976e308;

}  // namespace

Data bool_fold(ScalarDyad code, std::vector<std::int64_t> values) {
  if (code != ScalarDyad::Mul && code != ScalarDyad::Min && code != ScalarDyad::Max) return Data(std::move(values));
  std::vector<std::uint8_t> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<std::uint8_t>(values[i]);
  return Data(std::move(out));
}

std::pair<bool, std::complex<double>> fold_flat(const std::complex<double>* x, std::uint64_t length, std::uint64_t n,
                                                bool chunked, ScalarDyad code) {
  if (n == 0 || n > length) invariant("a flat fold outside its run");
  const FoldOp op = fold_op(code);
  auto v = chunked ? fold_chunked<Cx>(op, x, n) : fold_serial<Cx>(op, x, n);
  if (!v) return {false, Cx{}};
  return {true, *v};
}

template <class E>
std::optional<E> fold_list(ScalarDyad code, const Array& y, std::uint64_t items) {
  if (!served_op(code) || !folds<E>(fold_op(code))) return std::nullopt;
  const std::span<const E> x = y.data.view<E>();
  if (items < 2 || items > x.size()) invariant("an insert over a source of the wrong length");
  if constexpr (std::is_same_v<E, std::int64_t> || std::is_same_v<E, double>)
    if (items < STRICT_LIST && reorderable_op(code)) return fold_short<E>(fold_op(code), x.data(), items);
  return fold_atoms<E>(code, fold_op(code), x, items);
}
template std::optional<std::int64_t> fold_list(ScalarDyad, const Array&, std::uint64_t);
template std::optional<double> fold_list(ScalarDyad, const Array&, std::uint64_t);

std::optional<StrictFold> fold_list_strict(ScalarDyad code, const Array& y, std::uint64_t items, bool j_zero) {
  const std::span<const std::int64_t> x = y.data.view<std::int64_t>();
  if (items < 2 || items > x.size()) invariant("an insert over a source of the wrong length");
  return fold_span_strict(code, x.first(items), j_zero);
}

std::optional<StrictFold> fold_span_strict(ScalarDyad code, std::span<const std::int64_t> x, bool j_zero) {
  if (x.empty()) invariant("a strict fold of nothing");
  switch (code) {
    case ScalarDyad::Add: return fold_strict_as<FoldOp::Add>(x.data(), x.size(), j_zero);
    case ScalarDyad::Sub: return fold_strict_as<FoldOp::Sub>(x.data(), x.size(), j_zero);
    case ScalarDyad::Mul: return fold_strict_as<FoldOp::Mul>(x.data(), x.size(), j_zero);
    default: return std::nullopt;
  }
}

simd::GcdRun fold_gcd_list(bool lcm, bool tolerant, const Array& y, std::uint64_t items) {
  const std::span<const std::int64_t> x = y.data.view<std::int64_t>();
  if (items < 2 || items > x.size()) invariant("an insert over a source of the wrong length");
  return fold_gcd_span(lcm, tolerant, x.first(items));
}

simd::GcdRun fold_gcd_span(bool lcm, bool tolerant, std::span<const std::int64_t> x) {
  const std::uint64_t items = x.size();
  const simd::Kernels& k = simd::kernels();
  simd::GcdRun r{x[items - 1], items - 1};
  // Blocks from the right, with a stop check between two.
  while (r.left > 0) {
    const std::uint64_t lo = r.left > limits::POLL_BLOCK ? r.left - limits::POLL_BLOCK : 0;
    const simd::GcdRun b = k.fold_gcd_i64(lcm, tolerant, x.data() + lo, r.left - lo, r.acc);
    r.acc = b.acc;
    if (b.left != 0) {
      r.left = lo + b.left;
      break;
    }
    // Settled before the block's end: the blocks further left cannot change it.
    r.left = b.acc == (lcm ? 0 : 1) ? 0 : lo;
    if (r.left > 0) limits::poll_now();
  }
  return r;
}

std::optional<Data> reduce_typed(ScalarDyad code, const Array& y, std::uint64_t items, std::uint64_t atoms) {
  if (y.kind() == DataKind::Bool)
    if (auto d = bool_logic_fold(code, y.data.view<std::uint8_t>(), items, atoms)) return d;
  if (!served_op(code)) return std::nullopt;
  return with_typed(y.kind(), [&](const auto* tag) -> std::optional<Data> {
    using E = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
    if constexpr (!std::is_same_v<E, std::uint8_t>) {
      // A list to one atom: the atom goes straight into the result, with no vector between.
      if (atoms == 1 && items >= 2 && folds<E>(fold_op(code))) {
        auto v = fold_list<E>(code, y, items);
        if (!v) return std::nullopt;
        return Data(array::Buf<E>::one(*v));
      }
    }
    auto acc = insert_typed<E>(code, y.data.view<E>(), items, atoms);
    if (!acc) return std::nullopt;
    return as_data<E>(code, std::move(*acc));
  });
}

std::optional<Data> fold_runs_data(ScalarDyad code, const Array& y, std::uint64_t runs, std::uint64_t len) {
  if (!served_op(code)) return std::nullopt;
  return with_typed(y.kind(), [&](const auto* tag) -> std::optional<Data> {
    using E = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
    const FoldOp op = fold_op(code);
    if (!folds<E>(op)) return std::nullopt;
    auto acc = fold_runs<E>(op, y.data.view<E>(), runs, len);
    if (!acc) return std::nullopt;
    return as_data<E>(code, std::move(*acc));
  });
}

Result<Data> fold_float_strict(ScalarDyad code, std::span<const double> x, std::uint64_t items, std::uint64_t atoms,
                               const rules::Tol& tol, Span span) {
  if (items < 2 || items * atoms > x.size()) invariant("a strict float insert over a source of the wrong length");
  std::vector<double> acc(x.begin() + (items - 1) * atoms, x.begin() + items * atoms);
  // Under + and -, a NaN accumulator is the result: a NaN operand passes through every step.
  const bool sticky = code != ScalarDyad::Mul;
  const std::uint64_t per = std::max<std::uint64_t>(1, limits::POLL_BLOCK / std::max<std::uint64_t>(atoms, 1));
  for (std::uint64_t i = items - 1; i-- > 0;) {
    if ((items - 1 - i) % per == 0) limits::poll_now();
    const double* e = x.data() + i * atoms;
    for (std::uint64_t j = 0; j < atoms; ++j) {
      const double a = acc[j];
      double r = code == ScalarDyad::Add ? e[j] + a : code == ScalarDyad::Sub ? e[j] - a : e[j] * a;
      if (r != r) {
        // The element rule decides a NaN: an error, a NaN operand passing, or a J zero product.
        auto v = f64_op(code, tol, span, e[j], a);
        if (!v) return std::unexpected(std::move(v.error()));
        r = *v;
      }
      acc[j] = r;
    }
    if (sticky && atoms == 1 && acc[0] != acc[0]) break;
  }
  return Data(std::move(acc));
}

std::optional<Data> reduce_identity(const Verb& u, std::uint64_t atoms, bool apl) {
  const Prim* p = u.prim();
  if (!p || p->dyad.code != DyadOp::Scalar) return std::nullopt;
  auto ones = [&](bool one) { return Data(std::vector<std::uint8_t>(atoms, one ? 1 : 0)); };
  const double big = apl ? APL_BIG : std::numeric_limits<double>::infinity();
  switch (vocabulary().identity(p->dyad.scalar)) {
    case Identity::Largest: return Data(std::vector<double>(atoms, 1.0 * big));
    case Identity::Smallest: return Data(std::vector<double>(atoms, -1.0 * big));
    case Identity::One: return ones(true);
    case Identity::Zero: return ones(false);
    case Identity::None: return std::nullopt;
  }
  return std::nullopt;
}

Result<Array> item_fold(const Verb& u, const Array& y, Ctx& ctx, Span span) {
  if (y.rank() == 0 || y.shape[0] < 2) invariant("an item fold of fewer than two items");
  const std::uint64_t n = y.shape[0];
  const Shape frame(y.shape.begin() + 1, y.shape.end());
  std::uint64_t m = 1;
  for (std::uint64_t a : frame) m *= a;
  if (m == 0) return assemble(frame, {}, span);
  const Array rows = y.to_row_major();
  auto atom = [&](std::uint64_t i) { return open_cell(Array(Shape{}, rows.data.slice(i, i + 1))); };
  auto position = [&](std::uint64_t p, Ctx& c) -> Result<Array> {
    Array acc = atom((n - 1) * m + p);
    for (std::uint64_t i = n - 1; i-- > 0;) {
      auto r = u.dyad(atom(i * m + p), acc, c, span);
      if (!r) return r;
      acc = std::move(*r);
    }
    return enclose(std::move(acc), BoxRule::ExceptSimpleScalar);
  };
  auto results = each_cell(m, y.count(), u.is_pure(), ctx, position);
  if (!results) return std::unexpected(std::move(results.error()));
  return assemble_items(frame, std::move(*results), span);
}

}  // namespace vorn::verb
