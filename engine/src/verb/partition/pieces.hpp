#pragma once
// What the piece-wise modifiers (key, oblique, cuts, outfix) share: the verb a piece goes to
// when the operand is a gerund, and the serial run over the pieces.
#include <cstdint>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

// The argument dense and row-major, a scalar as a one-item list.
inline Array as_list(const Array& a) {
  Array r = a.densified().to_row_major();
  if (r.rank() == 0) return Array(Shape{1}, std::move(r.data));
  return r;
}

// The verb of piece k: verb k mod m of a gerund of m >= 1 verbs, else u itself.
inline const Verb& piece_verb(const Verb& u, std::uint64_t k) {
  if (const auto* c = u.as<form::Cycle>(); c && !c->gerund.empty()) return *c->gerund[k % c->gerund.size()];
  return u;
}

// u (or its gerund's verbs in turn) applied to pieces 0 .. count - 1 in order, framed under
// `frame`; the first error ends the run.
template <class Piece>
Result<Array> apply_pieces(const Verb& u, std::uint64_t count, const Shape& frame, Piece&& piece, Ctx& ctx, Span span) {
  std::vector<Array> results;
  results.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    auto r = piece_verb(u, k).monad(piece(k), ctx, span);
    if (!r) return r;
    results.push_back(std::move(*r));
  }
  return assemble(frame, std::move(results), span);
}

}  // namespace vorn::verb
