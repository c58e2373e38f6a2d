#pragma once
// What the operator-folding pass shares with its handlers: the input read through a one-token
// lookahead, the output list, and one handler per family of operators.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "error/error.hpp"
#include "frontend/apl/operand.hpp"
#include "frontend/apl/passes.hpp"
#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::apl {

// The tokens still to be read; operands are taken from here unchanged.
class OpInput {
 public:
  explicit OpInput(Tokens ts) : ts_(std::move(ts)) {}
  const Token* peek() const { return pos_ < ts_.size() ? &ts_[pos_] : nullptr; }
  Token take() { return std::move(ts_[pos_++]); }
  bool done() const { return pos_ >= ts_.size(); }
  // The tokens still to be read, unread.
  const Token* rest() const { return ts_.data() + pos_; }
  std::size_t left() const { return ts_.size() - pos_; }
  // `t` in place of the next n tokens.
  void replace(std::size_t n, Token t) {
    ts_.erase(ts_.begin() + std::ptrdiff_t(pos_), ts_.begin() + std::ptrdiff_t(pos_ + n));
    ts_.insert(ts_.begin() + std::ptrdiff_t(pos_), std::move(t));
  }

 private:
  Tokens ts_;
  std::size_t pos_ = 0;
};

// The glyph as written, `∘.` for the outer product.
std::string glyph_text(OpGlyph g);
// A function token carrying `v`.
inline Token fn_token(verb::Verb v, Span span) { return Token::function(std::move(v), span); }
// The tokens between a peeked `(` and its matching `)`, both consumed; the spans of the two
// parentheses. Fails with "unmatched (" at the `(` when the input ends first.
struct Group {
  Tokens inner;
  Span open, close;
};
Result<Group> take_group(OpInput& in);
// When the next tokens are a parenthesised group that folds to one function, that function's
// token takes the group's place, so that an operator reads it as a function operand.
void function_group(OpInput& in, const rules::Rules& rules);

// ∘. ∘ ⍥ ⍢ ⍛ . (compose.cpp): each reads its right operand and takes its left one from `out`.
Result<void> apply_composition(OpGlyph g, Span at, OpInput& in, Tokens& out, const rules::Rules& rules);
// ⍤ ⍣ ⌺ with the left operand f already taken (rank_ops.cpp).
Result<verb::Verb> apply_rank_family(OpGlyph g, Span at, const verb::Verb& f, Span& span, OpInput& in,
                                     const rules::Rules& rules);
// @, which finds both of its operands itself (rank_ops.cpp).
Result<void> apply_at(Span at, OpInput& in, Tokens& out, const rules::Rules& rules);
// ⍠ with f already taken: f with the options read from the input applied (variant.cpp).
Result<verb::Verb> apply_variant(Span at, const verb::Verb& f, Span& span, OpInput& in);
// A dfn-operator token applied to its operands (dfn_operator.cpp).
Result<void> apply_dfn_operator(const Token& op, OpInput& in, Tokens& out, const rules::Rules& rules);

// After a `)` was appended to `out`: a parenthesised function or train becomes one function
// token (trains.cpp).
Result<void> close_paren(Tokens& out, bool trains);

}  // namespace vorn::frontend::apl
