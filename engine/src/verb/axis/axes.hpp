#pragma once
// Reading an APL axis specification against the rank of an argument, and the small axis
// operations that the axis forms share. Axes are counted from 0 in values and messages.
#include <cstdint>
#include <string>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/rules.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

using Axes = std::vector<std::uint64_t>;

// The axis when the rank has it.
Result<std::uint64_t> check_axis(std::uint64_t axis, std::uint64_t rank, Span span);
// Whole axes, each present and named once, in the order written.
Result<Axes> axis_list(const AxisSpec& spec, std::uint64_t rank, Span span);
// axis_list, in ascending order under the "ascending" axis order.
Result<Axes> paired_axes(const AxisSpec& spec, std::uint64_t rank, rules::AxisOrder order, Span span);
// Exactly one whole axis, present in the rank; `u` is the verb named when there is not.
Result<std::uint64_t> one_axis(const AxisSpec& spec, const Verb& u, std::uint64_t rank, Span span);
// Counts of take ("take") or drop ("drop") on the named axes of `base`: one count per axis,
// the other axes whole (keep_base) or 0.
Result<Array> axis_counts_at(const Array& amounts, const Shape& base, const AxisSpec& spec, const char* op,
                             bool keep_base, const array::NearInt& near, Span span);
// a's row-major data under a new shape of as many elements.
Array reshaped(const Array& a, Shape shape);
// Extents joined by "×"; "an atom" for a scalar's shape.
std::string shape_str(const Shape& shape);
// The axis that an operation left last moved back to position k.
Array back_to_axis(const Array& a, std::uint64_t k);
// Axis k moved to the front, the other axes after it in order; and the way back.
Axes to_front(std::uint64_t rank, std::uint64_t k);
Axes from_front(std::uint64_t rank, std::uint64_t k);

}  // namespace vorn::verb
