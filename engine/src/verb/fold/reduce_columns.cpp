// Inserts and a few monads on column-layout arrays, computed on the columns where they lie,
// without turning the argument row-major.
#include <algorithm>

#include "par/fill.hpp"
#include "par/pool.hpp"
#include "simd/kernels/steps.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/core.hpp"
#include "verb/core/ctx.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/fold/reduce_fold.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/structural/structural.hpp"
#include "verb/core/monads.hpp"

namespace vorn::verb {

namespace {

// One column's fold: chunked (regrouped) for + * <. >., the strict loop for minus.
template <class E>
std::optional<AccOf<E>> fold_column(FoldOp op, std::span<const E> col, std::uint64_t n, bool chunked) {
  // This check bounds both the serial and the chunked route, which read n elements through a raw
  // pointer.
  if (col.size() < n) invariant("a column shorter than its array's items");
  if constexpr (std::is_same_v<E, Cx>) {
    // Chunked complex products take fold_flat's own chunking; the other complex folds go on to the
    // general choice below.
    if (chunked && op == FoldOp::Mul) {
      auto [ok, v] = fold_flat(col.data(), col.size(), n, true, ScalarDyad::Mul);
      if (!ok) return std::nullopt;
      return v;
    }
  }
  // Minus must come here with chunked false, because regrouping changes its answer: 10 4 3 folds
  // to 10 - (4 - 3) = 9, whereas (10 - 4) - 3 gives 3.
  return chunked ? fold_chunked<E>(op, col.data(), n) : fold_serial<E>(op, col.data(), n);
}

// Steps of the row folds with the op fixed, so the inner loop has no switch.
template <class A, FoldOp Op>
A step_as(A x, A a, std::uint64_t& bad) {
  // Complex values are split into real and imaginary parts for the step and rebuilt afterwards. A
  // failed step is recorded in bad instead of being returned, so the caller's inner loop needs no
  // early exit.
  if constexpr (std::is_same_v<A, Cx>) {
    const simd::steps::Pair r = simd::steps::cx_step<Op>({x.real(), x.imag()}, {a.real(), a.imag()}, bad);
    return {r.re, r.im};
  } else if constexpr (std::is_same_v<A, double>) {
    return simd::steps::float_step<Op>(x, a, bad);
  } else {
    return simd::steps::int_step<Op>(x, a, bad);
  }
}

// Folds each row of a matrix given as columns, holding one accumulator per row. Op is a template
// argument, so the combination has to be one that step_as can instantiate for A; fold_across_op
// sees to that.
template <class E, FoldOp Op>
std::optional<std::vector<AccOf<E>>> fold_across(const std::vector<std::span<const E>>& cols, std::uint64_t rows) {
  using A = AccOf<E>;
  const std::uint64_t k = cols.size();
  if (k == 0) return std::nullopt;
  for (const auto& c : cols)
    if (c.size() < rows) invariant("a column shorter than its matrix's rows");
  // Each row goes from its last column to its first; a block of rows moves along the columns
  // together, so every column is read as one contiguous stretch.
  auto [acc, ok] = par::fill<A>(rows, [&](std::uint64_t first, std::span<A> block) {
    std::uint64_t bad = 0;
    const E* last = cols[k - 1].data() + first;
    // The last column seeds the accumulators, since a right-to-left fold starts from its rightmost
    // element. The cast widens booleans to the 64-bit accumulator.
    for (std::uint64_t r = 0; r < block.size(); ++r) block[r] = static_cast<A>(last[r]);
    // The test decrements c before the body runs, so the loop visits k - 2 down to 0 and does
    // nothing for a single column. With minus, the row 7 2 5 starts at 5, becomes 2 - 5 = -3, then
    // 7 - (-3) = 10.
    for (std::uint64_t c = k - 1; c-- > 0;) {
      const E* col = cols[c].data() + first;
      for (std::uint64_t r = 0; r < block.size(); ++r) block[r] = step_as<A, Op>(static_cast<A>(col[r]), block[r], bad);
    }
    // Failure is known only once the whole block is folded, and one failing row makes the whole
    // fold answer none, not just that row.
    return bad == 0;
  });
  if (!ok) return std::nullopt;
  return std::move(acc);
}

template <class E>
std::optional<std::vector<AccOf<E>>> fold_across_op(FoldOp op, const std::vector<std::span<const E>>& cols,
                                                   std::uint64_t rows) {
  switch (op) {
    case FoldOp::Add: return fold_across<E, FoldOp::Add>(cols, rows);
    case FoldOp::Sub: return fold_across<E, FoldOp::Sub>(cols, rows);
    case FoldOp::Mul: return fold_across<E, FoldOp::Mul>(cols, rows);
    case FoldOp::Min:
      // The constexpr test keeps a complex minimum from being instantiated at all; complex data
      // falls through to the none at the end, as it does for the maximum.
      if constexpr (!std::is_same_v<E, Cx>) return fold_across<E, FoldOp::Min>(cols, rows);
      break;
    case FoldOp::Max:
      if constexpr (!std::is_same_v<E, Cx>) return fold_across<E, FoldOp::Max>(cols, rows);
      break;
  }
  return std::nullopt;
}

// The scalar dyad under an insert, when u is a primitive with one.
std::optional<ScalarDyad> scalar_under(const Verb& u) {
  const Prim* p = u.prim();
  if (!p || p->dyad.code != DyadOp::Scalar) return std::nullopt;
  return p->dyad.scalar;
}

// u/ down the columns of a column-layout argument.
std::optional<Result<Array>> insert_columns(const Verb& u, const Array& y) {
  const auto code = scalar_under(u);
  if (!code || !array::is_numeric(y.kind())) return std::nullopt;
  // Reading shape[0] requires y to have at least one axis. For a list, m stays 1 and the result is
  // a single atom.
  const std::uint64_t n = y.shape[0];
  std::uint64_t m = 1;
  for (std::size_t i = 1; i < y.rank(); ++i) m *= y.shape[i];
  if (n == 0 || m == 0) return std::nullopt;
  Shape shape(y.shape.begin() + 1, y.shape.end());
  // The folds come out in column order, which is the column-major order of the remaining axes:
  // shape 5 2 3 gives m = 6 atoms for a 2 by 3 result. Below two axes both layouts order the atoms
  // alike, so the result is marked row-major.
  const Layout layout = shape.size() >= 2 ? Layout::ColMajor : Layout::RowMajor;
  // With one item the insert is that item, so its data is reused unchanged. This comes before the
  // served_op test because no step is taken, whichever scalar dyad it is.
  if (n == 1) return Result<Array>(Array(std::move(shape), y.data, layout));
  if (!served_op(*code)) return std::nullopt;
  const bool chunked = reorderable_op(*code);
  // The tag is a null pointer that only carries the element type and must not be dereferenced.
  // Numeric kinds outside the four typed ones answer none here.
  std::optional<Data> d = with_typed(y.kind(), [&](const auto* tag) -> std::optional<Data> {
    using E = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
    if (!folds<E>(fold_op(*code))) return std::nullopt;
    auto acc = fold_columns<E>(*code, column_list<E>(y.data, m, n), m, n, chunked);
    if (!acc) return std::nullopt;
    return as_data<E>(*code, std::move(*acc));
  });
  if (!d) return std::nullopt;
  return Result<Array>(Array(std::move(shape), std::move(*d), layout));
}

// (u/)"1 on a column-layout matrix: each row folded across the columns.
std::optional<Result<Array>> insert_rows(const form::Rank& rk, const Array& y) {
  const std::uint64_t R = y.rank();
  const std::int64_t r = rk.ranks.r[0];
  // A negative rank counts back from the rank of y and stops at 0, while a positive one is capped
  // at R. For a matrix, both 1 and -1 give cells of rank 1, its rows.
  const std::uint64_t cell = r >= 0 ? std::min<std::uint64_t>(std::uint64_t(r), R)
                                    : std::uint64_t(std::max<std::int64_t>(0, std::int64_t(R) + r));
  if (R == 0 || cell != R - 1) return std::nullopt;
  const auto* red = monadic_insert(*rk.u);
  if (!red) return std::nullopt;
  const auto code = scalar_under(*red->u);
  if (!code || R != 2 || !array::is_numeric(y.kind())) return std::nullopt;
  const std::uint64_t rows = y.shape[0], cols = y.shape[1];
  if (rows == 0 || cols == 0) return std::nullopt;
  // A row of one atom is its own fold, so the column's data already is the answer, with no need
  // for the op to be a served one.
  if (cols == 1) return Result<Array>(Array(Shape{rows}, y.data));
  auto d = fold_across_data(*code, y, rows, cols);
  if (!d) return std::nullopt;
  return Result<Array>(Array(Shape{rows}, std::move(*d)));
}

}  // namespace

// The spans borrow from d's storage, so d must outlive them and stay unmodified while they are
// used.
template <class T>
std::vector<std::span<const T>> column_list(const Data& d, std::uint64_t m, std::uint64_t n) {
  const array::Buf<T>* b = d.get<T>();
  if (!b) invariant("columns read as the wrong kind");
  std::vector<std::span<const T>> cols;
  cols.reserve(m);
  const auto* jp = std::get_if<typename array::Buf<T>::JoinedPtr>(&b->repr());
  // A join qualifies only if it has exactly m parts of n elements each; any other split would put
  // column boundaries inside a part, so it is read as one buffer below.
  if (const auto* j = jp ? jp->get() : nullptr; j && j->parts.size() == m && std::ranges::all_of(j->parts, [&](const array::Buf<T>& p) { return p.len() == n; })) {
    for (const array::Buf<T>& p : j->parts) cols.push_back(p.as_slice());
    return cols;
  }
  const std::span<const T> all = b->as_slice();
  if (all.size() < m * n) invariant("column-layout data shorter than its shape");
  // Column c starts at element c * n: with m = 2 and n = 3 the columns start at 0 and 3.
  for (std::uint64_t c = 0; c < m; ++c) cols.push_back(all.subspan(c * n, n));
  return cols;
}

// Gives one accumulator per column, in column order, and picks where the parallelism goes: across
// the columns when they are short or threads are few, otherwise inside each column through its
// chunked fold.
template <class T>
std::optional<std::vector<AccOf<T>>> fold_columns(ScalarDyad code, const std::vector<std::span<const T>>& cols,
                                                 std::uint64_t m, std::uint64_t n, bool chunked) {
  using A = AccOf<T>;
  const FoldOp op = fold_op(code);
  if (m == 0 || n < 2 || cols.size() != m) invariant("a column fold without columns or items");
  if (n < par::PARALLEL_MIN || par::threads() < par::THREADS_MIN) {
    auto [acc, ok] = par::fill_wide<A>(m, m * n, [&](std::uint64_t first, std::span<A> block) {
      // A failed column leaves its slot unset and the block carries on; the flag then discards the
      // entire result, so no unset slot reaches the caller.
      bool all = true;
      for (std::uint64_t j = 0; j < block.size(); ++j) {
        auto v = fold_column<T>(op, cols[first + j], n, chunked);
        if (v)
          block[j] = *v;
        else
          all = false;
      }
      return all;
    });
    if (!ok) return std::nullopt;
    return std::move(acc);
  }
  std::vector<A> acc;
  acc.reserve(m);
  // Long columns are taken one after another so that a chunked fold can spread each over the pool.
  // Here the first failure ends the work at once.
  for (std::uint64_t j = 0; j < m; ++j) {
    auto v = fold_column<T>(op, cols[j], n, chunked);
    if (!v) return std::nullopt;
    acc.push_back(*v);
  }
  return acc;
}

std::optional<Data> fold_across_data(ScalarDyad code, const Array& y, std::uint64_t rows, std::uint64_t cols) {
  // This test must precede fold_op, which casts the code without checking that it names a fold.
  if (!served_op(code)) return std::nullopt;
  return with_typed(y.kind(), [&](const auto* tag) -> std::optional<Data> {
    using E = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
    // column_list takes the number of columns first and their length second, hence cols before
    // rows.
    auto acc = fold_across_op<E>(fold_op(code), column_list<E>(y.data, cols, rows), rows);
    if (!acc) return std::nullopt;
    return as_data<E>(code, std::move(*acc));
  });
}

// Tries the insert forms first, then the rank form, then the primitives. The insert paths answer
// an array or decline with none, never an error, so overflow inside a fold also ends as none and
// is left to the caller.
std::optional<Result<Array>> monad_columns(const Verb& v, const Array& y, Ctx& ctx, Span span) {
  if (const auto* r = monadic_insert(v)) return insert_columns(*r->u, y);
  if (const auto* r = v.as<form::NWise>()) return insert_columns(*r->u, y);
  if (const auto* rk = v.as<form::Rank>()) return insert_rows(*rk, y);
  if (const Prim* p = v.prim()) {
    if (p->monad.code == MonadOp::Scalar) return scalar_monad(p->monad.scalar, y, ctx.cfg, span);
    if (p->monad.code == MonadOp::ShapeOf || p->monad.code == MonadOp::Tally) return monad_op(*p, y, ctx, span);
    if (p->monad.code == MonadOp::TransposeAxes) return Result<Array>(transpose_axes(y));
  }
  return std::nullopt;
}

// The bodies of these templates are defined here, so callers elsewhere can link only to the
// element types instantiated below. They match the four kinds that with_typed dispatches on; a
// further kind needs a line here as well.
#define VORN_COLUMN_FOLDS(T)                                                                                     \
  template std::vector<std::span<const T>> column_list<T>(const Data&, std::uint64_t, std::uint64_t);            \
  template std::optional<std::vector<AccOf<T>>> fold_columns<T>(ScalarDyad, const std::vector<std::span<const T>>&, \
                                                                std::uint64_t, std::uint64_t, bool);
VORN_COLUMN_FOLDS(std::uint8_t)
VORN_COLUMN_FOLDS(std::int64_t)
VORN_COLUMN_FOLDS(double)
VORN_COLUMN_FOLDS(Cx)
#undef VORN_COLUMN_FOLDS

}  // namespace vorn::verb
