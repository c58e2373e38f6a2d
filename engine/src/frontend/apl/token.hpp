#pragma once
// APL tokens: what the lexer makes of the source, and what every later pass works on.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::apl {

// The operator glyphs; `OuterProduct` is `∘.`, `Jot` a lone `∘`.
enum class OpGlyph : std::uint8_t {
  Reduce, ReduceFirst, Scan, ScanFirst, Rank, Commute, Power, OuterProduct, Over, Under, Stencil, Jot,
  Each, Before, Key, At, Dot, Variant,
};
inline constexpr int OP_GLYPH_COUNT = 18;
// The glyph as written (`∘` for both OuterProduct and Jot).
char32_t glyph(OpGlyph g);

// Token kinds in declared order; the payload each carries is noted beside it.
enum class Kind : std::uint8_t {
  Text,      // array: quoted text, ⍬, system constants
  Number,    // array: a scalar for one number, a vector for several
  Hole,      // hole: index of the hole's name
  Name,      // text: the name as written (also ⍺ ⍵ ⍺⍺ ⍵⍵)
  Function,  // verb
  Operator,  // byte: an OpGlyph
  Assign,    // ←
  Quad,      // byte: 0 for ⎕, 1 for ⍞
  LParen, RParen, LBracket, RBracket, Semicolon,
  LBrace, RBrace,
  Break,     // ⋄ or a line end inside braces
  Colon,
  Branch,    // →
  CondThen,  // →→
  CondIf,    // ←→
  CondElse,  // ←←
  Niladic,   // verb: a function called with no argument
  DfnOp,     // dfn_op, byte: 1 when it takes a right operand
  Del,       // ∇
  Control,   // text: the canonical control word without its colon
  Fx,        // ⎕FX
};

struct Token {
  Kind kind;
  Span span;
  std::variant<std::monostate, Array, std::uint64_t, std::string, verb::Verb, std::shared_ptr<const verb::OpDef>>
      payload{};
  std::uint8_t byte = 0;
  // A dfn operator the program may define again: its name, read when what it derives is applied.
  std::shared_ptr<const std::string> late;

  Token(Kind k, Span s) : kind(k), span(s) {}
  static Token text(Array a, Span s) { return with(Kind::Text, std::move(a), s); }
  static Token number(Array a, Span s) { return with(Kind::Number, std::move(a), s); }
  static Token hole(std::uint64_t index, Span s) { return with(Kind::Hole, index, s); }
  static Token name(std::string n, Span s) { return with(Kind::Name, std::move(n), s); }
  static Token function(verb::Verb v, Span s) { return with(Kind::Function, std::move(v), s); }
  static Token niladic(verb::Verb v, Span s) { return with(Kind::Niladic, std::move(v), s); }
  static Token control(std::string word, Span s) { return with(Kind::Control, std::move(word), s); }
  static Token op(OpGlyph g, Span s) {
    Token t(Kind::Operator, s);
    t.byte = static_cast<std::uint8_t>(g);
    return t;
  }
  static Token quad(bool chars, Span s) {
    Token t(Kind::Quad, s);
    t.byte = chars ? 1 : 0;
    return t;
  }
  static Token dfn_op(std::shared_ptr<const verb::OpDef> def, bool right_operand, Span s) {
    Token t = with(Kind::DfnOp, std::move(def), s);
    t.byte = right_operand ? 1 : 0;
    return t;
  }

  bool is(Kind k) const { return kind == k; }
  const Array& array() const { return std::get<Array>(payload); }
  std::uint64_t hole_index() const { return std::get<std::uint64_t>(payload); }
  const std::string& text_value() const { return std::get<std::string>(payload); }
  const verb::Verb& verb() const { return std::get<verb::Verb>(payload); }
  const std::shared_ptr<const verb::OpDef>& dfn_op_def() const {
    return std::get<std::shared_ptr<const verb::OpDef>>(payload);
  }
  OpGlyph op_glyph() const { return static_cast<OpGlyph>(byte); }

 private:
  template <class P>
  static Token with(Kind k, P&& p, Span s) {
    Token t(k, s);
    t.payload = std::forward<P>(p);
    return t;
  }
};

using Tokens = std::vector<Token>;
using Lines = std::vector<Tokens>;

// The kinds that can end a value: they decide monad against dyad, strands, and whether a
// bracket has a value on its left.
constexpr bool is_value_end(Kind k) {
  return k == Kind::Text || k == Kind::Number || k == Kind::Hole || k == Kind::Name || k == Kind::Quad ||
         k == Kind::RParen || k == Kind::RBracket || k == Kind::Niladic;
}

// From the smaller start to the larger end.
constexpr Span join(Span a, Span b) { return Span{std::min(a.start, b.start), std::max(a.end, b.end)}; }

// A readable form for tests and diagnostics: "Kind(payload)@start-end" per token.
std::string debug(const Token& t);
std::string debug(const Tokens& ts);

}  // namespace vorn::frontend::apl
