#include "array/fresh.hpp"

#include <sys/mman.h>

#include <limits>
#include <new>

namespace vorn::array {
namespace {

constexpr std::uint64_t HUGE_PAGE = std::uint64_t{1} << 21;
constexpr std::uint64_t HUGE_FROM = std::uint64_t{1} << 22;  // smaller blocks gain nothing

}  // namespace

void* fresh_block(std::uint64_t n, std::uint64_t elem_size) {
  if (elem_size != 0 && n > std::numeric_limits<std::uint64_t>::max() / elem_size - HUGE_PAGE) throw std::bad_alloc();
  const std::uint64_t bytes = n * elem_size;
  void* p = nullptr;
  if (bytes >= HUGE_FROM) {
    const std::uint64_t rounded = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    p = std::aligned_alloc(HUGE_PAGE, rounded);
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
  } else {
    p = std::malloc(bytes == 0 ? 1 : bytes);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace vorn::array
