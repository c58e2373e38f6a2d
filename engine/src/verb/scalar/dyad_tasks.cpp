#include "verb/scalar/dyad_tasks.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "simd/level.hpp"
#include "verb/scalar/elementwise.hpp"
#include "verb/scalar/powers.hpp"

namespace vorn::verb {
namespace {

void check_side(const simd::Operand& s, std::uint64_t start, std::uint64_t count) {
  if (s.repeat == 0) invariant("an element-wise dyad with a repeat count of 0");
  if (count == 0) return;
  const std::uint64_t last = (start + count - 1) / s.repeat;
  if (s.offset > s.len || last >= s.len - s.offset) invariant("an element-wise dyad reads outside its operand");
}

bool common(ScalarDyad op) {
  return op == ScalarDyad::Add || op == ScalarDyad::Sub || op == ScalarDyad::Mul || op == ScalarDyad::Min ||
         op == ScalarDyad::Max;
}

// The dyads with dedicated kernels besides the common five: division on floats, the residue
// on integers. They compute what the element rules compute, only without a call per element.
bool fast_f64(ScalarDyad op) { return common(op) || op == ScalarDyad::DivJ || op == ScalarDyad::DivApl; }
bool fast_i64(ScalarDyad op) { return common(op) || op == ScalarDyad::Residue; }

// A vector store that straddles two cache lines costs a kernel bound by memory about a fifth of
// its speed. A long chunk's elements before the first 64-byte boundary of its output go to the
// kernel on their own, so that the rest is stored line by line; every element is computed as in
// one call. This gives the count of those first elements.
template <class T>
std::uint64_t line_head(std::span<T> out) {
  constexpr std::uintptr_t LINE = 64;
  if (out.size() < 1024) return 0;
  return (LINE - reinterpret_cast<std::uintptr_t>(out.data()) % LINE) % LINE / sizeof(T);
}

// The exponents whose powers are one IEEE operation, or two for a cube (verb/scalar/powers.hpp).
enum class PowBy : std::uint8_t { Square, Reciprocal, Root, Cube };

// The exponent of a chunk of powers that every position reads, the left side advancing with the
// output, where it is one of those.
std::optional<std::pair<PowBy, double>> fixed_power(const simd::Operand& l, const simd::Operand& r,
                                                    std::uint64_t start, std::uint64_t count) {
  if (l.repeat != 1 || l.elem == simd::Elem::Char || start / r.repeat != (start + count - 1) / r.repeat)
    return std::nullopt;
  const std::uint64_t at = r.offset + start / r.repeat;
  double e = 0;
  if (r.elem == simd::Elem::I64) e = static_cast<double>(static_cast<const std::int64_t*>(r.at)[at]);
  else if (r.elem == simd::Elem::F64) e = static_cast<const double*>(r.at)[at];
  else return std::nullopt;
  if (e == 2) return std::pair{PowBy::Square, e};
  if (e == -1) return std::pair{PowBy::Reciprocal, e};
  if (e == 0.5) return std::pair{PowBy::Root, e};
  if (e == 3) return std::pair{PowBy::Cube, e};
  return std::nullopt;
}

// Whether base x takes the element rule after the fixed steps: a zero or a negative base for the
// square, the reciprocal and the root; an integer whose square a double may not hold for the cube.
template <class T>
bool own_rule(PowBy by, T x) {
  if (by == PowBy::Cube) {
    if constexpr (std::is_same_v<T, std::int64_t>) return x < -powers::EXACT_SQUARES || x > powers::EXACT_SQUARES;
    return false;
  }
  const double v = static_cast<double>(x);
  return v == 0 || v < 0;
}

// n powers of x by such an exponent: the operation on every element, in a loop without branches
// (the roots and reciprocals of floats by the level's kernels); then,
// where some element has a rule of its own (-inf to the -1, and under APL's rules a zero; the
// root of a negative; the cube of an integer past powers::EXACT_SQUARES), each such element by
// the element rule, in order, so that an error is the general path's first.
template <class T>
bool fixed_steps(PowBy by, const T* x, double* out, std::uint64_t n, bool apl) {
  bool special = false;
  switch (by) {
    case PowBy::Square:
      for (std::uint64_t i = 0; i < n; ++i) out[i] = powers::square(static_cast<double>(x[i]));
      break;
    case PowBy::Reciprocal:
      if constexpr (std::is_same_v<T, double>) {
        special = !simd::kernels().reciprocal_f64(x, out, n, apl);
      } else {
        for (std::uint64_t i = 0; i < n; ++i) {
          const double v = static_cast<double>(x[i]);
          out[i] = powers::reciprocal(v);
          special |= (v == -std::numeric_limits<double>::infinity()) | (apl & (v == 0));
        }
      }
      break;
    case PowBy::Root:
      if constexpr (std::is_same_v<T, double>) {
        special = !simd::kernels().root_f64(x, out, n);
      } else {
        for (std::uint64_t i = 0; i < n; ++i) {
          const double v = static_cast<double>(x[i]);
          out[i] = powers::root(v);
          special |= v < 0;
        }
      }
      break;
    case PowBy::Cube:
      if constexpr (std::is_same_v<T, double>) {
        for (std::uint64_t i = 0; i < n; ++i) out[i] = powers::cube(x[i]);
      } else {
        // Within the exact squares, powers::cube's own first branch.
        for (std::uint64_t i = 0; i < n; ++i) {
          const double v = static_cast<double>(x[i]);
          out[i] = (v * v) * v;
          special |= own_rule(by, x[i]);
        }
      }
      break;
  }
  return special;
}

template <class T>
std::optional<Error> fixed_powers(PowBy by, double e, const T* x, std::span<double> out, const rules::Tol& tol,
                                  Span span) {
  const std::uint64_t n = out.size();
  if (!fixed_steps(by, x, out.data(), n, !tol.by_smaller)) return std::nullopt;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!own_rule(by, x[i])) continue;
    const double v = static_cast<double>(x[i]);
    Result<double> p = f64_op(ScalarDyad::Pow, tol, span, v, e);
    if (!p) return std::move(p.error());
    out[i] = *p;
  }
  return std::nullopt;
}

std::optional<Error> fixed_power_chunk(PowBy by, double e, const simd::Operand& l, std::uint64_t start,
                                       std::span<double> out, const rules::Tol& tol, Span span) {
  const std::uint64_t at = l.offset + start;
  switch (l.elem) {
    case simd::Elem::Bool: return fixed_powers(by, e, static_cast<const std::uint8_t*>(l.at) + at, out, tol, span);
    case simd::Elem::I64: return fixed_powers(by, e, static_cast<const std::int64_t*>(l.at) + at, out, tol, span);
    default: return fixed_powers(by, e, static_cast<const double*>(l.at) + at, out, tol, span);
  }
}

}  // namespace

std::uint64_t bytes_read(const simd::Operand& s, std::uint64_t n) {
  if (n == 0) return 0;
  return std::min((n - 1) / s.repeat + 1, s.len) * elem_bytes(s.elem);
}

std::uint64_t dyad_parallel_from(ScalarDyad op) { return common(op) ? par::LIGHT_PARALLEL_MIN : par::PARALLEL_MIN; }

void check_sides(const simd::Operand& l, const simd::Operand& r, std::uint64_t start, std::uint64_t count) {
  check_side(l, start, count);
  check_side(r, start, count);
}

namespace {

// n results of a truth kernel (truth_bool or truth_i64) into fresh storage of its result type.
template <class T, class Kernel>
Data truth_data(Kernel kernel, const simd::Operand& l, const simd::Operand& r, std::uint64_t n) {
  return *fill_result<T>(n, [&](std::uint64_t start, std::span<T> chunk) {
    check_sides(l, r, start, chunk.size());
    kernel(start, chunk.data(), chunk.size());
    return true;
  }, par::LIGHT_PARALLEL_MIN);
}

}  // namespace

Data truth_bool_data(std::uint8_t f, const simd::Operand& l, const simd::Operand& r, std::uint64_t n) {
  const auto& k = simd::kernels();
  const bool stream = streams(l, r, n);
  return truth_data<std::uint8_t>([&](std::uint64_t start, std::uint8_t* out, std::uint64_t count) {
    k.truth_bool(f, l, r, start, out, count, stream);
  }, l, r, n);
}

Data truth_i64_data(std::uint8_t f, const simd::Operand& l, const simd::Operand& r, std::uint64_t n) {
  const auto& k = simd::kernels();
  return truth_data<std::int64_t>([&](std::uint64_t start, std::int64_t* out, std::uint64_t count) {
    k.truth_i64(f, l, r, start, out, count);
  }, l, r, n);
}

bool dyad_i64_chunk(ScalarDyad op, const simd::Operand& l, const simd::Operand& r, std::uint64_t start,
                    std::span<std::int64_t> out) {
  if (out.empty()) return true;
  check_sides(l, r, start, out.size());
  if (fast_i64(op)) {
    const auto zip = [&](std::uint64_t at, std::uint64_t n) {
      return simd::kernels().zip_i64(static_cast<simd::ZipOp>(op), l, r, start + at, out.data() + at, n);
    };
    const std::uint64_t h = line_head(out);
    const bool first = h == 0 || zip(0, h);
    return zip(h, out.size() - h) && first;  // the whole chunk written, as by one call
  }
  return i64_general(op, l, r, start, out.data(), out.size());
}

std::optional<Data> real_roots(const simd::Operand& l, const simd::Operand& r, std::uint64_t n) {
  if (n == 0 || l.elem != simd::Elem::F64) return std::nullopt;
  check_sides(l, r, 0, n);
  const auto p = fixed_power(l, r, 0, n);
  if (!p || p->first != PowBy::Root) return std::nullopt;
  const double* x = static_cast<const double*>(l.at) + l.offset;
  return fill_result<double>(n, [&](std::uint64_t start, std::span<double> chunk) {
    return simd::kernels().root_f64(x + start, chunk.data(), chunk.size());
  }, dyad_parallel_from(ScalarDyad::Pow));
}

std::optional<Error> dyad_f64_chunk(ScalarDyad op, const simd::Operand& l, const simd::Operand& r, std::uint64_t start,
                                    std::span<double> out, const rules::Tol& tol, Span span) {
  if (out.empty()) return std::nullopt;
  check_sides(l, r, start, out.size());
  if (op == ScalarDyad::Pow)
    if (auto p = fixed_power(l, r, start, out.size()))
      return fixed_power_chunk(p->first, p->second, l, start, out, tol, span);
  if (fast_f64(op)) {
    const auto zip = [&](std::uint64_t at, std::uint64_t n) {
      return simd::kernels().zip_f64(static_cast<simd::ZipOp>(op), l, r, start + at, out.data() + at, n);
    };
    const std::uint64_t h = line_head(out);
    const bool nan_first = h != 0 && zip(0, h);
    const bool nan = zip(h, out.size() - h) || nan_first;
    // Minimum and maximum keep their NaN; the J rules judge the others' element by element,
    // and an APL division marks a nonzero numerator over zero with one.
    if (!nan || op == ScalarDyad::Min || op == ScalarDyad::Max) return std::nullopt;
    if (!tol.by_smaller && op != ScalarDyad::DivApl) return std::nullopt;
  }
  return f64_general(op, tol, span, l, r, start, out.data(), out.size());
}

}  // namespace vorn::verb
