#include "frontend/apl/passes.hpp"
#include "frontend/j/chars.hpp"

namespace vorn::frontend::apl {

Result<void> fold_operators(Tokens& ts, const Rules&) {
  for (std::size_t k = 0; k < ts.size(); ++k) {
    const Token& t = ts[k];
    if (t.is(Kind::Operator)) {
      std::string g;
      j::append_utf8(g, glyph(t.op_glyph()));
      if (t.op_glyph() == OpGlyph::OuterProduct) g += ".";
      return std::unexpected(Error::not_yet("the operator " + g, t.span));
    }
    if (t.is(Kind::DfnOp)) return std::unexpected(Error::not_yet("a dfn operator", t.span));
    // A group that ends in a function is a function, not a value.
    if (t.is(Kind::RParen) && k > 0 && ts[k - 1].is(Kind::Function))
      return std::unexpected(Error::not_yet("a parenthesised function or train", t.span));
  }
  return {};
}

}  // namespace vorn::frontend::apl
