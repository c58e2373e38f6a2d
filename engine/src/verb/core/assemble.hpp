#pragma once
// Framing cell results into one array, and the small box operations the application paths share.
#include <cstdint>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/rules.hpp"
#include "verb/core/codes.hpp"
#include "verb/core/fill.hpp"

namespace vorn::verb {

// The results of the cells of `frame`, in row-major frame order, as one array: kinds joined,
// unequal cells padded with the default fill of the kind.
Result<Array> assemble(const Shape& frame, std::vector<Array> results, Span span);
// The same; when boxed and simple results mix, each simple one is boxed element by element.
Result<Array> assemble_items(const Shape& frame, std::vector<Array> results, Span span);
// The same; when boxed and simple results mix, each simple one is boxed whole.
Result<Array> assemble_each(const Shape& frame, std::vector<Array> results, Span span);

// Whether the results are all simple and hold kinds that do not join (characters with numbers).
bool mixes_kinds(const std::vector<Array>& results);
// APL framing of results whose kinds do not join: each padded to common extents (with `fill`,
// else its own), its atoms boxed, the boxes framed, and the whole narrowed where kinds allow.
Result<Array> assemble_mixed(const Shape& frame, std::vector<Array> results, const std::optional<FillAtom>& fill,
                             Span span);
// `assemble` and `assemble_each` under a language: in APL, results whose kinds do not join make
// a mixed array, as a strand of them does; J refuses them.
Result<Array> assemble_in(rules::Lang lang, const std::optional<FillAtom>& fill, const Shape& frame,
                          std::vector<Array> results, Span span);
Result<Array> assemble_each_in(rules::Lang lang, const std::optional<FillAtom>& fill, const Shape& frame,
                               std::vector<Array> results, Span span);

// The arrays padded with the fill to one rank and one shape.
Result<std::vector<Array>> padded_with(std::vector<Array> arrays, const FillAtom& fill, Span span);

// A result boxed under the rule.
Array enclose(Array a, BoxRule rule);
// The content of the first box of a boxed array with an element, row-major; else the array.
Array open_cell(const Array& a);
// An array of a's shape whose element i is a box holding element i of a as a scalar.
Array boxed_elements(const Array& a);
// An array of boxes each holding one atom, held as those atoms: the atoms in the array's shape.
std::optional<Array> atoms_of_boxes(const Array& a);
// An array of boxes held as words opened: a's shape and the longest word's length, each word's
// characters then blanks; none for boxes held otherwise, or a table past the element ceiling.
std::optional<Array> opened_words(const Array& a);
// The characters of an array of boxes held as words, end to end as one list, sized before it is
// written; none for boxes held otherwise, words with no characters at all, or a list past the
// element ceiling (the general join says why).
std::optional<Array> razed_words(const Array& a);
// A boxed array of simple scalars of kinds that join, as a simple array; else a unchanged.
Array tightened_mixed(Array a);
// In APL, a simple side facing a boxed array of simple scalars gets each atom boxed.
std::pair<Array, Array> align_mixed(const Array& x, const Array& y, bool apl);
// Open of an array with atoms and no boxes, and J open of an empty boxed array of rank at least
// 1, give the array itself.
bool opens_to_itself(const Prim& p, const Array& y, rules::Lang lang);
// Appends element i of src when it has dst's kind; nothing otherwise.
void push_elem(Data& dst, const Array& src, std::uint64_t i);
// Entry k is the larger of a[k] and b[k], for k in [from, to).
Shape shape_max(const Shape& a, const Shape& b, std::size_t from, std::size_t to);

// An array has atoms when its shape's product is not 0 (a scalar has one).
inline bool has_atoms(const Array& a) { return a.count() != 0; }
// The numeric join of two kinds, or none when they do not share one array (boxes excluded).
// The kind an empty catenation operand takes, or none when neither is empty.
std::optional<DataKind> empty_type(const Array& x, const Array& y);
std::optional<DataKind> joined_kind(DataKind a, DataKind b);

bool is_mixed_simple(const Array& a);
// A boolean or integer array widened to extended integers when the kind is extended or
// rational; any other array, or kind, unchanged.
Array carry_exact(Array a, DataKind kind);
// The APL nest: an unboxed array of rank 1 or more enclosed; boxed arrays and scalars as they are.
Array nest(Array y);

}  // namespace vorn::verb
