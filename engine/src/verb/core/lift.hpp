#pragma once
// Whole-array lifting. A verb built only from scalar primitives, the identities, its arguments and
// scalar constants (through trains, compositions, bonds, rank, each and one-line definitions)
// gives on a whole array what it gives atom by atom, so u"r, u"0 and u¨ over simple arrays can
// run it once. Each step must keep the kind its arguments have: a step whose kind depends on the
// values (an integer overflow to float, a root going complex) or any failure hands the work back
// to the item-by-item run, whose answers and errors are the reference.
#include <cstddef>
#include <optional>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// Whether u, applied monadically or dyadically, acts atom by atom. With `reductions`, inserts of
// scalar dyads count too: applied at the rank of the cells they meet, every cell gives a result of
// one shape, so a monad over cells of one shape still lifts.
bool pervasive(const Verb& u, bool dyadic, bool reductions = false);

// x u y over cells whose results frame to `shape`, u pervasive, as one application over the whole
// arguments; none when the atom-by-atom run could answer otherwise.
std::optional<Array> lifted(const Verb& u, const Array& x, const Array& y, const Shape& shape, Ctx& ctx, Span span);
// u y over the cells below the first `frame` axes of y (u pervasive, inserts allowed) as one
// application; none when the cell-by-cell run could answer otherwise.
std::optional<Array> lifted_cells(const Verb& u, const Array& y, std::size_t frame, Ctx& ctx, Span span);

// One step of a lifted application: u applied whole, its inserts at the rank of the cells below
// `frame`, or none when it gives up. The interpreter's one-sentence definitions call back here
// for the verbs of their sentence.
std::optional<Array> lifted_step(const Verb& u, const Array* x, const Array& y, std::size_t frame, Ctx& ctx,
                                 Span span);

// A simple (unboxed, dense, row-major) array with atoms, which lifting can take.
bool liftable_arg(const Array& a);

namespace interp {
// A definition of one sentence over its arguments, scalar constants and pervasive verbs.
bool pervasive_definition(const ir::ExplicitDef& def, bool dyadic, bool reductions);
// That sentence evaluated over whole arguments by lifted steps; none when a step gives up.
std::optional<Array> lifted_definition(const ir::ExplicitDef& def, const Array* x, const Array& y, std::size_t frame,
                                       Ctx& ctx, Span span);
// The verb a definition of one sentence applies to its right argument alone, as {⊂⍵}; none for
// any other definition.
const Verb* sole_monad(const ir::ExplicitDef& def);
}  // namespace interp

}  // namespace vorn::verb
