#pragma once
// Shared, copy-on-write element storage. Copying or slicing never copies elements; a write
// goes through `to_mut`, which copies unless this buffer is the only holder of its vector.
#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "par/fill.hpp"

namespace vorn::array {

// Materialisations of joined buffers, for the life of the process.
inline std::atomic<std::uint64_t> JOINS{0};
inline std::uint64_t joins_made() { return JOINS.load(std::memory_order_relaxed); }

// Plain element types are joined by a parallel block copy; characters and the kinds whose
// elements own memory are joined part after part on the calling thread.
template <class T>
inline constexpr bool JOINS_IN_PARALLEL =
    std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::complex<double>> || std::is_same_v<T, std::uint32_t>;

template <class T>
class Buf {
 public:
  using Vec = std::vector<T>;
  using VecPtr = std::shared_ptr<Vec>;

  struct Whole {
    VecPtr vec;
  };
  struct Slice {
    VecPtr vec;
    std::uint64_t start;
    std::uint64_t len;
  };
  struct Foreign {
    std::shared_ptr<const void> owner;  // keeps the memory alive
    const T* ptr;
    std::uint64_t len;
    bool engine_made = false;  // a block the engine allocated: its sole holder may write it
  };
  struct Cache {
    std::once_flag once;
    std::atomic<bool> ready{false};
    VecPtr vec;
  };
  struct Joined {
    std::vector<Buf> parts;
    std::vector<std::uint64_t> ends;  // where each part ends: a slice finds its part in log time
    std::shared_ptr<Cache> cache;
    std::uint64_t len;
  };
  // Joins are rare: held through a pointer, they keep every buffer (and so every array) small.
  using JoinedPtr = std::shared_ptr<const Joined>;
  using Repr = std::variant<Whole, Slice, Foreign, JoinedPtr>;

  Buf() : repr_(Whole{std::make_shared<Vec>()}) {}
  Buf(Vec v) : repr_(Whole{std::make_shared<Vec>(std::move(v))}) {}  // takes the vector over
  explicit Buf(Repr r) : repr_(std::move(r)) {}

  static Buf foreign(std::shared_ptr<const void> owner, const T* ptr, std::uint64_t len) {
    return Buf(Repr(Foreign{std::move(owner), ptr, len}));
  }

  // A block the engine allocated and filled, freed with its owner.
  static Buf made(std::shared_ptr<const void> owner, T* ptr, std::uint64_t len) {
    return Buf(Repr(Foreign{std::move(owner), ptr, len, true}));
  }

  static Buf joined(std::vector<Buf> parts) {
    std::uint64_t len = 0;
    std::vector<std::uint64_t> ends;
    ends.reserve(parts.size());
    for (const Buf& p : parts) ends.push_back(len += p.len());
    return Buf(Repr(std::make_shared<const Joined>(Joined{std::move(parts), std::move(ends), std::make_shared<Cache>(), len})));
  }

  const Repr& repr() const { return repr_; }

  std::uint64_t len() const {
    switch (repr_.index()) {
      case 0: return std::get<0>(repr_).vec->size();
      case 1: return std::get<1>(repr_).len;
      case 2: return std::get<2>(repr_).len;
      default: return std::get<3>(repr_)->len;
    }
  }

  std::span<const T> as_slice() const {
    switch (repr_.index()) {
      case 0: {
        const Vec& v = *std::get<0>(repr_).vec;
        return {v.data(), v.size()};
      }
      case 1: {
        const Slice& s = std::get<1>(repr_);
        return {s.vec->data() + s.start, static_cast<std::size_t>(s.len)};
      }
      case 2: {
        const Foreign& f = std::get<2>(repr_);
        if (f.len == 0) return {};
        return {f.ptr, static_cast<std::size_t>(f.len)};
      }
      default: {
        const Vec& v = *materialise(*std::get<3>(repr_));
        return {v.data(), v.size()};
      }
    }
  }

  // The elements for writing in place when this buffer alone holds storage the engine made
  // (memory from outside, such as a NumPy array's, is never written); else none.
  std::optional<std::span<T>> sole() {
    if (repr_.index() == 0) {
      VecPtr& v = std::get<0>(repr_).vec;
      if (v.use_count() != 1) return std::nullopt;
      std::atomic_thread_fence(std::memory_order_acquire);
      return std::span<T>(*v);
    }
    if (repr_.index() == 2) {
      Foreign& f = std::get<2>(repr_);
      if (!f.engine_made || f.owner.use_count() != 1) return std::nullopt;
      std::atomic_thread_fence(std::memory_order_acquire);
      return std::span<T>(const_cast<T*>(f.ptr), static_cast<std::size_t>(f.len));
    }
    return std::nullopt;
  }

  // Exclusive access: afterwards this buffer is a Whole that nobody else holds.
  Vec& to_mut() {
    if (repr_.index() != 0) {
      std::span<const T> view = as_slice();
      auto fresh = std::make_shared<Vec>(view.begin(), view.end());
      repr_ = Whole{std::move(fresh)};
      return *std::get<0>(repr_).vec;
    }
    VecPtr& v = std::get<0>(repr_).vec;
    if (v.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      return *v;
    }
    v = std::make_shared<Vec>(*v);
    return *v;
  }

  void push(T x) { to_mut().push_back(std::move(x)); }

  Buf slice(std::uint64_t start, std::uint64_t end) const {
    if (end < start || end > len()) invariant("slice out of range");
    switch (repr_.index()) {
      case 0: return slice_vec(std::get<0>(repr_).vec, start, end);
      case 1: {
        const Slice& s = std::get<1>(repr_);
        return Buf(Repr(Slice{s.vec, s.start + start, end - start}));
      }
      case 2: {
        const Foreign& f = std::get<2>(repr_);
        return Buf(Repr(Foreign{f.owner, f.ptr ? f.ptr + start : f.ptr, end - start}));
      }
      default: {
        const Joined& j = *std::get<3>(repr_);
        if (!j.cache->ready.load(std::memory_order_acquire)) {
          if (start == end) return Buf();
          // The first part that ends past start; the slice stays lazy when it lies inside it.
          const std::size_t k = std::upper_bound(j.ends.begin(), j.ends.end(), start) - j.ends.begin();
          if (k < j.parts.size() && end <= j.ends[k]) {
            const std::uint64_t o = j.ends[k] - j.parts[k].len();
            return j.parts[k].slice(start - o, end - o);
          }
        }
        return slice_vec(materialise(j), start, end);
      }
    }
  }

 private:
  static Buf slice_vec(const VecPtr& v, std::uint64_t start, std::uint64_t end) {
    if (start == 0 && end == v->size()) return Buf(Repr(Whole{v}));
    return Buf(Repr(Slice{v, start, end - start}));
  }

  static const VecPtr& materialise(const Joined& j) {
    Cache& c = *j.cache;
    std::call_once(c.once, [&] {
      JOINS.fetch_add(1, std::memory_order_seq_cst);
      c.vec = std::make_shared<Vec>(join(j.parts, j.len));
      c.ready.store(true, std::memory_order_release);
    });
    return c.vec;
  }

  static Vec join(const std::vector<Buf>& parts, std::uint64_t len) {
    if constexpr (JOINS_IN_PARALLEL<T>) {
      // Views are taken here, so nested joins materialise on this thread before the fill.
      std::vector<std::span<const T>> views;
      std::vector<std::uint64_t> offsets;
      views.reserve(parts.size());
      std::uint64_t o = 0;
      for (const Buf& p : parts) {
        views.push_back(p.as_slice());
        offsets.push_back(o);
        o += views.back().size();
      }
      auto [out, ok] = par::fill<T>(len, [&](std::uint64_t pos, std::span<T> chunk) {
        std::uint64_t c = chunk.size();
        // From the last part that starts at or before pos: a chunk reads only its own parts.
        std::size_t k = std::upper_bound(offsets.begin(), offsets.end(), pos) - offsets.begin();
        for (k = k == 0 ? 0 : k - 1; k < views.size() && offsets[k] < pos + c; ++k) {
          std::uint64_t ok_ = offsets[k], nk = views[k].size();
          std::uint64_t lo = std::max(pos, ok_), hi = std::min(ok_ + nk, pos + c);
          if (lo < hi) std::memcpy(chunk.data() + (lo - pos), views[k].data() + (lo - ok_), (hi - lo) * sizeof(T));
        }
        return true;
      });
      (void)ok;
      return std::move(out);
    } else {
      Vec out;
      out.reserve(len);
      for (const Buf& p : parts) {
        std::span<const T> v = p.as_slice();
        out.insert(out.end(), v.begin(), v.end());
      }
      return out;
    }
  }

  Repr repr_;
};

}  // namespace vorn::array
