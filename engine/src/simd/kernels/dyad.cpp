// Element-wise dyads over one output chunk: the fast arithmetic of float and integer results,
// the comparisons of booleans, integers, floats and characters, and the truth functions. Each operation is element by element
// in IEEE double or 64-bit integer arithmetic, so widening the loops to the level's vectors
// changes no bit.
#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#include "rules/tol.hpp"
#include "simd/kernels/build.hpp"
#include "simd/kernels/lanes.hpp"
#include "simd/kernels/pack.hpp"
#include "simd/kernels/walk.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

constexpr double INF = __builtin_inf();
constexpr double NAN_MARK = __builtin_nan("");

template <Elem E>
struct Of;
template <>
struct Of<Elem::Bool> {
  using type = std::uint8_t;
};
template <>
struct Of<Elem::I64> {
  using type = std::int64_t;
};
template <>
struct Of<Elem::F64> {
  using type = double;
};
template <>
struct Of<Elem::Char> {
  using type = std::uint32_t;
};

// One stretch: n results from a run (or a fixed element) on each side. `bad` collects what
// the operation reports (a NaN, an overflow) without leaving the loop.
template <class Out, class L, class R, class F>
inline void stretch(const L* __restrict a, bool af, const R* __restrict b, bool bf, Out* __restrict out,
                    std::uint64_t n, std::uint64_t& bad, F f) {
  std::uint64_t acc = 0;
  if (!af && !bf) {
    for (std::uint64_t k = 0; k < n; ++k) out[k] = f(a[k], b[k], acc);
  } else if (!af) {
    const R y = b[0];
    for (std::uint64_t k = 0; k < n; ++k) out[k] = f(a[k], y, acc);
  } else if (!bf) {
    const L x = a[0];
    for (std::uint64_t k = 0; k < n; ++k) out[k] = f(x, b[k], acc);
  } else {
    const Out v = f(a[0], b[0], acc);
    for (std::uint64_t k = 0; k < n; ++k) out[k] = v;
  }
  bad |= acc;
}

template <class Out, class L, class R, class F>
inline std::uint64_t zip(const Operand& l, const Operand& r, std::uint64_t start, Out* out, std::uint64_t count, F f) {
  const L* a = static_cast<const L*>(l.at);
  const R* b = static_cast<const R*>(r.at);
  std::uint64_t bad = 0;
  walk::stretches(l, r, start, count,
                  [&](std::uint64_t i, std::uint64_t n, std::uint64_t li, bool lf, std::uint64_t ri, bool rf) {
                    stretch(a + li, lf, b + ri, rf, out + i, n, bad, f);
                  });
  return bad;
}

// ---- float results ----

// Two float lists side by side: four of the level's vectors at a time, the NaN marks of two
// results taken in one comparison. The plain loop checked and masked every vector, and its
// checks cost as much as the arithmetic. `g` takes doubles or vectors of them alike.
template <class G>
inline void float_lists(const double* __restrict a, const double* __restrict b, double* __restrict out,
                        std::uint64_t n, std::uint64_t& bad, G g) {
  using lanes::FP;
  using lanes::IP;
  constexpr std::uint64_t PER = sizeof(FP) / sizeof(double), BLOCK = 4 * PER;
  IP ordered = ~IP{};
  std::uint64_t k = 0;
  for (; k + BLOCK <= n; k += BLOCK) {
    FP v[4];
#pragma GCC unroll 4
    for (std::uint64_t p = 0; p < 4; ++p) {
      v[p] = g(lanes::load<FP>(a + k + p * PER), lanes::load<FP>(b + k + p * PER));
      __builtin_memcpy(out + k + p * PER, &v[p], sizeof(FP));
    }
    ordered &= ((v[0] == v[0]) & (v[1] == v[1])) & ((v[2] == v[2]) & (v[3] == v[3]));
  }
  std::uint64_t acc = 0;
  for (std::uint64_t j = 0; j < PER; ++j) acc |= static_cast<std::uint64_t>(ordered[j] == 0);
  for (; k < n; ++k) {
    const double v = g(a[k], b[k]);
    out[k] = v;
    acc |= static_cast<std::uint64_t>(v != v);
  }
  bad |= acc;
}

// The dyads whose element step `g` is one IEEE operation: two float lists take the vector
// loop, every other stretch the plain one.
template <class L, class R, class G>
inline bool zip_float(const Operand& l, const Operand& r, std::uint64_t start, double* out, std::uint64_t count, G g) {
  const L* a = static_cast<const L*>(l.at);
  const R* b = static_cast<const R*>(r.at);
  std::uint64_t bad = 0;
  auto f = [&](L x, R y, std::uint64_t& acc) {
    const double v = g(static_cast<double>(x), static_cast<double>(y));
    acc |= static_cast<std::uint64_t>(v != v);
    return v;
  };
  walk::stretches(l, r, start, count,
                  [&](std::uint64_t i, std::uint64_t n, std::uint64_t li, bool lf, std::uint64_t ri, bool rf) {
                    if constexpr (std::is_same_v<L, double> && std::is_same_v<R, double>) {
                      if (!lf && !rf) return float_lists(a + li, b + ri, out + i, n, bad, g);
                    }
                    stretch(a + li, lf, b + ri, rf, out + i, n, bad, f);
                  });
  return bad != 0;
}

template <class L, class R>
bool zip_f64_pair(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, double* out, std::uint64_t count) {
  // A NaN result is marked by its failing self-comparison.
  auto nan = [](double v) { return static_cast<std::uint64_t>(v != v); };
  switch (op) {
    case ZipOp::Add: return zip_float<L, R>(l, r, start, out, count, [](auto x, auto y) { return x + y; });
    case ZipOp::Sub: return zip_float<L, R>(l, r, start, out, count, [](auto x, auto y) { return x - y; });
    case ZipOp::Mul: return zip_float<L, R>(l, r, start, out, count, [](auto x, auto y) { return x * y; });
    case ZipOp::DivJ:
      return zip<double, L, R>(l, r, start, out, count, [&](L x, R y, std::uint64_t& bad) {
               const double u = static_cast<double>(x), w = static_cast<double>(y);
               const double by_zero = u == 0 ? 0.0 : __builtin_copysign(INF, u) * __builtin_copysign(1.0, w);
               const double v = w == 0 ? by_zero : u / w;
               bad |= nan(v);
               return v;
             }) != 0;
    case ZipOp::DivApl:
      return zip<double, L, R>(l, r, start, out, count, [&](L x, R y, std::uint64_t& bad) {
               const double u = static_cast<double>(x), w = static_cast<double>(y);
               const double v = w == 0 ? (u == 0 ? 1.0 : NAN_MARK) : u / w;
               bad |= nan(v);
               return v;
             }) != 0;
    case ZipOp::Min:
      return zip<double, L, R>(l, r, start, out, count, [&](L x, R y, std::uint64_t& bad) {
               const double u = static_cast<double>(x), w = static_cast<double>(y);
               const double v = (u != u || w < u) ? w : u;
               bad |= nan(v);
               return v;
             }) != 0;
    case ZipOp::Max:
      return zip<double, L, R>(l, r, start, out, count, [&](L x, R y, std::uint64_t& bad) {
               const double u = static_cast<double>(x), w = static_cast<double>(y);
               const double v = (u != u || w > u) ? w : u;
               bad |= nan(v);
               return v;
             }) != 0;
    case ZipOp::Residue: break;
  }
  return false;
}

template <class L>
bool zip_f64_left(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, double* out, std::uint64_t count) {
  switch (r.elem) {
    case Elem::Bool: return zip_f64_pair<L, std::uint8_t>(op, l, r, start, out, count);
    case Elem::I64: return zip_f64_pair<L, std::int64_t>(op, l, r, start, out, count);
    case Elem::F64: return zip_f64_pair<L, double>(op, l, r, start, out, count);
    case Elem::Char: break;
  }
  return false;
}

// ---- integer results ----

constexpr std::uint64_t HALF = std::uint64_t{1} << 31;

#if defined(__AVX2__)
// The low WIDENED bytes of v, each widened to 64 bits with its sign, stored at o.
constexpr std::size_t WIDENED = 4;
[[gnu::always_inline]] inline void put_widened(std::int64_t* o, __m128i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_cvtepi8_epi64(v));
}
#elif defined(__SSE4_1__)
constexpr std::size_t WIDENED = 2;
[[gnu::always_inline]] inline void put_widened(std::int64_t* o, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_cvtepi8_epi64(v));
}
#endif

// Two boolean lists whose dyad is one byte operation giving -1 to 2: `bytes` on 16 bytes of
// each side at a time, each byte widened to 64 bits with its sign, rather than each side
// widened first and the dyad taken on 64-bit lanes.
template <class Bytes, class One>
inline void bool_lists(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::int64_t* __restrict out,
                       std::uint64_t n, Bytes bytes, One one) {
  std::uint64_t k = 0;
#if defined(__SSE4_1__)
  for (; k + 16 <= n; k += 16) {
    const __m128i d = bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)));
    [&]<std::size_t... J>(std::index_sequence<J...>) {
      (put_widened(out + k + J * WIDENED, _mm_srli_si128(d, J * WIDENED)), ...);
    }(std::make_index_sequence<16 / WIDENED>{});
  }
#endif
  for (; k < n; ++k) out[k] = one(static_cast<std::int64_t>(a[k]), static_cast<std::int64_t>(b[k]));
}

// The dyads of two boolean lists that bool_lists takes: the byte operation and the step on one
// pair; none for the others.
template <class F>
inline bool with_bool_bytes(ZipOp op, F f) {
  switch (op) {
    case ZipOp::Add:
      return f([](__m128i x, __m128i y) { return _mm_add_epi8(x, y); }, [](std::int64_t x, std::int64_t y) { return x + y; });
    case ZipOp::Sub:
      return f([](__m128i x, __m128i y) { return _mm_sub_epi8(x, y); }, [](std::int64_t x, std::int64_t y) { return x - y; });
    case ZipOp::Mul:
    case ZipOp::Min:
      return f([](__m128i x, __m128i y) { return _mm_and_si128(x, y); }, [](std::int64_t x, std::int64_t y) { return x & y; });
    case ZipOp::Max:
      return f([](__m128i x, __m128i y) { return _mm_or_si128(x, y); }, [](std::int64_t x, std::int64_t y) { return x | y; });
    default: return false;
  }
}

template <class L, class R>
bool zip_i64_pair(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
                  std::uint64_t count) {
  using U = std::uint64_t;
  using I = std::int64_t;
  if constexpr (std::is_same_v<L, std::uint8_t> && std::is_same_v<R, std::uint8_t>) {
    const std::uint8_t* a = static_cast<const std::uint8_t*>(l.at);
    const std::uint8_t* b = static_cast<const std::uint8_t*>(r.at);
    // Nothing here overflows.
    const bool done = with_bool_bytes(op, [&](auto bytes, auto one) {
      walk::stretches(l, r, start, count,
                      [&](std::uint64_t i, std::uint64_t n, std::uint64_t li, bool lf, std::uint64_t ri, bool rf) {
                        if (!lf && !rf) return bool_lists(a + li, b + ri, out + i, n, bytes, one);
                        std::uint64_t none = 0;
                        stretch(a + li, lf, b + ri, rf, out + i, n, none,
                                [&](std::uint8_t x, std::uint8_t y, std::uint64_t&) { return one(x, y); });
                      });
      return true;
    });
    if (done) return true;
  }
  std::uint64_t bad = 0;
  switch (op) {
    case ZipOp::Add:
      // Overflow: both operands' signs differ from the sum's.
      bad = zip<I, L, R>(l, r, start, out, count, [](L x, R y, std::uint64_t& b) {
        const I u = static_cast<I>(x), w = static_cast<I>(y);
        const I v = static_cast<I>(static_cast<U>(u) + static_cast<U>(w));
        b |= static_cast<U>((u ^ v) & (w ^ v));
        return v;
      });
      break;
    case ZipOp::Sub:
      // Overflow: the operands' signs differ and the difference's differs from the left one's.
      bad = zip<I, L, R>(l, r, start, out, count, [](L x, R y, std::uint64_t& b) {
        const I u = static_cast<I>(x), w = static_cast<I>(y);
        const I v = static_cast<I>(static_cast<U>(u) - static_cast<U>(w));
        b |= static_cast<U>((u ^ w) & (u ^ v));
        return v;
      });
      break;
    case ZipOp::Mul:
      if constexpr (std::is_same_v<L, std::int64_t> && std::is_same_v<R, std::int64_t>) {
        // Factors within 32 bits cannot overflow, and their products vectorise; a chunk with
        // a larger factor is done again with the exact test.
        const U wide = zip<I, L, R>(l, r, start, out, count, [](L x, R y, std::uint64_t& b) {
          b |= ((static_cast<U>(x) + HALF) | (static_cast<U>(y) + HALF)) >> 32;
          return static_cast<I>(static_cast<U>(x) * static_cast<U>(y));
        });
        if (wide != 0) {
          bad = zip<I, L, R>(l, r, start, out, count, [](L x, R y, std::uint64_t& b) {
            I v;
            b |= static_cast<U>(__builtin_mul_overflow(x, y, &v)) << 63;
            return v;
          });
        }
      } else {
        // A factor of 0 or 1 never overflows.
        zip<I, L, R>(l, r, start, out, count,
                     [](L x, R y, std::uint64_t&) { return static_cast<I>(x) * static_cast<I>(y); });
      }
      break;
    case ZipOp::Residue:
      // y modulo x with the sign of x; the moduli 0 and -1 never divide.
      zip<I, L, R>(l, r, start, out, count,
                   [](L x, R y, std::uint64_t&) { return rules::int_residue(static_cast<I>(x), static_cast<I>(y)); });
      break;
    case ZipOp::DivJ:
    case ZipOp::DivApl: return false;
    case ZipOp::Min:
      zip<I, L, R>(l, r, start, out, count, [](L x, R y, std::uint64_t&) {
        const I u = static_cast<I>(x), w = static_cast<I>(y);
        return w < u ? w : u;
      });
      break;
    case ZipOp::Max:
      zip<I, L, R>(l, r, start, out, count, [](L x, R y, std::uint64_t&) {
        const I u = static_cast<I>(x), w = static_cast<I>(y);
        return w > u ? w : u;
      });
      break;
  }
  return (bad >> 63) == 0;
}

template <class L>
bool zip_i64_left(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
                  std::uint64_t count) {
  switch (r.elem) {
    case Elem::Bool: return zip_i64_pair<L, std::uint8_t>(op, l, r, start, out, count);
    case Elem::I64: return zip_i64_pair<L, std::int64_t>(op, l, r, start, out, count);
    case Elem::F64:
    case Elem::Char: break;
  }
  return false;
}

// ---- comparisons ----

// x op y on one pair of elements, in C: Eq, Ne, Lt and Le (Gt and Ge arrive with their sides
// swapped).
template <CmpOp Op, class C>
inline std::uint8_t holds(C u, C w) {
  if constexpr (Op == CmpOp::Eq) return static_cast<std::uint8_t>(u == w);
  else if constexpr (Op == CmpOp::Ne) return static_cast<std::uint8_t>(u != w);
  else if constexpr (Op == CmpOp::Lt) return static_cast<std::uint8_t>(u < w);
  else return static_cast<std::uint8_t>(u <= w);
}

// One stretch of a comparison of two sides of one kind (64-bit integers, character codes,
// booleans), AF and BF saying which side stays on its first element, a vector of results at a
// time. The lanes give the mask of =, < or > (the complement of <=), packed down to bytes;
// ~: and <= take the packed mask's complement.
template <CmpOp Op, class T, bool AF, bool BF>
inline void packed_stretch(const T* __restrict a, const T* __restrict b, std::uint8_t* __restrict out,
                           std::uint64_t n, bool stream) {
  using Lanes = std::conditional_t<sizeof(T) == 8, pack::QV, std::conditional_t<sizeof(T) == 4, pack::DV, pack::BV>>;
  constexpr std::uint64_t PER = pack::W / sizeof(T);  // lanes per vector
  constexpr std::uint64_t VECS = sizeof(T);           // vectors per vector of bytes
  constexpr bool FLIP = Op == CmpOp::Ne || Op == CmpOp::Le;
  const Lanes fa = Lanes{} + (AF ? a[0] : T{}), fb = Lanes{} + (BF ? b[0] : T{});
  const pack::BV ones = pack::BV{} + 1;
  auto mask = [&](std::uint64_t k) {
    const Lanes u = AF ? fa : pack::load<Lanes>(a + k), w = BF ? fb : pack::load<Lanes>(b + k);
    if constexpr (Op == CmpOp::Eq || Op == CmpOp::Ne) return reinterpret_cast<pack::V>(u == w);
    else if constexpr (Op == CmpOp::Lt) return reinterpret_cast<pack::V>(u < w);
    else return reinterpret_cast<pack::V>(u > w);
  };
  auto vec = [&](std::uint64_t k) {
    pack::V c[VECS];
#pragma GCC unroll 8
    for (std::uint64_t j = 0; j < VECS; ++j) c[j] = mask(k + j * PER);
    pack::BV r;
    if constexpr (VECS == 8) r = reinterpret_cast<pack::BV>(pack::bytes_q(c));
    else if constexpr (VECS == 4) r = reinterpret_cast<pack::BV>(pack::bytes_d(c));
    else r = reinterpret_cast<pack::BV>(c[0]);
    return reinterpret_cast<pack::V>(FLIP ? ~r & ones : r & ones);
  };
  pack::emit(out, n, stream, vec, [&](std::uint64_t k) { return holds<Op, T>(a[AF ? 0 : k], b[BF ? 0 : k]); });
}

// Byte results over the stretches of two sides: a stretch where both sides stay on one element
// is that pair's answer, both(li, ri), set throughout; any other is run(AF, BF, i, n, li, ri),
// AF and BF (std::bool_constant) saying which side stays, so each case is compiled on its own.
template <class Both, class Run>
inline void byte_stretches(const Operand& l, const Operand& r, std::uint64_t start, std::uint64_t count,
                           std::uint8_t* out, Both both, Run run) {
  walk::stretches(l, r, start, count,
                  [&](std::uint64_t i, std::uint64_t n, std::uint64_t li, bool lf, std::uint64_t ri, bool rf) {
                    if (lf && rf) return (void)__builtin_memset(out + i, both(li, ri), n);
                    if (lf) return run(std::true_type{}, std::false_type{}, i, n, li, ri);
                    if (rf) return run(std::false_type{}, std::true_type{}, i, n, li, ri);
                    run(std::false_type{}, std::false_type{}, i, n, li, ri);
                  });
}

template <CmpOp Op, class L, class R>
void compare_exact(const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out, std::uint64_t count,
                   bool stream) {
  const L* a = static_cast<const L*>(l.at);
  const R* b = static_cast<const R*>(r.at);
  if constexpr (std::is_same_v<L, R>) {
    byte_stretches(
        l, r, start, count, out, [&](std::uint64_t li, std::uint64_t ri) { return holds<Op, L>(a[li], b[ri]); },
        [&](auto af, auto bf, std::uint64_t i, std::uint64_t n, std::uint64_t li, std::uint64_t ri) {
          packed_stretch<Op, L, decltype(af)::value, decltype(bf)::value>(a + li, b + ri, out + i, n, stream);
        });
  } else {
    // A boolean against an integer compares in 64 bits.
    zip<std::uint8_t, L, R>(l, r, start, out, count, [](L x, R y, std::uint64_t&) {
      return holds<Op, std::int64_t>(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
    });
  }
}

// The tolerant comparison of one pair of doubles.
template <CmpOp Op, bool Smaller>
inline std::uint8_t holds_near(double u, double w, double ct) {
  if constexpr (Op == CmpOp::Eq) return static_cast<std::uint8_t>(rules::tol_eq<Smaller>(u, w, ct));
  else if constexpr (Op == CmpOp::Ne) return static_cast<std::uint8_t>(!rules::tol_eq<Smaller>(u, w, ct));
  // Below y, x is tolerantly equal when y - x, its distance exactly, is within the bound;
  // at or below y it is less or equal whatever the bound says.
  else if constexpr (Op == CmpOp::Lt) return static_cast<std::uint8_t>((u < w) & !(w - u < ct * rules::tol_reference<Smaller>(u, w)));
  else return static_cast<std::uint8_t>((u <= w) | (__builtin_fabs(u - w) < ct * rules::tol_reference<Smaller>(u, w)));
}

// After a block with a near element, the blocks that follow are likely to hold one too (runs of
// equal elements, or x common in the list): so many go straight to the full test before the
// next look.
constexpr std::uint64_t FULL_AFTER_NEAR = 3;
// The most blocks of two lists tested in full between two looks (see looked_stretch).
constexpr std::uint64_t NEAR_RUN_MAX = 64;

// Tolerant = and ~: of two float lists, the tolerance at most 1/100. Two elements within the
// tolerance have one sign and magnitudes whose bits, as integers, differ by less than
// ct 2^54 + 2 (the doubles between them number at most 2 |x - y| over the larger one's
// spacing), so the upper 32 bits of their magnitudes differ by at most far_steps(ct). A block
// whose every pair differs by more there has the plain answer, at a few integer steps a pair
// instead of the full test's nine.
inline std::uint32_t far_steps(double ct) {
  return static_cast<std::uint32_t>((ct * 0x1p54 * 1.001 + 2) * 0x1p-32) + 1;
}

// Whether one of the W pairs a[j], b[j] lies within `steps` in the upper halves of their
// magnitudes' bits; the halves of two vectors are gathered into one in the order the level's
// shuffle gives, which is of no account here.
inline bool near_pair(const double* __restrict a, const double* __restrict b, std::uint32_t steps) {
  using pack::DV;
  using pack::FV;
  constexpr std::uint64_t PER = pack::W / sizeof(double);
  const DV magnitude = DV{} + 0x7FFFFFFFu, shift = DV{} + steps, span = DV{} + 2 * steps;
  auto upper = [&](const double* p) {
    const DV x = reinterpret_cast<DV>(pack::load<FV>(p)), y = reinterpret_cast<DV>(pack::load<FV>(p + PER));
#if defined(__AVX2__)
    return __builtin_shufflevector(x, y, 1, 3, 9, 11, 5, 7, 13, 15) & magnitude;
#else
    return __builtin_shufflevector(x, y, 1, 3, 5, 7) & magnitude;
#endif
  };
  DV any = DV{};
#pragma GCC unroll 4
  for (std::uint64_t j = 0; j < pack::W; j += 2 * PER) {
    // Within the distance exactly when the shifted difference lies in [0, 2 steps].
    const DV d = upper(a + j) - upper(b + j) + shift;
    any |= reinterpret_cast<DV>(d <= span);
  }
  DV zero = DV{};
  return __builtin_memcmp(&any, &zero, sizeof any) != 0;
}

// One stretch of a tolerant comparison of two float sides, as packed_stretch: each lane takes
// the operations of holds_near in the same order, so its bits are the element rule's.
template <CmpOp Op, bool Smaller, bool AF, bool BF>
inline void tolerant_stretch(const double* __restrict a, const double* __restrict b, std::uint8_t* __restrict out,
                             std::uint64_t n, double ct, bool stream) {
  using pack::FV;
  using pack::QV;
  constexpr std::uint64_t PER = pack::W / sizeof(double);
  const FV fa = FV{} + a[0], fb = FV{} + b[0], bound = FV{} + ct;
  const QV magnitude = QV{} + INT64_MAX;
  const pack::BV ones = pack::BV{} + 1;
  const auto abs = [&](FV v) { return reinterpret_cast<FV>(reinterpret_cast<QV>(v) & magnitude); };
  auto mask = [&](std::uint64_t k) {
    const FV u = AF ? fa : pack::load<FV>(a + k), w = BF ? fb : pack::load<FV>(b + k);
    const FV au = abs(u), aw = abs(w);
    const FV near = bound * (Smaller ? (aw < au ? aw : au) : (aw > au ? aw : au));
    if constexpr (Op == CmpOp::Eq || Op == CmpOp::Ne) return reinterpret_cast<pack::V>((u == w) | (abs(u - w) < near));
    else if constexpr (Op == CmpOp::Lt) return reinterpret_cast<pack::V>((u < w) & ~(w - u < near));
    else return reinterpret_cast<pack::V>((u <= w) | (abs(u - w) < near));
  };
  auto vec = [&](std::uint64_t k) {
    pack::V c[8];
#pragma GCC unroll 8
    for (std::uint64_t j = 0; j < 8; ++j) c[j] = mask(k + j * PER);
    const pack::BV r = reinterpret_cast<pack::BV>(pack::bytes_q(c));
    return reinterpret_cast<pack::V>(Op == CmpOp::Ne ? ~r & ones : r & ones);
  };
  pack::emit(out, n, stream, vec, [&](std::uint64_t k) { return holds_near<Op, Smaller>(a[AF ? 0 : k], b[BF ? 0 : k], ct); });
}

// Tolerant = and ~: of two float lists by blocks of W results on whole blocks of out: a block
// with no near pair (near_pair) is the plain answer; from a block with one, a run of blocks is
// tested in full without a look, each near look in a row doubling the run, so that lists of
// many equal neighbours pay for few looks.
template <CmpOp Op, bool Smaller>
inline void looked_stretch(const double* __restrict a, const double* __restrict b, std::uint8_t* __restrict out,
                           std::uint64_t n, double ct, bool stream, std::uint32_t steps) {
  constexpr std::uint64_t W = pack::W;
  auto full = [&](std::uint64_t k, std::uint64_t m) {
    tolerant_stretch<Op, Smaller, false, false>(a + k, b + k, out + k, m, ct, stream);
  };
  std::uint64_t k = (W - reinterpret_cast<std::uintptr_t>(out) % W) % W;
  if (n < k + W) return full(0, n);
  if (k != 0) full(0, k);
  const pack::V plain = reinterpret_cast<pack::V>(pack::BV{} + static_cast<std::uint8_t>(Op == CmpOp::Ne));
  std::uint64_t run = FULL_AFTER_NEAR + 1;
  while (k + W <= n) {
    if (near_pair(a + k, b + k, steps)) {
      const std::uint64_t m = std::min(run * W, n - k);
      full(k, m);
      k += m;
      run = std::min(2 * run, NEAR_RUN_MAX);
      continue;
    }
    if (stream) pack::put_past(out + k, plain);
    else pack::put(out + k, plain);
    k += W;
    run = FULL_AFTER_NEAR + 1;
  }
  if (stream) _mm_sfence();
  if (k < n) full(k, n - k);
}

// Tolerant = and ~: against one fixed value x only elements near it can match. When the
// tolerance is at most 1/100 a match lies within ct |x| / (1 - ct) of x, below `reach` (3 ct |x|
// and a few of the least subnormals, so rounding cannot shrink it); a block with no element
// that near takes the plain answer, any other block is worked out in full. The same bits as
// the full test, at the cost of one distance per element.
constexpr double NEAR_CT_MAX = 0.01;

constexpr std::uint64_t NEAR_BLOCK = 64;

// Whether a whole block of floats holds an element within reach of x: the least distance, NaN
// distances passed over as the count below passes them, against the reach. Two running
// minima, so neither waits on the other.
inline bool near_in_block(double x, const double* __restrict v, double reach) {
  using pack::FV;
  using pack::QV;
  constexpr std::uint64_t PER = pack::W / sizeof(double);
  const FV at = FV{} + x;
  const QV magnitude = QV{} + INT64_MAX;
  FV least[2] = {FV{} + INF, FV{} + INF};
#pragma GCC unroll 16
  for (std::uint64_t j = 0; j < NEAR_BLOCK; j += PER) {
    const FV d = reinterpret_cast<FV>(reinterpret_cast<QV>(pack::load<FV>(v + j) - at) & magnitude);
    FV& m = least[j / PER % 2];
    m = d < m ? d : m;
  }
  const FV m = least[1] < least[0] ? least[1] : least[0];
  return pack::any(reinterpret_cast<QV>(m <= FV{} + reach));
}

// One block of against_fixed; m is the block's length, a constant but for the last block, so
// the answer of a block with no near element is stored whole rather than by a string store.
// Without `scan` the block is worked out in full at once. True when it was worked out in full.
template <CmpOp Op, bool Smaller, class V>
inline bool fixed_block(double x, const V* __restrict v, std::uint8_t* __restrict o, std::uint64_t m, double ct,
                        double reach, bool scan, bool stream = false) {
  constexpr std::uint8_t NE = Op == CmpOp::Ne;
  if (scan) {
    std::uint64_t near = 0;  // a count, not a flag: the sum vectorises
    bool counted = false;
    if constexpr (std::is_same_v<V, double>) {
      if (m == NEAR_BLOCK) {
        near = near_in_block(x, v, reach);
        counted = true;
      }
    }
    if (!counted)
      for (std::uint64_t j = 0; j < m; ++j) near += __builtin_fabs(static_cast<double>(v[j]) - x) <= reach;
    if (near == 0) {
      if (stream && m == NEAR_BLOCK) {
        const pack::V plain = reinterpret_cast<pack::V>(pack::BV{} + NE);
        for (std::uint64_t j = 0; j < NEAR_BLOCK; j += pack::W) pack::put_past(o + j, plain);
      } else {
        __builtin_memset(o, NE, m);
      }
      return false;
    }
  }
  if constexpr (std::is_same_v<V, double>) {
    tolerant_stretch<Op, Smaller, true, false>(&x, v, o, m, ct, false);
  } else {
    for (std::uint64_t j = 0; j < m; ++j)
      o[j] = static_cast<std::uint8_t>(rules::tol_eq<Smaller>(x, static_cast<double>(v[j]), ct)) ^ NE;
  }
  return true;
}

template <CmpOp Op, bool Smaller, class V>
inline void against_fixed(double x, const V* __restrict b, std::uint8_t* __restrict out, std::uint64_t n, double ct,
                          bool stream) {
  constexpr std::uint64_t BLOCK = NEAR_BLOCK;
  const double reach = 3 * ct * __builtin_fabs(x) + 4 * __DBL_DENORM_MIN__;
  // An infinity or a NaN has no finite reach: every block is worked out in full.
  const bool finite = __builtin_isfinite(x);
  std::uint64_t k = 0;
  // Past the cache, the blocks are put on whole lines of out: the results before the first
  // line boundary make a short block of their own.
  stream = stream && n >= 2 * BLOCK;
  if (stream) {
    k = (BLOCK - reinterpret_cast<std::uintptr_t>(out) % BLOCK) % BLOCK;
    if (k != 0) fixed_block<Op, Smaller>(x, b, out, k, ct, reach, finite);
  }
  std::uint64_t full = 0;  // blocks still to work out in full without a scan
  for (; k + BLOCK <= n; k += BLOCK) {
    const bool scan = finite && full == 0;
    full = fixed_block<Op, Smaller>(x, b + k, out + k, BLOCK, ct, reach, scan, stream) && scan ? FULL_AFTER_NEAR
           : full > 0                                                                       ? full - 1
                                                                                            : 0;
  }
  if (stream) _mm_sfence();
  if (k < n) fixed_block<Op, Smaller>(x, b + k, out + k, n - k, ct, reach, finite);
}

template <CmpOp Op, bool Smaller, class L, class R>
void compare_tolerant(const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out, std::uint64_t count,
                      double ct, bool stream) {
  const L* a = static_cast<const L*>(l.at);
  const R* b = static_cast<const R*>(r.at);
  constexpr bool EQUALITY = Op == CmpOp::Eq || Op == CmpOp::Ne;
  if constexpr (std::is_same_v<L, double> && std::is_same_v<R, double>) {
    const bool skip = EQUALITY && ct <= NEAR_CT_MAX;
    const std::uint32_t steps = skip ? far_steps(ct) : 0;
    byte_stretches(
        l, r, start, count, out,
        [&](std::uint64_t li, std::uint64_t ri) { return holds_near<Op, Smaller>(a[li], b[ri], ct); },
        [&](auto af, auto bf, std::uint64_t i, std::uint64_t n, std::uint64_t li, std::uint64_t ri) {
          if constexpr (decltype(af)::value) {
            if (skip) return against_fixed<Op, Smaller>(a[li], b + ri, out + i, n, ct, stream);
          } else if constexpr (decltype(bf)::value) {
            if (skip) return against_fixed<Op, Smaller>(b[ri], a + li, out + i, n, ct, stream);
          }
          if constexpr (EQUALITY && !decltype(af)::value && !decltype(bf)::value) {
            if (skip) return looked_stretch<Op, Smaller>(a + li, b + ri, out + i, n, ct, stream, steps);
          }
          tolerant_stretch<Op, Smaller, decltype(af)::value, decltype(bf)::value>(a + li, b + ri, out + i, n, ct, stream);
        });
    return;
  }
  if constexpr (EQUALITY) {
    if (ct <= NEAR_CT_MAX) {
      std::uint64_t bad = 0;
      walk::stretches(l, r, start, count,
                      [&](std::uint64_t i, std::uint64_t n, std::uint64_t li, bool lf, std::uint64_t ri, bool rf) {
                        if (lf && !rf)
                          return against_fixed<Op, Smaller>(static_cast<double>(a[li]), b + ri, out + i, n, ct,
                                                            stream);
                        if (rf && !lf)
                          return against_fixed<Op, Smaller>(static_cast<double>(b[ri]), a + li, out + i, n, ct,
                                                            stream);
                        stretch(a + li, lf, b + ri, rf, out + i, n, bad, [ct](L x, R y, std::uint64_t&) {
                          return holds_near<Op, Smaller>(static_cast<double>(x), static_cast<double>(y), ct);
                        });
                      });
      return;
    }
  }
  zip<std::uint8_t, L, R>(l, r, start, out, count, [ct](L x, R y, std::uint64_t&) {
    return holds_near<Op, Smaller>(static_cast<double>(x), static_cast<double>(y), ct);
  });
}

template <CmpOp Op, class L, class R>
void compare_op(const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out, std::uint64_t count,
                double ct, bool by_smaller, bool stream) {
  if constexpr (std::is_same_v<L, double> || std::is_same_v<R, double>) {
    if (by_smaller) compare_tolerant<Op, true, L, R>(l, r, start, out, count, ct, stream);
    else compare_tolerant<Op, false, L, R>(l, r, start, out, count, ct, stream);
  } else {
    compare_exact<Op, L, R>(l, r, start, out, count, stream);
  }
}

template <class L, class R>
void compare_pair(CmpOp op, const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out,
                  std::uint64_t count, double ct, bool by_smaller, bool stream) {
  switch (op) {
    case CmpOp::Eq: return compare_op<CmpOp::Eq, L, R>(l, r, start, out, count, ct, by_smaller, stream);
    case CmpOp::Ne: return compare_op<CmpOp::Ne, L, R>(l, r, start, out, count, ct, by_smaller, stream);
    case CmpOp::Lt: return compare_op<CmpOp::Lt, L, R>(l, r, start, out, count, ct, by_smaller, stream);
    case CmpOp::Le: return compare_op<CmpOp::Le, L, R>(l, r, start, out, count, ct, by_smaller, stream);
    default: return;
  }
}

template <class L>
void compare_left(CmpOp op, const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out,
                  std::uint64_t count, double ct, bool by_smaller, bool stream) {
  switch (r.elem) {
    case Elem::Bool: return compare_pair<L, std::uint8_t>(op, l, r, start, out, count, ct, by_smaller, stream);
    case Elem::I64: return compare_pair<L, std::int64_t>(op, l, r, start, out, count, ct, by_smaller, stream);
    case Elem::F64: return compare_pair<L, double>(op, l, r, start, out, count, ct, by_smaller, stream);
    case Elem::Char: return;
  }
}

// ---- truth functions ----

// x f y on every bit: the four masks pick which of the four bit pairs give 1.
template <class T>
struct Truth {
  T m3, m2, m1, m0;
  explicit Truth(std::uint8_t f)
      : m3(T(0) - T((f >> 3) & 1)), m2(T(0) - T((f >> 2) & 1)), m1(T(0) - T((f >> 1) & 1)), m0(T(0) - T(f & 1)) {}
  T operator()(T x, T y) const { return (m3 & ~(x | y)) | (m2 & ~x & y) | (m1 & x & ~y) | (m0 & x & y); }
};

// Truth function F of x and y on every bit, in its plainest form.
template <std::uint8_t F, class T>
[[gnu::always_inline]] inline T truth_of(T x, T y) {
  if constexpr (F == 0) return x & ~x;
  else if constexpr (F == 1) return x & y;
  else if constexpr (F == 2) return x & ~y;
  else if constexpr (F == 3) return x;
  else if constexpr (F == 4) return ~x & y;
  else if constexpr (F == 5) return y;
  else if constexpr (F == 6) return x ^ y;
  else if constexpr (F == 7) return x | y;
  else if constexpr (F == 8) return ~(x | y);
  else if constexpr (F == 9) return ~(x ^ y);
  else if constexpr (F == 10) return ~y;
  else if constexpr (F == 11) return x | ~y;
  else if constexpr (F == 12) return ~x;
  else if constexpr (F == 13) return ~x | y;
  else if constexpr (F == 14) return ~(x & y);
  else return x | ~x;
}

// One stretch of truth function F of booleans, AF and BF saying which side stays on its first
// element, a vector of bytes at a time.
template <std::uint8_t F, bool AF, bool BF>
inline void truth_stretch(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                          std::uint8_t* __restrict out, std::uint64_t n, bool stream) {
  using pack::BV;
  const BV fa = BV{} + a[0], fb = BV{} + b[0], ones = BV{} + 1;
  auto vec = [&](std::uint64_t k) {
    const BV x = AF ? fa : pack::load<BV>(a + k), y = BF ? fb : pack::load<BV>(b + k);
    return reinterpret_cast<pack::V>(truth_of<F>(x, y) & ones);
  };
  pack::emit(out, n, stream, vec, [&](std::uint64_t k) {
    return static_cast<std::uint8_t>(truth_of<F, std::uint8_t>(a[AF ? 0 : k], b[BF ? 0 : k]) & 1);
  });
}

template <std::uint8_t F>
void truth_bool_as(const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out, std::uint64_t count,
                   bool stream) {
  const std::uint8_t* a = static_cast<const std::uint8_t*>(l.at);
  const std::uint8_t* b = static_cast<const std::uint8_t*>(r.at);
  byte_stretches(
      l, r, start, count, out,
      [&](std::uint64_t li, std::uint64_t ri) { return truth_of<F, std::uint8_t>(a[li], b[ri]) & 1; },
      [&](auto af, auto bf, std::uint64_t i, std::uint64_t n, std::uint64_t li, std::uint64_t ri) {
        truth_stretch<F, decltype(af)::value, decltype(bf)::value>(a + li, b + ri, out + i, n, stream);
      });
}

using TruthBool = void (*)(const Operand&, const Operand&, std::uint64_t, std::uint8_t*, std::uint64_t, bool);
template <std::uint8_t... F>
constexpr std::array<TruthBool, 16> truth_bools(std::integer_sequence<std::uint8_t, F...>) {
  return {&truth_bool_as<F>...};
}
// Each of the sixteen functions compiled on its own, so each is only the operations it needs.
constexpr std::array<TruthBool, 16> TRUTH_BOOL = truth_bools(std::make_integer_sequence<std::uint8_t, 16>{});

template <class L, class R>
void truth_i64_pair(std::uint8_t f, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
                    std::uint64_t count) {
  using U = std::uint64_t;
  const Truth<U> t(f);
  zip<std::int64_t, L, R>(l, r, start, out, count, [t](L x, R y, std::uint64_t&) {
    return static_cast<std::int64_t>(t(static_cast<U>(static_cast<std::int64_t>(x)), static_cast<U>(static_cast<std::int64_t>(y))));
  });
}

template <class L>
void truth_i64_left(std::uint8_t f, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
                    std::uint64_t count) {
  switch (r.elem) {
    case Elem::Bool: return truth_i64_pair<L, std::uint8_t>(f, l, r, start, out, count);
    case Elem::I64: return truth_i64_pair<L, std::int64_t>(f, l, r, start, out, count);
    case Elem::F64:
    case Elem::Char: return;
  }
}

}  // namespace

bool zip_f64(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, double* out, std::uint64_t count) {
  switch (l.elem) {
    case Elem::Bool: return zip_f64_left<std::uint8_t>(op, l, r, start, out, count);
    case Elem::I64: return zip_f64_left<std::int64_t>(op, l, r, start, out, count);
    case Elem::F64: return zip_f64_left<double>(op, l, r, start, out, count);
    case Elem::Char: break;
  }
  return false;
}

bool zip_i64(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
             std::uint64_t count) {
  switch (l.elem) {
    case Elem::Bool: return zip_i64_left<std::uint8_t>(op, l, r, start, out, count);
    case Elem::I64: return zip_i64_left<std::int64_t>(op, l, r, start, out, count);
    case Elem::F64:
    case Elem::Char: break;
  }
  return false;
}

void compare(CmpOp op, const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out,
             std::uint64_t count, double ct, bool by_smaller, bool stream) {
  // x > y is y < x, and x >= y is y <= x: the tolerance is symmetric.
  const Operand* a = &l;
  const Operand* b = &r;
  if (op == CmpOp::Gt || op == CmpOp::Ge) {
    a = &r;
    b = &l;
    op = op == CmpOp::Gt ? CmpOp::Lt : CmpOp::Le;
  }
  switch (a->elem) {
    case Elem::Bool: return compare_left<std::uint8_t>(op, *a, *b, start, out, count, ct, by_smaller, stream);
    case Elem::I64: return compare_left<std::int64_t>(op, *a, *b, start, out, count, ct, by_smaller, stream);
    case Elem::F64: return compare_left<double>(op, *a, *b, start, out, count, ct, by_smaller, stream);
    case Elem::Char:
      if (b->elem == Elem::Char)
        return compare_pair<std::uint32_t, std::uint32_t>(op, *a, *b, start, out, count, ct, by_smaller, stream);
      return;
  }
}

void truth_bool(std::uint8_t f, const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out,
                std::uint64_t count, bool stream) {
  if (l.elem != Elem::Bool || r.elem != Elem::Bool || f >= 16) return;
  TRUTH_BOOL[f](l, r, start, out, count, stream);
}

void truth_i64(std::uint8_t f, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
               std::uint64_t count) {
  switch (l.elem) {
    case Elem::Bool: return truth_i64_left<std::uint8_t>(f, l, r, start, out, count);
    case Elem::I64: return truth_i64_left<std::int64_t>(f, l, r, start, out, count);
    case Elem::F64:
    case Elem::Char: return;
  }
}

}  // namespace vorn::simd::VORN_SIMD_NS
