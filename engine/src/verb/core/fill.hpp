#pragma once
// One fill atom of the form u !. f, and the two entries that run a verb under it.
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

struct Verb;
struct Ctx;

struct FillAtom {
  // In tag order: Bool, I64, F64, Complex, Char.
  std::variant<bool, std::int64_t, double, std::complex<double>, char32_t> v;

  // The atom of a scalar or one-element list of a kind that can fill; none otherwise.
  static std::optional<FillAtom> of(const Array& a);
  // The atom as a scalar of its kind.
  Array array() const;
  // "boolean", "integer", "float", "complex" or "character".
  const char* kind_name() const;
  // The atom as the verb spelling shows it.
  std::string text() const;

  bool operator==(const FillAtom&) const = default;
};

// The name of a kind in fill and framing messages: "boolean", "integer", ... "boxed".
using array::kind_word;

// The array widened to the kind that it and the fill share, with the fill as a scalar of that
// kind; the type error when the fill does not fit. An empty array whose kind cannot take the
// fill becomes empty of the fill's kind instead.
Result<std::pair<Array, Array>> fitted_fill(const Array& a, const FillAtom& fill, Span span);

// The cell a verb is probed on over an empty frame: the first cell when the frame has cells,
// else a cell of gaps; none for an impure verb or a cell above 2^20 atoms.
std::optional<Array> fill_cell(const Array& a, std::size_t frame_len, bool pure);
// An empty result over the frame, its cell shape and kind learned by probing u on the fill cell.
Array empty_frame(const Shape& frame, DataKind default_kind, const std::optional<Array>& fill_cell, bool retry,
                  Ctx& ctx, const Verb& u, Span span);
// The same over a frame of one axis of length 0.
Array empty_frame(DataKind default_kind, const std::optional<Array>& fill_cell, bool retry, Ctx& ctx, const Verb& u,
                  Span span);
// Boolean zeros of the shape.
Array numeric_like(const Shape& shape);
// One fill position: a boxed buffer takes the gap whole, another a one-element gap of its
// own kind; otherwise the kind's own fill.
void push_gap(Data& out, const std::optional<Array>& gap);
// Whether an error met while probing a fill cell is reported rather than absorbed.
bool shape_refusal(const Error& e, bool shape_errors, bool index_errors);

// u y and x u y with the atom as the fill in force.
Result<Array> monad_filled(const Verb& u, const FillAtom& fill, const Array& y, Ctx& ctx, Span span);
Result<Array> dyad_filled(const Verb& u, const FillAtom& fill, const Array& x, const Array& y, Ctx& ctx,
                          Span span);

}  // namespace vorn::verb
