#include "frontend/apl/glyphs.hpp"

namespace vorn::frontend::apl {

namespace {

using verb::BitwiseMonad;
using verb::BitwiseOp;
using verb::BooleanOp;
using verb::BoxRule;
using verb::DyadOp;
using verb::INF;
using verb::MonadOp;
using verb::Prim;
using verb::ScalarDyad;
using verb::ScalarMonad;
using M = MonadOp;
using D = DyadOp;
constexpr std::int64_t _ = INF;

Prim scalar(std::string_view name, std::optional<ScalarMonad> mo, ScalarDyad dy) {
  return Prim{name, mo ? M::of_scalar(*mo) : M::of(M::None), D::of_scalar(dy), {0, 0, 0}};
}

Prim prim(std::string_view name, M mo, D dy, std::int64_t r0, std::int64_t r1, std::int64_t r2) {
  return Prim{name, mo, dy, {r0, r1, r2}};
}

std::optional<Prim> scalar_row(char32_t c) {
  using SM = ScalarMonad;
  using SD = ScalarDyad;
  switch (c) {
    case U'+': return scalar("+", SM::Conj, SD::Add);
    case U'-': return scalar("-", SM::Neg, SD::Sub);
    case U'×': return scalar("×", SM::Signum, SD::Mul);
    case U'÷': return scalar("÷", SM::Recip, SD::DivApl);
    case U'*': return scalar("*", SM::Exp, SD::Pow);
    case U'⍟': return scalar("⍟", SM::Ln, SD::Log);
    case U'|': return scalar("|", SM::Abs, SD::Residue);
    case U'⌈': return scalar("⌈", SM::Ceil, SD::Max);
    case U'⌊': return scalar("⌊", SM::Floor, SD::Min);
    case U'!': return scalar("!", SM::Factorial, SD::Binomial);
    case U'○': return scalar("○", SM::Pi, SD::Circle);
    case U'=': return scalar("=", std::nullopt, SD::Eq);
    case U'<': return scalar("<", std::nullopt, SD::Lt);
    case U'≤': return scalar("≤", std::nullopt, SD::Le);
    case U'>': return scalar(">", std::nullopt, SD::Gt);
    case U'≥': return scalar("≥", std::nullopt, SD::Ge);
    case U'∧': return scalar("∧", std::nullopt, SD::Lcm);
    case U'∨': return scalar("∨", std::nullopt, SD::Gcd);
    default: return std::nullopt;
  }
}

std::optional<Prim> other_row(char32_t c, const rules::Rules& r) {
  const std::int64_t io = r.index_origin;
  const bool mix = r.first_disclose == rules::FirstDisclose::UpIsMix;
  const M first{.code = M::First};
  const M open{.code = M::Open};
  switch (c) {
    case U'≠': return prim("≠", M::of(M::NubSieve), D::of_scalar(ScalarDyad::Ne), _, 0, 0);
    case U'~': return prim("~", M::of_scalar(ScalarMonad::Not), D::of(D::Less), 0, _, _);
    case U'⍲': return prim("⍲", M::of(M::None), D{.code = D::Boolean, .boolean = BooleanOp::Nand}, 0, 0, 0);
    case U'⍱': return prim("⍱", M::of(M::None), D{.code = D::Boolean, .boolean = BooleanOp::Nor}, 0, 0, 0);
    case U'?': return prim("?", M{.code = M::Roll, .origin = io}, D{.code = D::Deal, .origin = io}, _, 0, 0);
    case U',': return prim(",", M::of(M::Ravel), D::of(D::AppendLast), _, _, _);
    case U'⍪': return prim("⍪", M::of(M::TableOf), D::of(D::AppendLeading), _, _, _);
    case U'⍴': return prim("⍴", M::of(M::ShapeOf), D::of(D::Reshape), _, 1, _);
    case U'⍳':
      return prim("⍳", M{.code = M::IotaApl, .origin = io},
                  D{.code = D::IndexOf, .origin = io, .major_cells = r.lookup_left == rules::LookupLeft::MajorCells}, _, _, _);
    case U'⍸':
      return prim("⍸", M{.code = M::Indices, .origin = io, .boxed_coords = true},
                  D{.code = D::IntervalIndex, .offset = io - 1, .closed = true}, _,
                  r.lookup_left == rules::LookupLeft::AnyRank ? 1 : _, _);
    case U'∊': return prim("∊", M::of(M::Enlist), D::of(D::MemberApl), _, _, _);
    case U'↑': return prim("↑", mix ? open : first, D::of(D::Take), mix ? 0 : _, 1, _);
    case U'↓': return prim("↓", M::of(M::Split), D::of(D::Drop), _, 1, _);
    case U'⊃': return prim("⊃", mix ? first : open, D{.code = D::Pick, .origin = io}, mix ? _ : 0, _, _);
    case U'⊂':
      return prim("⊂", M{.code = M::Enclose, .box = BoxRule::ExceptSimpleScalar},
                  D::of(r.partition == rules::Partition::Counts ? D::PartitionCounts : D::PartitionEnclose), _, _, _);
    case U'⊆': return prim("⊆", M::of(M::Nest), D::of(D::PartitionEnclose), _, _, _);
    case U'⌷':
      return prim("⌷", M::of(M::Same),
                  D{.code = D::Squad, .origin = io, .leading = r.index_form == rules::IndexForm::AxisVectors}, _, _, _);
    case U'⊢': return prim("⊢", M::of(M::Same), D::of(D::Right), _, _, _);
    case U'⊣': return prim("⊣", M::of(M::Same), D::of(D::Left), _, _, _);
    case U'≡':
      return prim("≡", M{.code = M::Depth, .is_signed = r.depth_sign == rules::DepthSign::Signed}, D::of(D::Match), _, _, _);
    case U'≢': return prim("≢", M::of(M::Tally), D::of(D::NotMatch), _, _, _);
    case U'∪': return prim("∪", M::of(M::Nub), D::of(D::Union), _, _, _);
    case U'∩': return prim("∩", M::of(M::None), D::of(D::Intersect), _, _, _);
    case U'⍋':
      return prim("⍋", M{.code = M::GradeUp, .origin = io}, D{.code = D::CollateGrade, .origin = io, .down = false}, _,
                  _, _);
    case U'⍒':
      return prim("⍒", M{.code = M::GradeDown, .origin = io}, D{.code = D::CollateGrade, .origin = io, .down = true},
                  _, _, _);
    case U'⌽': return prim("⌽", M::of(M::Reverse), D{.code = D::RotateApl, .last = true}, _, _, _);
    case U'⊖': return prim("⊖", M::of(M::Reverse), D{.code = D::RotateApl, .last = false}, _, _, _);
    case U'⍉': return prim("⍉", M::of(M::TransposeAxes), D::of(D::TransposeApl), _, _, _);
    case U'⊥': return prim("⊥", M::of(M::None), D::of(D::DecodeApl), _, _, _);
    case U'⊤': return prim("⊤", M::of(M::None), D::of(D::EncodeApl), _, _, _);
    case U'⍕': return prim("⍕", M::of(M::Format), D::of(D::FormatSpec), _, 1, _);
    case U'⍎': return prim("⍎", M{.code = M::Execute, .apl = true}, D::of(D::None), 1, _, _);
    case U'⍷': return prim("⍷", M::of(M::None), D::of(D::FindSeq), _, _, _);
    case U'⌹': return prim("⌹", M::of(M::MatrixInverse), D::of(D::MatrixDivide), _, _, _);
    default: return std::nullopt;
  }
}

}  // namespace

char32_t fold_lookalike(char32_t c) {
  switch (c) {
    case U'∣': return U'|';
    case U'∼': return U'~';
    case U'⋆': return U'*';
    case U'−': return U'-';
    case U'∈': return U'∊';
    case U'^': return U'∧';
    default: return c;
  }
}

std::optional<verb::Verb> prim_glyph(char32_t c, const rules::Rules& rules) {
  std::optional<Prim> p = scalar_row(c);
  if (!p) p = other_row(c, rules);
  if (!p) return std::nullopt;
  // Every primitive carries the program's origin on its monadic side.
  p->monad.origin = rules.index_origin;
  // Monadic ⌽ reverses along the last axis; ⊖ along the first.
  if (c == U'⌽') return verb::Verb(verb::form::Rank{verb::box(verb::Verb(*p)), verb::Ranks{{1, INF, INF}, 3}});
  return verb::Verb(*p);
}

std::optional<verb::Verb> bitwise_glyph(char32_t c) {
  const auto bw = [](std::string_view name, std::optional<BitwiseMonad> mo, BitwiseOp dy) {
    const M m = mo ? M{.code = M::Bitwise, .bitwise = *mo} : M::of(M::None);
    return verb::Verb(Prim{name, m, D{.code = D::Bitwise, .bitwise = dy}, {0, 0, 0}});
  };
  switch (c) {
    case U'=': return bw("⊤=", std::nullopt, BitwiseOp::Eq);
    case U'∧': return bw("⊤∧", BitwiseMonad::Integer, BitwiseOp::And);
    case U'∨': return bw("⊤∨", BitwiseMonad::Integer, BitwiseOp::Or);
    case U'⍲': return bw("⊤⍲", std::nullopt, BitwiseOp::Nand);
    case U'⍱': return bw("⊤⍱", BitwiseMonad::Not, BitwiseOp::Nor);
    case U'≠': return bw("⊤≠", std::nullopt, BitwiseOp::Ne);
    default: return std::nullopt;
  }
}

std::optional<OpGlyph> op_glyph(char32_t c) {
  switch (c) {
    case U'/': return OpGlyph::Reduce;
    case U'⌿': return OpGlyph::ReduceFirst;
    case U'\\': return OpGlyph::Scan;
    case U'⍀': return OpGlyph::ScanFirst;
    case U'⍤': return OpGlyph::Rank;
    case U'⍨': return OpGlyph::Commute;
    case U'⍣': return OpGlyph::Power;
    case U'⍥': return OpGlyph::Over;
    case U'⍢': return OpGlyph::Under;
    case U'⌺': return OpGlyph::Stencil;
    case U'¨': return OpGlyph::Each;
    case U'⍛': return OpGlyph::Before;
    case U'⌸': return OpGlyph::Key;
    case U'@': return OpGlyph::At;
    case U'.': return OpGlyph::Dot;
    case U'⍠': return OpGlyph::Variant;
    default: return std::nullopt;
  }
}

char32_t glyph(OpGlyph g) {
  static constexpr char32_t GLYPHS[OP_GLYPH_COUNT] = {U'/', U'⌿', U'\\', U'⍀', U'⍤', U'⍨', U'⍣', U'∘', U'⍥',
                                                      U'⍢', U'⌺', U'∘', U'¨', U'⍛', U'⌸', U'@', U'.', U'⍠'};
  return GLYPHS[static_cast<std::size_t>(g)];
}

verb::Verb strand_seed() {
  const verb::Verb ravel(Prim{",", M::of(M::Ravel), D::of(D::AppendLast), {_, _, _}});
  const verb::Verb item(Prim{"⊂", M{.code = M::Enclose, .box = BoxRule::ExceptSimpleScalar}, D::of(D::None), {_, _, _}});
  return verb::Verb(verb::form::Atop{verb::box(ravel), verb::box(item), verb::AtopForm::At});
}

verb::Verb strand_step() { return verb::Verb(Prim{"(vector notation)", M::of(M::None), D::of(D::Strand), {_, _, _}}); }

}  // namespace vorn::frontend::apl
