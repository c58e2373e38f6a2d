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

std::optional<Array> ints(ScalarDyad op, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  switch (op) {
    case ScalarDyad::Add: if (__builtin_add_overflow(a, b, &r)) return std::nullopt; return Array::scalar_i64(r);
    case ScalarDyad::Sub: if (__builtin_sub_overflow(a, b, &r)) return std::nullopt; return Array::scalar_i64(r);
    case ScalarDyad::Mul: if (__builtin_mul_overflow(a, b, &r)) return std::nullopt; return Array::scalar_i64(r);
    case ScalarDyad::Min: return Array::scalar_i64(a < b ? a : b);
    case ScalarDyad::Max: return Array::scalar_i64(a < b ? b : a);
    default: return std::nullopt;
  }
}

std::optional<Array> floats(ScalarDyad op, double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  double r = 0;
  switch (op) {
    case ScalarDyad::Add: r = a + b; break;
    case ScalarDyad::Sub: r = a - b; break;
    case ScalarDyad::Mul: r = a * b; break;
    default: return std::nullopt;
  }
  if (!std::isfinite(r)) return std::nullopt;
  return Array::scalar_f64(r);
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

std::optional<Array> atom_dyad(ScalarDyad op, const Array& x, const Array& y) {
  const auto a = int_atom(x), b = int_atom(y);
  if (a && b) {
    // Integers compare exactly, under any tolerance.
    if (auto c = compare(op, *a, *b)) return Array::scalar_bool(*c);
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
