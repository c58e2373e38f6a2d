#pragma once
// The per-chunk tasks of the integer and float scalar dyads: each chunk of the output runs
// the kernels of the chosen CPU level, the dedicated ones for Add, Sub, Mul, Min and Max and
// the general element path for every other code.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "array/array.hpp"
#include "array/fresh.hpp"
#include "error/error.hpp"
#include "par/fill.hpp"
#include "simd/kernels.hpp"
#include "verb/core/codes.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {

// A side of boolean, integer or float elements: position p reads element offset + p / repeat.
inline simd::Operand side(std::span<const std::uint8_t> v, std::uint64_t offset, std::uint64_t repeat) {
  return {v.data(), v.size(), offset, repeat, simd::Elem::Bool};
}
inline simd::Operand side(std::span<const std::int64_t> v, std::uint64_t offset, std::uint64_t repeat) {
  return {v.data(), v.size(), offset, repeat, simd::Elem::I64};
}
inline simd::Operand side(std::span<const double> v, std::uint64_t offset, std::uint64_t repeat) {
  return {v.data(), v.size(), offset, repeat, simd::Elem::F64};
}
inline simd::Operand side(std::span<const char32_t> v, std::uint64_t offset, std::uint64_t repeat) {
  return {v.data(), v.size(), offset, repeat, simd::Elem::Char};
}

// Integer results of boolean and integer sides: true when every element of the chunk is
// exact; false after an overflow or for a code or value the integer path does not cover.
bool dyad_i64_chunk(ScalarDyad op, const simd::Operand& l, const simd::Operand& r, std::uint64_t start,
                    std::span<std::int64_t> out);

// Float results of boolean, integer and float sides: nothing, or the error of the chunk's
// first element that has no value. Under the J rules a chunk of Add, Sub or Mul that made a
// NaN is computed again on the general path, which decides whether the NaN is an error.
std::optional<Error> dyad_f64_chunk(ScalarDyad op, const simd::Operand& l, const simd::Operand& r, std::uint64_t start,
                                    std::span<double> out, const rules::Tol& tol, Span span);

// The powers by one half of n floats, side l read at every position, against one exponent that
// every position reads: the real roots in one pass that also looks for a base below zero. None
// where some base is below zero (the powers leave the reals) or the sides are not of that form.
std::optional<Data> real_roots(const simd::Operand& l, const simd::Operand& r, std::uint64_t n);

// Truth function f (numbered as J's m b., f < 16) of two sides, n results: of boolean sides
// as booleans; of boolean or integer sides on every bit of the 64-bit words as integers.
Data truth_bool_data(std::uint8_t f, const simd::Operand& l, const simd::Operand& r, std::uint64_t n);
Data truth_i64_data(std::uint8_t f, const simd::Operand& l, const simd::Operand& r, std::uint64_t n);

inline std::uint64_t elem_bytes(simd::Elem e) { return e == simd::Elem::Bool ? 1 : e == simd::Elem::Char ? 4 : 8; }
// The bytes of side s that n results read.
std::uint64_t bytes_read(const simd::Operand& s, std::uint64_t n);
// Whether a kernel that reads and writes this many bytes writes its result past the cache (the
// kernels' `stream`).
inline bool streams(std::uint64_t bytes) { return bytes >= simd::STREAM_BYTES; }
// Whether an element-wise kernel giving n byte results of sides l and r writes them past the cache.
inline bool streams(const simd::Operand& l, const simd::Operand& r, std::uint64_t n) {
  return streams(n + bytes_read(l, n) + bytes_read(r, n));
}

// The length from which the dyad's kernel goes to the pool: par::LIGHT_PARALLEL_MIN for one cheap
// operation per element (addition, subtraction, multiplication, minimum and maximum), else
// par::PARALLEL_MIN.
std::uint64_t dyad_parallel_from(ScalarDyad op);

// n results filled chunk by chunk (call(start, chunk) gives the chunk's flag) into fresh
// storage that no one zeroes first: the data, or none when a chunk answered false. Parallel
// from `from` elements.
template <class T, class F>
std::optional<Data> fill_result(std::uint64_t n, F&& call, std::uint64_t from = par::PARALLEL_MIN) {
  array::Fresh<T> out(n);
  if (!par::fill_into(out.span(), std::forward<F>(call), from)) return std::nullopt;
  return std::optional<Data>(std::in_place, std::move(out).into_buf());  // made in place, not moved
}

// The same for chunks that can fail (call gives std::optional<Error>): the data or the error.
template <class T, class F>
Result<Data> try_fill_result(std::uint64_t n, F&& call, std::uint64_t from = par::PARALLEL_MIN) {
  array::Fresh<T> out(n);
  if (auto e = par::try_fill_into(out.span(), std::forward<F>(call), from)) return std::unexpected(std::move(*e));
  return Result<Data>(std::in_place, std::move(out).into_buf());  // made in place, not moved
}

// The same over `into`, the storage of an operand that nothing else holds, which the results
// replace: each block of a chunk is computed into a buffer of the thread's own and then copied
// over the elements it read, so no kernel writes where it reads and a chunk computed again (a
// NaN judged element by element) reads its operands as they were.
inline constexpr std::uint64_t OVER_BLOCK = 2048;
template <class T, class F>
std::optional<Error> try_fill_over(std::span<T> into, F&& call, std::uint64_t from = par::PARALLEL_MIN) {
  return par::try_fill_into(into, [&](std::uint64_t start, std::span<T> chunk) -> std::optional<Error> {
    alignas(64) T block[OVER_BLOCK];
    for (std::uint64_t at = 0; at < chunk.size(); at += OVER_BLOCK) {
      const std::uint64_t m = std::min(OVER_BLOCK, chunk.size() - at);
      if (auto e = call(start + at, std::span<T>(block, m))) return e;
      std::memcpy(chunk.data() + at, block, m * sizeof(T));
    }
    return std::nullopt;
  }, from);
}

// A broken invariant unless every index the chunk forms lies inside its side.
void check_sides(const simd::Operand& l, const simd::Operand& r, std::uint64_t start, std::uint64_t count);

}  // namespace vorn::verb
