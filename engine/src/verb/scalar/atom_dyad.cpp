#include "verb/scalar/atom_dyad.hpp"

namespace vorn::verb {

Array Atom::array() const {
  switch (kind) {
    case DataKind::Bool: return Array::scalar_bool(i != 0);
    case DataKind::F64: return Array::scalar_f64(f);
    default: return Array::scalar_i64(i);
  }
}

std::optional<Array> atom_dyad(ScalarDyad op, const Array& x, const Array& y, const rules::Tol& tol) {
  if (auto a = atom_dyad_value(op, x, y, tol)) return a->array();
  return std::nullopt;
}

}  // namespace vorn::verb
