#include "array/fresh.hpp"

#include <sys/mman.h>

#include <limits>
#include <new>

namespace vorn::array {
namespace {

constexpr std::uint64_t PAGE = 4096;
constexpr std::uint64_t HUGE_FROM = std::uint64_t{1} << 22;  // smaller blocks gain nothing

}  // namespace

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
