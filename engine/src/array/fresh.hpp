#pragma once
// Storage for a result that its maker writes whole before anyone reads it: a few elements are
// written in the object itself and end inside their buffer; for more, nothing is zeroed
// first, so a parallel fill faults its pages in on the threads that write them, and large
// blocks are advised for huge pages, so the first writes fault a few large pages instead of
// many small ones. Handed over as a shared buffer that gives the block back; the largest
// blocks are then kept a while for the next results, which need not fault their pages again.
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "array/buf.hpp"

namespace vorn::array {

// A block for n elements of elem_size bytes, given back through give_fresh; throws
// std::bad_alloc. cap is the mapped size of a block mapped here, 0 for one from malloc.
struct FreshBlock {
  void* at;
  std::uint64_t cap;
};
FreshBlock fresh_block(std::uint64_t n, std::uint64_t elem_size);
void give_fresh(FreshBlock b) noexcept;

// The deleter of a block from fresh_block.
struct GiveFresh {
  std::uint64_t cap;
  void operator()(const void* p) const noexcept { give_fresh({const_cast<void*>(p), cap}); }
};

// Blocks below this many bytes share one allocation with their owner's count: a small result
// then costs one allocation instead of two.
inline constexpr std::uint64_t FRESH_INLINE_BYTES = std::uint64_t{1} << 16;

// Memory for those blocks, kept per thread when given back for the next one taken of about
// its size, so that neither a loop of small calls nor thousands of small results dropped
// together go through the allocator's general bins every time. Blocks up to a kilobyte are
// kept in lists per 16 bytes of size, a few megabytes in all; larger ones are rounded up to a
// power of two, and the last one of each such size is kept. A block may be given back on any
// thread; each thread frees what it keeps when it ends.
void* take_block(std::size_t bytes);
void give_block(void* p, std::size_t bytes) noexcept;

template <class U>
struct BlockAllocator {
  using value_type = U;
  BlockAllocator() = default;
  template <class V>
  BlockAllocator(const BlockAllocator<V>&) noexcept {}
  U* allocate(std::size_t n) { return static_cast<U*>(take_block(n * sizeof(U))); }
  void deallocate(U* p, std::size_t n) noexcept { give_block(p, n * sizeof(U)); }
  template <class V>
  bool operator==(const BlockAllocator<V>&) const noexcept {
    return true;
  }
};

template <class T>
class Fresh {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit Fresh(std::uint64_t n) : n_(n) {
    if (n <= IN_PLACE) {
      mem_ = small_;  // the buffer takes these few elements into itself
    } else if (n < FRESH_INLINE_BYTES / sizeof(T)) {
      auto block = std::allocate_shared_for_overwrite<T[]>(BlockAllocator<T>{}, static_cast<std::size_t>(n == 0 ? 1 : n));
      mem_ = block.get();
      owner_ = std::move(block);
    } else {
      const FreshBlock b = fresh_block(n, sizeof(T));
      mem_ = static_cast<T*>(b.at);
      owner_ = std::shared_ptr<const void>(mem_, GiveFresh{b.cap});
    }
  }
  Fresh(const Fresh&) = delete;
  Fresh& operator=(const Fresh&) = delete;
  Fresh(Fresh&& o) noexcept : n_(o.n_), mem_(o.mem_), owner_(std::move(o.owner_)) { take_small(o); }
  Fresh& operator=(Fresh&& o) noexcept {
    if (this != &o) {
      n_ = o.n_;
      mem_ = o.mem_;
      owner_ = std::move(o.owner_);
      take_small(o);
    }
    return *this;
  }

  std::span<T> span() { return {mem_, static_cast<std::size_t>(n_)}; }

  // The block as the buffer of n elements; it must have been written whole.
  Buf<T> into_buf() && { return std::move(*this).template into_buf_as<T>(); }

  // The same read as elements of another type of the same size, whose values the maker has
  // stored through memcpy (a sort that works on the bit patterns of floats).
  template <class U>
  Buf<U> into_buf_as() && {
    static_assert(sizeof(U) == sizeof(T) && PLAIN_ELEM<U>);  // so a few elements fit in place
    U* p = reinterpret_cast<U*>(std::exchange(mem_, nullptr));
    return Buf<U>::made(std::move(owner_), p, n_);
  }

 private:
  static constexpr std::uint64_t IN_PLACE = SMALL_BYTES / sizeof(T);

  void take_small(Fresh& o) noexcept {
    if (o.mem_ == o.small_) {
      std::memcpy(small_, o.small_, static_cast<std::size_t>(n_) * sizeof(T));
      mem_ = small_;
    }
    o.mem_ = nullptr;
  }

  std::uint64_t n_;
  T* mem_ = nullptr;
  std::shared_ptr<const void> owner_;
  T small_[IN_PLACE == 0 ? 1 : IN_PLACE];
};

}  // namespace vorn::array
