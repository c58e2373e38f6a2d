#pragma once
// The scalar dyads over whole arrays: pervasion into boxes (APL), agreement of the frames,
// the kind of the result, the integer attempt with its floating-point re-run, and the float
// path with the dialects' domain rules.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/codes.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

struct EvalCfg;

// What a scalar dyad reads of the program's settings.
struct DyadRules {
  rules::Tol tol{};
  bool apl = false;            // the program's language is APL
  bool nesting = false;        // boxes are pervaded; APL kinds for empty results (APL programs)
  bool apl_agreement = false;  // APL scalar extension instead of J prefix agreement
  bool order_numeric = false;  // APL `order_domain` "numeric": no total order across kinds
  bool gcd_exact = false;      // `gcd_rule` "exact"

  static DyadRules for_j(double ct = 5.684341886080802e-14) { return {rules::Tol{ct, true, 0}, false, false, false, false, false}; }
  static DyadRules for_apl(double ct = 1e-13) { return {rules::Tol{ct, false, 0}, true, true, true, false, false}; }
  // The rules of an evaluation configuration.
  static DyadRules of(const EvalCfg& cfg);
};

// A scalar monad on every atom of y. `spare`, when given, is y, which nothing else holds and the
// caller drops afterwards: a float result may be written over its storage.
Result<Array> scalar_monad(ScalarMonad code, const Array& y, const EvalCfg& cfg, Span span, Array* spare = nullptr);
// The same on one plain atom where the whole path gives it to its kernel; none where that path
// decides otherwise (an integer step that overflows, a root, a reciprocal, most booleans).
std::optional<Atom> scalar_monad_atom(ScalarMonad code, const Atom& y, const rules::Tol& t);

// ---- whole arrays ----

// op applied to x and y: the result has the agreed frame as its shape.
Result<Array> scalar_dyad(ScalarDyad op, const Array& x, const Array& y, const DyadRules& rules, Span span);
// The same under the rules of an evaluation configuration. `spare`, when given, is x or y, which
// nothing else holds and the caller drops afterwards: a result of its length and kind may be
// written over its storage.
Result<Array> scalar_dyad(ScalarDyad op, const Array& x, const Array& y, const EvalCfg& cfg, Span span,
                          Array* spare = nullptr);
// The same when at least one side is boxed and boxes are pervaded: the dyad reaches the contents
// and the nesting is rebuilt around the answers.
Result<Array> pervade_dyad(ScalarDyad op, const Array& x, const Array& y, const DyadRules& rules, Span span);
// The array of one frame from its elements' answers: boxed when an answer is boxed or not a
// scalar, else the scalars framed into one simple array.
Result<Array> frame_pervaded(const Shape& frame, std::vector<Array> answers, Span span);
// The type error of arithmetic on characters, symbols or boxes.
Error wrong_type(DataKind kind, Span span);
// J +. y (real and imaginary parts) and *. y (length and angle) of the first atom.
Result<Array> complex_parts(const Array& y, bool polar, Span span);
// A float copy of a complex array whose imaginary parts are all exactly 0; a copy of any other
// array; none otherwise.
std::optional<Array> as_real(const Array& a);

// x ^!.step y: the product of y terms x, x + step, x + 2 step, ...
Result<Array> stope(const Array& x, const Array& y, bool apl_agreement, double step, Span span);

// ---- flat data ----
// Output element i (i < n) combines left element left_offset + i / left_repeat with right
// element i / right_repeat; the caller guarantees every such index lies inside its data.

Result<Data> scalar_dyad_data(ScalarDyad op, const Data& left, std::uint64_t left_offset, std::uint64_t left_repeat,
                              const Data& right, std::uint64_t right_repeat, std::uint64_t n, const DyadRules& rules,
                              Span span);
// Row i of the nx by ny answer is x's element i against all of y (a function table), written
// in place by the kernels of the whole-array path: comparisons, and arithmetic other than the
// exact or complex kinds, of boolean, integer and float data, and = and ~: of characters.
// None where that path would do more (another kind or code, J's booleans of two boolean sides,
// an integer overflow and its float re-run): the caller then takes the general way.
std::optional<Result<Data>> table_data(ScalarDyad op, const Data& x, std::uint64_t nx, const Data& y, std::uint64_t ny,
                                       const DyadRules& rules, Span span);
// The result kind of arithmetic on two kinds, or its type error.
Result<DataKind> arith_type(DataKind left, DataKind right, Span span);
// In 64-bit integers (boolean and integer data only); none when an element overflows or the
// operation or a value has no integer kernel.
std::optional<Data> int_dyad_data(ScalarDyad op, const Data& left, std::uint64_t left_offset,
                                  std::uint64_t left_repeat, const Data& right, std::uint64_t right_repeat,
                                  std::uint64_t n);
// In doubles (every numeric kind but complex).
Result<Data> float_dyad_data(ScalarDyad op, const Data& left, std::uint64_t left_offset, std::uint64_t left_repeat,
                             const Data& right, std::uint64_t right_repeat, std::uint64_t n, const rules::Tol& tol,
                             Span span);
// In complex numbers.
Result<Data> complex_dyad_data(ScalarDyad op, const Data& left, std::uint64_t left_offset, std::uint64_t left_repeat,
                               const Data& right, std::uint64_t right_offset, std::uint64_t right_repeat,
                               std::uint64_t n, Span span);
// Whether some position of a power, logarithm, root or circle function leaves the real line.
bool pass_leaves_reals(ScalarDyad op, const Data& left, std::uint64_t left_offset, std::uint64_t left_repeat,
                       const Data& right, std::uint64_t right_repeat, std::uint64_t n);
// Whether every circle function used is one of 9 to 12, which read a part of a complex number.
bool circle_reads_a_part(const Data& left, std::uint64_t left_offset, std::uint64_t left_repeat, std::uint64_t n);
// Whether float or complex data holds a NaN anywhere.
bool data_holds_nan(const Data& d);
// Complex data as floats when every element is real within the tolerance; other data as it is.
std::optional<Data> real_of(const Data& d, const rules::Tol& tol);

}  // namespace vorn::verb
