#include "memory.hpp"

#include "py.hpp"
#include "array/kept.hpp"

namespace vorn::py {
namespace {

PyMemAllocatorEx BEFORE{};

void* raw_malloc(void* ctx, std::size_t n) {
  void* p = BEFORE.malloc(BEFORE.ctx, n);
  if (p == nullptr && array::give_back_kept()) p = BEFORE.malloc(BEFORE.ctx, n);
  (void)ctx;
  return p;
}

void* raw_calloc(void* ctx, std::size_t count, std::size_t size) {
  void* p = BEFORE.calloc(BEFORE.ctx, count, size);
  if (p == nullptr && array::give_back_kept()) p = BEFORE.calloc(BEFORE.ctx, count, size);
  (void)ctx;
  return p;
}

void* raw_realloc(void* ctx, void* old, std::size_t n) {
  void* p = BEFORE.realloc(BEFORE.ctx, old, n);
  if (p == nullptr && array::give_back_kept()) p = BEFORE.realloc(BEFORE.ctx, old, n);
  (void)ctx;
  return p;
}

void raw_free(void*, void* p) { BEFORE.free(BEFORE.ctx, p); }

}  // namespace

void give_way_to_python() {
  static bool installed = false;  // module execution holds the interpreter lock
  if (installed) return;
  installed = true;
  PyMem_GetAllocator(PYMEM_DOMAIN_RAW, &BEFORE);
  PyMemAllocatorEx wrapped{nullptr, raw_malloc, raw_calloc, raw_realloc, raw_free};
  PyMem_SetAllocator(PYMEM_DOMAIN_RAW, &wrapped);
}

}  // namespace vorn::py
