#pragma once
// The helpers the application switch uses to obtain the verb to run.
#include <memory>
#include <string_view>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Env;

// A deferred verb: built from its operand's value (or chosen by locale), then applied.
Result<Array> apply_deferred(const Deferred& d, const Array* x, const Array& y, Ctx& ctx, Span span);
// u applied with the context's axis set to `axis` for the one application.
Result<Array> apply_bound_axis(const Verb& u, const Array& axis, const Array* x, const Array& y, Ctx& ctx, Span span);
// The definition that $: names: the innermost running one.
Result<std::shared_ptr<const ir::ExplicitDef>> self_ref(const Env& env, Span span);
// A copy of the verb defined under the name.
Result<Verb> named_verb(const Env& env, std::string_view name, Span span);

}  // namespace vorn::verb
