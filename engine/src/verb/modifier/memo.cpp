// The memo: a lookup before u runs and a store after, the lock never held while u runs.
#include "verb/modifier/memo.hpp"

#include <cstring>
#include <optional>

#include "verb/core/ctx.hpp"

namespace vorn::verb {

namespace {

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

}  // namespace

std::size_t MemoKeyHash::operator()(const std::vector<std::uint64_t>& k) const noexcept {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ k.size();
  for (std::uint64_t w : k) {
    h ^= w + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xbf58476d1ce4e5b9ULL;
  }
  return static_cast<std::size_t>(h ^ (h >> 31));
}

namespace {

// Boxes nested deeper than this make no key: the call runs u without the cache rather than
// walk a nesting of any depth.
constexpr std::uint64_t KEY_DEPTH = 1000;
// Nor does a value whose key would pass this many words: boxes that share one value many
// times over spell it out each time, so a small value can stand for an exponential key.
constexpr std::size_t KEY_WORDS = std::size_t{1} << 20;

bool key_words(const Array& a0, std::vector<std::uint64_t>& words, std::uint64_t depth) {
  if (depth > KEY_DEPTH || words.size() > KEY_WORDS) return false;
  if (a0.count() > KEY_WORDS - words.size()) return false;
  // Most values are dense and row-major already: those are read where they are.
  std::optional<Array> laid;
  if (a0.sparse || a0.layout != array::Layout::RowMajor) laid = a0.densified().to_row_major();
  const Array& a = laid ? *laid : a0;
  words.push_back(a.rank());
  words.insert(words.end(), a.shape.begin(), a.shape.end());
  words.push_back(static_cast<std::uint64_t>(a.kind()));
  switch (a.kind()) {
    case DataKind::Ext:
    case DataKind::Rat: return false;
    case DataKind::Bool:
      for (auto v : a.data.view<std::uint8_t>()) words.push_back(v);
      return true;
    case DataKind::I64:
      for (auto v : a.data.view<std::int64_t>()) words.push_back(static_cast<std::uint64_t>(v));
      return true;
    case DataKind::F64:
      // 0 and -0 answer differently under some verbs (% gives _ and __): two keys.
      for (auto v : a.data.view<double>()) words.push_back(bits(v));
      return true;
    case DataKind::Complex:
      for (auto z : a.data.view<array::Complex>()) {
        words.push_back(bits(z.real()));
        words.push_back(bits(z.imag()));
      }
      return true;
    case DataKind::Char:
      for (auto v : a.data.view<char32_t>()) words.push_back(v);
      return true;
    case DataKind::Symbol:
      for (auto v : a.data.view<std::uint32_t>()) words.push_back(v);
      return true;
    case DataKind::Box:
      for (const Array& b : a.data.view<Array>())
        if (!key_words(b, words, depth + 1)) return false;
      return true;
  }
  return false;
}

}  // namespace

bool memo_key(const Array& a, std::vector<std::uint64_t>& words) { return key_words(a, words, 0); }

Result<Array> memoised(const Verb& u, MemoCache& cache, const Array* x, const Array& y, Ctx& ctx, Span span) {
  auto run = [&] { return x ? u.dyad(*x, y, ctx, span) : u.monad(y, ctx, span); };
  std::vector<std::uint64_t> key{x ? 1u : 0u};
  if (x && !memo_key(*x, key)) return run();
  if (!memo_key(y, key)) return run();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (!cache.answers.empty())
      if (auto it = cache.answers.find(key); it != cache.answers.end()) return it->second;
  }
  auto r = run();
  if (!r) return r;
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.answers.insert_or_assign(std::move(key), *r);
  return r;
}

}  // namespace vorn::verb
