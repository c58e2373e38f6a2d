// The open test, the exact-kind carry and the APL nest.
#include "verb/core/assemble.hpp"

namespace vorn::verb {

// Open leaves a list of simple scalars alone only when their kinds cannot share one array:
// numbers of different kinds still share one, so (1;2.5) opens to a float list.
bool is_mixed_simple(const Array& a0) {
  if (a0.kind() != DataKind::Box || a0.count() < 2) return false;
  if (!a0.sparse && a0.data.held_boxes()) return false;  // atoms of one kind, or lists
  const Array a = a0.densified().to_row_major();
  auto items = a.data.view<Array>();
  for (const Array& b : items)
    if (b.rank() != 0 || b.kind() == DataKind::Box) return false;
  std::optional<DataKind> kind = items[0].kind();
  for (const Array& b : items)
    if (!(kind = joined_kind(*kind, b.kind()))) return true;
  return false;
}

Array carry_exact(Array a, DataKind kind) {
  if (kind != DataKind::Ext && kind != DataKind::Rat) return a;
  if (a.kind() != DataKind::Bool && a.kind() != DataKind::I64) return a;
  const Array d = a.densified().to_row_major();
  return Array(d.shape, *d.data.cast(DataKind::Ext));
}

Array nest(Array y) {
  if (y.kind() == DataKind::Box || y.rank() == 0) return y;
  return Array::boxed(std::move(y));
}

}  // namespace vorn::verb
