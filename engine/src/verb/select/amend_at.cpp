// APL indexed assignment, name[i;j;…]←v: the atoms at the cross product of one index list per
// axis replaced by the value's atoms, which must come in the selection's shape or as one atom.
#include <string>

#include "verb/core/assemble.hpp"
#include "verb/core/spell.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

Result<Array> amend_at(Array&& target0, const std::vector<std::optional<Array>>& slots, const Array& value0,
                       std::int64_t origin, const array::NearInt& near, Span span) {
  const std::size_t r = target0.rank();
  if (slots.size() != r)
    return fail(ErrorKind::Rank,
                "indexed assignment needs one index per axis: " + std::to_string(slots.size()) + " slot(s) for a rank-" +
                    std::to_string(r) + " value",
                span);
  // Another form is amended as a dense row-major copy, so a failure leaves the target as it was.
  if (target0.sparse || target0.layout != Layout::RowMajor)
    return amend_at(target0.densified().to_row_major(), slots, value0, origin, near, span);
  const Array& target = target0;
  // A nested array holds a simple value as boxed scalars.
  const Array value = target.kind() == DataKind::Box && value0.kind() != DataKind::Box
                          ? boxed_elements(value0)
                          : value0.densified().to_row_major();
  auto grid = axis_grid(target.shape, slots, [&](std::size_t a, const Array& I, auto& list, Shape& selection) -> Result<void> {
    auto v = index_ints(I, near);
    if (!v) return fail(ErrorKind::Type, "an index must be numeric", span);
    if (auto bad = from_origin(*v, target.shape[a], origin, list))
      return fail(ErrorKind::Domain,
                  "index " + std::to_string(*bad) + " is outside axis " + std::to_string(a) + ", which has " +
                      std::to_string(target.shape[a]) + " element(s)",
                  span);
    // A slot of any rank above 0 adds one axis: the selection runs over its atoms.
    if (I.rank() > 0) selection.push_back(v->size());
    return {};
  });
  if (!grid) return std::unexpected(std::move(grid.error()));
  const Shape& selection = grid->shape;
  if (value.rank() > 0 && value.shape != selection)
    return fail(ErrorKind::Shape,
                "indexed assignment needs a scalar or a " + show_shape(selection) + " value, not a " +
                    show_shape(value.shape) + " one",
                span);
  const auto kind = amend_kind(value.kind(), target.kind());
  if (!kind)
    return fail(ErrorKind::Type,
                std::string("cannot put a ") + kind_word(value.kind()) + " value into a " +
                    kind_word(target.kind()) + " array",
                span);
  auto cells = cross_offsets(grid->lists, target.shape, span);
  if (!cells) return std::unexpected(std::move(cells.error()));
  const auto xs = value.cast(*kind);
  auto widened = target.kind() == *kind ? std::nullopt : target.cast(*kind);
  if (!xs || (target.kind() != *kind && !widened)) return fail(ErrorKind::Internal, "promotion failed");
  // Nothing fails from here on: the target's own buffer may be taken and written.
  const Shape shape = target.shape;
  Data ys = widened ? std::move(widened->data) : std::move(target0.data);
  const std::uint64_t t = grid->cell;
  const Spread mode = value.rank() == 0 ? Spread::Atom : Spread::PerCell;
  const auto& c = *cells;
  const std::uint64_t n = c.size();
  if (n == 0 || t == 0) return Array(shape, std::move(ys));
  Data out = blocks::with_elems(xs->data, [&](auto xv) -> Data {
    using T = blocks::elem_t<decltype(xv)>;
    return rewritten<T>(std::move(ys),
                        [&](std::span<T> dst) { scatter_cells(dst, xv.data(), n, t, mode, [&](std::uint64_t j) { return c[j]; }); });
  });
  return Array(shape, std::move(out));
}

}  // namespace vorn::verb
