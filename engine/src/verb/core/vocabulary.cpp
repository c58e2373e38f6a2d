#include "verb/core/vocabulary.hpp"

#include <array>
#include <string>
#include <utility>

#include "error/error.hpp"

namespace vorn::verb {

namespace {

using M = MonadOp;
using D = DyadOp;

constexpr M m(M::Code c) { return M::of(c); }
constexpr D d(D::Code c) { return D::of(c); }
constexpr M ms(ScalarMonad s) { return M::of_scalar(s); }
constexpr D ds(ScalarDyad s) { return D::of_scalar(s); }
constexpr Prim p(std::string_view name, M mo, D dy, std::int64_t r0, std::int64_t r1, std::int64_t r2) {
  return Prim{name, mo, dy, {r0, r1, r2}};
}
constexpr std::int64_t _ = INF;

constexpr std::array VERBS = {
    p("!", ms(ScalarMonad::Factorial), ds(ScalarDyad::Binomial), 0, 0, 0),
    p("#", m(M::Tally), d(D::Copy), _, 1, _),
    p("$", m(M::ShapeOf), d(D::Reshape), _, 1, _),
    p("%", ms(ScalarMonad::Recip), ds(ScalarDyad::DivJ), 0, 0, 0),
    p("*", ms(ScalarMonad::Signum), ds(ScalarDyad::Mul), 0, 0, 0),
    p("+", ms(ScalarMonad::Conj), ds(ScalarDyad::Add), 0, 0, 0),
    p(",", m(M::Ravel), d(D::AppendLeading), _, _, _),
    p("-", ms(ScalarMonad::Neg), ds(ScalarDyad::Sub), 0, 0, 0),
    p(";", m(M::Raze), d(D::Link), _, _, _),
    p("<", M{.code = M::Enclose, .box = BoxRule::Always}, ds(ScalarDyad::Lt), _, 0, 0),
    p("=", m(M::SelfClassify), ds(ScalarDyad::Eq), _, 0, 0),
    p(">", m(M::Open), ds(ScalarDyad::Gt), 0, 0, 0),
    p("?", M{.code = M::Roll, .fixed = false, .float_at_zero = true}, D{.code = D::Deal, .fixed = false}, _, 0, 0),
    p("[", m(M::Same), d(D::Left), _, _, _),
    p("]", m(M::Same), d(D::Right), _, _, _),
    p("^", ms(ScalarMonad::Exp), ds(ScalarDyad::Pow), 0, 0, 0),
    p("{", m(M::Catalogue), d(D::From), 1, 0, _),
    p("|", ms(ScalarMonad::Abs), ds(ScalarDyad::Residue), 0, 0, 0),
    p("\".", M{.code = M::Execute, .apl = false}, d(D::ParseNumbers), 1, _, 1),
    p("\":", m(M::Format), d(D::FormatSpecJ), _, 1, _),
    p("#.", m(M::DecodeBits), d(D::Decode), 1, 1, 1),
    p("#:", m(M::EncodeBits), d(D::Encode), _, 1, 0),
    p("$.", m(M::Sparse), d(D::SparseForm), _, _, _),
    p("%.", m(M::MatrixInverse), d(D::MatrixDivide), 2, _, 2),
    p("%:", ms(ScalarMonad::Sqrt), ds(ScalarDyad::Root), 0, 0, 0),
    p("*.", M{.code = M::ComplexParts, .polar = true}, ds(ScalarDyad::Lcm), 0, 0, 0),
    p("*:", ms(ScalarMonad::Square), D{.code = D::Boolean, .boolean = BooleanOp::Nand}, 0, 0, 0),
    p("+.", M{.code = M::ComplexParts, .polar = false}, ds(ScalarDyad::Gcd), 0, 0, 0),
    p("+:", ms(ScalarMonad::Double), D{.code = D::Boolean, .boolean = BooleanOp::Nor}, 0, 0, 0),
    p(",.", m(M::RavelItems), d(D::Stitch), _, _, _),
    p(",:", m(M::Itemize), d(D::Laminate), _, _, _),
    p("-.", ms(ScalarMonad::OneMinus), d(D::Less), 0, _, _),
    p("-:", ms(ScalarMonad::Halve), d(D::Match), 0, _, _),
    p("/:", m(M::GradeUp), D{.code = D::GradeSelect, .down = false}, _, _, _),
    p(";:", m(M::Words), d(D::SequentialMachine), 1, _, _),
    p("<.", ms(ScalarMonad::Floor), ds(ScalarDyad::Min), 0, 0, 0),
    p("<:", ms(ScalarMonad::Dec), ds(ScalarDyad::Le), 0, 0, 0),
    p(">.", ms(ScalarMonad::Ceil), ds(ScalarDyad::Max), 0, 0, 0),
    p(">:", ms(ScalarMonad::Inc), ds(ScalarDyad::Ge), 0, 0, 0),
    p("?.", M{.code = M::Roll, .fixed = true, .float_at_zero = true}, D{.code = D::Deal, .fixed = true}, _, 0, 0),
    p("A.", m(M::AnagramIndex), d(D::AnagramFrom), 1, 0, _),
    p("C.", m(M::CycleForm), d(D::Permute), 1, 1, _),
    p("E.", m(M::None), d(D::FindSeq), _, _, _),
    p("I.", M{.code = M::Indices, .boxed_coords = false}, D{.code = D::IntervalIndex, .closed = false}, 1, _, _),
    p("L.", m(M::LevelOf), d(D::None), _, _, _),
    p("\\:", m(M::GradeDown), D{.code = D::GradeSelect, .down = true}, _, _, _),
    p("^.", ms(ScalarMonad::Ln), ds(ScalarDyad::Log), 0, 0, 0),
    p("e.", m(M::RazeIn), d(D::MemberJ), _, _, _),
    p("i.", m(M::IotaJ), D{.code = D::IndexOf, .major_cells = false}, 1, _, _),
    p("i:", m(M::Steps), d(D::IndexOfLast), 0, _, _),
    p("j.", ms(ScalarMonad::Imaginary), ds(ScalarDyad::MakeComplex), 0, 0, 0),
    p("o.", ms(ScalarMonad::Pi), ds(ScalarDyad::Circle), 0, 0, 0),
    p("p.", m(M::PolyRoots), d(D::PolyEval), 1, 1, 0),
    p("p:", m(M::NthPrime), d(D::PrimeMeta), 0, _, _),
    p("q:", m(M::PrimeFactors), d(D::PrimeExponents), _, 0, 0),
    p("r.", ms(ScalarMonad::Polar), ds(ScalarDyad::PolarBy), 0, 0, 0),
    p("s:", m(M::Symbols), d(D::SymbolForm), _, _, _),
    p("u:", M{.code = M::Unicode, .pass_chars = true}, d(D::UnicodeForm), _, _, _),
    p("x:", m(M::ToExact), d(D::ExactForm), _, _, _),
    p("{.", m(M::Head), d(D::Take), _, 1, _),
    p("{:", m(M::Tail), d(D::None), _, _, _),
    p("|.", m(M::Reverse), d(D::Rotate), _, 1, _),
    p("|:", m(M::TransposeAxes), d(D::TransposeJ), _, 1, _),
    p("}.", m(M::Behead), d(D::Drop), _, 1, _),
    p("}:", m(M::Curtail), d(D::None), _, _, _),
    p("~.", m(M::Nub), d(D::None), _, _, _),
    p("~:", m(M::NubSieve), ds(ScalarDyad::Ne), _, 0, 0),
    p("p..", m(M::PolyDeriv), d(D::PolyIntegral), 1, 0, 1),
    p("{::", m(M::MapPaths), d(D::Fetch), _, 1, _),
    p("echo", m(M::Echo), d(D::None), _, _, _),
};
static_assert(VERBS.size() == 70);

}  // namespace

std::optional<Prim> j_primitive(std::string_view spelling) {
  for (const Prim& v : VERBS)
    if (v.name == spelling) return v;
  return std::nullopt;
}

std::span<const Prim> j_primitives() { return VERBS; }

void Vocabulary::monad(MonadOp::Code c, const char* family, MonadFn fn, RowFlags flags) {
  MonadRow& r = monads_.at(c);
  if (r.fn || !fn) invariant((std::string("the monad row ") + code_name(c) + " registered twice or empty").c_str());
  r = MonadRow{fn, flags, family};
}

void Vocabulary::dyad(DyadOp::Code c, const char* family, DyadFn fn, RowFlags flags) {
  DyadRow& r = dyads_.at(c);
  if (r.fn || !fn) invariant((std::string("the dyad row ") + code_name(c) + " registered twice or empty").c_str());
  r = DyadRow{fn, flags, family};
}

void Vocabulary::scalar_monad(ScalarMonad s, RowFlags flags) {
  if (std::exchange(scalar_monad_set_.at(std::size_t(s)), true))
    invariant((std::string("the scalar monad ") + code_name(s) + " registered twice").c_str());
  scalar_monads_[std::size_t(s)] = flags;
}

void Vocabulary::scalar_dyad(ScalarDyad s, RowFlags flags, Identity identity) {
  if (std::exchange(scalar_dyad_set_.at(std::size_t(s)), true))
    invariant((std::string("the scalar dyad ") + code_name(s) + " registered twice").c_str());
  scalar_dyads_[std::size_t(s)] = flags;
  identities_[std::size_t(s)] = identity;
}

void Vocabulary::cell_dyad(std::size_t case_index, CellDyadFn fn) {
  if (!fn || std::exchange(cell_dyads_.at(case_index), fn))
    invariant("a cell dyad registered twice or empty");
}

void Vocabulary::monad_atoms(MonadOp::Code c, MonadFn fn) {
  MonadRow& r = monads_.at(c);
  if (!r.fn || !fn || std::exchange(r.atoms, fn))
    invariant((std::string("the atoms of monad row ") + code_name(c) + " registered twice or before the row").c_str());
}

void Vocabulary::dyad_pairs(DyadOp::Code c, PairsFn whole, PairsFn pairs) {
  DyadRow& r = dyads_.at(c);
  if (!r.fn || (!whole && !pairs) || r.whole || r.pairs)
    invariant((std::string("the pairs of dyad row ") + code_name(c) + " registered twice or before the row").c_str());
  r.whole = whole;
  r.pairs = pairs;
}

void Vocabulary::form_monad(std::size_t case_index, FormMonadFn fn) {
  if (!fn || std::exchange(form_monads_.at(case_index), fn)) invariant("a form's monad registered twice or empty");
}

void Vocabulary::form_dyad(std::size_t case_index, FormDyadFn fn) {
  if (!fn || std::exchange(form_dyads_.at(case_index), fn)) invariant("a form's dyad registered twice or empty");
}

void Vocabulary::form_cells(std::size_t case_index, FormCellsFn fn) {
  if (!fn || std::exchange(form_cells_.at(case_index), fn)) invariant("a form's cells registered twice or empty");
}

void Vocabulary::columns(ColumnsFn fn) {
  if (!fn || std::exchange(columns_, fn)) invariant("the column hook registered twice or empty");
}

void Vocabulary::atom_monad(MonadOp::Code c, AtomMonadFn fn) {
  MonadRow& r = monads_.at(c);
  if (!r.fn || !fn || std::exchange(r.atom, fn))
    invariant((std::string("the atom step of monad row ") + code_name(c) + " registered twice or before the row").c_str());
}

void Vocabulary::atom_dyad(DyadOp::Code c, AtomDyadFn fn) {
  DyadRow& r = dyads_.at(c);
  if (!r.fn || !fn || std::exchange(r.atom, fn))
    invariant((std::string("the atom step of dyad row ") + code_name(c) + " registered twice or before the row").c_str());
}

void Vocabulary::atom_bond(DyadOp::Code c, AtomBondFn fn) {
  DyadRow& r = dyads_.at(c);
  if (!r.fn || !fn || std::exchange(r.bond, fn))
    invariant((std::string("the bond step of dyad row ") + code_name(c) + " registered twice or before the row").c_str());
}

void Vocabulary::form_atom_monad(std::size_t case_index, FormAtomMonadFn fn) {
  if (!fn || std::exchange(form_atom_monads_.at(case_index), fn)) invariant("a form's atom monad registered twice or empty");
}

void Vocabulary::form_atom_dyad(std::size_t case_index, FormAtomDyadFn fn) {
  if (!fn || std::exchange(form_atom_dyads_.at(case_index), fn)) invariant("a form's atom dyad registered twice or empty");
}

Vocabulary filled_vocabulary() {
  Vocabulary v;
  register_core(v);
  register_families(v);
  return v;
}

bool is_impure(MonadOp::Code c) { return vocabulary().row(c).flags.impure; }
bool is_impure(DyadOp::Code c) { return vocabulary().row(c).flags.impure; }

void register_core(Vocabulary& v) {
  v.monad(MonadOp::NotYet, "core", [](const Prim& p, const Array&, Ctx&, Span span) -> Result<Array> {
    return std::unexpected(Error::not_yet(p.monad.text, span));
  });
  v.monad(MonadOp::None, "core", [](const Prim& p, const Array&, Ctx&, Span span) -> Result<Array> {
    return fail(ErrorKind::Domain, std::string(p.name) + " has no monadic meaning", span);
  });
  v.dyad(DyadOp::NotYet, "core", [](const Prim& p, const Array&, const Array&, Ctx&, Span span) -> Result<Array> {
    return std::unexpected(Error::not_yet(p.dyad.text, span));
  });
  v.dyad(DyadOp::None, "core", [](const Prim& p, const Array&, const Array&, Ctx&, Span span) -> Result<Array> {
    return fail(ErrorKind::Domain, std::string(p.name) + " has no dyadic meaning", span);
  });
}

}  // namespace vorn::verb
