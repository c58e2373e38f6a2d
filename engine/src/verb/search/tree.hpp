#pragma once
// A search tree over ordered values for many searches at once: the answers of a bisection,
// found with fewer cache misses.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorn::verb {

// Ordered values laid out as a perfect tree in breadth-first order (node k's children at 2k and
// 2k+1, from 1), filled out after the last value with `pad`, which must lie before no value: a
// search's first steps read a few lines that stay in the caches, every search takes the same
// number of steps, and a node's place among the values follows from its number alone.
template <class T>
struct SearchTree {
  std::vector<T> e;
  std::uint64_t n = 0, h = 0;  // values; levels

  SearchTree(const T* b, std::uint64_t count, T pad) : n(count) {
    while ((std::uint64_t(1) << h) - 1 < n) ++h;
    const std::uint64_t nodes = (std::uint64_t(1) << h) - 1;
    e.assign(nodes + 1, pad);
    std::uint64_t k = 1, i = 0;
    while (2 * k <= nodes) k *= 2;
    while (k != 0) {  // in order: left subtree, node, right subtree
      if (i < n) e[k] = b[i];
      ++i;
      if (2 * k + 1 <= nodes) {
        k = 2 * k + 1;
        while (2 * k <= nodes) k *= 2;
      } else {
        while (k & 1) k >>= 1;
        k >>= 1;
      }
    }
  }

  // For each of `count` values, offset + the count of values before it (before(x, w): x lies
  // before w, true for a first stretch of the values), the values in groups whose steps go in
  // turn, so that their reads are in flight together.
  template <class Before>
  void search(const T* v, std::uint64_t count, std::int64_t offset, std::int64_t* out, Before before) const {
    constexpr std::uint64_t GROUP = 16;
    const T* t = e.data();
    for (std::uint64_t g = 0; g < count; g += GROUP) {
      const std::uint64_t m = std::min(GROUP, count - g);
      std::uint64_t k[GROUP];
      for (std::uint64_t j = 0; j < m; ++j) k[j] = 1;
      for (std::uint64_t level = 0; level < h; ++level)
        for (std::uint64_t j = 0; j < m; ++j) k[j] = 2 * k[j] + std::uint64_t(before(t[k[j]], v[g + j]));
      for (std::uint64_t j = 0; j < m; ++j) {
        // The last node the value was not after; its depth d and place give its rank.
        const std::uint64_t q = k[j] >> __builtin_ffsll(std::int64_t(~k[j]));
        std::uint64_t r = n;
        if (q != 0) {
          const int d = 63 - __builtin_clzll(q);
          r = std::min(n, ((2 * (q - (std::uint64_t(1) << d)) + 1) << (h - 1 - std::uint64_t(d))) - 1);
        }
        out[g + j] = offset + std::int64_t(r);
      }
    }
  }
};

}  // namespace vorn::verb
