#include "verb/scalar/atom_dyad.hpp"

namespace vorn::verb {

Array Atom::array() const {
  switch (kind) {
    case DataKind::Bool: return Array::scalar_bool(i != 0);
    case DataKind::F64: return Array::scalar_f64(f);
    default: return Array::scalar_i64(i);
  }
}

void Atom::store(Array& target) const {
  if (target.kind() == kind && target.rank() == 0 && !target.sparse && !target.proto && target.layout == Layout::RowMajor) {
    const bool done = target.data.visit([&]<class T>(array::Buf<T>& buf) {
      if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
        auto own = buf.sole();
        if (!own || own->size() != 1) return false;
        if constexpr (std::is_same_v<T, double>) (*own)[0] = f;
        else (*own)[0] = T(i);
        return true;
      } else {
        return false;
      }
    });
    if (done) return;
  }
  target = array();
}

std::optional<Array> atom_dyad(ScalarDyad op, const Array& x, const Array& y) {
  if (auto a = atom_dyad_value(op, x, y)) return a->array();
  return std::nullopt;
}

}  // namespace vorn::verb
