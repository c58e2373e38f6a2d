#pragma once
// Selection and amendment as the verb core, the executor of the monads and the interpreter call
// them: J from, amend, fetch and map; APL squad, brackets, indexed assignment, at and pick;
// depth and split of nested arrays.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// J x { y for one index atom: a number picks an item, a box holds an index specification.
Result<Array> from_index(const Array& x, const Array& y, const array::NearInt& near, Span span);
// J x { y for a whole array of numeric indices, each picking an item: one gather.
Result<Array> from_items(const Array& x, const Array& y, const array::NearInt& near, Span span);
// APL x ⌷ y, and x ⌷[axes] y when axes are given.
Result<Array> squad(const Array& x, const Array& y, std::int64_t origin, bool leading,
                    const std::optional<std::vector<std::uint64_t>>& axes, const array::NearInt& near, Span span);
// The row-major position of a multi-index over the leading axes of a shape; negative indices
// count from the end.
Result<std::uint64_t> cell_index(const Shape& shape, const std::vector<std::int64_t>& indices, Span span);

// J x m} y: y with the positions m names replaced by atoms of x.
Result<Array> amend(const Array& m, const Array& x, const Array& y, const array::NearInt& near, Span span);

// J x {:: y and {:: y.
Result<Array> fetch(const Array& x, const Array& y, const array::NearInt& near, Span span);
Result<Array> map_paths(const Array& y, Span span);
// The coordinates of flat position i of a shape as an integer list; a scalar's is an empty
// boxed list.
Array map_paths_coord(const Shape& shape, std::uint64_t i);

// APL x ⊃ y.
Result<Array> pick(const Array& x, const Array& y, std::int64_t origin, const array::NearInt& near, Span span);
// J L. y: the boxing depth.
std::uint64_t boxing_level(const Array& y);
// APL ↓ y: the rows along the last axis, each boxed.
Result<Array> split_items(const Array& y, Span span);

}  // namespace vorn::verb
