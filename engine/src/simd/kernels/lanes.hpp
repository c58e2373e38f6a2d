#pragma once
// The eight-lane fold written on vectors. A block of eight lanes is held as the level's own
// vectors (four of two elements at baseline and v2, two of four at v3, one of eight at v4)
// while every lane still folds its elements one at a time in the same order, so all builds
// give the same bits. Written out element by element the compiler kept the lanes and their
// failure flags in scalar registers and on the stack; written as one vector of eight, the
// AVX2 build split it through the stack. Every function here is static: each level keeps its
// own copy.
#include <cstdint>

// Everything here is inlined into its caller, so the vectors never cross a call.
namespace vorn::simd::lanes {

// Tags of the two lane kinds the folds take.
typedef std::int64_t I8 __attribute__((vector_size(64)));
typedef double F8 __attribute__((vector_size(64)));

constexpr std::uint64_t LANES = 8;
constexpr std::uint64_t PREFETCH_BLOCKS = 40;  // blocks ahead of the walk

#if defined(__AVX512F__)
constexpr std::uint64_t PART_BYTES = 64;
#elif defined(__AVX__)
constexpr std::uint64_t PART_BYTES = 32;
#else
constexpr std::uint64_t PART_BYTES = 16;
#endif
constexpr std::uint64_t PARTS = 64 / PART_BYTES;  // vectors in a block of eight lanes
constexpr std::uint64_t PER = LANES / PARTS;      // lanes in one vector

typedef std::int64_t IP __attribute__((vector_size(PART_BYTES)));
typedef std::uint64_t UP __attribute__((vector_size(PART_BYTES)));
typedef double FP __attribute__((vector_size(PART_BYTES)));
typedef std::uint8_t BP __attribute__((vector_size(PART_BYTES / 8)));

template <class V>
struct PartOf;
template <>
struct PartOf<I8> {
  using type = IP;
};
template <>
struct PartOf<F8> {
  using type = FP;
};

template <class V, class E>
[[gnu::always_inline]] static inline V load(const E* p) {
  if constexpr (sizeof(E) == 1) {
    BP b;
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
  [[gnu::always_inline]] static inline IP step(IP x, IP a, IP& bad) {
    const IP r = reinterpret_cast<IP>(reinterpret_cast<UP>(x) + reinterpret_cast<UP>(a));
    bad |= (x ^ r) & (a ^ r);  // both signs differ from the sum's
    return r;
  }
};

// Integer sums that keep room: a lane fails once it reaches 2^59 in size, seed included. Each
// lane sum is then the sum of a run of the lane's elements, so every sum the strict fold from
// the right makes over the lanes' elements is below 8 * 2^59 = 2^62, and a fold that succeeds
// is one whose strict steps all stay within 64 bits. A lane below 2^59 plus any element that
// leaves 64 bits wraps to beyond 2^59, so the bound also catches the overflow.
struct IntSumRoom {
  static constexpr std::int64_t ROOM = std::int64_t{1} << 59;
  [[gnu::always_inline]] static inline IP step(IP x, IP a, IP& bad) {
    const IP r = reinterpret_cast<IP>(reinterpret_cast<UP>(x) + reinterpret_cast<UP>(a));
    bad |= (r > ROOM - 1) | (r < 1 - ROOM);
    return r;
  }
  [[gnu::always_inline]] static inline void seed(IP a, IP& bad) { bad |= (a > ROOM - 1) | (a < 1 - ROOM); }
};

// The scalar steps after IntSumRoom's lanes (joining them, then the first n mod 8 elements): a
// sum fails once it reaches 2^62 in size, which the lanes' sums stay below; an element that
// leaves 64 bits wraps to beyond it.
struct SumRoomStep {
  std::int64_t operator()(std::int64_t x, std::int64_t a, std::uint64_t& bad) const {
    constexpr std::int64_t ROOM = std::int64_t{1} << 62;
    const std::int64_t r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(a));
    bad |= static_cast<std::uint64_t>(r > ROOM - 1 || r < 1 - ROOM);
    return r;
  }
};

// Integer minimum and maximum never fail; the order of their steps cannot change the answer.
struct IntMin {
  [[gnu::always_inline]] static inline IP step(IP x, IP a, IP&) { return a < x ? a : x; }
};
struct IntMax {
  [[gnu::always_inline]] static inline IP step(IP x, IP a, IP&) { return a > x ? a : x; }
};

struct FloatAdd {
  [[gnu::always_inline]] static inline FP step(FP x, FP a, IP& bad) {
    const FP r = x + a;
    bad |= r != r;
    return r;
  }
};

struct FloatMul {
  [[gnu::always_inline]] static inline FP step(FP x, FP a, IP& bad) {
    const FP r = x * a;
    bad |= r != r;
    return r;
  }
};

// Minimum and maximum as the scalar steps: a NaN x gives way, of equal values x wins.
struct FloatMin {
  [[gnu::always_inline]] static inline FP step(FP x, FP a, IP&) { return x != x ? a : (a < x ? a : x); }
};
struct FloatMax {
  [[gnu::always_inline]] static inline FP step(FP x, FP a, IP&) { return x != x ? a : (a > x ? a : x); }
};

// Folds of + and * that fail on any operand not finite, as the fused folds do.
template <bool MUL>
struct FiniteArith {
  [[gnu::always_inline]] static inline FP step(FP x, FP a, IP& bad) {
    constexpr double MAXF = 1.7976931348623157e308;
    const IP mask = ~(IP{} + (std::int64_t{1} << 63));
    const FP ax = reinterpret_cast<FP>(reinterpret_cast<IP>(x) & mask);
    const FP aa = reinterpret_cast<FP>(reinterpret_cast<IP>(a) & mask);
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
  using P = typename PartOf<V>::type;
  const std::uint64_t r = n % LANES;
  P lane[PARTS];
  IP bad[PARTS] = {};
#pragma GCC unroll 4
  for (std::uint64_t k = 0; k < PARTS; ++k) lane[k] = load<P>(x + n - LANES + k * PER);
  if constexpr (requires { VS::seed(lane[0], bad[0]); })
    for (std::uint64_t k = 0; k < PARTS; ++k) VS::seed(lane[k], bad[k]);
  for (std::uint64_t s = n - 2 * LANES;; s -= LANES) {
    // One block of 8-byte elements is a cache line; asking for the line PREFETCH_BLOCKS blocks
    // ahead keeps more loads in flight than the hardware's own prefetch does (about 10 %).
    if constexpr (sizeof(E) * LANES >= 64)
      __builtin_prefetch(x + (s >= PREFETCH_BLOCKS * LANES ? s - PREFETCH_BLOCKS * LANES : 0));
#pragma GCC unroll 4
    for (std::uint64_t k = 0; k < PARTS; ++k) lane[k] = VS::step(load<P>(x + s + k * PER), lane[k], bad[k]);
    if (s == r) break;
  }
  std::uint64_t b = 0;
  for (std::uint64_t k = 0; k < PARTS; ++k)
    for (std::uint64_t j = 0; j < PER; ++j) b |= static_cast<std::uint64_t>(bad[k][j] < 0);
  A a = lane[PARTS - 1][PER - 1];
  for (std::uint64_t j = LANES - 1; j-- > 0;) a = sstep(static_cast<A>(lane[j / PER][j % PER]), a, b);
  for (std::uint64_t i = r; i-- > 0;) a = sstep(static_cast<A>(x[i]), a, b);
  ok = b == 0;
  return a;
}

}  // namespace vorn::simd::lanes
