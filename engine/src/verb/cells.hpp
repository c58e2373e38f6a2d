#pragma once
// Application by rank: frames, cells, and framing the cell results.
#include <cstdint>
#include <functional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "frontend/mod/rules.hpp"
#include "verb/core.hpp"

namespace vorn::verb {

struct Ctx;

// The cell rank of rank r over an argument of rank R (negative ranks count from R).
std::uint64_t cell_rank(std::int64_t r, std::uint64_t R);

// x v y split into cells by v's ranks, frames agreed, v's cell meaning run per pair.
Result<Array> dyad_ranked(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span);
// u applied to each cell of rank r of y.
Result<Array> rank_monad(const Verb& u, std::int64_t r, bool pure, const Array& y, Ctx& ctx, Span span);
// A primitive monad over the leading `frame` axes of y.
Result<Array> prim_monad_frame(const Prim& p, std::uint64_t frame, bool pure, const Array& y, Ctx& ctx, Span span);
// One dyadic cell application of a verb with cell ranks.
Result<Array> dyad_cell(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span);
// n applications in index order; the first failing one is the error.
Result<std::vector<Array>> each_cell(std::uint64_t n, bool pure, Ctx& ctx,
                                     const std::function<Result<Array>(std::uint64_t, Ctx&)>& cell);
// Each results framed by the argument's shape.
Result<Array> assemble_each(const Shape& frame, std::vector<Array> results, Span span);

// The content of the first box of a boxed array with an element, row-major; else the array.
Array open_cell(const Array& a);
// A result boxed under the rule.
Array enclose(Array a, BoxRule rule);
// J open of an empty boxed array of rank at least 1 gives the array itself.
bool opens_to_itself(const Prim& p, const Array& y, frontend::Lang lang);

}  // namespace vorn::verb
