#pragma once
// The executor of the non-scalar monads, and the index-origin rewriting of verbs.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

struct Ctx;

// A primitive's monad on one argument cell, then the language's rule for the result: APL
// narrows boxed simple scalars, J gives a result from an empty argument its prescribed kind.
Result<Array> monad_op(const Prim& p, const Array& y, Ctx& ctx, Span span);
// The kind a monad gives on an empty argument in J; none when the primitive's own result stands.
std::optional<DataKind> empty_monad_type(const MonadOp& op, DataKind y_kind);
// n zeros of a numeric kind; an empty buffer of any kind when n is 0; none otherwise.
std::optional<Data> empty_of_type(DataKind k, std::uint64_t n);


// The same primitive rebuilt with another index origin wherever one is reachable; none when
// nothing in it depends on the origin.
std::optional<Verb> with_origin(const Verb& v, std::int64_t origin);

}  // namespace vorn::verb
