// APL indexed assignment, name[i;j;…]←v: the atoms at the cross product of one index list per
// axis replaced by the value's atoms, which must come in the selection's shape or as one atom.
#include <numeric>
#include <string>

#include "verb/core/spell.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

namespace {

const char* value_kind_name(DataKind k) {
  static const char* const NAMES[] = {"boolean", "integer", "extended", "rational", "float",
                                      "complex", "character", "symbol", "boxed"};
  return NAMES[static_cast<int>(k)];
}

}  // namespace

Result<Array> amend_at(const Array& target0, const std::vector<std::optional<Array>>& slots, const Array& value0,
                       std::int64_t origin, const array::NearInt& near, Span span) {
  const std::size_t r = target0.rank();
  if (slots.size() != r)
    return fail(ErrorKind::Rank,
                "indexed assignment needs one index per axis: " + std::to_string(slots.size()) + " slot(s) for a rank-" +
                    std::to_string(r) + " value",
                span);
  const Array target = target0.densified().to_row_major(), value = value0.densified().to_row_major();
  std::vector<std::vector<std::uint64_t>> lists(r);
  Shape selection;
  std::size_t k = 0;  // axes from k on are written whole, inside each cell
  for (std::size_t a = 0; a < r; ++a) {
    const std::uint64_t n = target.shape[a];
    if (!slots[a]) {
      lists[a].resize(n);
      std::iota(lists[a].begin(), lists[a].end(), std::uint64_t{0});
      selection.push_back(n);
      continue;
    }
    k = a + 1;
    auto v = index_ints(*slots[a], near);
    if (!v) return fail(ErrorKind::Type, "an index must be numeric", span);
    lists[a].reserve(v->size());
    for (std::int64_t w : *v) {
      if (w < origin || std::uint64_t(w - origin) >= n)
        return fail(ErrorKind::Domain,
                    "index " + std::to_string(w) + " is outside axis " + std::to_string(a) + ", which has " +
                        std::to_string(n) + " element(s)",
                    span);
      lists[a].push_back(std::uint64_t(w - origin));
    }
    // A slot of any rank above 0 adds one axis: the selection runs over its atoms.
    if (slots[a]->rank() > 0) selection.push_back(v->size());
  }
  if (value.rank() > 0 && value.shape != selection)
    return fail(ErrorKind::Shape,
                "indexed assignment needs a scalar or a " + show_shape(selection) + " value, not a " +
                    show_shape(value.shape) + " one",
                span);
  auto kinds = amend_kinds(value, target);
  if (!kinds)
    return fail(ErrorKind::Type,
                std::string("cannot put a ") + value_kind_name(value.kind()) + " value into a " +
                    value_kind_name(target.kind()) + " array",
                span);
  auto [xs, ys] = std::move(*kinds);
  lists.resize(k);
  auto cells = cross_offsets(lists, target.shape, span);
  if (!cells) return std::unexpected(std::move(cells.error()));
  const std::uint64_t t = array::axes_product(target.shape, k, r);
  const Spread mode = value.rank() == 0 ? Spread::Atom : Spread::PerCell;
  const auto& c = *cells;
  const std::uint64_t n = c.size();
  if (n == 0 || t == 0) return Array(target.shape, std::move(ys.data));
  Data out = blocks::with_elems(xs.data, [&](auto xv) -> Data {
    using T = blocks::elem_t<decltype(xv)>;
    return rewritten<T>(std::move(ys.data),
                        [&](T* dst) { scatter_cells(dst, xv.data(), n, t, mode, [&](std::uint64_t j) { return c[j]; }); });
  });
  return Array(target.shape, std::move(out));
}

}  // namespace vorn::verb
