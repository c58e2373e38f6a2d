#pragma once
// Windows, power, axis, intervals, selection, amendment, partitions and cuts, as the verb core
// and the interpreter call them. An absent x (null) is the monadic form.
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core.hpp"
#include "verb/fold/fold_family.hpp"
#include "verb/partition/cut.hpp"
#include "verb/partition/key.hpp"
#include "verb/power/power.hpp"

namespace vorn::verb {

struct Ctx;

Result<Array> power(const Verb& u, const Power& n, const Array* x, const Array& y, Ctx& ctx, Span span);
Result<Array> power_v(const Verb& u, const Verb& v, const Array* x, const Array& y, Ctx& ctx, Span span);
// The verb whose monad undoes u (x absent) or x u (x present).
Result<Verb> inverse_of(const Verb& u, const Array* x, Span span);
Result<Array> power_until(const Verb& u, const Verb& v, const Array& y, Ctx& ctx, Span span);
Result<Array> shift_fill(const Array& count, const Array& y, const Array& fill, const array::NearInt& rule, Span span);
Result<Array> amend(const Array& m, const Array& x, const Array& y, const array::NearInt& rule, Span span);
Result<Array> key_pairs(const Verb& u, const Array* x, const Array& y, Ctx& ctx, Span span);
Result<Array> key(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);
Result<Array> oblique(const Verb& u, const Array& y, Ctx& ctx, Span span);
Result<Array> along_axis(const Verb& u, const Array* x, const Array& y, const AxisSpec& axis, Ctx& ctx, Span span);
Result<Array> nwise(const Verb& u, const Array& x, const Array& y, Ctx& ctx, Span span);
Result<Array> fold_family(const Verb& u, const Verb& v, bool multiple, bool reverse, const Array* x, const Array& y,
                          Ctx& ctx, Span span);
Result<Array> at(const Operand& left, const Operand& right, const Array& y, Ctx& ctx, Span span);
Result<Array> from_index(const Array& x, const Array& y, const array::NearInt& rule, Span span);
Result<Array> cut(const Verb& u, const Array* x, const Array& y, std::int64_t code, Ctx& ctx, Span span);
// APL x[…]: x selects along axis k of y, indices counted from `origin`. With `whole` set the
// brackets, n positions, must name every axis of y.
Result<Array> select_axis(const Array& x, const Array& y, std::uint64_t k, std::uint64_t n, bool whole,
                          std::int64_t origin, const array::NearInt& near, Span span);
// Indexed amendment: one optional index array per axis (absent: the whole axis).
Result<Array> amend_at(const Array& target, const std::vector<std::optional<Array>>& slots, const Array& value,
                       std::int64_t origin, const array::NearInt& rule, Span span);

}  // namespace vorn::verb
