#pragma once
// What the piece-wise modifiers (key, oblique, cuts, outfix) share: the serial run over the
// pieces, a gerund's verbs taking them in turn.
#include <cstdint>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

// The argument dense and row-major, a scalar as a one-item list.
inline Array as_list(const Array& a) {
  Array r = a.densified().to_row_major();
  if (r.rank() == 0) return Array(Shape{1}, std::move(r.data));
  return r;
}

// u (or its gerund's verbs in turn) applied to pieces 0 .. count - 1 in order, framed under
// `frame`; the first error ends the run.
template <class Piece>
Result<Array> apply_pieces(const Verb& u, std::uint64_t count, const Shape& frame, Piece&& piece, Ctx& ctx, Span span) {
  // Even empty pieces are visited one at a time: more than the ceiling never ends.
  if (auto ok = limits::cells(std::span<const std::uint64_t>(&count, 1), span); !ok)
    return std::unexpected(std::move(ok.error()));
  std::vector<Array> results;
  results.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    limits::poll();
    auto r = in_turn(u, k).monad(piece(k), ctx, span);
    if (!r) return r;
    results.push_back(std::move(*r));
  }
  return assemble(frame, std::move(results), span);
}

}  // namespace vorn::verb
