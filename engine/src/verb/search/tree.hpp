#pragma once
// A search tree over ordered values for many searches at once: the answers of a bisection,
// found with fewer cache misses.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorn::verb {

// Ordered values laid out as a tree in breadth-first order (node k's children at 2k and 2k+1,
// from 1): a search's first steps then read a few lines that stay in the caches, and a step's
// grandchildren lie together, fetched ahead. rank[k] is node k's position among the values;
// fewer than 2^32 of them, at least one.
template <class T>
struct SearchTree {
  std::vector<T> e;
  std::vector<std::uint32_t> rank;
  std::uint64_t n = 0, full = 0;  // nodes; levels with every node present

  SearchTree(const T* b, std::uint64_t count) : e(count + 1), rank(count + 1), n(count) {
    while ((std::uint64_t(2) << full) - 1 <= n) ++full;
    std::uint64_t k = 1, i = 0;
    while (2 * k <= n) k *= 2;
    while (k != 0) {  // in order: left subtree, node, right subtree
      e[k] = b[i];
      rank[k] = std::uint32_t(i++);
      if (2 * k + 1 <= n) {
        k = 2 * k + 1;
        while (2 * k <= n) k *= 2;
      } else {
        while (k & 1) k >>= 1;
        k >>= 1;
      }
    }
  }

  // For each of `count` values, offset + the count of values before it (before(x, w): x lies
  // before w, true for a first stretch of the values), the values in groups whose steps go in turn.
  template <class Before>
  void search(const T* v, std::uint64_t count, std::int64_t offset, std::int64_t* out, Before before) const {
    constexpr std::uint64_t GROUP = 16;
    const T* t = e.data();
    for (std::uint64_t g = 0; g < count; g += GROUP) {
      const std::uint64_t m = std::min(GROUP, count - g);
      std::uint64_t k[GROUP];
      for (std::uint64_t j = 0; j < m; ++j) k[j] = 1;
      for (std::uint64_t level = 0; level < full; ++level)
        for (std::uint64_t j = 0; j < m; ++j) {
          __builtin_prefetch(t + std::min(16 * k[j], n));
          k[j] = 2 * k[j] + std::uint64_t(before(t[k[j]], v[g + j]));
        }
      for (std::uint64_t j = 0; j < m; ++j) {
        std::uint64_t q = k[j];
        const std::uint64_t stepped = 2 * q + std::uint64_t(before(t[std::min(q, n)], v[g + j]));
        q = q <= n ? stepped : q;
        q >>= __builtin_ffsll(std::int64_t(~q));  // the last node the value was not after
        out[g + j] = offset + std::int64_t(q == 0 ? n : rank[q]);
      }
    }
  }
};

}  // namespace vorn::verb
