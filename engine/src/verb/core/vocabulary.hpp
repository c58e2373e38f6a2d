#pragma once
// The J primitive verbs by spelling, and the table of rows every primitive code is applied
// through. The J front end reads its verbs here, and so do the obverse rules, which build every
// inverse from J primitives in either language. Each family of primitives fills its own rows
// through its `register_<family>` entry (see verb/families.cpp), with the monad and dyad of the
// derived forms it owns and its ways over whole arrays; the verb core applies primitives and
// those forms through the table and includes no family.
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/codes.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// The primitive record of a J verb spelling (exact bytes, 1 to 4 of them); its name points into
// the static spelling pool.
std::optional<Prim> j_primitive(std::string_view spelling);
// Every J primitive verb, in the table's order.
std::span<const Prim> j_primitives();

// A primitive's monad or dyad on one argument cell (dense, row-major); the record carries the
// parameters the code reads.
using MonadFn = Result<Array> (*)(const Prim& p, const Array& y, Ctx& ctx, Span span);
using DyadFn = Result<Array> (*)(const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span);
// The dyad of a derived verb on one pair of cells, for the cases whose family owns that step.
using CellDyadFn = Result<Array> (*)(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span);
// A derived verb's monad and dyad (dense, row-major arguments), for the forms whose family owns
// the application; the core applies every other form itself.
using FormMonadFn = Result<Array> (*)(const Verb& v, const Array& y, Ctx& ctx, Span span);
using FormDyadFn = Result<Array> (*)(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span);
// A form's monad over every cell of rank `c` of y at once (`frame` the leading axes, `cells`
// their product); none when it declines and the cells take the general way.
using FormCellsFn = std::optional<Array> (*)(const Verb& v, const Array& y, std::uint64_t c,
                                             std::span<const std::uint64_t> frame, std::uint64_t cells);
// A verb applied to a column-major argument as it is; none when it declines.
using ColumnsFn = std::optional<Result<Array>> (*)(const Verb& v, const Array& y, Ctx& ctx, Span span);

// A primitive's monad and dyad on plain atoms, and its dyad with a list noun on the left and an
// atom on the right (a bond such as `1 3&p.`): true with the answer in `out`, false where the
// general application is to answer (see verb/core/atom.hpp).
using AtomMonadFn = bool (*)(const Prim& p, const Atom& y, Atom& out, Ctx& ctx);
using AtomDyadFn = bool (*)(const Prim& p, const Atom& x, const Atom& y, Atom& out, Ctx& ctx);
using AtomBondFn = bool (*)(const Prim& p, const Array& x, const Atom& y, Atom& out, Ctx& ctx);
// The same for a form whose family owns its application; `here`: the running thread's counters.
using FormAtomMonadFn = bool (*)(const Verb& v, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here);
using FormAtomDyadFn = bool (*)(const Verb& v, const Atom& x, const Atom& y, Atom& out, Ctx& ctx,
                                limits::Here& here);

// How the cells of x and y pair when a primitive's dyad is applied under a frame.
struct Pairing {
  std::uint64_t lc = 0, rc = 0;  // the cell ranks
  bool direct = false;           // the verb is the primitive itself, not one under a rank
  // Set once the frames agree and have cells: the frames' lengths, the repeats of each side's
  // cells and the number of pairs over the common frame.
  std::size_t fx = 0, fy = 0;
  std::uint64_t left_repeat = 1, right_repeat = 1, cells = 0;
  std::span<const std::uint64_t> frame{};
};
// A primitive's dyad over every pair of cells at once; none when it declines.
using PairsFn = std::optional<Result<Array>> (*)(const Prim& p, const Array& x, const Array& y, const Pairing& at,
                                                  Ctx& ctx, Span span);

// The `Verb::Case` index of a form.
template <class T, class... Ts>
constexpr std::size_t index_in(const std::variant<Ts...>*) {
  constexpr bool same[] = {std::is_same_v<T, Ts>...};
  for (std::size_t i = 0; i < sizeof...(Ts); ++i)
    if (same[i]) return i;
  return sizeof...(Ts);
}
template <class Form>
constexpr std::size_t case_index() {
  return index_in<Form>(static_cast<const Verb::Case*>(nullptr));
}

// What the evaluator may assume of a row.
struct RowFlags {
  // Impure rows read or write the run (input, output, settings, names, locales, the random
  // state) or run code: never folded at compile time, never applied on pool threads.
  bool impure = false;
  // The result can depend on the comparison tolerance.
  bool tolerant = false;
  // Applying to an array is applying to each atom (or each pair of atoms) and framing the
  // results, so whole-array application may stand for application at rank 0.
  bool pervasive = false;
};

// The identity element of a scalar dyad: what an insert over no items gives.
enum class Identity : std::uint8_t { None, Zero, One, Largest, Smallest };

struct MonadRow {
  MonadFn fn = nullptr;
  RowFlags flags{};
  const char* family = nullptr;  // the family that registered the row
  // The monad over an array whose cells are all atoms, at once; null: atom by atom.
  MonadFn atoms = nullptr;
  AtomMonadFn atom = nullptr;
};
struct DyadRow {
  DyadFn fn = nullptr;
  RowFlags flags{};
  const char* family = nullptr;
  // The dyad over every pair of cells at once: `whole` before the frames are agreed (only the
  // cell ranks and `direct` are set), `pairs` once they agree and have cells.
  PairsFn whole = nullptr;
  PairsFn pairs = nullptr;
  AtomDyadFn atom = nullptr;
  AtomBondFn bond = nullptr;
};

// The rows of every code. Scalar primitives share the row of code Scalar; the flags of each
// scalar function are kept apart, as they differ between functions.
class Vocabulary {
 public:
  // Registration, once per code; a second registration of a code is a broken invariant.
  void monad(MonadOp::Code c, const char* family, MonadFn fn, RowFlags flags = {});
  void dyad(DyadOp::Code c, const char* family, DyadFn fn, RowFlags flags = {});
  void scalar_monad(ScalarMonad s, RowFlags flags);
  // The cell dyad of the verbs of one case (`Verb::Case` index), once per case.
  void cell_dyad(std::size_t case_index, CellDyadFn fn);
  template <class Form>
  void cell_dyad(CellDyadFn fn) {
    cell_dyad(case_index<Form>(), fn);
  }
  void scalar_dyad(ScalarDyad s, RowFlags flags, Identity identity = Identity::None);
  // The whole-array ways of a registered row.
  void monad_atoms(MonadOp::Code c, MonadFn fn);
  void dyad_pairs(DyadOp::Code c, PairsFn whole, PairsFn pairs);
  // The monad and dyad of the verbs of one form, each once per form (either may be left null
  // for the core to apply); the form's cells hook likewise.
  void form_monad(std::size_t case_index, FormMonadFn fn);
  void form_dyad(std::size_t case_index, FormDyadFn fn);
  void form_cells(std::size_t case_index, FormCellsFn fn);
  template <class Form>
  void form_monad(FormMonadFn fn) {
    form_monad(case_index<Form>(), fn);
  }
  template <class Form>
  void form_dyad(FormDyadFn fn) {
    form_dyad(case_index<Form>(), fn);
  }
  template <class Form>
  void form_cells(FormCellsFn fn) {
    form_cells(case_index<Form>(), fn);
  }
  // The one column-major hook, once.
  void columns(ColumnsFn fn);
  // The atom steps of a registered row, and of a form (see verb/core/atom.hpp).
  void atom_monad(MonadOp::Code c, AtomMonadFn fn);
  void atom_dyad(DyadOp::Code c, AtomDyadFn fn);
  void atom_bond(DyadOp::Code c, AtomBondFn fn);
  void form_atom_monad(std::size_t case_index, FormAtomMonadFn fn);
  void form_atom_dyad(std::size_t case_index, FormAtomDyadFn fn);
  template <class Form>
  void form_atom_monad(FormAtomMonadFn fn) {
    form_atom_monad(case_index<Form>(), fn);
  }
  template <class Form>
  void form_atom_dyad(FormAtomDyadFn fn) {
    form_atom_dyad(case_index<Form>(), fn);
  }

  const MonadRow& row(MonadOp::Code c) const { return monads_[c]; }
  const DyadRow& row(DyadOp::Code c) const { return dyads_[c]; }
  // The flags of one meaning: the code's row, or the scalar function's for code Scalar.
  RowFlags flags(const MonadOp& op) const {
    return op.code == MonadOp::Scalar ? scalar_monads_[std::size_t(op.scalar)] : monads_[op.code].flags;
  }
  RowFlags flags(const DyadOp& op) const {
    return op.code == DyadOp::Scalar ? scalar_dyads_[std::size_t(op.scalar)] : dyads_[op.code].flags;
  }
  Identity identity(ScalarDyad s) const { return identities_[std::size_t(s)]; }
  // Null for a case no family registered.
  CellDyadFn cell_dyad(std::size_t case_index) const { return cell_dyads_[case_index]; }
  FormMonadFn form_monad(std::size_t case_index) const { return form_monads_[case_index]; }
  FormDyadFn form_dyad(std::size_t case_index) const { return form_dyads_[case_index]; }
  FormCellsFn form_cells(std::size_t case_index) const { return form_cells_[case_index]; }
  ColumnsFn columns() const { return columns_; }
  FormAtomMonadFn form_atom_monad(std::size_t case_index) const { return form_atom_monads_[case_index]; }
  FormAtomDyadFn form_atom_dyad(std::size_t case_index) const { return form_atom_dyads_[case_index]; }

 private:
  std::array<MonadRow, MonadOp::COUNT> monads_{};
  std::array<DyadRow, DyadOp::COUNT> dyads_{};
  std::array<RowFlags, SCALAR_MONAD_COUNT> scalar_monads_{};
  std::array<RowFlags, SCALAR_DYAD_COUNT> scalar_dyads_{};
  std::array<Identity, SCALAR_DYAD_COUNT> identities_{};
  std::array<CellDyadFn, Verb::CASES> cell_dyads_{};
  std::array<FormMonadFn, Verb::CASES> form_monads_{};
  std::array<FormDyadFn, Verb::CASES> form_dyads_{};
  std::array<FormCellsFn, Verb::CASES> form_cells_{};
  std::array<FormAtomMonadFn, Verb::CASES> form_atom_monads_{};
  std::array<FormAtomDyadFn, Verb::CASES> form_atom_dyads_{};
  ColumnsFn columns_ = nullptr;
  std::array<bool, SCALAR_MONAD_COUNT> scalar_monad_set_{};
  std::array<bool, SCALAR_DYAD_COUNT> scalar_dyad_set_{};
};

// A table with the core's rows and every family's; `vocabulary` builds it once.
Vocabulary filled_vocabulary();

// The filled table. The first call registers every family, once, whichever thread comes first;
// later calls only read. Always inline, as every application reads it: the check is one load
// (left to itself, the compiler made it a call where a caller grew large).
[[gnu::always_inline]] inline const Vocabulary& vocabulary() {
  static const Vocabulary V = filled_vocabulary();
  return V;
}

// Fills the rows of every family; defined above the families (verb/families.cpp), so that no
// object of the static library is left out of a link and no order of static initialisers matters.
void register_families(Vocabulary& v);

// The generic rows of the core: a meaning not built yet, and no meaning at all.
void register_core(Vocabulary& v);

}  // namespace vorn::verb
