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
// The definition that $: names, where the stack of running definitions holds it (a call reads
// it before pushing its own frame): the innermost running one for `SelfRef::RUNNING`, else the
// innermost running instance of the definition whose text holds it; null when there is none.
const std::shared_ptr<const ir::ExplicitDef>* self_def(const Env& env, const form::SelfRef& r);
// The same, failing where there is none.
Result<const std::shared_ptr<const ir::ExplicitDef>*> self_ref(const Env& env, const form::SelfRef& r, Span span);
// The verb defined under the name, where the environment holds it: a later definition of the name
// may free it, so a caller that runs anything before it is done with the verb copies it.
Result<const Verb*> named_verb(const Env& env, std::string_view name, Span span);
// The verb a chain of function names ends at in the environment (a copy), or v itself when it is
// no such name or the chain ends at no verb.
Verb through_names(const Verb& v, const Env& env);
// Whether applying `v` to these arguments reaches an explicit definition's call before anything
// else runs, the definition then held by the stack of running definitions: such a verb may be
// applied where the environment holds it.
bool calls_at_once(const Verb& v, const Array* x, const Array& y);
// v.dyad(x, y) and v.monad(y), a temporary argument of the caller's own (x_temp or y_temp, the
// argument itself; null for none) first offered to a scalar primitive v through Ctx::spare.
Result<Array> dyad_offering(const Verb& v, const Array& x, const Array& y, Array* x_temp, Array* y_temp, Ctx& ctx,
                            Span span, limits::Here& here);
Result<Array> monad_offering(const Verb& v, const Array& y, Array* y_temp, Ctx& ctx, Span span, limits::Here& here);

}  // namespace vorn::verb
