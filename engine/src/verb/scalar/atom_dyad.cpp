#include "verb/scalar/atom_dyad.hpp"

namespace vorn::verb {

Array Atom::array() const {
  switch (kind) {
    case DataKind::Bool: return Array::scalar_bool(i != 0);
    case DataKind::F64: return Array::scalar_f64(f);
    default: return Array::scalar_i64(i);
  }
}

}  // namespace vorn::verb
