#pragma once
// Interval index, index of last occurrence, indices and steps.
#include <cstdint>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/rules.hpp"
#include "rules/tol.hpp"
#include "verb/search/order.hpp"

namespace vorn::verb {

// J x I. y and APL x⍸y as the program's rules choose: the J rule bisects bounds taken to be
// ordered, exactly; the APL rule counts the bounds at or below each value under the tolerance.
Result<Array> interval_index_of(const Array& x, const Array& y, std::int64_t offset, bool closed,
                                const rules::Rules& rules, const rules::Tol& tol, Span span);
// A left argument of rank 0 or 1, every kind.
Result<Array> interval_index(const Array& x, const Array& y, std::int64_t offset, bool closed, bool j_rule,
                             const rules::Tol& tol, const ItemOrder& order, Span span);
// Atoms that are not real numbers: characters, symbols, complex numbers, boxes.
Result<Array> ordered_interval_index(const Array& x, const Array& y, std::int64_t offset, bool closed, bool j_rule,
                                     const ItemOrder& order, Span span);
// A left argument of rank 2 or more, searched by its major cells.
Result<Array> interval_index_cells(const char* name, const Array& x, const Array& y, std::int64_t offset, bool closed,
                                   bool j_rule, const ItemOrder& order, Span span);

// J x i: y: the position of the last item of x matching each cell of y, or the item count.
Result<Array> index_of_last(const Array& x, const Array& y, std::int64_t origin, const rules::Tol& tol, Span span);

// J I. y and APL ⍸y: each position repeated by its count; per-axis coordinates in boxes when
// asked for.
Result<Array> where_indices(const Array& y, std::int64_t origin, bool boxed_coords, bool by_rank,
                            const array::NearInt& near, Span span);
// The obverse of indices: how often each index occurs.
Result<Array> indices_inverse(const Array& y, const array::NearInt& near, Span span);
// J i: y: the numbers from -y to y in unit steps.
Result<Array> steps(const Array& y, Span span);

}  // namespace vorn::verb
