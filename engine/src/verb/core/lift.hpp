#pragma once
// Whole-array lifting. A verb built only from scalar primitives, the identities, its arguments and
// scalar constants (through trains, compositions, bonds, rank, each and definitions of locals and
// one value) gives on a whole array what it gives atom by atom, so u"r, u"0 and u¨ over simple
// arrays can run it once. It runs through the ordinary application, in a mode (Ctx::lifting) in
// which each primitive must keep the kind its arguments have: a step whose kind depends on the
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
// arguments; none when the atom-by-atom run could answer otherwise. `atoms`: the cells paired are
// atoms.
std::optional<Array> lifted(const Verb& u, const Array& x, const Array& y, const Shape& shape, bool atoms, Ctx& ctx,
                            Span span);
// u y over the cells below the first `frame` axes of y (u pervasive, inserts allowed) as one
// application; none when the cell-by-cell run could answer otherwise.
std::optional<Array> lifted_cells(const Verb& u, const Array& y, std::size_t frame, Ctx& ctx, Span span);

// An application while lifting, of the forms whose application to whole arrays differs from the
// one to their cells (primitives, which check the kinds, rank and each, inserts); none for the
// forms that apply as they always do.
std::optional<Result<Array>> lifting_monad(const Verb& u, const Array& y, Ctx& ctx, Span span);
std::optional<Result<Array>> lifting_dyad(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);

// A simple (unboxed, dense, row-major) array with atoms, which lifting can take.
bool liftable_arg(const Array& a);

}  // namespace vorn::verb
