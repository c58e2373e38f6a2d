#pragma once
// Whole vectors stored where they fall, or past the cache: a result too large to stay in the
// cache for its user (see STREAM_BYTES) is better streamed out, which spares reading each line
// before overwriting it. A streamed store must start on a vector boundary, and the streamed
// stores of a call are fenced before the caller publishes the result. Every function here is
// static: each level keeps its own copy.
#include <cstdint>

#include <immintrin.h>

namespace vorn::simd::store {

// Every level stores 16-byte vectors; AVX2 levels 32-byte ones too.
[[gnu::always_inline]] static inline void put(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
[[gnu::always_inline]] static inline void put_past(void* p, __m128i v) { _mm_stream_si128(static_cast<__m128i*>(p), v); }
#if defined(__AVX2__)
constexpr std::uint64_t W = 32;  // bytes of the level's widest vector
using V = __m256i;
[[gnu::always_inline]] static inline void put(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
[[gnu::always_inline]] static inline void put_past(void* p, __m256i v) {
  _mm256_stream_si256(static_cast<__m256i*>(p), v);
}
#else
constexpr std::uint64_t W = 16;
using V = __m128i;
#endif

// Elements of `size` bytes at out before the first that starts a vector of `width` bytes: a
// streamed run begins there.
[[gnu::always_inline]] static inline std::uint64_t to_boundary(const void* out, std::uint64_t size,
                                                               std::uint64_t width = W) {
  return (width - reinterpret_cast<std::uintptr_t>(out) % width) % width / size;
}

// The streamed stores so far are seen before whatever the caller publishes next.
[[gnu::always_inline]] static inline void fence() { _mm_sfence(); }

}  // namespace vorn::simd::store
