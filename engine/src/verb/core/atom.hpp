#pragma once
// A boolean, integer or float atom as a plain value, and verbs applied to such atoms without an
// array between the steps. A verb built of pieces that each give an atom for atoms carries a
// mark (Verb::atoms, made by Verb::atom_marks); an application meeting an atom reads it and works
// on plain values, each piece by the same element rule its family applies to whole arrays.
// Anything the atom rules do not cover (another kind, an overflow, an error to come) is declined
// with nothing seen done, and the general application takes over from there.
#include <cmath>
#include <cstdint>
#include <optional>

#include "array/array.hpp"
#include "error/error.hpp"
#include "limits/here.hpp"
#include "verb/core/sole_atom.hpp"

namespace vorn::verb {

struct Verb;
struct Ctx;

// A boolean, integer or float atom held as a plain value: what a loop step computes before it
// needs an array, if it needs one at all.
struct Atom {
  DataKind kind = DataKind::I64;
  std::int64_t i = 0;  // Bool and I64
  double f = 0;        // F64

  Array array() const;
  // The same made inside a verb's answer, with no array moved into it.
  Result<Array> answer() const;
  // Whether it counts as true where a condition is tested: nonzero.
  bool truth() const { return kind == DataKind::F64 ? f != 0.0 : i != 0; }
  // The integer it is exactly (a float only when integral and well inside the integers), which
  // every rule for reading a float as an integer agrees on; else none.
  std::optional<std::int64_t> exact_integer() const {
    if (kind != DataKind::F64) return i;
    if (!(std::fabs(f) < 0x1p62) || f != std::trunc(f)) return std::nullopt;
    return static_cast<std::int64_t>(f);
  }
  // Writes the atom into `target` in place when target is a plain atom of the same kind whose
  // storage nobody else holds; else binds target to a fresh atom.
  void store(Array& target) const;
  // Writes the element into `target`, known to be a plain atom of the same kind whose storage
  // nobody else holds: store without its checks.
  void overwrite(Array& target) const;

 private:
  template <class Write>
  void as_stored(Write&& write) const;
};

namespace atom_detail {

// The first element of an atom's data of kind T, read in place when it lives in the array (an
// atom's usual storage), is a whole vector or a block of its own.
template <class T>
[[gnu::always_inline]] inline T first(const Data& d) {
  const array::Buf<T>& b = *d.get<T>();
  if (const auto* s = std::get_if<typename array::Buf<T>::Small>(&b.repr())) return s->items[0];
  if (const auto* w = std::get_if<typename array::Buf<T>::Whole>(&b.repr())) return (*w->vec)[0];
  if (const auto* f = std::get_if<typename array::Buf<T>::Foreign>(&b.repr()); f && f->len != 0) return f->ptr[0];
  return b.as_slice()[0];
}

}  // namespace atom_detail

// write(v) with the element as its kind stores it: a boolean as a byte, a float, else an integer.
template <class Write>
[[gnu::always_inline]] inline void Atom::as_stored(Write&& write) const {
  switch (kind) {
    case DataKind::Bool: return write(std::uint8_t(i));
    case DataKind::F64: return write(f);
    default: return write(i);
  }
}

inline void Atom::store(Array& target) const {
  as_stored([&](auto v) {
    if (auto* p = sole_atom<decltype(v)>(target)) *p = v;
    else target = array();
  });
}

inline void Atom::overwrite(Array& target) const {
  as_stored([&](auto v) { target.data.get<decltype(v)>()->sole()->front() = v; });
}

// The atom an array holds when it is a dense boolean, integer or float atom.
[[gnu::always_inline]] inline bool atom_of(const Array& a, Atom& out) {
  if (a.sparse || a.rank() != 0) return false;
  switch (a.kind()) {
    case DataKind::Bool: out = Atom{DataKind::Bool, std::int64_t(atom_detail::first<std::uint8_t>(a.data)), 0}; return true;
    case DataKind::I64: out = Atom{DataKind::I64, atom_detail::first<std::int64_t>(a.data), 0}; return true;
    case DataKind::F64: out = Atom{DataKind::F64, 0, atom_detail::first<double>(a.data)}; return true;
    default: return false;
  }
}

// The marks of Verb::atoms: applied to one such atom (ATOM_MONAD) or two (ATOM_DYAD), the verb
// gives one by atom arithmetic wherever its pieces accept the values.
inline constexpr std::uint8_t ATOM_MONAD = 1;
inline constexpr std::uint8_t ATOM_DYAD = 2;

// Verbs this deep at most take the atom steps: a step recurses once per level of the verb.
inline constexpr std::uint32_t ATOM_DEPTH = 32;

// v y and x v y on plain atoms: true with the answer in `out`; false, with nothing seen done but
// stop checks counted, where any piece declines. `here`: the running thread's counters.
bool atom_monad(const Verb& v, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here);
bool atom_dyad(const Verb& v, const Atom& x, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here);

}  // namespace vorn::verb
