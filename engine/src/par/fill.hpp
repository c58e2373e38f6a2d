#pragma once
// Chunked filling of a fresh output vector. Chunk positions are absolute output positions;
// no two calls share an element, and the whole vector is written when `fill` returns.
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace vorn::par {

inline constexpr std::uint64_t PARALLEL_MIN = 65536;  // below this, one call on the caller's thread
inline constexpr std::uint64_t CHUNK_MIN = 4096;

// Runs body(first, count) over consecutive chunks covering [0, len); returns the logical and
// of the calls' flags. A length of 0 still makes one call, with an empty chunk.
bool run_chunks(std::uint64_t len, const std::function<bool(std::uint64_t, std::uint64_t)>& body);

template <class T, class F>
std::pair<std::vector<T>, bool> fill(std::uint64_t len, F&& call) {
  std::vector<T> out(len);  // every byte starts zero
  T* base = out.data();
  bool ok = run_chunks(len, [&](std::uint64_t first, std::uint64_t count) {
    return static_cast<bool>(call(first, std::span<T>(base + first, count)));
  });
  return {std::move(out), ok};
}

}  // namespace vorn::par
