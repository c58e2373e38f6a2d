#pragma once
// Windowed folds: the insert of + * <. >. over every run of n consecutive items, short windows
// of integers and floats each in the insert's own order with several windows to a vector, longer
// ones at constant work per window from block prefixes and suffixes; any other scalar dyad's windows as passes
// over shifted sections; what a verb reads of each window, taken for all windows at once; the
// window-size reader, the empty-window result and the J infix that reaches them. The typed drivers answer element data or none
// (not handled: the caller folds every window through the verb) and never report an error.
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "simd/kernels.hpp"
#include "verb/core/codes.hpp"
#include "verb/core/window_plan.hpp"
#include "verb/fold/reduce.hpp"

namespace vorn::verb {

struct Verb;
struct Ctx;


// The fold of each of the items - n + 1 windows of n items of y (m items of `atoms` atoms,
// row-major), for + * <. >. over boolean, integer, float and complex data (complex + and *
// only). Boolean data answers integers; integer data answers floats after an overflow. Windows
// of atoms shorter than STRICT_LIST fold as the insert folds each: from the window's right end
// (its left end when `reversed`, APL's negative size), an integer window that leaves 64 bits
// going on in floats (`j_zero`: a zero times an infinity is zero), as the insert's would.
// None when not handled. Needs 1 <= n <= items.
std::optional<Data> window_typed(ScalarDyad op, const Data& y, std::uint64_t items, std::uint64_t atoms,
                                 std::uint64_t n, bool reversed, bool j_zero);

namespace window_detail {
template <class T>
inline constexpr bool dependent_false = false;

template <class E, class A>
bool range_at(const simd::Kernels& k, simd::FoldOp op, std::span<const E> x, std::uint64_t items, std::uint64_t n,
              std::uint64_t start, std::span<A> out) {
  using Cx = std::complex<double>;
  const std::uint64_t len = out.size();
  if (len == 0) return true;
  if (n == 0 || items > x.size() || start + len + n - 1 > items) invariant("a window fold reaches outside its source");
  std::vector<A> scratch(3 * n);  // prefix, suffix, previous suffix
  if constexpr (std::is_same_v<E, std::uint8_t> && std::is_same_v<A, std::int64_t>)
    return k.window_fold_range_bool_i64(op, x.data(), items, n, start, out.data(), len, scratch.data());
  else if constexpr (std::is_same_v<E, std::uint8_t> && std::is_same_v<A, double>)
    return k.window_fold_range_bool_f64(op, x.data(), items, n, start, out.data(), len, scratch.data());
  else if constexpr (std::is_same_v<E, std::int64_t> && std::is_same_v<A, std::int64_t>)
    return k.window_fold_range_i64(op, x.data(), items, n, start, out.data(), len, scratch.data());
  else if constexpr (std::is_same_v<E, std::int64_t> && std::is_same_v<A, double>)
    return k.window_fold_range_i64_f64(op, x.data(), items, n, start, out.data(), len, scratch.data());
  else if constexpr (std::is_same_v<E, double> && std::is_same_v<A, double>)
    return k.window_fold_range_f64(op, x.data(), items, n, start, out.data(), len, scratch.data());
  else if constexpr (std::is_same_v<E, Cx> && std::is_same_v<A, Cx>)
    return k.window_fold_range_cx(op, reinterpret_cast<const double*>(x.data()), items, n, start,
                                  reinterpret_cast<double*>(out.data()), len, reinterpret_cast<double*>(scratch.data()));
  else
    static_assert(dependent_false<E>, "no windowed fold reads this kind into this accumulator");
}
}  // namespace window_detail

// The windows start .. start + out.size() - 1 of the flat vector x[0 .. items - 1] by the
// block kernels of the build `k` (see Kernels::window_fold_range_*), with its scratch
// allocated here. E -> A pairs: bool -> int64 or double, int64 -> int64 or double,
// double -> double, complex -> complex.
template <class E, class A>
bool window_fold_range_at(const simd::Kernels& k, simd::FoldOp op, std::span<const E> x, std::uint64_t items,
                          std::uint64_t n, std::uint64_t start, std::span<A> out) {
  return window_detail::range_at<E, A>(k, op, x, items, n, start, out);
}

// The windows as the insert of each gives them, at the chosen CPU level: integer and float
// windows of 2 <= n < STRICT_LIST items each fold strictly from the right, as the insert folds
// a list that short (Kernels::window_strict_*); the others by the block kernels.
template <class E, class A>
bool window_fold_range(simd::FoldOp op, std::span<const E> x, std::uint64_t items, std::uint64_t n,
                       std::uint64_t start, std::span<A> out) {
  const simd::Kernels& k = simd::kernels();
  if constexpr (std::is_same_v<E, A> && (std::is_same_v<E, std::int64_t> || std::is_same_v<E, double>)) {
    const std::uint64_t len = out.size();
    if (n >= 2 && n < STRICT_LIST && len != 0) {
      if (items > x.size() || start + len + n - 1 > items) invariant("a window fold reaches outside its source");
      if constexpr (std::is_same_v<E, double>)
        return k.window_strict_f64(op, x.data() + start, n, false, out.data(), len);
      else
        return k.window_strict_i64(op, x.data() + start, n, false, out.data(), len);
    }
  }
  return window_detail::range_at<E, A>(k, op, x, items, n, start, out);
}

// The window size in the left argument x: exactly one value, an integer or a float near one.
Result<std::int64_t> window_size(const Array& x, const array::NearInt& near, Span span);
// An empty result shaped by applying u to a window of n fill items of y; none for an impure
// verb, more than 1,048,576 fill atoms, or a failing application.
std::optional<Array> probe_windows(const Verb& u, const Array& y, std::uint64_t n, Ctx& ctx, Span span);
// The result of a windowed application with no window: the probe's, or an empty integer
// array of shape 0 0 (two_axes) or 0.
Array empty_windows(const Verb& u, const Array& y, std::uint64_t n, bool two_axes, Ctx& ctx, Span span);
// J x u\ y: u applied to each overlapping infix of x items, or (x < 0) to each
// non-overlapping piece of -x items; `plan` is u's, made with the verb.
Result<Array> infix(const Verb& u, const WindowPlan& plan, const Array& x, const Array& y, Ctx& ctx, Span span);

// The scalar dyad op on x and y where each element's answer is the one its pair alone gives
// (no integer pass gone to floats, no real pass gone complex); none otherwise, or on an error,
// which the window-by-window fold is left to give.
// `spare`, when given, is x or y, which the caller drops afterwards: the answer may be written
// over its storage when nothing else holds it.
std::optional<Array> fold_pass(ScalarDyad op, const Array& x, const Array& y, Ctx& ctx, Span span,
                               Array* spare = nullptr);
// The windows of n >= 2 items of y (a list of at least n items) folded by the scalar dyad op,
// as n - 1 passes of the dyad over sections of y shifted by one item: each window folded from
// its right end, from its left end when `reversed` (APL's negative size), by the dyad commuted
// when `swapped`. None where a window's own fold could answer otherwise (exact and boxed data,
// a pass whose kind other windows decide, an error): then every window is folded by itself.
std::optional<Array> shifted_windows(ScalarDyad op, const Array& y, std::uint64_t n, bool reversed, bool swapped,
                                     Ctx& ctx, Span span);
// The windows of 1 <= n <= items of the list y as the plan reads them, every window at once:
// what applying the planned verb to each window and framing the results gives; none where
// the plan does not take these windows.
std::optional<Array> planned_windows(const WindowPlan& plan, const Array& y, std::uint64_t n, Ctx& ctx, Span span);

// x f/ y over windows of |x| items (APL n-wise reduction).
Result<Array> nwise(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);
Result<Array> stencil(const Verb& u, const std::vector<std::int64_t>& sizes, const Array& y, Ctx& ctx, Span span);
// J x u\. y: u applied to y with each run of |x| items removed.
Result<Array> outfix(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
