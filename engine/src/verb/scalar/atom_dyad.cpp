#include "verb/scalar/atom_dyad.hpp"

namespace vorn::verb {

Array Atom::array() const {
  switch (kind) {
    case DataKind::Bool: return Array::scalar_bool(i != 0);
    case DataKind::F64: return Array::scalar_f64(f);
    default: return Array::scalar_i64(i);
  }
}

Result<Array> Atom::answer() const {
  switch (kind) {
    case DataKind::Bool: return Result<Array>(std::in_place, Shape{}, array::Buf<std::uint8_t>::one(std::uint8_t(i != 0)));
    case DataKind::F64: return Result<Array>(std::in_place, Shape{}, array::Buf<double>::one(f));
    default: return Result<Array>(std::in_place, Shape{}, array::Buf<std::int64_t>::one(i));
  }
}

}  // namespace vorn::verb
