#pragma once
// Brackets after a function: f[k], the readers of a bracketed operand, and the builders that
// turn its value into the derived verb (at compile time, or when a computed operand is known).
#include <cstddef>
#include <string>
#include <variant>

#include "error/error.hpp"
#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::apl {

// What stands between `[` and its `]`: the value when it is known at compile time, otherwise
// the expression to evaluate when the program runs.
struct Bracketed {
  std::variant<Array, ir::Expr> value;
  Span span;  // from `[` to `]`
  bool known() const { return value.index() == 0; }
};

// Reads the brackets that open at `open`; `after` is set past the `]`.
Result<Bracketed> bracket_operand(const Tokens& ts, std::size_t open, const rules::Rules& rules, std::size_t& after);
// The same, where only a value known at compile time will do; `what` names the refused form.
Result<Bracketed> bracket_value(const Tokens& ts, std::size_t open, const rules::Rules& rules, std::size_t& after,
                                const std::string& what);
// The axis specification of a known value, zero-based under the origin.
Result<verb::AxisSpec> axis_spec(const Array& value, std::int64_t origin, Span span);
// f[value]; the builder of a deferred axis as well.
Result<verb::Verb> built_axis(const verb::Verb& f, const Array& value, Span span, const rules::Rules& rules);
// ⊢[m]: a choice between the arguments by the mask.
verb::Verb built_choose(const verb::Verb& f, const Array& value);
// The verb of a bracketed operand: built now when it is known, else a verb that builds itself
// each time it is applied.
Result<verb::Verb> derive(Bracketed operand, const verb::Verb& tmpl, verb::Deferred::Build build,
                          std::string spelling, const rules::Rules& rules);

}  // namespace vorn::frontend::apl
