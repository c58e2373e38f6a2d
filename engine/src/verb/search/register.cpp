// The search family's rows: grading and sorting, nub and classification, index-of and
// membership, the match rule, sets, intervals and indices, the catalogue and raze-in.
#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/search/intervals.hpp"
#include "verb/search/match.hpp"
#include "verb/search/order.hpp"
#include "verb/search/sets.hpp"
#include "verb/search/words.hpp"

namespace vorn::verb {

void register_search(Vocabulary& v) {
  using M = MonadOp;
  using D = DyadOp;
  const char* f = "search";
  constexpr RowFlags tolerant{.tolerant = true};
  // ---- monads ----
  const MonadFn grade = [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const EvalCfg& cfg = ctx.cfg;
    if (y.kind() == DataKind::Complex && cfg.rules.complex_order == rules::ComplexOrder::MagnitudeThenAngle)
      return std::unexpected(Error::not_yet("grading complex values by magnitude and angle", span));
    return grade_monad(y, p.monad.code == MonadOp::GradeDown, p.monad.origin, cfg.rules.is_apl(),
                       item_order(cfg.rules, cfg.tol), span);
  };
  v.monad(M::GradeUp, f, grade, tolerant);
  v.monad(M::GradeDown, f, grade, tolerant);
  v.monad(M::Nub, f, [](const Prim&, const Array& y, Ctx& ctx, Span) -> Result<Array> { return nub(y, ctx.cfg.tol); },
          tolerant);
  v.monad(M::Catalogue, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return catalogue(y, span);
  });
  v.monad(M::RazeIn, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return raze_in(y, ctx.cfg.tol, span);
  });
  v.monad(M::Indices, f, [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const EvalCfg& cfg = ctx.cfg;
    return where_indices(y, p.monad.origin, p.monad.boxed_coords, cfg.rules.where_rank == rules::WhereRank::ByRank,
                         cfg.near_rule(), span);
  });
  v.monad(M::IndicesInverse, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return indices_inverse(y, ctx.cfg.near_rule(), span);
  });
  v.monad(M::Steps, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> { return steps(y, span); });
  v.monad(M::SelfClassify, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return self_classify(y, ctx.cfg.tol, span);
  });
  v.monad(M::NubSieve, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const EvalCfg& cfg = ctx.cfg;
    return nub_sieve(y, cfg.tol, cfg.rules.is_apl() && cfg.rules.unique_mask == rules::UniqueMask::Elements, span);
  });

  // ---- dyads ----
  const DyadFn match = [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span) -> Result<Array> {
    bool same = arrays_match_rule(x, y, ctx.cfg.tol, MatchMode::Primitive);
    // APL tells an empty character array from an empty numeric one.
    if (ctx.cfg.rules.is_apl() && x.rank() > 0 && y.rank() > 0 && !has_atoms(x) && !has_atoms(y))
      same = same && (x.kind() == DataKind::Char) == (y.kind() == DataKind::Char);
    return Array::scalar_bool(same == (p.dyad.code == DyadOp::Match));
  };
  v.dyad(D::Match, f, match, tolerant);
  v.dyad(D::NotMatch, f, match, tolerant);
  v.dyad(
      D::IndexOf, f,
      [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        const bool apl = ctx.cfg.rules.is_apl();
        // Boxes of atoms match as their atoms do, words as their codes.
        if (!apl)
          if (auto ax = atoms_of_boxes(x), ay = atoms_of_boxes(y); ax && ay)
            return index_of(*ax, *ay, p.dyad.origin, p.dyad.major_cells, ctx.cfg.tol, span);
        auto words = word_codes(x, y);
        auto [a, b] = words ? std::move(*words) : align_mixed(x, y, apl);
        if (apl && !p.dyad.major_cells && a.rank() >= 2) return index_of_coords(a, b, p.dyad.origin, ctx.cfg.tol);
        return index_of(a, b, p.dyad.origin, p.dyad.major_cells, ctx.cfg.tol, span);
      },
      tolerant);
  v.dyad(
      D::MemberJ, f,
      [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span) -> Result<Array> {
        if (auto ax = atoms_of_boxes(x), ay = atoms_of_boxes(y); ax && ay) return member_j(*ax, *ay, ctx.cfg.tol);
        if (auto words = word_codes(x, y)) return member_j(words->first, words->second, ctx.cfg.tol);
        return member_j(x, y, ctx.cfg.tol);
      },
      tolerant);
  v.dyad(
      D::MemberApl, f,
      [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span) -> Result<Array> {
        auto words = word_codes(x, y);
        auto [a, b] = words ? std::move(*words) : align_mixed(x, y, ctx.cfg.rules.is_apl());
        return member_apl(a, b, ctx.cfg.tol);
      },
      tolerant);
  v.dyad(
      D::GradeSelect, f,
      [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        return grade_select(x, y, p.dyad.down, ctx.cfg.rules, ctx.cfg.tol, span);
      },
      tolerant);
  v.dyad(D::CollateGrade, f, [](const Prim& p, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return collate_grade(x, y, p.dyad.down, p.dyad.origin, span);
  });
  v.dyad(D::IntervalIndex, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return interval_index_of(x, y, p.dyad.offset, p.dyad.closed, ctx.cfg.rules, ctx.cfg.tol, span);
  });
  v.dyad(
      D::IndexOfLast, f,
      [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        return index_of_last(x, y, p.dyad.origin, ctx.cfg.tol, span);
      },
      tolerant);
  // x -. y, x ∪ y and x ∩ y; only without counts as tolerant, as it always has.
  const DyadFn sets = [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const DyadOp::Code c = p.dyad.code;
    const bool apl = ctx.cfg.rules.is_apl();
    const char* name = c == DyadOp::Less ? "without" : c == DyadOp::Union ? "union" : "intersection";
    if (auto e = set_rank(apl, name, x.rank(), y.rank(), span)) return std::unexpected(std::move(*e));
    auto [a, b] = align_mixed(x, y, apl);
    if (c == DyadOp::Less) return set_less(a, b, ctx.cfg.tol, span);
    if (c == DyadOp::Intersect) return intersect_items(a, b, ctx.cfg.tol, span);
    return union_items(a, b, ctx.cfg.tol, apl, span);
  };
  v.dyad(D::Less, f, sets, tolerant);
  v.dyad(D::Union, f, sets);
  v.dyad(D::Intersect, f, sets);
  v.dyad(
      D::FindSeq, f,
      [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        const bool apl = ctx.cfg.rules.is_apl();
        auto [a, b] = align_mixed(x, y, apl);
        return find_seq(a, b, ctx.cfg.tol, apl, span);
      },
      tolerant);
}

}  // namespace vorn::verb
