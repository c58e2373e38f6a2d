#pragma once
// Self-classification, the nub sieve, the set verbs and find.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {


// A scalar as a one-item list; any other array unchanged.
Array as_list(const Array& y);
// Whether a float or complex element is NaN, looking inside boxes.
bool holds_nan(const Data& d);

// J = y: one boolean row per distinct item, one column per item.
Result<Array> self_classify(const Array& y, const rules::Tol& tol, Span span);
// J ~: y and APL ≠y: the first occurrence of each distinct item, or of each distinct atom when
// `elements` is set.
Result<Array> nub_sieve(const Array& y, const rules::Tol& tol, bool elements, Span span);

// APL's check that the set verbs take vectors: none, or the rank error naming the verb.
std::optional<Error> set_rank(bool apl, const char* name, std::uint64_t left_rank, std::uint64_t right_rank, Span span);
// For each item of x_list, whether it matches a cell of y of the items' rank.
Result<std::vector<std::uint8_t>> item_marks(const Array& x_list, const Array& y, const rules::Tol& tol, Span span);
// J x -. y and APL x~y; APL x∩y; APL x∪y.
Result<Array> set_less(const Array& x, const Array& y, const rules::Tol& tol, Span span);
Result<Array> intersect_items(const Array& x, const Array& y, const rules::Tol& tol, Span span);
Result<Array> union_items(const Array& x, const Array& y, const rules::Tol& tol, bool apl, Span span);

// J x E. y and APL x⍷y: where a copy of x starts in y.
Result<Array> find_seq(const Array& x, const Array& y, const rules::Tol& tol, bool apl, Span span);

}  // namespace vorn::verb
