#pragma once
// Selection and amendment: from, amend, APL bracket indexing and indexed assignment, the at
// operator, gerund amend and the masked choice.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

Result<Array> from_index(const Array& x, const Array& y, const array::NearInt& rule, Span span);
Result<Array> amend(const Array& m, const Array& x, const Array& y, const array::NearInt& rule, Span span);
// APL x[…]: x selects along axis k of y, indices counted from `origin`. With `whole` set the
// brackets, n positions, must name every axis of y.
Result<Array> select_axis(const Array& x, const Array& y, std::uint64_t k, std::uint64_t n, bool whole,
                          std::int64_t origin, const array::NearInt& near, Span span);
// Indexed amendment: one optional index array per axis (absent: the whole axis).
Result<Array> amend_at(const Array& target, const std::vector<std::optional<Array>>& slots, const Array& value,
                       std::int64_t origin, const array::NearInt& rule, Span span);
Result<Array> at(const Operand& left, const Operand& right, const Array& y, Ctx& ctx, Span span);
// gerund} monad and dyad.
Result<Array> amend_gerund_monad(const Gerund& g, const Array& y, Ctx& ctx, Span span);
Result<Array> amend_gerund(const Gerund& g, const Array& x, const Array& y, Ctx& ctx, Span span);
// ⊢[m]: element-wise choice between x and y by a mask.
Result<Array> choose(const Array& m, const Array& x, const Array& y, Span span);

}  // namespace vorn::verb
