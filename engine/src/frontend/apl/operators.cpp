// The operator-folding pass: every operator is applied to its operands at compile time, so the
// parser only ever sees functions and values. Operators bind from the left (+/¨ is (+/)¨) and
// take their right operand as the next token, unfolded.
#include "frontend/apl/ops.hpp"

#include "frontend/j/chars.hpp"
#include "ir/eval.hpp"

namespace vorn::frontend::apl {

namespace {

using verb::INF;
using verb::Verb;
namespace form = verb::form;

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

bool is_fold_glyph(OpGlyph g) {
  return g == OpGlyph::Reduce || g == OpGlyph::ReduceFirst || g == OpGlyph::Scan || g == OpGlyph::ScanFirst;
}

bool finds_own_operands(OpGlyph g) {
  return g == OpGlyph::OuterProduct || g == OpGlyph::Over || g == OpGlyph::Under || g == OpGlyph::Before ||
         g == OpGlyph::Jot || g == OpGlyph::At || g == OpGlyph::Dot;
}

// The atoms field of a rank record: how many of its numbers the spelling shows.
std::uint8_t atoms_of(const verb::RankTriple& r) {
  if (r[0] == r[1] && r[1] == r[2]) return 1;
  return r[0] == r[2] ? 2 : 3;
}

// Replicate and expand: the glyph with a value on its left is a dyadic primitive.
Verb copy_prim(OpGlyph g) {
  using verb::DyadOp;
  using verb::MonadOp;
  const bool first = g == OpGlyph::ReduceFirst || g == OpGlyph::ScanFirst;
  const bool copy = g == OpGlyph::Reduce || g == OpGlyph::ReduceFirst;
  static constexpr std::string_view NAMES[] = {"/", "⌿", "\\", "⍀"};
  return Verb(verb::Prim{NAMES[static_cast<std::size_t>(g)], MonadOp::of(MonadOp::None),
                         DyadOp::of(copy ? DyadOp::Copy : DyadOp::Expand), {INF, 1, first ? INF : 1}});
}

// The fold along the leading axis that /[k] and \[k] move to another axis.
Verb fold_verb(OpGlyph g, const Verb& f) {
  if (g == OpGlyph::Reduce || g == OpGlyph::ReduceFirst) return Verb(form::NWise{verb::box(f)});
  return Verb(form::Windowed{verb::box(Verb(form::Reduce{verb::box(f)})), verb::WindowKind::Scan});
}

Verb with_rank(Verb v, verb::RankTriple r) { return Verb(form::Rank{verb::box(std::move(v)), verb::Ranks{r, atoms_of(r)}}); }

// The monadic function operators, f already taken.
Verb monadic_op(OpGlyph g, const Verb& f) {
  switch (g) {
    case OpGlyph::Reduce: return with_rank(fold_verb(g, f), {1, INF, 1});
    case OpGlyph::ReduceFirst: return fold_verb(g, f);
    case OpGlyph::Scan: return with_rank(fold_verb(g, f), {1, 1, 1});
    case OpGlyph::ScanFirst: return fold_verb(g, f);
    case OpGlyph::Commute: return Verb(form::Commute{verb::box(f)});
    case OpGlyph::Each: return Verb(form::Each{verb::box(f), verb::BoxRule::ExceptSimpleScalar});
    default: return Verb(form::KeyPairs{verb::box(f)});  // ⌸
  }
}

// The value of the bracket at the head of the input, known or computed.
Result<std::pair<ValueOperand, Span>> operator_bracket(OpInput& in, const rules::Rules& rules) {
  const Token open = in.take();
  Tokens inner;
  std::size_t depth = 0;
  for (;;) {
    if (in.done()) return parse_error("unterminated axis specification", open.span);
    Token t = in.take();
    if (t.is(Kind::LBracket)) ++depth;
    else if (t.is(Kind::RBracket)) {
      if (depth == 0) {
        const Span span = join(open.span, t.span);
        if (inner.size() == 1 && (inner[0].is(Kind::Text) || inner[0].is(Kind::Number)))
          return std::pair{ValueOperand::known(inner[0].array()), span};
        auto e = parse_prepared(inner, span, rules);
        if (!e) return std::unexpected(std::move(e.error()));
        return std::pair{settle(std::move(*e), rules), span};
      }
      --depth;
    }
    inner.push_back(std::move(t));
  }
}

Result<void> apply_glyph(const Token& op, OpInput& in, Tokens& out, const rules::Rules& rules) {
  const OpGlyph g = op.op_glyph();
  if (finds_own_operands(g)) {
    if (g == OpGlyph::At) return apply_at(op.span, in, out, rules);
    return apply_composition(g, op.span, in, out, rules);
  }
  const auto needs_function = [&] { return parse_error(glyph_text(g) + " needs a function to its left", op.span); };
  if (out.empty()) return needs_function();
  if (!out.back().is(Kind::Function)) {
    if (is_fold_glyph(g) && is_value_end(out.back().kind)) {
      out.push_back(fn_token(copy_prim(g), op.span));
      return {};
    }
    return needs_function();
  }
  Token ft = std::move(out.back());
  out.pop_back();
  const Verb& f = ft.verb();
  Span span{std::min(ft.span.start, op.span.start), op.span.end};

  if (const Token* next = in.peek(); next && next->is(Kind::LBracket)) {
    auto axis = operator_bracket(in, rules);
    if (!axis) return std::unexpected(std::move(axis.error()));
    if (!is_fold_glyph(g))
      return std::unexpected(Error::not_yet("axis specification for " + glyph_text(g), axis->second));
    auto v = axis->first.derive(fold_verb(g, f), built_fold_axis, glyph_text(g) + "[k]", axis->second, rules);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(fn_token(std::move(*v), Span{span.start, axis->second.end}));
    return {};
  }

  switch (g) {
    case OpGlyph::Rank:
    case OpGlyph::Power:
    case OpGlyph::Stencil: {
      auto v = apply_rank_family(g, op.span, f, span, in, rules);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(fn_token(std::move(*v), span));
      return {};
    }
    case OpGlyph::Variant: {
      auto v = apply_variant(op.span, f, span, in);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(fn_token(std::move(*v), span));
      return {};
    }
    default:
      out.push_back(fn_token(monadic_op(g, f), span));
      return {};
  }
}

}  // namespace

std::string glyph_text(OpGlyph g) {
  std::string s;
  j::append_utf8(s, glyph(g));
  if (g == OpGlyph::OuterProduct) s += ".";
  return s;
}

Result<Group> take_group(OpInput& in) {
  const Token open = in.take();
  Tokens inner;
  std::size_t depth = 0;
  for (;;) {
    if (in.done()) return parse_error("unmatched (", open.span);
    Token t = in.take();
    if (t.is(Kind::LParen)) ++depth;
    else if (t.is(Kind::RParen)) {
      if (depth == 0) return Group{std::move(inner), open.span, t.span};
      --depth;
    }
    inner.push_back(std::move(t));
  }
}

void function_group(OpInput& in, const rules::Rules& rules) {
  const Token* ts = in.rest();
  const std::size_t n = in.left();
  if (n == 0 || !ts[0].is(Kind::LParen)) return;
  std::size_t depth = 0, close = 0;
  for (std::size_t k = 1; k < n && close == 0; ++k) {
    if (ts[k].is(Kind::LParen)) ++depth;
    else if (ts[k].is(Kind::RParen) && depth-- == 0) close = k;
  }
  if (close == 0) return;
  // A group that folds to anything else, or fails to, is left to the ordinary fold.
  Tokens group(ts, ts + close + 1);
  if (!fold_operators(group, rules) || group.size() != 1 || !group[0].is(Kind::Function)) return;
  in.replace(close + 1, std::move(group[0]));
}

Result<void> fold_operators(Tokens& ts, const rules::Rules& rules) {
  OpInput in(std::move(ts));
  Tokens out;
  while (!in.done()) {
    Token t = in.take();
    if (t.is(Kind::Operator)) {
      if (auto r = apply_glyph(t, in, out, rules); !r) return r;
    } else if (t.is(Kind::DfnOp)) {
      if (auto r = apply_dfn_operator(t, in, out, rules); !r) return r;
    } else {
      const bool close = t.is(Kind::RParen);
      out.push_back(std::move(t));
      if (close)
        if (auto r = close_paren(out, rules.trains); !r) return r;
    }
  }
  ts = std::move(out);
  return {};
}

}  // namespace vorn::frontend::apl
