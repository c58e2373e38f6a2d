#pragma once
// Application by rank: frames and cells, frame agreement, running the cells (on the pool when
// that pays), the cell meaning of a dyad, and the results over empty frames.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/rules.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// Cells of pure verbs go to the pool only for arguments above this many atoms.
inline constexpr std::uint64_t CELLS_PARALLEL_ATOMS = 65535;

// Two frames agreed: result cell i pairs left cell i / left_repeat with right cell i / right_repeat.
struct Agreement {
  Shape frame;
  std::uint64_t cells = 1;
  std::uint64_t left_repeat = 1;
  std::uint64_t right_repeat = 1;
  bool operator==(const Agreement&) const = default;
};

// The cell rank of rank r over an argument of rank R (negative ranks count from R). Inline:
// every application of a primitive asks it.
inline std::uint64_t cell_rank(std::int64_t r, std::uint64_t R) {
  if (r >= 0) return std::uint64_t(r) < R ? std::uint64_t(r) : R;
  if (r == -INF) return 0;
  const std::uint64_t back = std::uint64_t(-r);
  return back >= R ? 0 : R - back;
}
// The row-major strides of a shape.
std::vector<std::uint64_t> strides(const Shape& shape);

// J prefix agreement, or APL scalar extension when `apl`. The frames are the leading parts of
// the two shapes; the shapes are named in the error.
Result<Agreement> agree(std::span<const std::uint64_t> left_frame, std::span<const std::uint64_t> right_frame,
                        const Shape& left_shape, const Shape& right_shape, bool apl, Span span);
// The error of frames that do not agree, first differing at `axis`.
Error frame_mismatch(const Shape& left_shape, const Shape& right_shape, std::span<const std::uint64_t> left_frame,
                     std::span<const std::uint64_t> right_frame, std::size_t axis, Span span);

// The operation of one cell: its index and the context it runs under.
using CellOp = std::function<Result<Array>(std::uint64_t, Ctx&)>;
// n cell results in index order, or the error of the lowest failing cell. They run on the pool
// when n > 1, the verb is pure, `atoms` is above 65,535 and there is more than one thread;
// the pool cells of one run share a context of their own (the caller's settings, no output, a
// fresh Env), as the cells run here share the caller's. With `framed` (the application's span),
// the results are to be framed whole: a cell whose result's atoms times n pass the element
// ceiling fails with the limit error, as the framed result would.
Result<std::vector<Array>> each_cell(std::uint64_t n, std::uint64_t atoms, bool pure, Ctx& ctx, const CellOp& cell,
                                     std::optional<Span> framed = std::nullopt);
// The same cells framed as `assemble_in` frames them under ctx's language and fill.
Result<Array> framed_cells(std::uint64_t n, std::uint64_t atoms, bool pure, Ctx& ctx, const CellOp& cell,
                           const Shape& frame, Span span);

// x v y split into cells by v's ranks, frames agreed, v's cell meaning run per pair.
Result<Array> dyad_ranked(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span);
// The purity of the whole rank verb, asked only once y is split into cells: walking the verb
// costs more than applying it to the one cell an item usually is. No verb: pure.
struct Purity {
  const Verb* of = nullptr;
  bool operator()() const;
};
// u applied to each cell of rank r of y; `purity` is that of the whole rank verb.
Result<Array> rank_monad(const Verb& u, std::int64_t r, Purity purity, const Array& y, Ctx& ctx, Span span);
// A primitive monad over the leading `frame` axes of y.
Result<Array> prim_monad_frame(const Prim& p, std::uint64_t frame, bool pure, const Array& y, Ctx& ctx, Span span);
// One dyadic cell application of a verb with cell ranks (a primitive, rank, each, cut, window
// or series); cells arrive at the verb's ranks.
Result<Array> dyad_cell(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
