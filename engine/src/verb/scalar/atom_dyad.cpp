#include "verb/scalar/atom_dyad.hpp"

namespace vorn::verb {

Array Atom::array() const {
  switch (kind) {
    case DataKind::Bool: return Array::scalar_bool(i != 0);
    case DataKind::F64: return Array::scalar_f64(f);
    default: return Array::scalar_i64(i);
  }
}

namespace {

// Writes v as the one element of `buf` when buf alone holds storage the engine made.
template <class T>
bool write_sole(array::Buf<T>* buf, T v) {
  if (!buf) return false;
  auto own = buf->sole();
  if (!own || own->size() != 1) return false;
  (*own)[0] = v;
  return true;
}

}  // namespace

void Atom::store(Array& target) const {
  if (target.kind() == kind && target.rank() == 0 && !target.sparse && !target.proto && target.layout == Layout::RowMajor) {
    switch (kind) {
      case DataKind::Bool:
        if (write_sole(target.data.get<std::uint8_t>(), std::uint8_t(i))) return;
        break;
      case DataKind::F64:
        if (write_sole(target.data.get<double>(), f)) return;
        break;
      default:
        if (write_sole(target.data.get<std::int64_t>(), i)) return;
        break;
    }
  }
  target = array();
}

std::optional<Array> atom_dyad(ScalarDyad op, const Array& x, const Array& y) {
  if (auto a = atom_dyad_value(op, x, y)) return a->array();
  return std::nullopt;
}

}  // namespace vorn::verb
