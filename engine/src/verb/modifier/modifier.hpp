#pragma once
// Memo, levels, characteristics, user operators and gerunds, as the verb core calls them. An absent x (null) is the monadic form.
#include <functional>
#include <mutex>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"
#include "verb/modifier/level.hpp"
#include "verb/modifier/memo.hpp"

namespace vorn::verb {

struct Ctx;

Result<Array> characteristics(const Verb& u, const Array& y, Span span);
// x m b. y for the function number m (a negative m has its top bit set).
Result<Array> truth_table(std::int8_t function, const Array& x, const Array& y, Span span);
// Binds the operands of a user-defined operator for the call, runs it, restores the bindings.
Result<Array> with_operands(const Operand& alpha, const std::optional<Operand>& omega, Ctx& ctx,
                            const std::function<Result<Array>(Ctx&)>& call);
// The verb at an index of a gerund, a negative index counting from the end.
Result<Verb> pick_gerund(const Gerund& g, std::int64_t index, Span span);
// The same in place: the verb the gerund holds, alive as long as the gerund.
Result<const Verb*> gerund_at(const Gerund& g, std::int64_t index, Span span);
// The verb of the gerund that the selector's answer on the arguments picks; `here`: the counters
// of the running thread, which the application of the agenda found.
Result<const Verb*> agenda_pick(const Gerund& g, const Verb& selector, const Array* x, const Array& y, Ctx& ctx,
                                Span span, limits::Here& here);

// The monad of u¨ (or u&.>): u on each atom or box content, the results framed or boxed.
Result<Array> each_monad(const form::Each& e, const Array& y, Ctx& ctx, Span span);

Result<Array> evoke(const Gerund& g, std::int64_t code, const Array* x, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
