#pragma once
// Array operands of operators: known when the program is compiled, or computed when it runs.
// A known operand builds its verb at once; a computed one becomes a `Deferred` verb that
// evaluates the operand and builds the verb afresh at every application.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "array/array.hpp"
#include "error/error.hpp"
#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"
#include "verb/core/ctx.hpp"

namespace vorn::frontend::apl {

class OpInput;

// A builder: (the verb to derive from, the operand's value, span, settings) → the derived verb.
using Builder = verb::Deferred::Build;

struct ValueOperand {
  std::variant<Array, std::shared_ptr<const ir::Expr>> v;  // known, computed

  static ValueOperand known(Array a) { return ValueOperand{std::move(a)}; }
  static ValueOperand computed(ir::Expr e) { return ValueOperand{std::make_shared<const ir::Expr>(std::move(e))}; }
  bool is_known() const { return v.index() == 0; }
  const Array& array() const { return std::get<0>(v); }
  const std::shared_ptr<const ir::Expr>& expr() const { return std::get<1>(v); }

  // The derived verb: built now for a known operand, else a deferred verb spelled `spelling`.
  Result<verb::Verb> derive(const verb::Verb& tmpl, Builder build, std::string spelling, Span span,
                            const rules::Rules& settings) const;
};

// One array operand from the input: a literal, a name, or a parenthesised value expression.
// Nothing when the next token is none of these (it stays unread).
Result<std::optional<std::pair<ValueOperand, Span>>> take_value_operand(OpInput& in, const rules::Rules& rules);
// The value of the operator-folded tokens of a parenthesised group.
Result<ValueOperand> group_value(Tokens ts, Span span, const rules::Rules& rules);
// Known when the expression is closed and evaluates now; else computed.
ValueOperand settle(ir::Expr e, const rules::Rules& rules);
// The configuration constant phrases of an APL program fold under.
verb::EvalCfg fold_cfg(const rules::Rules& rules);

// The strand of two or more values that ends `out` (literals, names, parenthesised groups)
// taken off it as one operand: a strand binds tighter than an operator. Nothing when `out` does
// not end in such a strand (it is left as it is).
struct Strand {
  ValueOperand value;
  Span span;
  std::optional<Token> name;  // the first name written in it, if any
};
Result<std::optional<Strand>> take_strand(Tokens& out, const rules::Rules& rules);
// A primitive operator given an array by name (`name`, else one computed some other way): its
// operand is only known when the program runs, which it does not take yet.
Error computed_operand(const std::string& glyph, const Token* name, Span at);

// Builders.
Result<verb::Verb> built_power(const verb::Verb& f, const Array& count, Span span, const rules::Rules& settings);
Result<verb::Verb> built_fold_axis(const verb::Verb& v, const Array& axis, Span span, const rules::Rules& settings);
Result<verb::Verb> built_alpha(const verb::Verb& tmpl, const Array& value, Span span, const rules::Rules& settings);
// f@g with g the value: the template holds f.
Result<verb::Verb> built_at(const verb::Verb& tmpl, const Array& value, Span span, const rules::Rules& settings);
Result<verb::Verb> built_omega(const verb::Verb& tmpl, const Array& value, Span span, const rules::Rules& settings);

// The right operand of `@` written as one token: a literal or a function.
Result<std::pair<verb::Operand, Span>> at_operand(const Token& t);


}  // namespace vorn::frontend::apl
