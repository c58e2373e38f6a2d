// The interpreter's side of the verb core's interface.
#include "verb/core/interp.hpp"

#include "ir/eval.hpp"
#include "ir/explicit.hpp"

namespace vorn::verb::interp {

Result<Array> call_explicit(const std::shared_ptr<const ir::ExplicitDef>& def, const Array* x, const Array& y,
                            Ctx& ctx, Span span) {
  return ir::call_explicit(def, x, y, ctx, span);
}
Result<Array> eval_operand(const ir::Expr& e, Ctx& ctx) { return ir::eval_operand(e, ctx); }
Result<Array> eval_phrase(const ir::Expr& e, Ctx& ctx) { return ir::eval(e, ctx, nullptr); }
const std::string* name_of(const ir::Expr& e) {
  const auto* n = e.as<ir::ex::Name>();
  return n ? &n->name : nullptr;
}
const std::string& definition_name(const ir::ExplicitDef& def) { return def.name; }
const gerund::ExplicitRep* definition_rep(const ir::ExplicitDef& def) { return def.rep ? &*def.rep : nullptr; }
bool definition_has_left(const ir::ExplicitDef& def) { return def.left.has_value(); }
std::uint64_t definition_id(const ir::ExplicitDef& def) { return def.id; }
const std::vector<std::uint64_t>& definition_enclosing(const ir::ExplicitDef& def) { return def.enclosing; }

}  // namespace vorn::verb::interp
