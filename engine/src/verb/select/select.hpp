#pragma once
// Selection and amendment: J from, amend, fetch and map; APL squad, bracket indexing, indexed
// assignment, the at operator and pick; gerund amend and the masked choice; the split of an array
// into boxed rows.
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

// J x m} y: y with the positions m names replaced by atoms of x. Given y to consume, its buffer is
// written in place when nothing else holds it; on failure y is left as it was.
Result<Array> amend(const Array& m, const Array& x, const Array& y, const array::NearInt& near, Span span);
Result<Array> amend(const Array& m, const Array& x, Array&& y, const array::NearInt& near, Span span);
// Whether v is an amend by index: m}, n} over a computed noun, or u}.
bool amends_by_index(const Verb& v);
// The index such a verb amends by in J x v y, computed as applying it would compute it.
Result<Array> amend_index_of(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span);

// APL x[…]: x selects along axis k of y, indices counted from `origin`; `slots`, when not 0, is
// the number of bracket positions, which must equal y's rank.
Result<Array> select_axis(const Array& x, const Array& y, std::uint64_t k, std::uint64_t slots, std::int64_t origin,
                          const array::NearInt& near, Span span);
// Indexed amendment: one optional index array per axis (absent: the whole axis). The target's
// buffer is written in place when nothing else holds it; on failure the target is left as it was.
Result<Array> amend_at(Array&& target, const std::vector<std::optional<Array>>& slots, const Array& value,
                       std::int64_t origin, const array::NearInt& near, Span span);
Result<Array> at(const Operand& left, const Operand& right, const Array& y, Ctx& ctx, Span span);
// gerund} monad and dyad.
Result<Array> amend_gerund_monad(const Gerund& g, const Array& y, Ctx& ctx, Span span);
Result<Array> amend_gerund(const Gerund& g, const Array& x, const Array& y, Ctx& ctx, Span span);
// ⊢[m]: element-wise choice between x and y by a mask.
Result<Array> choose(const Array& m, const Array& x, const Array& y, Span span);

// J x {:: y and {:: y.
Result<Array> fetch(const Array& x, const Array& y, const array::NearInt& near, Span span);
Result<Array> map_paths(const Array& y, Span span);
// The coordinates of flat position i of a shape as an integer list; a scalar's is an empty
// boxed list.
Array map_paths_coord(const Shape& shape, std::uint64_t i);

// APL x ⊃ y.
Result<Array> pick(const Array& x, const Array& y, std::int64_t origin, const array::NearInt& near, Span span);
// APL ↓ y: the rows along the last axis, each boxed.
Result<Array> split_items(const Array& y, Span span);

}  // namespace vorn::verb
