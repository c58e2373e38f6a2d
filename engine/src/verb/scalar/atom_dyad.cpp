#include "verb/scalar/atom_dyad.hpp"

#include <cmath>
#include <cstdint>

namespace vorn::verb {

namespace {

// The atom's value as an integer when it is a dense boolean or integer atom.
std::optional<std::int64_t> int_atom(const Array& a) {
  if (a.sparse || a.rank() != 0) return std::nullopt;
  if (a.kind() == DataKind::I64) return a.data.view<std::int64_t>()[0];
  if (a.kind() == DataKind::Bool) return std::int64_t(a.data.view<std::uint8_t>()[0]);
  return std::nullopt;
}

std::optional<double> float_atom(const Array& a) {
  if (a.sparse || a.rank() != 0 || a.kind() != DataKind::F64) return std::nullopt;
  return a.data.view<double>()[0];
}

Atom of_int(std::int64_t v) { return Atom{DataKind::I64, v, 0}; }

std::optional<Atom> ints(ScalarDyad op, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  switch (op) {
    case ScalarDyad::Add: if (__builtin_add_overflow(a, b, &r)) return std::nullopt; return of_int(r);
    case ScalarDyad::Sub: if (__builtin_sub_overflow(a, b, &r)) return std::nullopt; return of_int(r);
    case ScalarDyad::Mul: if (__builtin_mul_overflow(a, b, &r)) return std::nullopt; return of_int(r);
    case ScalarDyad::Min: return of_int(a < b ? a : b);
    case ScalarDyad::Max: return of_int(a < b ? b : a);
    default: return std::nullopt;
  }
}

std::optional<Atom> floats(ScalarDyad op, double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  double r = 0;
  switch (op) {
    case ScalarDyad::Add: r = a + b; break;
    case ScalarDyad::Sub: r = a - b; break;
    case ScalarDyad::Mul: r = a * b; break;
    default: return std::nullopt;
  }
  if (!std::isfinite(r)) return std::nullopt;
  return Atom{DataKind::F64, 0, r};
}

std::optional<bool> compare(ScalarDyad op, std::int64_t a, std::int64_t b) {
  switch (op) {
    case ScalarDyad::Eq: return a == b;
    case ScalarDyad::Ne: return a != b;
    case ScalarDyad::Lt: return a < b;
    case ScalarDyad::Le: return a <= b;
    case ScalarDyad::Gt: return a > b;
    case ScalarDyad::Ge: return a >= b;
    default: return std::nullopt;
  }
}

}  // namespace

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

std::optional<Atom> atom_dyad_value(ScalarDyad op, const Array& x, const Array& y) {
  if (x.rank() != 0 || y.rank() != 0) return std::nullopt;  // the common decline, asked first
  const auto a = int_atom(x), b = int_atom(y);
  if (a && b) {
    // Integers compare exactly, under any tolerance.
    if (auto c = compare(op, *a, *b)) return Atom{DataKind::Bool, *c ? 1 : 0, 0};
    // Two booleans have dialect rules of their own for the kind of the answer.
    if (x.kind() == DataKind::Bool && y.kind() == DataKind::Bool) return std::nullopt;
    return ints(op, *a, *b);
  }
  const auto fa = a ? std::optional<double>(double(*a)) : float_atom(x);
  const auto fb = b ? std::optional<double>(double(*b)) : float_atom(y);
  if (!fa || !fb) return std::nullopt;
  return floats(op, *fa, *fb);
}

}  // namespace vorn::verb
