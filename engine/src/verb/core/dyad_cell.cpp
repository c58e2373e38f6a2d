// The dyadic meaning of a verb on one pair of cells: the primitive dispatcher over every dyad
// code, and the rank, each and cut forms.
#include "fmt/format.hpp"
#include "foreign/foreign.hpp"
#include "foreign/numfmt.hpp"
#include "verb/text/utf8.hpp"
#include "verb/core/interp.hpp"
#include "verb/core/cells.hpp"
#include "verb/scalar/exact_form.hpp"
#include "verb/core/env.hpp"
#include "verb/search/order.hpp"
#include "verb/matrix/matrix.hpp"
#include "verb/poly/poly.hpp"
#include "verb/prime/permute.hpp"
#include "verb/prime/prime.hpp"
#include "verb/modifier/modifier.hpp"
#include "verb/numbase/numbase.hpp"
#include "verb/poly/poly.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/search/match.hpp"
#include "verb/select/select.hpp"
#include "verb/partition/partition.hpp"
#include "verb/random/random.hpp"
#include "verb/scalar/logic.hpp"
#include "verb/search/intervals.hpp"
#include "verb/search/sets.hpp"
#include "verb/structural/structural.hpp"
#include "verb/structural/transpose.hpp"
#include "verb/system/names.hpp"
#include "verb/system/sparse_form.hpp"
#include "verb/system/sysargs.hpp"
#include "verb/text/text.hpp"
#include "verb/window/windows.hpp"

namespace vorn::verb {

namespace {

// A primitive whose leaf is not built yet: "not supported yet", naming it as written.
std::unexpected<Error> later(const Prim& p, Span span) {
  return std::unexpected(Error::not_yet("x " + std::string(p.name) + " y", span));
}

// The pure dyad dispatcher: one leaf per code, with what the leaf needs of the context.
Result<Array> pure_dyad(const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) {
  // Dispatches on op.code alone; the dialect differences are worked out once here and passed to
  // the leaves as plain flags. A leaf gets ctx itself only where it applies verbs or otherwise
  // asks for it, as Stitch and the matrix leaves do; the others see just the settings they are
  // given.
  const EvalCfg& cfg = ctx.cfg;
  const DyadOp& op = p.dyad;
  const bool apl = cfg.rules.is_apl();
  const array::NearInt near = cfg.near_rule();
  const bool per_axis = cfg.rules.axis_counts == rules::AxisCounts::PerAxis;
  if (op.code == DyadOp::PolyEval) return poly_eval(x, y, span);
  if (op.code == DyadOp::PolyIntegral) return poly_integral(x, y, span);
  switch (op.code) {
    case DyadOp::LocalePathSet:
      // prim_dyad_cell answers this code and WriteStream before calling here, because both need
      // the run's environment or output. Arriving at either case means a caller skipped that step,
      // hence an internal error rather than one of the user's program.
      return fail(ErrorKind::Internal, "18!:2 reached the pure dyad dispatcher");
    case DyadOp::WriteStream:
      return fail(ErrorKind::Internal, "1!:2 reached the pure dyad dispatcher");
    case DyadOp::Scalar:
      return scalar_dyad(op.scalar, x, y, cfg, span);
    case DyadOp::Reshape:
      return reshape(x, y, !cfg.apl_agreement, apl, cfg.fill, near, span);
    case DyadOp::Take: {
      // An explicit fill takes precedence: the second member is true only when no fill is set and
      // APL agreement is on.
      TakeFill fill{cfg.fill, !cfg.fill && cfg.apl_agreement};
      return take(x, y, fill, apl, per_axis, near, span);
    }
    case DyadOp::Drop:
      return drop_(x, y, apl, per_axis, near, span);
    case DyadOp::Rotate:
      return rotate(x, y, near, span);
    case DyadOp::RotateApl:
      return rotate_apl(x, y, op.last, near, span);
    case DyadOp::Copy:
      return copy_items(x, y, cfg.apl_agreement, cfg.fill, near, span);
    case DyadOp::Strand:
      return strand(x, y, span);
    case DyadOp::Right:
      return y;
    case DyadOp::Left:
      return x;
    case DyadOp::AppendLeading:
      return catenate_at(x, y, 0, !cfg.apl_agreement, cfg.fill, span);
    case DyadOp::Stitch: {
      // Items joined pair by pair: the join at ranks _1 _1, whose frames agree as J's do.
      static const Verb items_joined(Prim{",.", MonadOp::of(MonadOp::RavelItems), DyadOp::of(DyadOp::AppendLeading),
                                          {INF, -1, -1}});
      // The verb is built once and applied through dyad, which does the pairing of items; each
      // pair is then joined along axis 0. With x of shape 3 2 and y of shape 3 4, the items have
      // lengths 2 and 4, each join has length 6, and the result has shape 3 6.
      return items_joined.dyad(x, y, ctx, span);
    }
    case DyadOp::AppendLast: {
      // The join axis is the last one of the argument with the higher rank: ranks 2 and 1 give
      // axis 1. Two scalars give r = 0, where r - 1 would wrap around in an unsigned type, so axis
      // 0 is used.
      const std::size_t r = std::max(x.rank(), y.rank());
      return catenate_at(x, y, r == 0 ? 0 : r - 1, !cfg.apl_agreement, cfg.fill, span);
    }
    case DyadOp::From:
      return from_index(x, y, near, span);
    case DyadOp::SelectAxis:
      return select_axis(x, y, op.axis, op.leading ? op.rank : 0, op.origin, near, span);
    case DyadOp::Squad:
      return squad(x, y, op.origin, op.leading, std::nullopt, near, span);
    case DyadOp::Fetch:
      return fetch(x, y, near, span);
    case DyadOp::Pick:
      return pick(x, y, op.origin, near, span);
    case DyadOp::Match:
    case DyadOp::NotMatch: {
      bool same = arrays_match_rule(x, y, cfg.tol, MatchMode::Primitive);
      // APL tells an empty character array from an empty numeric one.
      if (apl && x.rank() > 0 && y.rank() > 0 && !has_atoms(x) && !has_atoms(y))
        same = same && (x.kind() == DataKind::Char) == (y.kind() == DataKind::Char);
      // One comparison serves both codes. For NotMatch the right-hand side is false, so equal
      // arrays give true == false, which is 0, and different arrays give 1.
      return Array::scalar_bool(same == (op.code == DyadOp::Match));
    }
    case DyadOp::Laminate:
      return laminate(x, y, cfg.fill, span);
    case DyadOp::Link:
      return link(x, y, span);
    case DyadOp::ExactForm:
      return exact_form(x, y, cfg, near, span);
    case DyadOp::NotYet:
      return std::unexpected(Error::not_yet(op.text, span));
    case DyadOp::None:
      // Unlike NotYet, which reports a form that is not supported so far, None means the primitive
      // has no dyad at all, so the program gets a domain error.
      return fail(ErrorKind::Domain, std::string(p.name) + " has no dyadic meaning", span);
    // Leaves of the structural, selection, set, conversion and other families that are not
    // built yet.
    case DyadOp::IndexOf: {
      auto [a, b] = align_mixed(x, y, apl);
      // Under APL, an array of rank 2 or more that is not searched by major cells is answered with
      // coordinates. A vector, a search by major cells and every J lookup go on to index_of.
      if (apl && !op.major_cells && a.rank() >= 2) return index_of_coords(a, b, op.origin, cfg.tol);
      return index_of(a, b, op.origin, op.major_cells, cfg.tol, span);
    }
    case DyadOp::MemberJ:
      return member_j(x, y, cfg.tol);
    case DyadOp::MemberApl: {
      auto [a, b] = align_mixed(x, y, apl);
      return member_apl(a, b, cfg.tol);
    }
    case DyadOp::GradeSelect:
      return grade_select(x, y, op.down, cfg.rules, cfg.tol, span);
    case DyadOp::CollateGrade:
      return collate_grade(x, y, op.down, op.origin, span);
    case DyadOp::Decode: {
      // The result is inspected before the carry step because *r may be read only on success. The
      // original x and y go along with it, since the carry step takes the arguments as well as the
      // digits; the other decode and encode cases follow the same pattern.
      auto r = decode(x, y, cfg.tol, span);
      if (!r) return r;
      return carry_after_decode(x, y, std::move(*r));
    }
    case DyadOp::Encode: {
      auto r = encode(x, y, cfg.tol, span);
      if (!r) return r;
      return carry_after_decode(x, y, std::move(*r));
    }
    case DyadOp::DecodeApl: {
      auto r = decode_apl(x, y, span);
      if (!r) return r;
      return carry_after_decode(x, y, std::move(*r));
    }
    case DyadOp::EncodeApl: {
      // Exact digits force the separately passed tolerance to 0; otherwise it equals cfg.tol.ct.
      // The full record cfg.tol is handed over unchanged either way.
      const double ct = cfg.rules.encode_digits == rules::EncodeDigits::Exact ? 0.0 : cfg.tol.ct;
      auto r = encode_apl(x, y, cfg.tol, span, ct);
      if (!r) return r;
      return carry_after_decode(x, y, std::move(*r));
    }
    case DyadOp::EncodeWidth: {
      // J has no ⊤[N]: there it is the obverse of m&#., counting its digits by division.
      if (!apl && op.width == 0) return encode_needed(x, y, cfg, span);
      // The APL form works in two steps: x and the width are first turned into a radix, and y is
      // then encoded in that radix. The carry step still receives the x that was written, not the
      // derived radix.
      auto radix = encode_radix(x, y, op.width, near, span);
      if (!radix) return radix;
      auto r = encode_apl(*radix, y, cfg.tol, span, cfg.tol.ct);
      if (!r) return r;
      return carry_after_decode(x, y, std::move(*r));
    }
    case DyadOp::IntervalIndex:
      return interval_index_of(x, y, op.offset, op.closed, cfg.rules, cfg.tol, span);
    case DyadOp::IndexOfLast:
      return index_of_last(x, y, op.origin, cfg.tol, span);
    case DyadOp::Deal:
      return deal(x, y, op.origin, op.fixed, near, span);
    case DyadOp::Boolean:
      // One boxed argument is enough to take the nested path under APL; J goes to bool_dyad even
      // for boxes.
      if (apl && (x.kind() == DataKind::Box || y.kind() == DataKind::Box))
        return bool_nested(op.boolean, x, y, cfg.tol.by_smaller, cfg.tol.ct, cfg.apl_agreement, span);
      return bool_dyad(op.boolean, x, y, cfg.tol.by_smaller, cfg.tol.ct, span);
    case DyadOp::Bitwise:
      return bit_dyad(op.bitwise, x, y, cfg.tol.by_smaller, cfg.tol.ct, span);
    case DyadOp::Less: case DyadOp::Union: case DyadOp::Intersect: {
      const char* name = op.code == DyadOp::Less ? "without" : op.code == DyadOp::Union ? "union" : "intersection";
      // The rank check returns an error only when there is one, and it looks at the ranks as
      // written, before align_mixed produces the pair that is actually compared. The name chosen
      // above is the one the error message uses.
      if (auto e = set_rank(apl, name, x.rank(), y.rank(), span)) return std::unexpected(std::move(*e));
      auto [a, b] = align_mixed(x, y, apl);
      if (op.code == DyadOp::Less) return set_less(a, b, cfg.tol, span);
      if (op.code == DyadOp::Intersect) return intersect_items(a, b, cfg.tol, span);
      return union_items(a, b, cfg.tol, apl, span);
    }
    case DyadOp::FindSeq: {
      auto [a, b] = align_mixed(x, y, apl);
      return find_seq(a, b, cfg.tol, apl, span);
    }
    case DyadOp::TransposeJ:
      return transpose_j(x, y, near, span);
    case DyadOp::TransposeApl:
      // The origin is read from the rules of this evaluation, whereas the indexing cases above use
      // the origin stored in the primitive's own code.
      return transpose_apl(x, y, cfg.rules.index_origin, near, span);
    case DyadOp::PartitionEnclose:
      return partition_enclose(x, y, near, span);
    case DyadOp::PartitionCounts:
      return partition_counts(x, y, near, span);
    case DyadOp::Expand:
      return expand(x, y, apl, cfg.rules.expansion, near, span);
    case DyadOp::MatrixDivide:
      return matrix_divide(x, y, cfg.is_j(), ctx, span);
    case DyadOp::MatrixProduct:
      return apl_matrix_product(x, y, ctx, span);
    case DyadOp::PolyMultiply:
      return poly_multiply(x, y, span);
    case DyadOp::PolyDivide:
      return poly_divide(x, y, span);
    case DyadOp::AnagramFrom:
      return anagram_from(x, y, near, span);
    case DyadOp::Permute:
      return permute(x, y, near, span);
    case DyadOp::TruthTable:
      return truth_table(op.function, x, y, span);
    case DyadOp::PrimeMeta: case DyadOp::PrimeExponents: {
      auto r = op.code == DyadOp::PrimeMeta ? prime_meta(x, y, near, span) : prime_exponents(x, y, near, span);
      if (!r) return r;
      // The carry is applied twice, once for each argument's kind, so both x and y have a say in
      // the form of the result.
      return carry_exact(carry_exact(std::move(*r), x.kind()), y.kind());
    }
    case DyadOp::ParseNumbers:
      return parse_numbers(x, y, span);
    case DyadOp::SequentialMachine:
      return sequential_machine(x, y, span);
    case DyadOp::UnicodeForm:
      return unicode_form(x, y, near, span);
    case DyadOp::SymbolForm:
      return symbol_form(x, y, cfg.style.byte_mode, span);
    case DyadOp::PolyEval: case DyadOp::PolyIntegral:
      return later(p, span);
    case DyadOp::SparseForm:
      return sparse_form(x, y, near, span);
    case DyadOp::CharRep:
      return char_rep_dyad(x, y, near, span);
    case DyadOp::FormatSpec:
      return foreign::format_spec(x, y, cfg.style.negative_sign, cfg.rules.format_spec == rules::FormatSpec::Padded,
                                  span);
    case DyadOp::FormatSpecJ: {
      auto r = foreign::format_spec_j(x, y, cfg.style.negative_sign, span);
      if (!r) return std::unexpected(std::move(r.error()));
      // Success can still hold no value: the specification then leaves the formatting to the
      // ordinary display of y. The error above is rewrapped because r holds an optional and not an
      // Array.
      return *r ? std::move(**r) : format_chars(y, cfg.style);
    }
    case DyadOp::FormatForeign: {
      auto spec = text_of(x);
      // text_of returning nothing means x is not usable as text, which is refused here before y is
      // looked at.
      if (!spec) return fail(ErrorKind::Domain, "an 8!: format specification is text: write it as width.decimals", span);
      return foreign::format_foreign(y, static_cast<int>(op.format), spec, span);
    }
    case DyadOp::IntBytes: case DyadOp::FloatBytes: {
      const bool ints = op.code == DyadOp::IntBytes;
      // x selects the conversion and is decoded first, so a bad selector is reported under the
      // foreign's own name, 3!:4 or 3!:5, before y is converted.
      auto k = byte_conversion_kind(x, ints ? "3!:4" : "3!:5", span);
      if (!k) return std::unexpected(std::move(k.error()));
      return ints ? foreign::int_bytes(*k, y, span) : foreign::float_bytes(*k, y, span);
    }
  }
  // Every case above returns, so control gets here only with a code that the switch does not list.
  return fail(ErrorKind::Internal, "an unknown dyad code reached the dispatcher");
}

// Handles the primitives with effects first and sends the rest to pure_dyad. The two early
// branches return directly, so their results skip the APL tightening at the end.
Result<Array> prim_dyad_cell(const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) {
  // The two primitives that act on the run, never on files or the session.
  if (p.dyad.code == DyadOp::WriteStream) {
    // The stream number is checked before anything is written, so a bad one produces no output.
    // The text is x formatted with the run's display style plus a line end, and x itself is the
    // result.
    if (auto ok = stream_number(y, 2, "1!:2 writes", span); !ok) return std::unexpected(std::move(ok.error()));
    (*ctx.out)(fmt::format_array(x, ctx.cfg.style) + "\n");
    return x;
  }
  if (p.dyad.code == DyadOp::LocalePathSet) {
    const char* what = "x 18!:2 y names one locale";
    // A boxed scalar has an empty shape and passes, as does a list of exactly one box. A list of
    // two boxes, or an empty boxed list, is a rank error.
    if (y.kind() == DataKind::Box && !y.shape.empty() && y.count() != 1)
      return fail(ErrorKind::Rank, what, span);
    auto name = locale_name_of(y, what, span);
    if (!name) return std::unexpected(std::move(name.error()));
    std::vector<std::string> path;
    // A scalar is always parsed as a name. An x with axes but no atoms, such as shape 0, skips the
    // parsing and leaves path empty, so the locale is given an empty path.
    if (x.shape.empty() || x.count() != 0) {
      auto names = locale_names_arg(x, "x 18!:2 y", span);
      if (!names) return std::unexpected(std::move(names.error()));
      path = std::move(*names);
    }
    // Reached only once both the name and the whole path have been parsed, so a failing argument
    // leaves the environment's paths as they were.
    ctx.env.set_locale_path(*name, std::move(path));
    return empty_result();
  }
  auto r = pure_dyad(p, x, y, ctx, span);
  // Only successful APL results are tightened; errors and J results go back as pure_dyad made
  // them.
  if (r && ctx.cfg.rules.is_apl()) return tightened_mixed(std::move(*r));
  return r;
}

}  // namespace

// Tests the verb's form in turn and applies it to this one pair. A primitive goes to the
// dispatcher, while the derived forms pass the pair on to their operand u or to a leaf of their
// own.
Result<Array> dyad_cell(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span) {
  if (const Prim* p = v.prim()) return prim_dyad_cell(*p, x, y, ctx, span);
  // The operand is applied through its full dyad, not dyad_cell, so u still splits these cells by
  // its own ranks.
  if (const auto* r = v.as<form::Rank>()) return r->u->dyad(x, y, ctx, span);
  if (const auto* e = v.as<form::Each>()) {
    // For example, with + as the operand, a boxed 2 and a boxed 3 are opened, added to 5, and the
    // 5 is enclosed as e->rule directs. An error from the operand is returned without being
    // enclosed.
    auto r = e->u->dyad(open_cell(x), open_cell(y), ctx, span);
    if (!r) return r;
    return enclose(std::move(*r), e->rule);
  }
  if (const auto* c = v.as<form::Cut>()) return cut(*c->u, &x, y, c->code, ctx, span);
  // With a left argument, the prefix form means infixes and the suffix form means outfixes, with x
  // passed on as the window argument.
  if (const auto* w = v.as<form::Windowed>(); w && w->kind == WindowKind::Prefix) return infix(*w->u, x, y, ctx, span);
  if (const auto* w = v.as<form::Windowed>(); w && w->kind == WindowKind::Suffix) return outfix(*w->u, x, y, ctx, span);
  if (const auto* h = v.as<form::Hypergeometric>()) return hypergeometric_dyad(h->num, h->den, x, y, span);
  // Must stay after the Prefix and Suffix tests: it matches every window kind, so placed earlier
  // it would turn working infixes and outfixes into "not supported yet" errors.
  if (v.as<form::Windowed>()) {
    return std::unexpected(Error::not_yet("the dyad " + v.name(), span));
  }
  // A verb matching none of the forms above should not have been applied cell by cell, so this is
  // reported as an internal error instead of blaming the arguments.
  return fail(ErrorKind::Internal, "dyad_cell on a verb without cell ranks");
}

}  // namespace vorn::verb
