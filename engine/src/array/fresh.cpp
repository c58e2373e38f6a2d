#include "array/fresh.hpp"

#include <sys/mman.h>

#include <bit>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace vorn::array {
namespace {

constexpr std::uint64_t PAGE = 4096;
constexpr std::uint64_t HUGE_FROM = std::uint64_t{1} << 22;  // smaller blocks gain nothing

// Blocks from 2^LOW_CLASS to 2^HIGH_CLASS bytes are kept, one of each size per thread; smaller
// ones the allocator keeps per thread itself.
constexpr unsigned LOW_CLASS = 11, HIGH_CLASS = 17;

// The thread's kept blocks. Plain data, so a reach of it costs no check that it was made:
// the blocks are freed at the thread's end by an object made when the first one is kept.
struct Kept {
  void* block[HIGH_CLASS - LOW_CLASS + 1];
  bool armed;  // the freeing object is made
  bool gone;   // the blocks are freed: blocks given back later go to the allocator
};
thread_local Kept KEPT{};

struct FreeKept {
  ~FreeKept() {
    KEPT.gone = true;
    for (void*& p : KEPT.block) ::operator delete(std::exchange(p, nullptr));
  }
};
thread_local FreeKept FREE_KEPT;

// The class of a block of this many bytes, or none when blocks of that size are not kept.
std::optional<unsigned> size_class(std::size_t bytes) {
  if (bytes <= (std::size_t{1} << (LOW_CLASS - 1)) || bytes > (std::size_t{1} << HIGH_CLASS)) return std::nullopt;
  return static_cast<unsigned>(std::bit_width(bytes - 1));
}

}  // namespace

void* take_block(std::size_t bytes) {
  const auto c = size_class(bytes);
  if (!c) return ::operator new(bytes);
  Kept& kept = KEPT;
  if (!kept.gone)
    if (void* p = std::exchange(kept.block[*c - LOW_CLASS], nullptr)) return p;
  return ::operator new(std::size_t{1} << *c);
}

void give_block(void* p, std::size_t bytes) noexcept {
  const auto c = size_class(bytes);
  Kept& kept = KEPT;
  if (c && !kept.gone) {
    void*& slot = kept.block[*c - LOW_CLASS];
    if (!slot) {
      if (!kept.armed) {
        kept.armed = true;
        (void)&FREE_KEPT;  // made on this first reach, so it runs at the thread's end
      }
      slot = p;
      return;
    }
  }
  ::operator delete(p);
}

void* fresh_block(std::uint64_t n, std::uint64_t elem_size) {
  if (elem_size != 0 && n > std::numeric_limits<std::uint64_t>::max() / elem_size) throw std::bad_alloc();
  const std::uint64_t bytes = n * elem_size;
  // The allocator's own block: one it has used before comes back without faults.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  if (bytes >= HUGE_FROM) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (at + PAGE - 1) & ~std::uintptr_t{PAGE - 1}, end = (at + bytes) & ~std::uintptr_t{PAGE - 1};
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // advice only
  }
  return p;
}

}  // namespace vorn::array
