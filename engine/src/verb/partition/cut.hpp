#pragma once
// J u;.n: the fret cuts (codes 1 _1 2 _2, along the first axis or per axis with boxed frets),
// the rectangle cut (code 0) and the tessellations (codes 3 _3).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// Items start .. end - 1 along one axis.
using PieceRange = std::pair<std::uint64_t, std::uint64_t>;

// The pieces that the true flags mark for code n (1 _1: a fret starts a piece, 2 _2: it ends
// one; the negative codes leave the fret out).
std::vector<PieceRange> cut_ranges(const std::vector<std::uint8_t>& flags, std::int64_t n);

// A left argument of code 0, 3 or _3: optional origins (or movements) and sizes.
struct Rectangle {
  std::optional<std::vector<std::int64_t>> origins;
  std::vector<std::int64_t> sizes;
};
Result<Rectangle> rectangle(const Array& x, Span span);

// The subarray from the origins (negative ones count from the end) of the sizes' magnitudes,
// an axis read backwards where its size is negative; unlisted axes whole.
Result<Array> subarray(const Array& y, const std::vector<std::int64_t>& origins, const std::vector<std::int64_t>& sizes,
                       Span span);

// u;.n y (x null) and x u;.n y.
Result<Array> cut(const Verb& u, const Array* x, const Array& y, std::int64_t n, Ctx& ctx, Span span);

}  // namespace vorn::verb
