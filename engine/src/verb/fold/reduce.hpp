#pragma once
// Reduction drivers: insert along the leading axis, along the last axis and over column-layout
// arrays, the identities of empty inserts, and the APL insert of any verb. The typed drivers
// answer finished element data or none (not handled: the caller takes its general path), and
// never report an error.
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/tol.hpp"
#include "simd/kernels.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

struct Verb;
struct Ctx;

// Applies the verb to a column-major argument when it has a column path; none when it declines.
std::optional<Result<Array>> monad_columns(const Verb& v, const Array& y, Ctx& ctx, Span span);
// The insert of a scalar dyad over items >= 2 items of one atom each of y, whose elements are
// E (instantiated for integers and floats): the atom, folded as reduce_typed folds it; none
// where reduce_typed declines.
template <class E>
std::optional<E> fold_list(ScalarDyad code, const Array& y, std::uint64_t items);
// The strict fold's answer: the integer, or the float it became at the step that left 64 bits.
struct StrictFold {
  bool floating = false;
  std::int64_t whole = 0;
  double real = 0;
};
// The insert of + - * over items >= 2 integers of y that fold_list declined, strictly from the
// right: integer steps until one leaves 64 bits, float steps from there on (`j_zero`: a zero
// times an infinity is zero), as the scalar dyads take them one at a time; none when a step
// gives NaN, or for another op.
std::optional<StrictFold> fold_list_strict(ScalarDyad code, const Array& y, std::uint64_t items, bool j_zero);
// The same over the integers x (at least one) read in place.
std::optional<StrictFold> fold_span_strict(ScalarDyad code, std::span<const std::int64_t> x, bool j_zero);
// The insert of gcd (lcm when `lcm`) over items >= 2 integers of y, strictly from the right by
// the scalar dyad's steps (`tolerant`: APL's tolerant rule), stopping where the answer is
// settled: the accumulator and how many items are left (0 when done; else the step of item
// left - 1 leaves 64 bits, and it and the rest are the scalar dyad's to take).
simd::GcdRun fold_gcd_list(bool lcm, bool tolerant, const Array& y, std::uint64_t items);
// The same over items >= 2 integers read in place.
simd::GcdRun fold_gcd_span(bool lcm, bool tolerant, std::span<const std::int64_t> x);
// The insert of gcd (lcm when `lcm`) down the columns of items >= 2 rows of `atoms` >= 1
// integers, strictly from the right, row by row by the scalar dyad's steps: the accumulated row
// and how many rows are left (0 when done; else a step of row left - 1 leaves 64 bits, and that
// row and those above are the scalar dyad's to take, as floats).
struct GcdRows {
  std::vector<std::int64_t> acc;
  std::uint64_t left = 0;
};
// Floats are read as integers: the caller knows them whole and within 64 bits.
template <class E>
GcdRows fold_gcd_rows(bool lcm, bool tolerant, std::span<const E> x, std::uint64_t items, std::uint64_t atoms);
// The same over float rows, each step as the scalar dyad takes two float rows; none when a step
// fails (an infinite operand: the domain error "LCM/GCD needs finite values").
std::optional<std::vector<double>> fold_gcd_rows_real(bool lcm, bool tolerant, const rules::Tol& tol,
                                                      std::span<const double> x, std::uint64_t items,
                                                      std::uint64_t atoms);
// The insert of a scalar dyad over y's leading axis (items >= 2 of `atoms` atoms each) for
// boolean, integer, float and complex data: the atoms of one item, or none.
std::optional<Data> reduce_typed(ScalarDyad code, const Array& y, std::uint64_t items, std::uint64_t atoms);
// Every kernel build folds a list shorter than this strictly right to left with the steps of
// simd/kernels/steps.hpp (its lanes start at 64 atoms), as the run folds take every run: an
// insert of such a list gives the same bits and the same failures on either path.
inline constexpr std::uint64_t STRICT_LIST = 32;
// The insert of a scalar dyad over each run of `len` atoms of y, for the typed kinds; none
// when it declines.
std::optional<Data> fold_runs_data(ScalarDyad code, const Array& y, std::uint64_t runs, std::uint64_t len);
// Inserts of or, and, not-equal, equal and less (+. *. ~: = <), and of * <. >. as and and or,
// over boolean data: down the
// columns of `items` >= 1 items of `atoms` atoms, or along each of `runs` runs of m >= 1; none
// for other ops.
std::optional<Data> bool_logic_fold(ScalarDyad op, std::span<const std::uint8_t> x, std::uint64_t items,
                                    std::uint64_t atoms);
std::optional<Data> bool_logic_runs(ScalarDyad op, std::span<const std::uint8_t> x, std::uint64_t runs,
                                    std::uint64_t m);
// The insert of + - * over float data (items >= 2 of `atoms` atoms) strictly from the right,
// each step by the float element rules of `tol`: what the typed folds leave when they meet a
// NaN. The NaN error of the first step that fails, atoms in order within a step.
Result<Data> fold_float_strict(ScalarDyad op, std::span<const double> x, std::uint64_t items, std::uint64_t atoms,
                               const rules::Tol& tol, Span span);
// The APL insert of any verb: each atom position folded through the items, from the right.
Result<Array> item_fold(const Verb& u, const Array& y, Ctx& ctx, Span span);
// The identity atoms of an empty insert, or none when u has no identity.
std::optional<Data> reduce_identity(const Verb& u, std::uint64_t atoms, bool apl);

// Integer folds of boolean data as the result kind: booleans for * <. >., integers else.
Data bool_fold(ScalarDyad code, std::vector<std::int64_t> values);
// The complex product of x[0..n-1] (1 <= n <= length), right to left: chunked on the pool
// with the lane grouping when `chunked`, strictly in order otherwise. The flag is always set.
std::pair<bool, std::complex<double>> fold_flat(const std::complex<double>* x, std::uint64_t length, std::uint64_t n,
                                                bool chunked, ScalarDyad code);

// One read-only view per column of a column-major array of kind T, n elements each: the
// parts of a lazy join when they are the columns, else stretches of the whole buffer.
template <class T>
std::vector<std::span<const T>> column_list(const Data& d, std::uint64_t m, std::uint64_t n);
// The insert down every column (m columns of n >= 2 items); none when a column failed.
// Regrouped (chunks, lanes) only when `chunked`; minus must come unchunked.
template <class T>
std::optional<std::vector<std::conditional_t<std::is_same_v<T, std::uint8_t>, std::int64_t, T>>> fold_columns(
    ScalarDyad code, const std::vector<std::span<const T>>& cols, std::uint64_t m, std::uint64_t n, bool chunked);
// The insert along each row of a column-major rows x cols matrix; none when not handled.
std::optional<Data> fold_across_data(ScalarDyad code, const Array& y, std::uint64_t rows, std::uint64_t cols);

// u/ y over the leading axis.
Result<Array> insert(const Verb& u, const Array& y, Ctx& ctx, Span span);

Result<Array> fold_family(const Verb& u, const Verb& v, bool multiple, bool reverse, const Array* x, const Array& y,
                          Ctx& ctx, Span span);

}  // namespace vorn::verb
