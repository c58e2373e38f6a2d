#pragma once
// Storage for a result that its maker writes whole before anyone reads it: nothing is zeroed
// first, so a parallel fill faults its pages in on the threads that write them, and large
// blocks are advised for huge pages, so the first writes fault a few large pages instead of
// many small ones. Handed over as a shared buffer that frees the block.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "array/buf.hpp"

namespace vorn::array {

// A block for n elements of elem_size bytes, released by std::free; throws std::bad_alloc.
void* fresh_block(std::uint64_t bytes, std::uint64_t elem_size);

template <class T>
class Fresh {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit Fresh(std::uint64_t n) : n_(n), mem_(static_cast<T*>(fresh_block(n, sizeof(T)))) {}

  std::span<T> span() { return {mem_.get(), static_cast<std::size_t>(n_)}; }

  // The block as the buffer of n elements; it must have been written whole.
  Buf<T> into_buf() && { return std::move(*this).template into_buf_as<T>(); }

  // The same read as elements of another type of the same size, whose values the maker has
  // stored through memcpy (a sort that works on the bit patterns of floats).
  template <class U>
  Buf<U> into_buf_as() && {
    static_assert(sizeof(U) == sizeof(T) && std::is_trivially_copyable_v<U>);
    U* p = reinterpret_cast<U*>(mem_.get());
    std::shared_ptr<const void> owner(mem_.release(), Free{});
    return Buf<U>::made(std::move(owner), p, n_);
  }

 private:
  struct Free {
    void operator()(const void* p) const { std::free(const_cast<void*>(p)); }
  };
  std::uint64_t n_;
  std::unique_ptr<T, Free> mem_;
};

}  // namespace vorn::array
