#include "verb/reduce.hpp"

#include "verb/core.hpp"

// Interim reduction drivers: every typed path declines, so the application entry takes its
// general fold. The reduction work replaces this file.

namespace vorn::verb {

std::optional<Result<Array>> monad_columns(const Verb&, const Array&, Ctx&, Span) { return std::nullopt; }

std::optional<Data> reduce_typed(ScalarDyad, const Array&, std::uint64_t, std::uint64_t) { return std::nullopt; }

std::optional<Data> fold_runs_data(ScalarDyad, const Array&, std::uint64_t, std::uint64_t) { return std::nullopt; }

Result<Array> item_fold(const Verb& u, const Array&, Ctx&, Span span) {
  return std::unexpected(Error::not_yet("the insert " + u.name() + "/ in APL", span));
}

std::optional<Data> reduce_identity(const Verb&, std::uint64_t, bool) { return std::nullopt; }

}  // namespace vorn::verb
