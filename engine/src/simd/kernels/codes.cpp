// Character codes to integers and back, a vector at a time: 32-bit codes widened into 64-bit
// lanes, 64-bit integers checked and narrowed into codes, and codes cut to bytes for text. Each
// result element depends on its own source element only, so every level gives the same values.
// Every level works on 16-byte vectors: where 256-bit operations are split in two (first
// generation Zen), the 32-byte forms of these loops ran no faster, and narrowing, whose lanes
// cross the halves, ran at half the speed; the later levels still bring unsigned minima and
// their own encodings.
#include <cstring>

#include "simd/kernels/build.hpp"
#include "simd/kernels/store.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

constexpr std::uint64_t VB = 16;  // bytes per vector

typedef std::uint64_t QV __attribute__((vector_size(VB)));  // two integers
typedef std::uint32_t DV __attribute__((vector_size(VB)));  // four codes

template <class V, class T>
[[gnu::always_inline]] inline V load(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <bool Stream, class V>
[[gnu::always_inline]] inline void put(void* p, V v) {
  if constexpr (Stream) store::put_past(p, reinterpret_cast<__m128i>(v));
  else store::put(p, reinterpret_cast<__m128i>(v));
}

[[gnu::always_inline]] inline std::int64_t widen_one(char32_t x, std::uint32_t top, std::int64_t add) {
  const std::uint32_t c = std::uint32_t(x);
  return std::int64_t(std::uint64_t(c < top ? c : top) + std::uint64_t(add));
}

// Clamped: top is below 2^32 - 1, else no code reaches it.
template <bool Clamped, bool Stream>
void widen(const char32_t* x, std::int64_t* out, std::uint64_t n, std::uint32_t top, std::int64_t add) {
  std::uint64_t k = 0;
  if constexpr (Stream)
    for (const std::uint64_t head = store::to_boundary(out, sizeof(std::int64_t), VB); k < head && k < n; ++k)
      out[k] = widen_one(x[k], top, add);
  const DV tops = DV{} + top, zero = {};
  const QV adds = QV{} + std::uint64_t(add);
  for (; k + 4 <= n; k += 4) {
    DV c = load<DV>(x + k);
    if constexpr (Clamped) c = c < tops ? c : tops;
    // Each code beside a zero is its 64-bit value.
    put<Stream>(out + k, reinterpret_cast<QV>(__builtin_shufflevector(c, zero, 0, 4, 1, 5)) + adds);
    put<Stream>(out + k + 2, reinterpret_cast<QV>(__builtin_shufflevector(c, zero, 2, 6, 3, 7)) + adds);
  }
  for (; k < n; ++k) out[k] = widen_one(x[k], top, add);
  if constexpr (Stream) store::fence();
}

// One integer as a code under wrap (see narrow_codes): its character; bad gets bits when it fails.
template <bool Points>
[[gnu::always_inline]] inline std::uint32_t narrow_one(std::int64_t c, std::uint32_t wrap, std::uint32_t lim,
                                                       std::uint32_t& bad) {
  const std::uint64_t u = std::uint64_t(c) + wrap;
  const std::uint32_t lo = std::uint32_t(u), w = lo >= wrap ? lo - wrap : lo;
  bad |= std::uint32_t(u >> 32) | std::uint32_t(lo >= lim);
  if constexpr (Points) bad |= std::uint32_t(w > 0x10FFFF) | std::uint32_t(w - 0xD800u < 0x800u);
  return w;
}

// Lanes set where a code is a surrogate, or also past the last code point. Unsigned comparisons
// are made signed by moving the range to the bottom of the signed one: no level before AVX-512
// compares unsigned lanes in one step.
typedef std::int32_t SV __attribute__((vector_size(VB)));
[[gnu::always_inline]] inline DV surrogate(DV w) {
  return reinterpret_cast<DV>(reinterpret_cast<SV>(w + (0x80000000u - 0xD800u)) < SV{} + std::int32_t(0x80000800u));
}
[[gnu::always_inline]] inline DV not_point(DV w) {
  return reinterpret_cast<DV>(reinterpret_cast<SV>(w ^ 0x80000000u) > SV{} + std::int32_t(0x8010FFFFu)) | surrogate(w);
}

// How the codes are wrapped: not at all (wrap 0; with Points their test covers the bound of
// 2^32 - 1), by a power of two (its bits are masks), or by any other wrap.
enum class Wrap { None, Pow2, Any };

// Past: with Points, a code may lie past the last code point (a code below a wrap of at most
// 0x110000 cannot).
template <bool Points, Wrap Mode, bool Past, bool Stream>
bool narrow(const std::int64_t* x, char32_t* out, std::uint64_t n, std::uint32_t wrap) {
  constexpr bool Wrapped = Mode != Wrap::None;
  const std::uint32_t lim = Wrapped ? 2 * wrap : UINT32_MAX;
  std::uint32_t bad = 0;
  std::uint64_t k = 0;
  if constexpr (Stream)
    for (const std::uint64_t head = store::to_boundary(out, sizeof(char32_t), VB); k < head && k < n; ++k)
      out[k] = narrow_one<Points>(x[k], wrap, lim, bad);
  // Two vectors of integers make one of codes: the test of their high halves stays in 64-bit
  // lanes, the rest runs on the low halves in 32-bit ones.
  const QV wrapq = QV{} + wrap;
  const DV wrapd = DV{} + wrap, limd = DV{} + lim, low = DV{} + (wrap - 1), outside = DV{} + ~(lim - 1);
  QV high = {};
  DV badd = {};
  for (; k + 4 <= n; k += 4) {
    QV a = load<QV>(x + k), b = load<QV>(x + k + 2);
    if constexpr (Wrapped) a += wrapq, b += wrapq;
    high |= (a | b) >> 32;
    const DV lo = __builtin_shufflevector(reinterpret_cast<DV>(a), reinterpret_cast<DV>(b), 0, 2, 4, 6);
    DV w = lo;
    if constexpr (Mode == Wrap::Pow2) {
      badd |= lo & outside;
      w &= low;
    } else if constexpr (Mode == Wrap::Any) {
      badd |= reinterpret_cast<DV>(lo >= limd);
      w -= reinterpret_cast<DV>(lo >= wrapd) & wrapd;
    } else if constexpr (!Points) {
      badd |= reinterpret_cast<DV>(lo == limd);
    }
    if constexpr (Points) badd |= Past ? not_point(w) : surrogate(w);
    put<Stream>(out + k, w);
  }
  bad |= std::uint32_t(high[0] | high[1]) | badd[0] | badd[1] | badd[2] | badd[3];
  for (; k < n; ++k) out[k] = narrow_one<Points>(x[k], wrap, lim, bad);
  if constexpr (Stream) store::fence();
  return bad == 0;
}

template <bool Points, Wrap Mode>
bool narrow_as(const std::int64_t* x, char32_t* out, std::uint64_t n, std::uint32_t wrap, bool stream) {
  constexpr bool PAST = Points && Mode == Wrap::None;
  if (Points && Mode != Wrap::None && wrap > 0x110000)
    return stream ? narrow<Points, Mode, Points, true>(x, out, n, wrap) : narrow<Points, Mode, Points, false>(x, out, n, wrap);
  return stream ? narrow<Points, Mode, PAST, true>(x, out, n, wrap) : narrow<Points, Mode, PAST, false>(x, out, n, wrap);
}

template <bool Points>
bool narrow_by(const std::int64_t* x, char32_t* out, std::uint64_t n, std::uint32_t wrap, bool stream) {
  if (wrap == 0) return narrow_as<Points, Wrap::None>(x, out, n, 0, stream);
  if ((wrap & (wrap - 1)) == 0) return narrow_as<Points, Wrap::Pow2>(x, out, n, wrap, stream);
  return narrow_as<Points, Wrap::Any>(x, out, n, wrap, stream);
}

}  // namespace

void widen_codes(const char32_t* x, std::int64_t* out, std::uint64_t n, std::uint32_t top, std::int64_t add,
                 bool stream) {
  if (top == UINT32_MAX) {
    if (stream) widen<false, true>(x, out, n, top, add);
    else widen<false, false>(x, out, n, top, add);
  } else {
    if (stream) widen<true, true>(x, out, n, top, add);
    else widen<true, false>(x, out, n, top, add);
  }
}

bool narrow_codes(const std::int64_t* x, char32_t* out, std::uint64_t n, std::uint32_t wrap, bool points,
                  bool stream) {
  return points ? narrow_by<true>(x, out, n, wrap, stream) : narrow_by<false>(x, out, n, wrap, stream);
}

std::uint32_t chars_to_bytes(const char32_t* x, std::uint8_t* out, std::uint64_t n) {
  // Sixteen codes a step, cut to their low bytes and packed: signed packing keeps values below
  // 256 whole, and it is in every level.
  const __m128i low = _mm_set1_epi32(0xFF);
  __m128i seen = _mm_setzero_si128();
  std::uint64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i a = load<__m128i>(x + k), b = load<__m128i>(x + k + 4);
    const __m128i c = load<__m128i>(x + k + 8), d = load<__m128i>(x + k + 12);
    seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    const __m128i ab = _mm_packs_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low));
    const __m128i cd = _mm_packs_epi32(_mm_and_si128(c, low), _mm_and_si128(d, low));
    store::put(out + k, _mm_packus_epi16(ab, cd));
  }
  const DV any = reinterpret_cast<DV>(seen);
  std::uint32_t all = any[0] | any[1] | any[2] | any[3];
  for (; k < n; ++k) {
    out[k] = std::uint8_t(x[k]);
    all |= std::uint32_t(x[k]);
  }
  return all;
}

}  // namespace vorn::simd::VORN_SIMD_NS
