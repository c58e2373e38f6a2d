#pragma once
// Structural primitives: reshape, take and drop, fill prototypes, rotate, catenation and copy.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "fmt/display.hpp"
#include "verb/core/codes.hpp"
#include "verb/core/core.hpp"
#include "verb/core/fill.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

struct Ctx;

// The array dense and row-major, as the kernels here walk it; shared storage where it already is.
inline Array row_major(const Array& a) {
  if (!a.sparse && a.layout == Layout::RowMajor) return a;  // one copy, not one per step
  return a.densified().to_row_major();
}


// ---- monads ----

Array head(const Array& y, const std::optional<FillAtom>& fill);
Array tail(const Array& y);
Array behead(const Array& y);
Array curtail(const Array& y);
Array reverse(const Array& y);
// The axes reversed by flipping the layout; the buffer is shared.
Array transpose_axes(const Array& y);
// J i. y and APL ⍳y.
Result<Array> iota_j(const Array& y, const array::NearInt& near, Span span);
Result<Array> iota_apl(const Array& y, std::int64_t origin, const array::NearInt& near, Span span);
// J ": y: the display as a character array.
Array format_chars(const Array& y, const fmt::DisplayOptions& display);
// APL first, depth, enlist.
Array first(const Array& y);
std::uint64_t depth(const Array& y);
bool uniform(const Array& y);
void leaves(const Array& y, std::vector<Array>& out);
Result<Array> enlist(const Array& y);

// ---- counts, reshape, take and drop ----

// The counts of a count argument as integers, or the errors naming the primitive.
Result<std::vector<std::int64_t>> axis_counts(const Array& x, const char* name, const array::NearInt& near, Span span);
// The same, infinities allowed: positive infinity is the largest integer, negative the smallest.
Result<std::vector<std::int64_t>> axis_counts_reaching(const Array& x, const char* name, const array::NearInt& near,
                                                       Span span);
// x $ y: items reshaped (J) or atoms (APL) when `items` is off.
Result<Array> reshape(const Array& x, const Array& y, bool items, bool apl, const std::optional<FillAtom>& fill,
                      const array::NearInt& rule, Span span);

// What take pads with: a fill atom, the argument's prototype, or the kind's own fill.
struct TakeFill {
  std::optional<FillAtom> atom;
  bool prototype = false;
};
// x {. y and x↑y.
Result<Array> take(const Array& x, const Array& y, const TakeFill& fill, bool apl, bool per_axis,
                   const array::NearInt& near, Span span);
// x }. y and x↓y.
Result<Array> drop_(const Array& x, const Array& y, bool apl, bool per_axis, const array::NearInt& near, Span span);
// Items a up to b of y (rank 1 or more, a <= b <= items), sharing y's buffer.
Array section(const Array& y, std::uint64_t a, std::uint64_t b);

// ---- fill prototypes and gaps ----

// The APL prototype of a boxed array: its first item with every atom a fill; else none.
std::optional<Array> prototype_of(const Array& y);
// The result with y's prototype when it is an empty boxed array in APL.
Array keep_proto(Array result, const Array& y, bool apl);
// The result of J x #. y given the exact kind of its arguments.
Array carry_after_decode(const Array& x, const Array& y, Array result);

// ---- rotate ----

// x |. y: one amount per leading axis.
Result<Array> rotate(const Array& x, const Array& y, const array::NearInt& near, Span span);
// APL x⌽y (last) and x⊖y: one amount, or one per vector along the axis.
Result<Array> rotate_apl(const Array& x, const Array& y, bool last, const array::NearInt& near, Span span);

// ---- catenation, lamination, raze, link, strand, copy ----

// One catenation operand brought to the target rank g.
Result<Array> cat_promote(const Array& a, const Shape& other, std::size_t g, std::size_t axis, bool free_rank, Span span);
// A simple array as boxed atoms when the target kind is boxed; else unchanged.
Array nest_like(const Array& arr, DataKind target);
// A simple array as boxed atoms; a boxed one unchanged.
Array spread_scalars(const Array& arr);
// x , y along the axis under J or APL rules.
Result<Array> catenate_at(const Array& x, const Array& y, std::size_t axis, bool j_rules,
                          const std::optional<FillAtom>& fill, Span span);
// x ,: y.
Result<Array> laminate(const Array& x, const Array& y, const std::optional<FillAtom>& fill, Span span);
// ; y.
Result<Array> raze(const Array& y, const std::optional<FillAtom>& fill, Span span);
// x ; y.
Result<Array> link(const Array& x, const Array& y, Span span);
// APL x y stranded.
Result<Array> strand(const Array& x, const Array& y, Span span);
// x # y, APL x/y: each item repeated by its count.
Result<Array> copy_items(const Array& x, const Array& y, bool apl, const std::optional<FillAtom>& fill,
                         const array::NearInt& near, Span span);



// ---- shift ----

// J x |.!.f y: a shift by x places along the leading axes, vacated places taking the fill f.
Result<Array> shift_fill(const Array& count, const Array& y, const Array& fill, const array::NearInt& rule, Span span);
// APL x \ y: the items of y spread along the first axis, with fill items where x says.
Result<Array> expand(const Array& x, const Array& y, bool apl, rules::Expansion mode, const array::NearInt& near,
                     Span span);

}  // namespace vorn::verb
