#pragma once
// The one element of an atom its holder alone holds, for writing a new atom in place.
#include "array/array.hpp"

namespace vorn::verb {

// The one element of `a` for writing in place: a dense row-major atom of T's kind whose block the
// engine made and `a` alone holds; else null.
template <class T>
inline T* sole_atom(Array& a) {
  if (a.kind() != array::KIND_OF<T> || a.rank() != 0 || a.sparse || a.proto || a.layout != Layout::RowMajor)
    return nullptr;
  auto own = a.data.get<T>()->sole();
  return own && own->size() == 1 ? own->data() : nullptr;
}

}  // namespace vorn::verb
