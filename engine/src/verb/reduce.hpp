#pragma once
// Reduction drivers, as the application entry calls them.
#include <cstdint>
#include <optional>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/codes.hpp"

namespace vorn::verb {

struct Verb;
struct Ctx;

// Applies the verb to a column-major argument when it has a column path; none when it declines.
std::optional<Result<Array>> monad_columns(const Verb& v, const Array& y, Ctx& ctx, Span span);
// The insert of a scalar dyad over y's leading axis for the typed kinds, or none.
std::optional<Data> reduce_typed(ScalarDyad code, const Array& y, std::uint64_t items, std::uint64_t atoms);
// The insert of a scalar dyad over each run of `len` atoms of y, for the typed kinds; none
// when it declines.
std::optional<Data> fold_runs_data(ScalarDyad code, const Array& y, std::uint64_t runs, std::uint64_t len);
// The APL insert of any verb between the items, from the right.
Result<Array> item_fold(const Verb& u, const Array& y, Ctx& ctx, Span span);
// The identity atoms of an empty insert, or none when u has no identity.
std::optional<Data> reduce_identity(const Verb& u, std::uint64_t atoms, bool apl);

}  // namespace vorn::verb
