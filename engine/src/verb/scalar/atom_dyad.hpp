#pragma once
// A scalar dyad on two atoms computed directly, for the cases whose answer cannot differ from
// the whole-array path: integer and boolean atoms without overflow, finite floats with a finite
// answer. Anything else (another kind, an overflow, a tolerant comparison of floats, an operation
// not listed) is left to the whole-array path, which also gives every error.
#include <cstdint>
#include <optional>

#include "array/array.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

// A boolean, integer or float atom held as a plain value: what a loop step computes before it
// needs an array, if it needs one at all.
struct Atom {
  DataKind kind = DataKind::I64;
  std::int64_t i = 0;  // Bool and I64
  double f = 0;        // F64

  Array array() const;
  // Whether it counts as true where a condition is tested: nonzero.
  bool truth() const { return kind == DataKind::F64 ? f != 0.0 : i != 0; }
  // Writes the atom into `target` in place when target is a plain atom of the same kind whose
  // storage nobody else holds; else binds target to a fresh atom.
  void store(Array& target) const;
};

std::optional<Atom> atom_dyad_value(ScalarDyad op, const Array& x, const Array& y);
std::optional<Array> atom_dyad(ScalarDyad op, const Array& x, const Array& y);

}  // namespace vorn::verb
