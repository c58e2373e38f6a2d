#include "verb/dyad_tasks.hpp"

#include "simd/level.hpp"
#include "verb/elementwise.hpp"

namespace vorn::verb {
namespace {

void check_side(const simd::Operand& s, std::uint64_t start, std::uint64_t count) {
  if (s.repeat == 0) invariant("an element-wise dyad with a repeat count of 0");
  if (count == 0) return;
  const std::uint64_t last = (start + count - 1) / s.repeat;
  if (s.offset > s.len || last >= s.len - s.offset) invariant("an element-wise dyad reads outside its operand");
}

bool fast(ScalarDyad op) {
  return op == ScalarDyad::Add || op == ScalarDyad::Sub || op == ScalarDyad::Mul || op == ScalarDyad::Min ||
         op == ScalarDyad::Max;
}

}  // namespace

void check_sides(const simd::Operand& l, const simd::Operand& r, std::uint64_t start, std::uint64_t count) {
  check_side(l, start, count);
  check_side(r, start, count);
}

bool dyad_i64_chunk(ScalarDyad op, const simd::Operand& l, const simd::Operand& r, std::uint64_t start,
                    std::span<std::int64_t> out) {
  if (out.empty()) return true;
  check_sides(l, r, start, out.size());
  if (fast(op)) return simd::kernels().zip_i64(static_cast<simd::ZipOp>(op), l, r, start, out.data(), out.size());
  return i64_general(op, l, r, start, out.data(), out.size());
}

std::optional<Error> dyad_f64_chunk(ScalarDyad op, const simd::Operand& l, const simd::Operand& r, std::uint64_t start,
                                    std::span<double> out, const Tol& tol, Span span) {
  if (out.empty()) return std::nullopt;
  check_sides(l, r, start, out.size());
  if (fast(op)) {
    const bool nan = simd::kernels().zip_f64(static_cast<simd::ZipOp>(op), l, r, start, out.data(), out.size());
    // Minimum and maximum keep their NaN; the J rules judge the others' element by element.
    if (!nan || !tol.by_smaller || op == ScalarDyad::Min || op == ScalarDyad::Max) return std::nullopt;
  }
  return f64_general(op, tol, span, l, r, start, out.data(), out.size());
}

}  // namespace vorn::verb
