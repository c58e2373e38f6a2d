#pragma once
// The eight-lane fold written on vectors of eight elements. Each level's build maps one vector
// onto its own registers (four at baseline, two at v3, one at v4) while every lane still folds
// its elements one at a time in the same order, so all builds give the same bits. Written out
// element by element the compiler kept the lanes and their failure flags in scalar registers
// and on the stack. Every function here is static: each level keeps its own copy.
#include <cstdint>

// Everything here is inlined into its caller, so the vectors never cross a call.
namespace vorn::simd::lanes {

typedef std::int64_t I8 __attribute__((vector_size(64)));
typedef std::uint64_t U8 __attribute__((vector_size(64)));
typedef double F8 __attribute__((vector_size(64)));
typedef std::uint8_t B8 __attribute__((vector_size(8)));

constexpr std::uint64_t LANES = 8;
constexpr std::uint64_t PREFETCH_BLOCKS = 40;  // blocks ahead of the walk

template <class V, class E>
[[gnu::always_inline]] static inline V load(const E* p) {
  if constexpr (sizeof(E) == 1) {
    B8 b;
    __builtin_memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, V);
  } else {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  }
}

// Internal to each translation unit, like everything here: every level compiles its own copy.
namespace {

// Vector steps: lane = x op lane, a failing lane gets its sign bit set in `bad`.
struct IntAdd {
  [[gnu::always_inline]] static inline I8 step(I8 x, I8 a, I8& bad) {
    const I8 r = reinterpret_cast<I8>(reinterpret_cast<U8>(x) + reinterpret_cast<U8>(a));
    bad |= (x ^ r) & (a ^ r);  // both signs differ from the sum's
    return r;
  }
};

struct FloatAdd {
  [[gnu::always_inline]] static inline F8 step(F8 x, F8 a, I8& bad) {
    const F8 r = x + a;
    bad |= r != r;
    return r;
  }
};

struct FloatMul {
  [[gnu::always_inline]] static inline F8 step(F8 x, F8 a, I8& bad) {
    const F8 r = x * a;
    bad |= r != r;
    return r;
  }
};

// Minimum and maximum as the scalar steps: a NaN x gives way, of equal values x wins.
struct FloatMin {
  [[gnu::always_inline]] static inline F8 step(F8 x, F8 a, I8&) { return x != x ? a : (a < x ? a : x); }
};
struct FloatMax {
  [[gnu::always_inline]] static inline F8 step(F8 x, F8 a, I8&) { return x != x ? a : (a > x ? a : x); }
};

// Folds of + and * that fail on any operand not finite, as the fused folds do.
template <bool MUL>
struct FiniteArith {
  [[gnu::always_inline]] static inline F8 step(F8 x, F8 a, I8& bad) {
    constexpr double MAXF = 1.7976931348623157e308;
    const I8 mask = ~(I8{} + (std::int64_t{1} << 63));
    const F8 ax = reinterpret_cast<F8>(reinterpret_cast<I8>(x) & mask);
    const F8 aa = reinterpret_cast<F8>(reinterpret_cast<I8>(a) & mask);
    bad |= ~((ax <= MAXF) & (aa <= MAXF));
    if constexpr (MUL) return x * a;
    else return x + a;
  }
};

}  // namespace

// The lane fold of n >= 2 * LANES elements: lanes seeded with the last eight elements, blocks
// of eight walked from the end down to the block at n mod 8, each lane updated as element op
// lane; then the lanes combined as L0 op (L1 op (... op L7)) and the first n mod 8 elements
// folded in from the right with the scalar step, which ORs 1 into its flag on failure.
template <class V, class A, class VS, class E, class SStep>
[[gnu::always_inline]] static inline A fold(const E* x, std::uint64_t n, bool& ok, SStep sstep) {
  const std::uint64_t r = n % LANES;
  V lane = load<V>(x + n - LANES);
  I8 bad = {};
  for (std::uint64_t s = n - 2 * LANES;; s -= LANES) {
    // One block of 8-byte elements is a cache line; asking for the line PREFETCH_BLOCKS blocks
    // ahead keeps more loads in flight than the hardware's own prefetch does (about 10 %).
    if constexpr (sizeof(E) * LANES >= 64)
      __builtin_prefetch(x + (s >= PREFETCH_BLOCKS * LANES ? s - PREFETCH_BLOCKS * LANES : 0));
    lane = VS::step(load<V>(x + s), lane, bad);
    if (s == r) break;
  }
  std::uint64_t b = 0;
  for (std::uint64_t j = 0; j < LANES; ++j) b |= static_cast<std::uint64_t>(bad[j] < 0);
  A a = lane[LANES - 1];
  for (std::uint64_t j = LANES - 1; j-- > 0;) a = sstep(static_cast<A>(lane[j]), a, b);
  for (std::uint64_t i = r; i-- > 0;) a = sstep(static_cast<A>(x[i]), a, b);
  ok = b == 0;
  return a;
}

}  // namespace vorn::simd::lanes
