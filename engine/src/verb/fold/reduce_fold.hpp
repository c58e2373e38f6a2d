#pragma once
// The typed folds under insert: per element type, the accumulator it folds in, the fold step
// with its ok rule, and the per-level kernels (row ranges, runs, flat lanes) behind range
// checks. Shared by the reduction drivers; the kernels' own contract is in simd/kernels.hpp.
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "array/data.hpp"
#include "error/error.hpp"
#include "par/fold.hpp"
#include "simd/fold.hpp"
#include "simd/kernels.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

using simd::FoldOp;
using Cx = std::complex<double>;

// The dyads that insert folds typed: + - * <. >. (bits of 0x67), and those of them that may
// be regrouped into chunks or lanes: + * <. >. (0x65).
inline constexpr unsigned SERVED_OPS = 0x67, REORDERABLE_OPS = 0x65;
inline bool served_op(ScalarDyad s) {
  const auto c = static_cast<unsigned>(s);
  return c <= 6 && (SERVED_OPS >> c & 1) != 0;
}
inline bool reorderable_op(ScalarDyad s) {
  const auto c = static_cast<unsigned>(s);
  return c <= 6 && (REORDERABLE_OPS >> c & 1) != 0;
}
inline FoldOp fold_op(ScalarDyad s) { return static_cast<FoldOp>(static_cast<std::uint8_t>(s)); }

// Booleans fold as 64-bit integers; the other kinds in their own type.
template <class E>
using AccOf = std::conditional_t<std::is_same_v<E, std::uint8_t>, std::int64_t, E>;

array::Data bool_fold(ScalarDyad code, std::vector<std::int64_t> values);

// Folded accumulators as element data: boolean folds narrow back as the op allows.
template <class E>
array::Data as_data(ScalarDyad code, std::vector<AccOf<E>> acc) {
  if constexpr (std::is_same_v<E, std::uint8_t>)
    return bool_fold(code, std::move(acc));
  else
    return array::Data(std::move(acc));
}

// Calls f with a typed null pointer of the element type for the four typed kinds; none for
// the others.
template <class F>
auto with_typed(array::DataKind k, F&& f) -> decltype(f(static_cast<const std::uint8_t*>(nullptr))) {
  switch (k) {
    case array::DataKind::Bool: return f(static_cast<const std::uint8_t*>(nullptr));
    case array::DataKind::I64: return f(static_cast<const std::int64_t*>(nullptr));
    case array::DataKind::F64: return f(static_cast<const double*>(nullptr));
    case array::DataKind::Complex: return f(static_cast<const Cx*>(nullptr));
    default: return std::nullopt;
  }
}

// Whether the kind folds op at all: complex data has no minimum or maximum.
template <class E>
bool folds(FoldOp op) {
  if constexpr (std::is_same_v<E, Cx>) return op == FoldOp::Add || op == FoldOp::Sub || op == FoldOp::Mul;
  return true;
}

// x op a with the ok rule of the kind (integer overflow or a float NaN from + - * fail).
inline std::optional<std::int64_t> step(FoldOp op, std::int64_t x, std::int64_t a) { return simd::fold_step(op, x, a); }
inline std::optional<double> step(FoldOp op, double x, double a) { return simd::fold_step(op, x, a); }
inline std::optional<Cx> step(FoldOp op, Cx x, Cx a) { return simd::fold_step(op, x, a); }

namespace detail {
inline const double* pairs(const Cx* x) { return reinterpret_cast<const double*>(x); }
inline double* pairs(Cx* x) { return reinterpret_cast<double*>(x); }
}  // namespace detail

// Rows first..end-1 of the row-major matrix x (row i at element i * stride), columns offset
// .. offset + dst.size() - 1, folded column by column into dst on the kernels of `kernels`.
template <class E>
bool fold_range_at(const simd::Kernels& k, FoldOp op, std::span<const E> x, std::uint64_t stride, std::uint64_t first,
                   std::uint64_t end, std::uint64_t offset, std::span<AccOf<E>> dst) {
  const std::uint64_t w = dst.size();
  if (first >= end) invariant("a row fold of no rows");
  if (w != 0 && ((end - 1) * stride + offset + w > x.size() || offset + w > stride))
    invariant("a row fold reaches outside its source");
  if constexpr (std::is_same_v<E, std::uint8_t>)
    return k.fold_range_bool(op, x.data(), stride, first, end, offset, dst.data(), w);
  else if constexpr (std::is_same_v<E, std::int64_t>)
    return k.fold_range_i64(op, x.data(), stride, first, end, offset, dst.data(), w);
  else if constexpr (std::is_same_v<E, double>)
    return k.fold_range_f64(op, x.data(), stride, first, end, offset, dst.data(), w);
  else
    return k.fold_range_cx(op, detail::pairs(x.data()), stride, first, end, offset, detail::pairs(dst.data()), w);
}

// The same on the build of the chosen CPU level.
template <class E>
bool fold_range_vectorised(FoldOp op, std::span<const E> x, std::uint64_t stride, std::uint64_t first,
                           std::uint64_t end, std::uint64_t offset, std::span<AccOf<E>> dst) {
  return fold_range_at<E>(simd::kernels(), op, x, stride, first, end, offset, dst);
}

// dst[k] is the strict right-to-left fold of run first + k of x (runs of m >= 1 elements).
template <class E>
bool fold_runs_at(const simd::Kernels& k, FoldOp op, std::span<const E> x, std::uint64_t first, std::uint64_t m,
                  std::span<AccOf<E>> dst) {
  const std::uint64_t count = dst.size();
  if (count == 0) return true;
  if (m == 0 || (first + count) * m > x.size()) invariant("a run fold reaches outside its source");
  if constexpr (std::is_same_v<E, std::uint8_t>)
    return k.fold_runs_bool(op, x.data(), first, m, dst.data(), count);
  else if constexpr (std::is_same_v<E, std::int64_t>)
    return k.fold_runs_i64(op, x.data(), first, m, dst.data(), count);
  else if constexpr (std::is_same_v<E, double>)
    return k.fold_runs_f64(op, x.data(), first, m, dst.data(), count);
  else
    return k.fold_runs_cx(op, detail::pairs(x.data()), first, m, detail::pairs(dst.data()), count);
}

template <class E>
bool fold_runs_vectorised(FoldOp op, std::span<const E> x, std::uint64_t first, std::uint64_t m,
                          std::span<AccOf<E>> dst) {
  return fold_runs_at<E>(simd::kernels(), op, x, first, m, dst);
}

// The strict right-to-left fold of n >= 1 elements (minus included), on the calling thread.
template <class E>
std::optional<AccOf<E>> fold_serial(FoldOp op, const E* x, std::uint64_t n) {
  AccOf<E> a{};
  if (!fold_runs_vectorised<E>(op, std::span<const E>(x, n), 0, n, std::span<AccOf<E>>(&a, 1))) return std::nullopt;
  return a;
}

// The lane-grouped fold of one flat chunk of n >= 1 elements (+ * <. >. only).
template <class E>
std::optional<AccOf<E>> fold_lanes_vectorised(FoldOp op, const E* x, std::uint64_t n) {
  return simd::fold_lanes(op, x, n);
}

// The NaN among x[0..n-1] when the last of them that is not finite is a NaN; none otherwise.
// A sum taken strictly from the right meets the finite ones after it first, and then passes the
// NaN through every later step: the sum is that NaN, whatever else the list holds.
inline std::optional<double> last_not_finite_nan(const double* x, std::uint64_t n) {
  const std::uint64_t i = simd::kernels().last_wild_f64(x, n);
  if (i == n || x[i] == x[i]) return std::nullopt;
  return x[i];
}

// Integer sums regrouped into lanes and chunks answer only when no sum the strict fold from the
// right makes on the way leaves 64 bits: the lanes keep every run of a chunk below 2^62 (see
// simd/kernels/lanes.hpp), so a chunk may join a sum to its right only while that is below 2^62.
inline constexpr std::int64_t CHUNK_SUM_ROOM = std::int64_t{1} << 62;

// The fold of n >= 1 elements, cut into chunks on the pool when long, the chunk partials
// combined from the right (+ * <. >. only). Integer + and * answer what the strict fold from
// the right would, or decline. A float sum that fails because it meets a NaN answers that NaN
// where the strict sum from the right would: a chunk whose last element not finite is a NaN
// gives it, and it is the answer when everything to its right is finite.
template <class E>
std::optional<AccOf<E>> fold_chunked(FoldOp op, const E* x, std::uint64_t n) {
  if constexpr (std::is_same_v<E, double>) {
    if (op == FoldOp::Add)
      return par::try_fold_chunks(
          x, n,
          [](const double* first, std::uint64_t count) {
            auto v = fold_lanes_vectorised<double>(FoldOp::Add, first, count);
            return v ? v : last_not_finite_nan(first, count);
          },
          [](double p, double a) -> std::optional<double> {
            if (p != p) return std::fabs(a) <= std::numeric_limits<double>::max() ? std::optional<double>(p)
                                                                                   : std::nullopt;
            return step(FoldOp::Add, p, a);
          },
          [](double a) { return a != a; });
  }
  constexpr bool whole = std::is_same_v<E, std::int64_t>;
  const bool sum = whole && op == FoldOp::Add;
  auto v = par::try_fold_chunks(
      x, n, [op](const E* first, std::uint64_t count) { return fold_lanes_vectorised<E>(op, first, count); },
      [op, sum](AccOf<E> p, AccOf<E> a) -> std::optional<AccOf<E>> {
        if constexpr (whole)
          if (sum && (a >= CHUNK_SUM_ROOM || a <= -CHUNK_SUM_ROOM)) return std::nullopt;
        return step(op, p, a);
      });
  if constexpr (whole) {
    // A product of non-zero integers grows in size from the right, so one that fits had no
    // step that did not, but for -2^63 (whose +2^63 may come first) and for a zero (after
    // which the steps before it are hidden).
    if (v && op == FoldOp::Mul && (*v == 0 || *v == std::numeric_limits<std::int64_t>::min())) return std::nullopt;
  }
  return v;
}

}  // namespace vorn::verb
