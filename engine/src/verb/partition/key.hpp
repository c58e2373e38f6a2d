#pragma once
// Key, oblique and the APL key operator: a verb applied to the groups of items that share a
// key, or to the anti-diagonals of a table.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

struct Ctx;

// The groups of equal items, in order of first occurrence: group g holds the ascending
// positions pos[offsets[g] .. offsets[g + 1]).
struct Groups {
  std::vector<std::uint64_t> offsets{0};
  std::vector<std::uint64_t> pos;

  std::uint64_t count() const { return offsets.size() - 1; }
  std::uint64_t first(std::uint64_t g) const { return pos[offsets[g]]; }
  std::span<const std::uint64_t> positions(std::uint64_t g) const {
    return std::span<const std::uint64_t>(pos).subspan(offsets[g], offsets[g + 1] - offsets[g]);
  }
};

// The group number of every item, numbered in order of first occurrence, and how many groups.
struct GroupIds {
  std::vector<std::uint64_t> ids;
  std::uint64_t groups = 0;
};

// Items of `keys` (a scalar is one item) grouped by equality: hashed for exact kinds and for
// floats and complex numbers under tolerance 0, else matched against each group's first item.
GroupIds group_ids(const Array& keys, const rules::Tol& tol);
Groups group_positions(const Array& keys, const rules::Tol& tol);
// The number of items in each group, in group order, as an integer list.
Array group_sizes(const Array& keys, const rules::Tol& tol);

// J x u/. y.
Result<Array> key(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);
// x u/. y for u an insert of + * <. >. over a list of booleans, integers or floats, each group
// folded in one pass; none when the case is another or a group's fold needs the general path.
std::optional<Array> key_fold(const Verb& u, const Array& x, const Array& y, Ctx& ctx);
// J u/. y.
Result<Array> oblique(const Verb& u, const Array& y, Ctx& ctx, Span span);
// APL ⌸, monadic when x is null.
Result<Array> key_pairs(const Verb& u, const Array* x, const Array& y, Ctx& ctx, Span span);
// The result of key or oblique over no group: shaped by a pure u on an empty sample.
Array no_cells(const Verb& u, const Shape& item_shape, DataKind kind, Ctx& ctx, Span span);

}  // namespace vorn::verb
