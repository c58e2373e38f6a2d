#pragma once
// Ordering of items and arrays, the grades and the sort, and the searches: nub, index-of and
// membership.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/rules.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

enum class OrderMode : std::uint8_t { J = 0, Apl2 = 1, AplTotal = 2 };

struct ItemOrder {
  rules::Tol tol;
  OrderMode mode = OrderMode::J;
};

// The record the grades use under the program's rules and the run's tolerance.
ItemOrder item_order(const rules::Rules& rules, const rules::Tol& tol);

// Orderings: -1 less, 0 equal, +1 greater.
int cmp_items(const Array& a, std::uint64_t i, std::uint64_t j, std::uint64_t cell, const ItemOrder& order);
int cmp_items_total(const Array& x, const Array& y, const ItemOrder& order);
int cmp_items_j(const Array& x, const Array& y, const ItemOrder& order);
int cmp_items_apl_total(const Array& x, const Array& y, const ItemOrder& order);
int cmp_atoms_n(const Array& x, const Array& y, std::uint64_t n, const ItemOrder& order);
Array atom_array(const Array& a, std::uint64_t i);
std::optional<Array> proto_item(DataKind k, const std::optional<Array>& proto);

// A long list of booleans, integers, characters or floats sorted up by value, on the pool; none
// for other lists.
std::optional<Array> sorted_list(const Array& a);
// The list a as indexing it by its own grade (up, or down) gives it under `order`, sorted without
// the grade; none where the grade is needed: no long dense list of booleans, integers,
// characters or floats, or floats with different neighbours that the tolerance makes equal.
std::optional<Array> sorted_by_grade(const Array& a, bool down, const ItemOrder& order);
// The stable grade permutation of the items of a row-major array.
std::vector<std::uint64_t> grade_order(const Array& a, bool down, const ItemOrder& order);
// J /: y, \: y and APL ⍋⍒ monads.
Result<Array> grade_monad(const Array& y, bool down, std::int64_t origin, bool apl, const ItemOrder& order, Span span);
// J x /: y and x \: y.
Result<Array> grade_select(const Array& x, const Array& y, bool down, const rules::Rules& rules, const rules::Tol& tol,
                           Span span);
// APL x⍋y and x⍒y with a collating array.
Result<Array> collate_grade(const Array& x, const Array& y, bool down, std::int64_t origin, Span span);
// The chosen items, in order, in a new buffer.
Array select_items(const Array& a, const std::vector<std::uint64_t>& idx);

// Element keys for hash tables.
std::uint64_t elem_key(const Array& a, std::uint64_t i);
std::uint64_t num_key(const Array& a, std::uint64_t i);

// The numbers in a list of boxes that each hold one integer or boolean scalar, read in place;
// none when a box holds anything else. Such boxes order as their numbers do, and match exactly
// when their numbers are equal, whatever the tolerance.
std::optional<std::vector<std::int64_t>> boxed_integers(const Data& boxes);
// Lists of boxes from this long are searched through their numbers when boxed_integers gives them.
inline constexpr std::uint64_t BOXED_NUMBERS_MIN = 64;
// The first item of each value, in order, of a non-empty list (or table) of exact atoms:
// booleans, integers, characters, symbols, or floats and complex numbers without a NaN.
std::vector<std::uint64_t> first_of_each(const Array& y);

// ~. y and APL ∪y.
Array nub(const Array& y, const rules::Tol& tol);
// J x e. y.
Array member_j(const Array& x, const Array& y, const rules::Tol& tol);
// J x i. y and APL X⍳Y.
Result<Array> index_of(const Array& x, const Array& y, std::int64_t origin, bool major_cells, const rules::Tol& tol,
                       Span span);
Result<std::size_t> major_cell_rank(const char* name, const Shape& x, const Shape& y, Span span);
Array index_of_coords(const Array& x, const Array& y, std::int64_t origin, const rules::Tol& tol);
Array member_apl(const Array& x, const Array& y, const rules::Tol& tol);
// J { y (the Cartesian product of the boxed lists) and e. y (which items of ;y each box holds).
Result<Array> catalogue(const Array& y, Span span);
Result<Array> raze_in(const Array& y, const rules::Tol& tol, Span span);

}  // namespace vorn::verb
