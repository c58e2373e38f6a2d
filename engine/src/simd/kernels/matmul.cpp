// Row blocks of the whole-matrix products. The inner index runs in blocks of 128 so a strip of
// b stays in cache; the strips are copied so their rows lie together, once for all the blocks
// of a product when it shares them. Within a block the result is cut into register tiles of a few rows by one
// strip of columns; a tile loads its partial sums, adds one product per inner index in
// increasing order and stores them back. Every result element therefore sums its products in
// increasing inner index starting from zero, whatever the tiling, the vector width or the row
// split, so the float bits are equal at every level (the build turns fused multiply-add off and
// the vector code multiplies, rounds, then adds).
#include <atomic>
#include <cstring>

#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {

namespace {

constexpr std::uint64_t INNER_BLOCK = MATMUL_INNER_BLOCK;

// Lanes of one vector, vectors in the widest column step, and result rows per register tile.
// The rows fill the register file: rows x vectors sums, the strip of b and one broadcast.
#if defined(__AVX512F__)
constexpr int LANES = 8, STEP = 4, ROWS = 6;
#elif defined(__AVX2__)
constexpr int LANES = 4, STEP = 4, ROWS = 3;
#else
constexpr int LANES = 2, STEP = 2, ROWS = 4;
#endif

// W lanes of U; one lane is the plain scalar. Integers compute as unsigned so they wrap.
template <class U, int W>
struct VecOf {
  typedef U type __attribute__((vector_size(W * sizeof(U))));
};
template <class U>
struct VecOf<U, 1> {
  using type = U;
};
template <class U, int W>
using Vec = typename VecOf<U, W>::type;

template <class V, class U>
inline V load(const U* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V, class U>
inline void store(U* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// One register tile: M rows by NV vectors of W lanes. a points at the tile's first row at the
// block's first inner index (rows lda apart), p at the matching row of b's strip (rows ps
// apart), out at the tile's first result (rows ldo apart); n inner indices.
template <class U, int W, int NV, int M>
inline void tile(const U* __restrict a, std::uint64_t lda, const U* __restrict p, std::uint64_t ps, std::uint64_t n,
                 U* __restrict out, std::uint64_t ldo) {
  using V = Vec<U, W>;
  V acc[M][NV];
#pragma GCC unroll 8
  for (int r = 0; r < M; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) acc[r][v] = load<V>(out + r * ldo + v * W);
  // The next tile down the strip reads its sums after this one; start fetching them, since
  // rows of the result lie too far apart for the hardware to guess.
#pragma GCC unroll 8
  for (int r = 0; r < M; ++r)
    for (std::uint64_t q = 0; q < NV * W * sizeof(U); q += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(out + r * ldo) +
                                                       M * ldo * sizeof(U) + q),
                         1);
  for (std::uint64_t o = 0; o < n; ++o) {
    V bv[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) bv[v] = load<V>(p + o * ps + v * W);
#pragma GCC unroll 8
    for (int r = 0; r < M; ++r) {
      const U x = a[r * lda + o];
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) acc[r][v] = acc[r][v] + bv[v] * x;
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < M; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) store(out + r * ldo + v * W, acc[r][v]);
}

// The rows of one column strip: full tiles of ROWS rows, then one tile of the rows left.
template <class U, int W, int NV, int M = ROWS>
inline void rows_of(std::uint64_t rows, const U* a, std::uint64_t lda, const U* p, std::uint64_t ps, std::uint64_t n,
                    U* out, std::uint64_t ldo) {
  if constexpr (M == ROWS) {
    std::uint64_t e = 0;
    for (; e + M <= rows; e += M) tile<U, W, NV, M>(a + e * lda, lda, p, ps, n, out + e * ldo, ldo);
    if (e < rows) rows_of<U, W, NV, M - 1>(rows - e, a + e * lda, lda, p, ps, n, out + e * ldo, ldo);
  } else if constexpr (M > 0) {
    if (rows == std::uint64_t(M))
      tile<U, W, NV, M>(a, lda, p, ps, n, out, ldo);
    else
      rows_of<U, W, NV, M - 1>(rows, a, lda, p, ps, n, out, ldo);
  }
}

// A strip's states: nobody has copied it yet, one block is copying it, it is ready.
enum : std::uint8_t { STRIP_FREE = 0, STRIP_BUSY = 1, STRIP_READY = 2 };

// The strip at inner indices o0.. (n of them) and columns j.. (NR of them), its rows together:
// the shared copy, made here if nobody has started it; else, while another block makes it,
// a copy into `own` (waiting would take about as long).
template <class U, int NR>
inline const U* strip(const U* b, std::uint64_t C, std::uint64_t o0, std::uint64_t n, std::uint64_t j,
                      Strips shared, U* own) {
  const U* src = b + o0 * C + j;
  auto copy = [&](U* to) {
    for (std::uint64_t o = 0; o < n; ++o) std::memcpy(to + o * NR, src + o * C, NR * sizeof(U));
    return to;
  };
  if (shared.data == nullptr) return copy(own);
  // The strips of one inner block lie in its k-block of `data` in column order, n rows each.
  U* mine = static_cast<U*>(shared.data) + o0 * C + j * n;
  std::atomic_ref<std::uint8_t> st(shared.state[o0 / INNER_BLOCK * C + j]);
  std::uint8_t was = st.load(std::memory_order_acquire);
  if (was == STRIP_READY) return mine;
  if (was == STRIP_FREE && st.compare_exchange_strong(was, STRIP_BUSY, std::memory_order_acquire)) {
    copy(mine);
    st.store(STRIP_READY, std::memory_order_release);
    return mine;
  }
  return was == STRIP_READY ? mine : copy(own);
}

template <class U>
void matmul(const U* a, const U* b, std::uint64_t k, std::uint64_t C, std::uint64_t r0, U* out,
            std::uint64_t out_len, Strips shared) {
  if (C == 0 || out_len < C) return;
  const std::uint64_t rows = out_len / C;
  constexpr int NR = LANES * STEP;
  const std::uint64_t strips = C / NR;
  // Blocks running at once start at different strips, so that they copy different ones.
  const std::uint64_t first = strips == 0 || r0 >= shared.rows ? 0 : r0 * strips / shared.rows;
  alignas(64) U own[INNER_BLOCK * NR];
  const U* arows = a + r0 * k;
  for (std::uint64_t o0 = 0; o0 < k; o0 += INNER_BLOCK) {
    const std::uint64_t n = k - o0 < INNER_BLOCK ? k - o0 : INNER_BLOCK;
    const U* ab = arows + o0;
    const U* bb = b + o0 * C;
    for (std::uint64_t s = 0, i = first; s < strips; ++s, i = i + 1 == strips ? 0 : i + 1) {
      const std::uint64_t j = i * NR;
      rows_of<U, LANES, STEP>(rows, ab, k, strip<U, NR>(b, C, o0, n, j, shared, own), NR, n, out + j, C);
    }
    // Columns left over: one full vector at a time, then half vectors, then one by one. A
    // single vector keeps the per-column cost of the wide step, so a tail of a few vectors
    // does not fall back to narrow ones.
    std::uint64_t j = strips * NR;
    for (; j + LANES <= C; j += LANES) rows_of<U, LANES, 1>(rows, ab, k, bb + j, C, n, out + j, C);
    if constexpr (LANES >= 4)
      for (; j + LANES / 2 <= C; j += LANES / 2) rows_of<U, LANES / 2, 1>(rows, ab, k, bb + j, C, n, out + j, C);
    for (; j < C; ++j) rows_of<U, 1, 1>(rows, ab, k, bb + j, C, n, out + j, C);
  }
}

}  // namespace

void matmul_f64(const double* a, const double* b, std::uint64_t k, std::uint64_t C, std::uint64_t r0, double* out,
                std::uint64_t out_len, Strips strips) {
  matmul<double>(a, b, k, C, r0, out, out_len, strips);
}

// Signed and unsigned 64-bit integers may alias; unsigned arithmetic wraps as the caller expects.
void matmul_i64(const std::int64_t* a, const std::int64_t* b, std::uint64_t k, std::uint64_t C, std::uint64_t r0,
                std::int64_t* out, std::uint64_t out_len, Strips strips) {
  matmul<std::uint64_t>(reinterpret_cast<const std::uint64_t*>(a), reinterpret_cast<const std::uint64_t*>(b),
                                  k, C, r0, reinterpret_cast<std::uint64_t*>(out), out_len, strips);
}

}  // namespace vorn::simd::VORN_SIMD_NS
