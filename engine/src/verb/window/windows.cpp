#include "verb/window/windows.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "par/fill.hpp"
#include "simd/kernels/steps.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/core.hpp"
#include "verb/core/ctx.hpp"
#include "verb/partition/pieces.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/fold/reduce_fold.hpp"
#include "verb/structural/structural.hpp"
#include "limits/limits.hpp"

namespace vorn::verb {

namespace {

// Fill atoms a probe may build: larger empty results are not worth a trial window.
constexpr std::uint64_t PROBE_ATOMS = 1048576;

// ---- steps of the item-wise pass: the kernels' steps, with p holding the earlier items ----

template <FoldOp Op>
std::int64_t op_step(std::int64_t p, std::int64_t q, std::uint64_t& bad) {
  return simd::steps::int_step<Op>(p, q, bad);
}
template <FoldOp Op>
double op_step(double p, double q, std::uint64_t& bad) {
  return simd::steps::float_step<Op>(p, q, bad);
}
template <FoldOp Op>
Cx op_step(Cx p, Cx q, std::uint64_t& bad) {
  if constexpr (Op == FoldOp::Add || Op == FoldOp::Mul) {
    const simd::steps::Pair r = simd::steps::cx_step<Op>({p.real(), p.imag()}, {q.real(), q.imag()}, bad);
    return {r.re, r.im};
  } else {
    bad = 1;  // never asked: complex data has no order
    return p;
  }
}

// An element as the accumulator reads it: booleans as 0 and 1, integers as the nearest double.
template <class A, class E>
A widen(E v) {
  if constexpr (std::is_same_v<A, E>)
    return v;
  else
    return static_cast<A>(v);
}

// Items of `atoms` atoms (any count but 1): every atom position folded on its own by the
// block method, on the calling thread. None when a step failed.
template <class E, class A, FoldOp Op>
std::optional<std::vector<A>> fold_items(std::span<const E> x, std::uint64_t m, std::uint64_t a, std::uint64_t n) {
  const std::uint64_t windows = m - n + 1;
  std::vector<A> r = par::zeroed<A>(windows * a);
  if (a == 0) return r;
  if constexpr (std::is_same_v<A, AccOf<E>>) {
    // Short windows: each folded down its columns from the right by the insert's own kernel.
    if (n < STRICT_LIST) {
      bool ok = true;
      limits::in_blocks(windows, [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t w = lo; w < hi && ok; ++w)
          ok = fold_range_vectorised<E>(Op, x, a, w, w + n, 0, std::span<A>(r.data() + w * a, a));
      });
      if (!ok) return std::nullopt;
      return r;
    }
  }
  std::vector<A> p(n * a), s_cur(n * a), s_prev(n * a);
  std::uint64_t bad = 0;
  for (std::uint64_t s = 0; s < m; s += n) {
    const std::uint64_t e = std::min(m, s + n), len = e - s;
    for (std::uint64_t j = 0; j < a; ++j) p[j] = widen<A>(x[s * a + j]);
    for (std::uint64_t k = 1; k < len; ++k) {
      const A* prev = &p[(k - 1) * a];
      const E* item = &x[(s + k) * a];
      A* row = &p[k * a];
      for (std::uint64_t j = 0; j < a; ++j) row[j] = op_step<Op>(prev[j], widen<A>(item[j]), bad);
    }
    for (std::uint64_t c = std::max(n - 1, s); c < e; ++c) {
      const std::uint64_t w = c + 1 - n;
      A* out = &r[w * a];
      if (w == s) {
        std::copy_n(&p[(n - 1) * a], a, out);
      } else {
        const A* left = &s_prev[(c + 1 - s) * a];
        const A* right = &p[(c - s) * a];
        for (std::uint64_t j = 0; j < a; ++j) out[j] = op_step<Op>(left[j], right[j], bad);
      }
    }
    for (std::uint64_t j = 0; j < a; ++j) s_cur[(len - 1) * a + j] = widen<A>(x[(e - 1) * a + j]);
    for (std::uint64_t k = len - 1; k-- > 0;) {
      const E* item = &x[(s + k) * a];
      const A* next = &s_cur[(k + 1) * a];
      A* row = &s_cur[k * a];
      for (std::uint64_t j = 0; j < a; ++j) row[j] = op_step<Op>(widen<A>(item[j]), next[j], bad);
    }
    std::swap(s_prev, s_cur);
  }
  if (bad != 0) return std::nullopt;
  return r;
}

template <class E, class A>
std::optional<std::vector<A>> fold_items_op(FoldOp op, std::span<const E> x, std::uint64_t m, std::uint64_t a,
                                            std::uint64_t n) {
  switch (op) {
    case FoldOp::Add: return fold_items<E, A, FoldOp::Add>(x, m, a, n);
    case FoldOp::Mul: return fold_items<E, A, FoldOp::Mul>(x, m, a, n);
    case FoldOp::Min: return fold_items<E, A, FoldOp::Min>(x, m, a, n);
    case FoldOp::Max: return fold_items<E, A, FoldOp::Max>(x, m, a, n);
    default: return std::nullopt;
  }
}

// One atom per item: the windows cut into chunks on the pool, each chunk one kernel call;
// the blocks are the vector's whatever the cut, so the values and the flag are too. The
// result is written whole by the chunks, never zeroed first.
template <class E, class A>
std::optional<Data> window_fold_flat(FoldOp op, std::span<const E> x, std::uint64_t items, std::uint64_t n) {
  array::Fresh<A> out(items - n + 1);
  const bool ok = par::fill_into(out.span(), [&](std::uint64_t start, std::span<A> chunk) {
    return window_fold_range<E, A>(op, x, items, n, start, chunk);
  });
  if (!ok) return std::nullopt;
  return Data(std::move(out).into_buf());
}

// The pass of one accumulator: flat or item-wise.
template <class E, class A>
std::optional<Data> pass(FoldOp op, std::span<const E> x, std::uint64_t m, std::uint64_t a, std::uint64_t n) {
  if (a == 1) return window_fold_flat<E, A>(op, x, m, n);
  auto r = fold_items_op<E, A>(op, x, m, a, n);
  if (!r) return std::nullopt;
  return Data(std::move(*r));
}

// Boolean and integer data: 64-bit integers first, doubles after an overflow.
template <class E>
std::optional<Data> ints(FoldOp op, std::span<const E> x, std::uint64_t m, std::uint64_t a, std::uint64_t n) {
  if (auto r = pass<E, std::int64_t>(op, x, m, a, n)) return r;
  if (op != FoldOp::Add && op != FoldOp::Mul) return std::nullopt;
  // Short windows left 64 bits in the insert's own steps: each window's fold answers.
  if (n < STRICT_LIST) return std::nullopt;
  return pass<E, double>(op, x, m, a, n);
}

// Windows of 2 <= n < STRICT_LIST atoms, each folded as the insert folds a list that short:
// strictly from its right end (from its left when `reversed`), several windows to a vector.
// False when a step failed somewhere; the result is written whole either way.
template <class T>
bool strict_pass(FoldOp op, std::span<const T> x, std::uint64_t n, bool reversed, std::span<T> out) {
  const simd::Kernels& k = simd::kernels();
  if (n < 2 || n >= STRICT_LIST || x.size() - n + 1 != out.size()) invariant("a strict window pass out of its range");
  return par::fill_into(out, [&](std::uint64_t start, std::span<T> chunk) {
    if constexpr (std::is_same_v<T, double>)
      return k.window_strict_f64(op, x.data() + start, n, reversed, chunk.data(), chunk.size());
    else
      return k.window_strict_i64(op, x.data() + start, n, reversed, chunk.data(), chunk.size());
  });
}

// A float window whose step gives NaN is the general path's to answer: none.
std::optional<Data> strict_floats(FoldOp op, std::span<const double> x, std::uint64_t n, bool reversed) {
  array::Fresh<double> out(x.size() - n + 1);
  if (!strict_pass<double>(op, x, n, reversed, out.span())) return std::nullopt;
  return Data(std::move(out).into_buf());
}

// Integer windows: where a window's steps leave 64 bits, every window is folded again as the
// insert then folds it (its integer steps, then floats from the step that overflowed), and
// the windows that stayed whole are read as floats beside them, as framing the windows'
// answers gives. None when such a fold declines (a NaN step).
std::optional<Data> strict_ints(FoldOp op, std::span<const std::int64_t> x, std::uint64_t n, bool reversed,
                                bool j_zero) {
  const std::uint64_t windows = x.size() - n + 1;
  array::Fresh<std::int64_t> out(windows);
  if (strict_pass<std::int64_t>(op, x, n, reversed, out.span())) return Data(std::move(out).into_buf());
  const ScalarDyad code = static_cast<ScalarDyad>(static_cast<std::uint8_t>(op));
  std::vector<double> real(windows);
  std::int64_t* whole = out.span().data();
  bool floating = false, declined = false;
  std::int64_t turned[STRICT_LIST];
  limits::in_blocks(windows, [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t w = lo; w < hi && !declined; ++w) {
      std::span<const std::int64_t> items = x.subspan(w, n);
      if (reversed) {
        std::reverse_copy(items.begin(), items.end(), turned);
        items = std::span<const std::int64_t>(turned, n);
      }
      const auto f = fold_span_strict(code, items, j_zero);
      if (!f) {
        declined = true;
        break;
      }
      floating = floating || f->floating;
      whole[w] = f->whole;
      real[w] = f->floating ? f->real : static_cast<double>(f->whole);
    }
  });
  if (declined) return std::nullopt;
  if (!floating) return Data(std::move(out).into_buf());
  return Data(std::move(real));
}

// u (or a gerund's verbs in turn) applied to items a .. b - 1 of y for each (a, b) of
// `bounds`, on the pool when u is pure and the work large; framed along a new axis.
template <class Bounds>
Result<Array> run_windows(const Verb& u, const Array& y, std::uint64_t count, std::uint64_t work, Bounds&& bounds,
                          Ctx& ctx, Span span) {
  auto cells = each_cell(count, work, u.is_pure(), ctx, [&](std::uint64_t i, Ctx& c) {
    const auto [a, b] = bounds(i);
    return in_turn(u, i).monad(section(y, a, b), c, span);
  }, span);
  if (!cells) return std::unexpected(std::move(cells.error()));
  return assemble(Shape{count}, std::move(*cells), span);
}

// `count` windows of n items each over a y without atoms are all alike, so a pure verb gives
// every one the first one's result: that result once, repeated along a new axis, with no pass
// per window. None when the windows must run one by one.
std::optional<Result<Array>> alike_windows(const Verb& u, const Array& y, std::uint64_t count, std::uint64_t n,
                                           Ctx& ctx, Span span) {
  if (y.count() != 0 || count < 2 || !u.is_pure() || u.as<form::Cycle>()) return std::nullopt;
  auto r = u.monad(section(y, 0, n), ctx, span);
  if (!r) return r;
  Shape shape{count};
  shape.insert(shape.end(), r->shape.begin(), r->shape.end());
  if (auto ok = limits::elements(shape, span); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<std::int64_t> dims(shape.begin(), shape.end());
  return reshape(Array::from_i64(std::move(dims)), *r, false, false, std::nullopt, ctx.cfg.near_rule(), span);
}

}  // namespace

std::optional<Data> window_typed(ScalarDyad code, const Data& y, std::uint64_t items, std::uint64_t atoms,
                                 std::uint64_t n, bool reversed, bool j_zero) {
  if (!reorderable_op(code)) return std::nullopt;
  const FoldOp op = fold_op(code);
  // Short windows of atoms fold as the insert of each would, in its order.
  const bool strict = atoms == 1 && n >= 2 && n < STRICT_LIST;
  switch (y.kind()) {
    case DataKind::Bool: {
      auto d = ints<std::uint8_t>(op, y.view<std::uint8_t>(), items, atoms, n);
      // The insert's least, greatest and product of booleans are booleans, as is a window of one.
      const bool keeps = n == 1 || op == FoldOp::Min || op == FoldOp::Max || op == FoldOp::Mul;
      if (!d || n == 0 || !keeps) return d;
      const std::span<const std::int64_t> v = d->view<std::int64_t>();
      array::Fresh<std::uint8_t> out(v.size());
      std::uint8_t* const o = out.span().data();
      for (std::uint64_t i = 0; i < v.size(); ++i) o[i] = std::uint8_t(v[i]);
      return Data(std::move(out).into_buf());
    }
    case DataKind::I64:
      if (strict) return strict_ints(op, y.view<std::int64_t>().first(items), n, reversed, j_zero);
      return ints<std::int64_t>(op, y.view<std::int64_t>(), items, atoms, n);
    case DataKind::F64:
      if (strict) return strict_floats(op, y.view<double>().first(items), n, reversed);
      return pass<double, double>(op, y.view<double>(), items, atoms, n);
    case DataKind::Complex:
      if (op != FoldOp::Add && op != FoldOp::Mul) return std::nullopt;
      return pass<Cx, Cx>(op, y.view<Cx>(), items, atoms, n);
    default: return std::nullopt;
  }
}

Result<std::int64_t> window_size(const Array& x, const array::NearInt& near, Span span) {
  auto v = x.to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, "the window size must be an integer", span);
  if (v->size() != 1) return fail(ErrorKind::Length, "the window size must be a single number", span);
  return (*v)[0];
}

std::optional<Array> probe_windows(const Verb& u, const Array& y, std::uint64_t n, Ctx& ctx, Span span) {
  // The cell's atoms, counted without wrapping: the item shape of an empty argument may multiply
  // past 64 bits, and a probe cell that large is not made.
  std::uint64_t atoms = n;
  if (!u.is_pure()) return std::nullopt;
  for (std::size_t i = 1; i < y.rank(); ++i)
    if (__builtin_mul_overflow(atoms, y.shape[i], &atoms)) return std::nullopt;
  if (atoms > PROBE_ATOMS) return std::nullopt;
  Data fill = Data::empty(y.kind());
  for (std::uint64_t i = 0; i < atoms; ++i) fill.push_fill();
  Shape shape = y.shape;
  shape[0] = n;
  auto r = u.monad(Array(std::move(shape), std::move(fill)), ctx, span);
  if (!r) return std::nullopt;
  Shape out{0};
  out.insert(out.end(), r->shape.begin(), r->shape.end());
  return Array(std::move(out), Data::empty(r->kind()));
}

Array empty_windows(const Verb& u, const Array& y, std::uint64_t n, bool two_axes, Ctx& ctx, Span span) {
  if (auto p = probe_windows(u, y, n, ctx, span)) return std::move(*p);
  return Array(two_axes ? Shape{0, 0} : Shape{0}, Data::empty(DataKind::I64));
}

Result<Array> infix(const Verb& u, const WindowPlan& plan, const Array& x, const Array& y0, Ctx& ctx, Span span) {
  auto size = window_size(x, ctx.cfg.near_rule(), span);
  if (!size) return std::unexpected(std::move(size.error()));
  const std::int64_t k = *size;
  Array y = y0.to_row_major();
  if (y.rank() == 0) y = Array(Shape{1}, y.data);
  const std::uint64_t m = y.shape[0], atoms = array::axes_product(y.shape, 1, y.rank());
  const bool j = ctx.cfg.is_j();
  if (k < 0) {
    // Non-overlapping pieces of |k| items, the last one shorter.
    const std::uint64_t w = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(k);
    if (m == 0) {
      if (w == 1) {
        if (auto p = probe_windows(u, y, 1, ctx, span)) return std::move(*p);
      }
      return empty_windows(u, y, 0, j, ctx, span);
    }
    const std::uint64_t pieces = m / w + (m % w != 0);
    if (m % w == 0)
      if (auto r = alike_windows(u, y, pieces, w, ctx, span)) return std::move(*r);
    return run_windows(
        u, y, pieces, y.count(), [&](std::uint64_t i) { return std::pair{i * w, std::min(m, i * w + w)}; }, ctx,
        span);
  }
  const std::uint64_t n = static_cast<std::uint64_t>(k);
  if (m < n) return empty_windows(u, y, n, j, ctx, span);
  const std::uint64_t windows = m - n + 1;
  if (auto r = planned_windows(plan, y, n, ctx, span)) return std::move(*r);
  if (auto r = alike_windows(u, y, windows, n, ctx, span)) return std::move(*r);
  std::uint64_t work = 0;
  if (__builtin_mul_overflow(windows, n, &work) || __builtin_mul_overflow(work, atoms, &work)) work = UINT64_MAX;
  return run_windows(
      u, y, windows, work, [&](std::uint64_t i) { return std::pair{i, i + n}; }, ctx, span);
}

}  // namespace vorn::verb
