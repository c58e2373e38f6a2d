#pragma once
// u M.: u with every answer kept, keyed by the arguments' rank, shape, kind and elements.
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

struct MemoKeyHash {
  std::size_t operator()(const std::vector<std::uint64_t>& k) const noexcept;
};

// The answer cache of u M.: shared by every copy of the verb, behind its own lock.
struct MemoCache {
  std::mutex lock;
  std::unordered_map<std::vector<std::uint64_t>, Array, MemoKeyHash> answers;
};

// Appends the words of a; false when a (at any depth) holds extended or rational numbers,
// which are never cached, or boxes nest beyond 1000 levels. Floats keep their sign of zero and complex numbers both parts.
bool memo_key(const Array& a, std::vector<std::uint64_t>& words);
Result<Array> memoised(const Verb& u, MemoCache& cache, const Array* x, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
