#pragma once
// Shared, copy-on-write element storage. Copying or slicing a large buffer never copies
// elements; a write goes through `to_mut`, which copies unless this buffer is the only holder
// of its vector. A few plain elements (a scalar, a short datum) live inside the buffer itself:
// making, copying and dropping them touches neither the allocator nor an atomic count.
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

#include "array/by_index.hpp"
#include "error/error.hpp"
#include "par/fill.hpp"

namespace vorn::array {

struct Array;
// Boxes of plain atoms held as the atoms themselves; defined with the element data.
template <class T>
struct AtomBoxes;

// Materialisations of joined buffers, for the life of the process.
inline std::atomic<std::uint64_t> JOINS{0};
inline std::uint64_t joins_made() { return JOINS.load(std::memory_order_relaxed); }

// Plain element types are joined by a parallel block copy; characters and the kinds whose
// elements own memory are joined part after part on the calling thread.
template <class T>
inline constexpr bool JOINS_IN_PARALLEL =
    std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::complex<double>> || std::is_same_v<T, std::uint32_t>;

// The element types that may live inside the buffer: plain values, copied as bytes.
template <class T>
inline constexpr bool PLAIN_ELEM = std::is_arithmetic_v<T> || std::is_same_v<T, std::complex<double>>;

// Bytes of elements a buffer holds in itself: as much as its other forms take, so no buffer
// (and no array) grows for it.
inline constexpr std::size_t SMALL_BYTES = 32;
template <class T>
inline constexpr std::size_t SMALL_CAP = [] {
  if constexpr (PLAIN_ELEM<T>) return SMALL_BYTES / sizeof(T);
  else return std::size_t{0};  // the type may be incomplete here (boxes)
}();

// Fewer boxes of atoms than this are made at once: their count would cost more than it saves.
inline constexpr std::uint64_t ATOMS_MIN = 4096;

// Elements held in place; with no room (kinds whose elements own memory) only the empty buffer.
template <class T, std::size_t N>
struct InPlace {
  T items[N];
  std::uint8_t len;
};
template <class T>
struct InPlace<T, 0> {
  static constexpr std::uint8_t len = 0;
};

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
  static constexpr std::size_t CAP = SMALL_CAP<T>;
  using Small = InPlace<T, CAP>;
  // Boxes only: each box an atom of one plain kind, the atoms kept as a buffer of that kind; or
  // each box a character list, kept as a text and each list's place in it. Moving such boxes
  // moves the atoms (or places); the boxes themselves are made when first read.
  struct Atoms {
    std::shared_ptr<const AtomBoxes<T>> block;
  };
  using Repr = std::variant<Whole, Slice, Foreign, JoinedPtr, Small, Atoms>;
  static constexpr std::size_t JOINED = 3;  // the index of JoinedPtr in Repr
  static constexpr std::size_t SMALL = 4;  // the index of Small in Repr
  static constexpr std::size_t ATOMS = 5;  // the index of Atoms in Repr

  Buf() : repr_(std::in_place_index<SMALL>) {}
  // No form points into the buffer itself (its blocks are reached through shared pointers, its
  // elements in place are plain bytes), so a move copies the bytes over and leaves the source
  // empty: no switch on the form, no count touched. A copy of elements in place is a copy of
  // bytes; other copies switch on the form in place, since the variant's own copy goes through
  // a table of functions.
  Buf(Buf&& o) noexcept { relocate_from(o); }
  Buf(const Buf& o) {
    if (o.in_place()) copy_bytes(o);
    else ::new (static_cast<void*>(&repr_)) Repr(copy(o.repr_));
  }
  // The variant lives in a union so that its own destructor never runs: this one ends the form
  // it holds, which for elements in place is nothing.
  ~Buf() {
    if (!in_place()) drop_block();
  }
  Buf& operator=(Buf&& o) noexcept {
    if (this != &o) {
      if (repr_.index() == SMALL && o.repr_.index() == SMALL) std::get<SMALL>(repr_) = std::get<SMALL>(o.repr_);
      else repr_ = std::move(o.repr_);
    }
    return *this;
  }
  Buf& operator=(const Buf& o) {
    if (this != &o) {
      if (repr_.index() == SMALL && o.repr_.index() == SMALL) std::get<SMALL>(repr_) = std::get<SMALL>(o.repr_);
      else repr_ = o.repr_;
    }
    return *this;
  }
  // Takes the vector over; a short one is copied into the buffer and freed.
  Buf(Vec v) : repr_(std::in_place_index<SMALL>) {
    if (v.size() <= CAP) set_small(v.data(), v.size());
    else repr_.template emplace<Whole>(Whole{std::make_shared<Vec>(std::move(v))});
  }
  explicit Buf(Repr r) : repr_(std::move(r)) {}

  // Copies of n elements (n at most CAP) held in the buffer.
  static Buf small(const T* p, std::uint64_t n) {
    Buf b;
    b.set_small(p, n);
    return b;
  }
  static Buf one(T x) { return small(&x, 1); }
  // Whether these elements live in the buffer itself, so each copy of it is a copy of them.
  bool in_place() const { return repr_.index() == SMALL; }
  // Whether parts are laid end to end, joined only when first read.
  bool joined() const { return repr_.index() == JOINED; }
  // Whether the elements are a caller's memory, read in place (not a block the engine made).
  bool borrowed() const { return repr_.index() == 2 && !std::get<2>(repr_).engine_made; }
  // The atoms of boxes held as atoms; else none.
  const AtomBoxes<T>* atoms() const {
    return repr_.index() == ATOMS ? std::get<ATOMS>(repr_).block.get() : nullptr;
  }

  static Buf foreign(std::shared_ptr<const void> owner, const T* ptr, std::uint64_t len) {
    return Buf(Repr(Foreign{std::move(owner), ptr, len}));
  }

  // A block the engine allocated and filled, freed with its owner.
  static Buf made(std::shared_ptr<const void> owner, T* ptr, std::uint64_t len) {
    if (len <= CAP) return small(ptr, len);
    Buf b;  // the form made where it stays, not made and then moved in
    b.repr_.template emplace<Foreign>(std::move(owner), ptr, len, true);
    return b;
  }

  static Buf joined(std::vector<Buf> parts) {
    std::uint64_t len = 0;
    std::vector<std::uint64_t> ends;
    ends.reserve(parts.size());
    for (const Buf& p : parts) ends.push_back(len += p.len());
    return Buf(Repr(std::make_shared<const Joined>(Joined{std::move(parts), std::move(ends), std::make_shared<Cache>(), len})));
  }

  const Repr& repr() const { return repr_; }

  // Whether dropping the buffer frees no elements: it holds no block (moved from, or its
  // elements in place), or another holder shares its block and keeps the elements alive (a box
  // cut from a list of boxes), so boxes in it need no release. Two threads dropping the last two
  // holders at once may both see a sharer: the last one then frees one level on the stack, and
  // any deeper level goes through the release again.
  bool drop_frees_nothing() const {
    const auto gone = [](const auto& p) { return !p || p.use_count() > 1; };
    switch (repr_.index()) {
      case 0: return gone(std::get<0>(repr_).vec);
      case 1: return gone(std::get<1>(repr_).vec);
      case 2: return gone(std::get<2>(repr_).owner);
      case 3: return gone(std::get<3>(repr_));
      default: return true;  // in place, or boxes of atoms: none holds a box
    }
  }

  std::uint64_t len() const {
    switch (repr_.index()) {
      case 0: return std::get<0>(repr_).vec->size();
      case 1: return std::get<1>(repr_).len;
      case 2: return std::get<2>(repr_).len;
      case 3: return std::get<3>(repr_)->len;
      case ATOMS:
        if constexpr (std::is_same_v<T, Array>) return std::get<ATOMS>(repr_).block->len();
        else invariant("atoms held as boxes of a kind not boxes");
      default: return std::get<SMALL>(repr_).len;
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
      case 3: {
        const Vec& v = *materialise(*std::get<3>(repr_));
        return {v.data(), v.size()};
      }
      case ATOMS:
        if constexpr (std::is_same_v<T, Array>) {
          const Vec& v = *std::get<ATOMS>(repr_).block->boxes();
          return {v.data(), v.size()};
        } else {
          invariant("atoms held as boxes of a kind not boxes");
        }
      default:
        if constexpr (CAP != 0) {
          const Small& s = std::get<SMALL>(repr_);
          return {s.items, s.len};
        } else {
          return {};
        }
    }
  }

  // The elements for writing in place when this buffer alone holds storage the engine made
  // (memory from outside, such as a NumPy array's, is never written); else none.
  std::optional<std::span<T>> sole() {
    if (repr_.index() == SMALL) {
      if constexpr (CAP != 0) {
        Small& s = std::get<SMALL>(repr_);
        return std::span<T>(s.items, s.len);
      } else {
        return std::span<T>();
      }
    }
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

  void push(T x) {
    if constexpr (CAP != 0) {
      if (repr_.index() == SMALL) {
        Small& s = std::get<SMALL>(repr_);
        if (s.len < CAP) {
          s.items[s.len++] = x;
          return;
        }
      }
    }
    to_mut().push_back(std::move(x));
  }

  Buf slice(std::uint64_t start, std::uint64_t end) const {
    if (end < start || end > len()) invariant("slice out of range");
    // An atom cut from a larger buffer is copied: cheaper than sharing the block, and it frees
    // per-item loops from the count.
    if constexpr (CAP != 0) {
      if (end - start == 1 && repr_.index() != 3) return one(as_slice()[start]);
    }
    switch (repr_.index()) {
      case ATOMS: if constexpr (std::is_same_v<T, Array>) {
        const AtomBoxes<T>& a = *std::get<ATOMS>(repr_).block;
        if (start == 0 && end == a.len()) return *this;
        // A few boxes of atoms (an item cut per cell, over and over) share boxes made once for
        // the whole list; a few words are boxed alone, each many times an atom; many stay held.
        if (a.made() || (end - start < ATOMS_MIN && !a.text)) return slice_vec(a.boxes(), start, end);
        if (end - start < ATOMS_MIN) return Buf(a.boxed(a.atoms.slice(start, end)));
        return Buf(Repr(Atoms{a.sliced(start, end)}));
      } else {
        invariant("atoms held as boxes of a kind not boxes");
      }
      case SMALL: return small(as_slice().data() + start, end - start);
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
  void set_small(const T* p, std::uint64_t n) {
    if constexpr (CAP != 0) {
      Small& s = repr_.template emplace<SMALL>();
      if (n != 0) std::memcpy(s.items, p, n * sizeof(T));
      s.len = static_cast<std::uint8_t>(n);
    } else {
      (void)p;
      if (n != 0) invariant("elements of this kind never live in place");
      repr_.template emplace<SMALL>();
    }
  }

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

  void copy_bytes(const Buf& o) noexcept {
    std::memcpy(static_cast<void*>(&repr_), static_cast<const void*>(&o.repr_), sizeof(Repr));
  }
  void relocate_from(Buf& o) noexcept {
    copy_bytes(o);
    ::new (static_cast<void*>(&o.repr_)) Repr(std::in_place_index<SMALL>);
  }
  // Out of line: a block to give back, never the path of elements in place.
  [[gnu::noinline]] void drop_block() noexcept {
    by_index(repr_, [&](auto i) { std::destroy_at(std::get_if<i>(&repr_)); });
  }
  static Repr copy(const Repr& r) {
    return by_index(r, [&](auto i) { return Repr(std::in_place_index<i>, *std::get_if<i>(&r)); });
  }

  union {
    Repr repr_;
  };
};

}  // namespace vorn::array
