#pragma once
// The level operators L: and S:.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// The boxing level: 0 for a simple or empty array, else one more than its deepest box.
std::uint64_t boxing_level(const Array& a);

// The pairs a dyadic level walk visits next: part i of each side, boxed back under `shape`.
struct LevelPairs {
  std::vector<Array> left, right;
  Shape shape;
};
// None when neither side descends (u takes both whole); the agreement error of two lists of
// boxes whose shapes differ.
Result<std::optional<LevelPairs>> level_pairs(std::int64_t l, std::int64_t r, const Array& x, const Array& y,
                                              Span span);

Result<Array> at_level(const Verb& u, const Ranks& levels, bool spread, const Array& y, Ctx& ctx, Span span);
Result<Array> at_level_dyad(const Verb& u, const Ranks& levels, bool spread, const Array& x, const Array& y, Ctx& ctx,
                            Span span);

}  // namespace vorn::verb
