#pragma once
// What the piece-wise modifiers (key, oblique, cuts, outfix) share: the serial run over the
// pieces, a gerund's verbs taking them in turn.
#include <cstdint>
#include <optional>
#include <span>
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

// Whether u boxes each piece whole, so boxed runs of a character list may be held as words.
inline bool boxes_whole(const Verb& u) {
  const Prim* p = u.prim();
  return p && p->monad.code == MonadOp::Enclose && p->ranks[0] >= 1;
}

// Runs of a character list, each in a box, held as words of the list's own characters: no array
// made per run. run_at(k) gives run k's start and length. None when the runs do not fit that form.
template <class RunAt>
std::optional<Result<Array>> boxed_runs(const Data& chars, std::uint64_t count, RunAt&& run_at, Span span) {
  if (count < array::ATOMS_MIN || !array::words_fit(chars.len(), 0)) return std::nullopt;
  if (auto ok = limits::cells(std::span<const std::uint64_t>(&count, 1), span); !ok)
    return std::unexpected(std::move(ok.error()));
  std::vector<std::int64_t> places(count);
  bool fit = true;
  limits::in_blocks(count, [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t k = lo; k < hi; ++k) {
      const auto [start, len] = run_at(k);
      fit = fit && len <= array::WORD_LEN_MAX;
      places[k] = array::word_place(start, len);
    }
  });
  if (!fit) return std::nullopt;
  return Array(Shape{count}, Data::boxed_words(chars, Data(std::move(places))));
}

}  // namespace vorn::verb
