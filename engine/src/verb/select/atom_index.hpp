#pragma once
// One element of a simple list at an atom index, read where it lies: J's i { y, APL's Y[I] and
// I⊃Y on a boolean, integer or float list, as a loop step reads it. Whatever else the general
// selection covers (a float or boxed index, another rank, an index outside the list, which is its
// error) is declined with nothing done.
#include <cstdint>

#include "array/array.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

// Whether x f y for the primitive p selects, for an atom x and a list y, the element of y at x.
inline bool indexes_one_atom(const Prim& p) {
  switch (p.dyad.code) {
    case DyadOp::From:
    case DyadOp::Pick: return true;
    case DyadOp::SelectAxis: return p.dyad.axis == 0 && p.dyad.leading && p.dyad.rank == 1;
    default: return false;
  }
}

namespace atom_detail {

template <class T>
[[gnu::always_inline]] inline T element(const Data& d, std::uint64_t k) {
  return d.get<T>()->as_slice()[k];
}

}  // namespace atom_detail

// x p y for a primitive indexes_one_atom takes: true with the element in `out`; false, nothing
// done, where the general selection is to answer.
[[gnu::always_inline]] inline bool atom_index(const Prim& p, const Atom& x, const Array& y, Atom& out) {
  if (x.kind == DataKind::F64 || y.rank() != 1 || y.sparse || y.proto) return false;
  const std::uint64_t n = y.shape[0];
  std::int64_t k = x.i;
  // J counts a negative index from the end; APL counts from its origin.
  if (p.dyad.code == DyadOp::From) {
    if (k < 0) k += static_cast<std::int64_t>(n);
  } else if (__builtin_sub_overflow(k, p.dyad.origin, &k)) {
    return false;
  }
  if (k < 0 || static_cast<std::uint64_t>(k) >= n) return false;
  const auto at = static_cast<std::uint64_t>(k);
  switch (y.kind()) {
    case DataKind::Bool: out = Atom{DataKind::Bool, atom_detail::element<std::uint8_t>(y.data, at), 0}; return true;
    case DataKind::I64: out = Atom{DataKind::I64, atom_detail::element<std::int64_t>(y.data, at), 0}; return true;
    case DataKind::F64: out = Atom{DataKind::F64, 0, atom_detail::element<double>(y.data, at)}; return true;
    default: return false;
  }
}

}  // namespace vorn::verb
