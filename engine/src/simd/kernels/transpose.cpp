// Transposing, reversing and stitching copies of plain elements, by width alone: bits are moved,
// never changed, so every level gives the same result. A transpose goes tile by tile, a tile's source
// and destination lines staying in the second-level cache together, and within a tile by
// squares of one 16-byte vector per row, turned by rounds of interleaving.
#include <cstring>
#include <utility>

#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {
namespace {

#ifdef __SSSE3__
constexpr bool HAS_BYTE_SHUFFLE = true;
#else
constexpr bool HAS_BYTE_SHUFFLE = false;
#endif

template <std::size_t W>
struct Word;
template <>
struct Word<1> {
  using type = std::uint8_t;
};
template <>
struct Word<4> {
  using type = std::uint32_t;
};
template <>
struct Word<8> {
  using type = std::uint64_t;
};

template <std::size_t W>
struct Square {
  using U = typename Word<W>::type;
  static constexpr std::size_t K = 16 / W;  // elements per vector, and rows per square
  typedef U V __attribute__((vector_size(16)));

  [[gnu::always_inline]] static V load(const unsigned char* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  [[gnu::always_inline]] static void store(unsigned char* p, V v) { std::memcpy(p, &v, sizeof v); }

  // Lanes 0, K, 1, K + 1, ... of the pair (low) or the same from lane K / 2 on (high).
  template <std::size_t... I>
  [[gnu::always_inline]] static V low(V a, V b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, (I % 2 ? K + I / 2 : I / 2)...);
  }
  template <std::size_t... I>
  [[gnu::always_inline]] static V high(V a, V b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, (I % 2 ? K + K / 2 + I / 2 : K / 2 + I / 2)...);
  }

  // The lanes in the opposite order.
  template <std::size_t... I>
  [[gnu::always_inline]] static V mirror(V a, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, a, (K - 1 - I)...);
  }

  // Row j of the K x K square at s (rows `ss` bytes apart) becomes column j at d (rows `ds`
  // bytes apart). Each round pairs row i with row i + K/2 and interleaves them; log2 K rounds
  // take every element to its place.
  [[gnu::always_inline]] static void turn(const unsigned char* s, std::uint64_t ss, unsigned char* d,
                                          std::uint64_t ds) {
    V v[K], t[K];
#pragma GCC unroll 16
    for (std::size_t i = 0; i < K; ++i) v[i] = load(s + i * ss);
#pragma GCC unroll 4
    for (std::size_t k = 1; k < K; k *= 2) {
#pragma GCC unroll 16
      for (std::size_t i = 0; i < K / 2; ++i) {
        t[2 * i] = low(v[i], v[i + K / 2], std::make_index_sequence<K>{});
        t[2 * i + 1] = high(v[i], v[i + K / 2], std::make_index_sequence<K>{});
      }
#pragma GCC unroll 16
      for (std::size_t i = 0; i < K; ++i) v[i] = t[i];
    }
#pragma GCC unroll 16
    for (std::size_t i = 0; i < K; ++i) store(d + i * ds, v[i]);
  }
};

// Elements one at a time: the edges of a tile that no square covers.
template <std::size_t W>
void plain(const unsigned char* s, std::uint64_t ss, unsigned char* d, std::uint64_t ds, std::uint64_t rows,
           std::uint64_t cols) {
  for (std::uint64_t i = 0; i < rows; ++i)
    for (std::uint64_t j = 0; j < cols; ++j) std::memcpy(d + j * ds + i * W, s + i * ss + j * W, W);
}

template <std::size_t W>
void transpose_w(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride, std::uint64_t rows,
                 std::uint64_t cols) {
  using Sq = Square<W>;
  constexpr std::uint64_t K = Sq::K;
  // A tile's rows are 256 or 512 bytes on both sides, so every line brought in is used whole
  // and the streams stay few: measured faster than tiles that fit the first-level cache.
  constexpr std::uint64_t E = W == 1 ? 256 : W == 4 ? 128 : 64;
  const auto* s0 = static_cast<const unsigned char*>(src);
  auto* d0 = static_cast<unsigned char*>(dst);
  const std::uint64_t ss = src_stride * W, ds = dst_stride * W;
  for (std::uint64_t i0 = 0; i0 < rows; i0 += E) {
    const std::uint64_t ni = rows - i0 < E ? rows - i0 : E, qi = ni / K * K;
    for (std::uint64_t j0 = 0; j0 < cols; j0 += E) {
      const std::uint64_t nj = cols - j0 < E ? cols - j0 : E, qj = nj / K * K;
      const unsigned char* s = s0 + i0 * ss + j0 * W;
      unsigned char* d = d0 + j0 * ds + i0 * W;
      for (std::uint64_t i = 0; i < qi; i += K)
        for (std::uint64_t j = 0; j < qj; j += K) Sq::turn(s + i * ss + j * W, ss, d + j * ds + i * W, ds);
      plain<W>(s + qj * W, ss, d + qj * ds, ds, qi, nj - qj);
      plain<W>(s + qi * ss, ss, d + qi * W, ds, ni - qi, nj);
    }
  }
}

template <std::size_t W>
void reverse_w(const void* src, void* dst, std::uint64_t n) {
  using Sq = Square<W>;
  constexpr std::uint64_t K = Sq::K;
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  std::uint64_t i = 0;
  if constexpr (W == 1 && !HAS_BYTE_SHUFFLE) {
    // Without a byte shuffle, words with their bytes swapped.
    for (; n - i >= 8; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, s + n - i - 8, 8);
      v = __builtin_bswap64(v);
      std::memcpy(d + i, &v, 8);
    }
  } else {
    for (; n - i >= K; i += K)
      Sq::store(d + i * W, Sq::mirror(Sq::load(s + (n - i - K) * W), std::make_index_sequence<K>{}));
  }
  for (; i < n; ++i) std::memcpy(d + i * W, s + (n - 1 - i) * W, W);
}

// Rows of a units of l then b units of r. Two single units a row (the stitch of two lists) are
// interleaved a pair of vectors at a time, two rows of units in each store.
template <std::size_t W>
void stitch_w(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows) {
  using Sq = Square<W>;
  constexpr std::uint64_t K = Sq::K;
  const auto* ls = static_cast<const unsigned char*>(l);
  const auto* rs = static_cast<const unsigned char*>(r);
  auto* d = static_cast<unsigned char*>(dst);
  std::uint64_t q = 0;
  if (a == 1 && b == 1) {
    for (; rows - q >= 2 * K; q += 2 * K) {
      const typename Sq::V x0 = Sq::load(ls + q * W), y0 = Sq::load(rs + q * W);
      const typename Sq::V x1 = Sq::load(ls + (q + K) * W), y1 = Sq::load(rs + (q + K) * W);
      unsigned char* o = d + 2 * q * W;
      Sq::store(o, Sq::low(x0, y0, std::make_index_sequence<K>{}));
      Sq::store(o + 16, Sq::high(x0, y0, std::make_index_sequence<K>{}));
      Sq::store(o + 32, Sq::low(x1, y1, std::make_index_sequence<K>{}));
      Sq::store(o + 48, Sq::high(x1, y1, std::make_index_sequence<K>{}));
    }
  }
  const std::uint64_t ab = (a + b) * W;
  for (; q < rows; ++q) {
    std::memcpy(d + q * ab, ls + q * a * W, a * W);
    std::memcpy(d + q * ab + a * W, rs + q * b * W, b * W);
  }
}

}  // namespace

void stitch_1(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows) {
  stitch_w<1>(l, a, r, b, dst, rows);
}
void stitch_4(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows) {
  stitch_w<4>(l, a, r, b, dst, rows);
}
void stitch_8(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows) {
  stitch_w<8>(l, a, r, b, dst, rows);
}

void transpose_1(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride, std::uint64_t rows,
                 std::uint64_t cols) {
  transpose_w<1>(src, src_stride, dst, dst_stride, rows, cols);
}
void transpose_4(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride, std::uint64_t rows,
                 std::uint64_t cols) {
  transpose_w<4>(src, src_stride, dst, dst_stride, rows, cols);
}
void transpose_8(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride, std::uint64_t rows,
                 std::uint64_t cols) {
  transpose_w<8>(src, src_stride, dst, dst_stride, rows, cols);
}

void reverse_1(const void* src, void* dst, std::uint64_t n) { reverse_w<1>(src, dst, n); }
void reverse_4(const void* src, void* dst, std::uint64_t n) { reverse_w<4>(src, dst, n); }
void reverse_8(const void* src, void* dst, std::uint64_t n) { reverse_w<8>(src, dst, n); }

}  // namespace vorn::simd::VORN_SIMD_NS
