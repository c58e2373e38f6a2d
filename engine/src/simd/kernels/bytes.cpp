// Booleans a vector of bytes at a time: how many ones, and where; whether bytes are 0 or 1. Every byte holds 0 or 1, so
// bytes add in byte lanes for up to 255 blocks before a lane could carry.
#include <cstring>

#include "simd/kernels/build.hpp"
#include "simd/kernels/lanes.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

constexpr std::uint64_t W = lanes::PART_BYTES;
constexpr std::uint64_t PARTS = 4;          // vectors per block: independent adds in flight
constexpr std::uint64_t BLOCK = PARTS * W;  // bytes per block
constexpr std::uint64_t ROUNDS = 255;       // blocks a byte lane takes before it could carry

typedef std::uint8_t BV __attribute__((vector_size(W)));
typedef std::uint64_t WV __attribute__((vector_size(W)));

[[gnu::always_inline]] inline BV load(const std::uint8_t* p) {
  BV v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The sum of a vector's byte lanes, each at most 255: pairs, then fours, then eights of lanes
// added within each 64-bit word, so no partial sum leaves its field.
[[gnu::always_inline]] inline std::uint64_t lane_sum(BV a) {
  WV w = reinterpret_cast<WV>(a);
  w = (w & 0x00FF00FF00FF00FFull) + ((w >> 8) & 0x00FF00FF00FF00FFull);
  w = (w & 0x0000FFFF0000FFFFull) + ((w >> 16) & 0x0000FFFF0000FFFFull);
  w = (w & 0x00000000FFFFFFFFull) + (w >> 32);
  std::uint64_t s = 0;
  for (std::uint64_t j = 0; j < W / 8; ++j) s += w[j];
  return s;
}

// Eight bytes of 0 or 1 as the low eight bits of a mask, byte j at bit j: each byte's one
// lands on its own bit of the top byte of the product, with no carries between them.
[[gnu::always_inline]] inline std::uint64_t bits_of(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w * 0x0102040810204080ull) >> 56;
}

// The or of a block's bytes folded into one word: byte j of the word is the or of the bytes at
// j modulo 8.
[[gnu::always_inline]] inline std::uint64_t block_or(const std::uint8_t* p) {
  BV any = load(p);
#pragma GCC unroll 4
  for (std::uint64_t k = 1; k < PARTS; ++k) any |= load(p + k * W);
  std::uint64_t seen = 0;
  for (std::uint64_t j = 0; j < W / 8; ++j) seen |= reinterpret_cast<WV>(any)[j];
  return seen;
}

}  // namespace

std::uint64_t count_ones(const std::uint8_t* x, std::uint64_t n) {
  std::uint64_t total = 0, i = 0;
  while (n - i >= BLOCK) {
    const std::uint64_t rounds = (n - i) / BLOCK < ROUNDS ? (n - i) / BLOCK : ROUNDS;
    BV acc[PARTS] = {};
    for (std::uint64_t r = 0; r < rounds; ++r, i += BLOCK) {
#pragma GCC unroll 4
      for (std::uint64_t k = 0; k < PARTS; ++k) acc[k] += load(x + i + k * W);
    }
    for (std::uint64_t k = 0; k < PARTS; ++k) total += lane_sum(acc[k]);
  }
  for (; i < n; ++i) total += x[i];
  return total;
}

bool any_above_one(const std::uint8_t* x, std::uint64_t n) {
  // A byte is above 1 exactly when a bit other than its lowest is set: the or of all bytes tells.
  std::uint64_t i = 0;
  for (; n - i >= BLOCK; i += BLOCK) {
    const std::uint64_t seen = block_or(x + i);
    if (seen & 0xFEFEFEFEFEFEFEFEull) return true;
  }
  std::uint8_t rest = 0;
  for (; i < n; ++i) rest |= x[i];
  return (rest & 0xFE) != 0;
}

std::uint64_t ones_at(const std::uint8_t* x, std::uint64_t n, std::int64_t base, std::int64_t* out) {
  std::uint64_t k = 0, i = 0;
  // A block of zeros costs one test; a block holding ones writes one position per one.
  for (; n - i >= BLOCK; i += BLOCK) {
    const std::uint64_t seen = block_or(x + i);
    if (seen == 0) continue;
    for (std::uint64_t b = 0; b < BLOCK; b += 64) {
      std::uint64_t m = 0;
#pragma GCC unroll 8
      for (std::uint64_t j = 0; j < 64; j += 8) m |= bits_of(x + i + b + j) << j;
      const std::int64_t at = base + static_cast<std::int64_t>(i + b);
      while (m != 0) {
        out[k++] = at + __builtin_ctzll(m);
        m &= m - 1;
      }
    }
  }
  for (; i < n; ++i)
    if (x[i] != 0) out[k++] = base + static_cast<std::int64_t>(i);
  return k;
}

}  // namespace vorn::simd::VORN_SIMD_NS
