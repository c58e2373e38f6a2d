#include "verb/scalar/atom_dyad.hpp"

namespace vorn::verb {

namespace {

// One element of kind T in place, copied as the start of each atom made here: an element written
// into a fresh buffer and copied on at once is read back wider than it was written, which stalls,
// where a copy of this one reads memory no recent store touched. Made on first use, as an atom
// may be made while other files' statics are still being made.
template <class T>
const array::Buf<T>& one() {
  static const array::Buf<T> b = array::Buf<T>::one(T{});
  return b;
}

// The atom x: the buffer copied from one<T>(), then x written where it stays.
template <class T>
[[gnu::always_inline]] inline Result<Array> answer_of(T x) {
  Result<Array> r(std::in_place, Shape{}, array::Buf<T>(one<T>()));
  r->data.get<T>()->sole()->front() = x;
  return r;
}

template <class T>
[[gnu::always_inline]] inline Array array_of(T x) {
  Array a(Shape{}, array::Buf<T>(one<T>()));
  a.data.get<T>()->sole()->front() = x;
  return a;
}

}  // namespace

Array Atom::array() const {
  switch (kind) {
    case DataKind::Bool: return array_of(std::uint8_t(i != 0));
    case DataKind::F64: return array_of(f);
    default: return array_of(i);
  }
}

Result<Array> Atom::answer() const {
  switch (kind) {
    case DataKind::Bool: return answer_of(std::uint8_t(i != 0));
    case DataKind::F64: return answer_of(f);
    default: return answer_of(i);
  }
}

}  // namespace vorn::verb
