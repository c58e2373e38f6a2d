// The operators that combine two functions, or a function and an array: ∘. ∘ ⍥ ⍢ ⍛ and the
// inner product. Each reads its right operand first, then looks at the output for its left.
#include "frontend/apl/ops.hpp"
#include "verb/inverse/obverse.hpp"

namespace vorn::frontend::apl {

namespace {

using verb::INF;
using verb::Verb;
namespace form = verb::form;

bool is_literal(const Token* t) { return t && (t->is(Kind::Text) || t->is(Kind::Number)); }
bool is_function(const Token* t) { return t && t->is(Kind::Function); }

// An operand the operator does not take; an array's name is named.
std::unexpected<Error> value_operand(OpGlyph g, Span at, const Token* l = nullptr, const Token* r = nullptr) {
  const Token* name = l && l->is(Kind::Name) ? l : r && r->is(Kind::Name) ? r : nullptr;
  return std::unexpected(computed_operand(glyph_text(g), name, at));
}

// ∘ with no function beside it: the matrix product of the values on either side.
Verb jot_prim() {
  return Verb(verb::Prim{"∘", verb::MonadOp::of(verb::MonadOp::None), verb::DyadOp::of(verb::DyadOp::MatrixProduct),
                         {INF, INF, INF}});
}

Result<void> outer(Span at, OpInput& in, Tokens& out) {
  if (!is_function(in.peek())) return fail(ErrorKind::Parse, "∘. needs a function on its right", at);
  Token g = in.take();
  out.push_back(fn_token(Verb(form::Reduce{verb::box(g.verb()), true}), join(at, g.span)));
  return {};
}

Result<void> jot(Span at, OpInput& in, Tokens& out, const rules::Rules& rules) {
  if (is_function(in.peek())) {
    // A strand on the left is the one array bonded: 'ab' 'cd'∘, bonds the two-item list.
    auto strand = take_strand(out, rules);
    if (!strand) return std::unexpected(std::move(strand.error()));
    if (*strand) {
      if (!(*strand)->value.is_known())
        return value_operand(OpGlyph::Jot, at, (*strand)->name ? &*(*strand)->name : nullptr);
      Token g = in.take();
      Verb v(form::BondLeft{(*strand)->value.array(), verb::box(g.verb())});
      out.push_back(fn_token(std::move(v), join((*strand)->span, g.span)));
      return {};
    }
  }
  const Token* l = out.empty() ? nullptr : &out.back();
  const Token* r = in.peek();
  if (is_literal(l) && is_function(r)) {
    Token g = in.take();
    Verb v(form::BondLeft{l->array(), verb::box(g.verb())});
    const Span span = join(l->span, g.span);
    out.pop_back();
    out.push_back(fn_token(std::move(v), span));
    return {};
  }
  if (is_function(l) && (is_function(r) || is_literal(r))) {
    Token rt = in.take();
    Verb v = rt.is(Kind::Function) ? Verb(form::Beside{verb::box(l->verb()), verb::box(rt.verb())})
                                   : Verb(form::BondRight{verb::box(l->verb()), rt.array()});
    const Span span = join(l->span, rt.span);
    out.pop_back();
    out.push_back(fn_token(std::move(v), span));
    return {};
  }
  if (is_function(l) || is_function(r)) return value_operand(OpGlyph::Jot, at, l, r);
  out.push_back(fn_token(jot_prim(), at));
  return {};
}

// ⍥ ⍢ ⍛: functions on both sides.
Result<void> pair(OpGlyph g, Span at, OpInput& in, Tokens& out) {
  const Token* l = out.empty() ? nullptr : &out.back();
  if (!is_function(in.peek())) return value_operand(g, at, l, in.peek());
  Token gt = in.take();
  if (out.empty() || !out.back().is(Kind::Function)) return value_operand(g, at, l);
  Token ft = std::move(out.back());
  out.pop_back();
  const Span span = join(ft.span, gt.span);
  const auto f = verb::box(ft.verb());
  const auto h = verb::box(gt.verb());
  if (g == OpGlyph::Over) {
    out.push_back(fn_token(Verb(form::Compose{f, h}), span));
  } else if (g == OpGlyph::Before) {
    out.push_back(fn_token(Verb(form::Before{f, h}), span));
  } else {
    auto inv = verb::obverse(*h);
    if (!inv) return std::unexpected(verb::no_inverse(*h, true, gt.span));
    out.push_back(fn_token(Verb(form::Atop{verb::box(std::move(*inv)), verb::box(Verb(form::Compose{f, h})),
                                           verb::AtopForm::At}),
                           span));
  }
  return {};
}

Result<void> inner(Span at, OpInput& in, Tokens& out) {
  const Token* r = in.peek();
  if (r && r->is(Kind::Name) && !out.empty() && out.back().is(Kind::Name))
    return std::unexpected(Error::not_yet("a structured variable (P.x)", at));
  const Token* l = out.empty() ? nullptr : &out.back();
  if (!is_function(r)) return value_operand(OpGlyph::Dot, at, l, r);
  Token g = in.take();
  if (out.empty() || !out.back().is(Kind::Function)) return value_operand(OpGlyph::Dot, at, l);
  Token f = std::move(out.back());
  out.pop_back();
  Verb v(form::InnerProduct{verb::box(Verb(form::Reduce{verb::box(f.verb())})), verb::box(g.verb()), true});
  out.push_back(fn_token(std::move(v), join(f.span, g.span)));
  return {};
}

}  // namespace

Result<void> apply_composition(OpGlyph g, Span at, OpInput& in, Tokens& out, const rules::Rules& rules) {
  // A parenthesised function on the right is that function: 1∘(+)¨ bonds +, as 1∘+ does.
  function_group(in, rules);
  switch (g) {
    case OpGlyph::OuterProduct: return outer(at, in, out);
    case OpGlyph::Jot: return jot(at, in, out, rules);
    case OpGlyph::Dot: return inner(at, in, out);
    default: return pair(g, at, in, out);
  }
}

}  // namespace vorn::frontend::apl
