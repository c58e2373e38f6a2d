#include "array/fresh.hpp"
#include "array/kept.hpp"

#include <pthread.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define VORN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VORN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace vorn::array {
namespace {

constexpr std::uint64_t PAGE = 4096;
constexpr std::uint64_t HUGE_FROM = std::uint64_t{1} << 22;  // smaller blocks gain nothing

// Blocks from 2^LOW_CLASS to 2^HIGH_CLASS bytes are kept, one of each size per thread.
constexpr unsigned LOW_CLASS = 11, HIGH_CLASS = 17;

// Blocks of up to SMALL_TOP bytes are kept in a list per size class, SMALL_KEEP_BYTES in all per
// thread. The allocator's own per-thread lists hold only a few blocks of a size: a loop that
// keeps thousands of small results alive (a list of boxes) and drops them together sent each
// one through its general bins, twice. 2 MiB holds the results of a loop over 10^4 items of
// short lists, and stays small beside the memory that loop had live anyway; past it, blocks go
// back to the allocator. A class spans 16 bytes, sized as the allocator sizes its chunks, so
// no block is larger than the allocator would have made it. Under the address sanitizer no
// small block is kept, so a read of a freed one is still caught.
#ifdef VORN_ADDRESS_SANITIZER
constexpr bool KEEP_SMALL = false;
#else
constexpr bool KEEP_SMALL = true;
#endif

// Blocks from MAP_FROM bytes, of the kept sizes and larger, are mapped apart from the
// allocator's heaps (see MappedKept below). Under the address sanitizer only the largest are, so
// its checks still cover the others.
#ifdef VORN_ADDRESS_SANITIZER
constexpr std::uint64_t MAP_FROM = std::uint64_t{1} << 25;
#else
constexpr std::uint64_t MAP_FROM = std::uint64_t{1} << 14;
#endif
constexpr bool mapped_class(unsigned c) { return (std::uint64_t{1} << c) >= MAP_FROM; }

// Gives back a block of class c that no thread keeps.
void release(void* p, unsigned c) noexcept {
  if (mapped_class(c)) give_fresh({p, std::uint64_t{1} << c});
  else ::operator delete(p);
}
// A new block of class c.
void* obtain(unsigned c) {
  if (!mapped_class(c)) return ::operator new(std::size_t{1} << c);
  const std::uint64_t bytes = std::uint64_t{1} << c;
  const FreshBlock b = fresh_block(bytes, 1);
  // A kept block may be a few pages longer: the class is given back by its own size.
  if (b.cap > bytes) munmap(static_cast<char*>(b.at) + bytes, b.cap - bytes);
  return b.at;
}
constexpr std::size_t SMALL_TOP = std::size_t{1} << (LOW_CLASS - 1);
constexpr std::size_t SMALL_CLASSES = ((SMALL_TOP + 7) >> 4) + 1;
constexpr std::size_t SMALL_KEEP_BYTES = std::size_t{2} << 20;
constexpr std::size_t small_class(std::size_t bytes) { return (bytes + 7) >> 4; }
constexpr std::size_t small_class_bytes(std::size_t c) { return (c << 4) + 8; }
static_assert(small_class_bytes(small_class(SMALL_TOP)) >= SMALL_TOP && small_class_bytes(0) >= sizeof(void*));

// The thread's kept blocks. Plain data, so a reach of it costs no check that it was made:
// the blocks are freed at the thread's end by an object made when the first one is kept. A
// block may be given back on another thread than the one that took it: both took theirs from
// the allocator, so either may keep it or free it. A child made by fork inherits its thread's
// lists with the memory they point into, and takes no lock to use them.
struct Kept {
  void* block[HIGH_CLASS - LOW_CLASS + 1];
  void* small[SMALL_CLASSES];  // each list linked through the first word of its blocks
  std::size_t small_bytes;     // in all the lists
  bool armed;  // the freeing object is made
  bool gone;   // the blocks are freed: blocks given back later go to the allocator
};
thread_local Kept KEPT{};

// The thread's blocks, reached once: the address is hidden from the compiler, which would
// otherwise compute it again (a call into the dynamic linker) after each branch.
inline Kept& kept_here() noexcept {
  Kept* k = &KEPT;
  asm("" : "+r"(k));
  return *k;
}

// Frees the thread's kept blocks; whether there was one.
bool free_kept(Kept& kept) noexcept {
  bool any = false;
  for (unsigned c = LOW_CLASS; c <= HIGH_CLASS; ++c) {
    void* p = std::exchange(kept.block[c - LOW_CLASS], nullptr);
    if (p == nullptr) continue;
    any = true;
    if (mapped_class(c)) munmap(p, std::size_t{1} << c);  // not kept elsewhere: memory is short
    else ::operator delete(p);
  }
  for (void*& head : kept.small)
    while (head != nullptr) {
      any = true;
      ::operator delete(std::exchange(head, *static_cast<void**>(head)));
    }
  kept.small_bytes = 0;
  return any;
}

struct FreeKept {
  ~FreeKept() {
    KEPT.gone = true;
    free_kept(KEPT);
  }
};
thread_local FreeKept FREE_KEPT;

// Out of line and taken once per thread: the paths that keep a block reach the thread's
// blocks once.
[[gnu::cold, gnu::noinline]] void arm(Kept& kept) noexcept {
  kept.armed = true;
  (void)&FREE_KEPT;  // made on this first reach, so it runs at the thread's end
}

// The class of a block of this many bytes, or none when blocks of that size are not kept.
std::optional<unsigned> size_class(std::size_t bytes) {
  if (bytes <= (std::size_t{1} << (LOW_CLASS - 1)) || bytes > (std::size_t{1} << HIGH_CLASS)) return std::nullopt;
  return static_cast<unsigned>(std::bit_width(bytes - 1));
}

}  // namespace

void* take_block(std::size_t bytes) {
  if (bytes <= SMALL_TOP) {
    const std::size_t c = small_class(bytes);
    if constexpr (KEEP_SMALL) {
      Kept& kept = kept_here();  // empty once the thread's blocks are freed
      if (void* p = kept.small[c]) {
        kept.small[c] = *static_cast<void**>(p);
        kept.small_bytes -= small_class_bytes(c);
        return p;
      }
    }
    return ::operator new(small_class_bytes(c));
  }
  const auto c = size_class(bytes);
  if (!c) return ::operator new(bytes);
  Kept& kept = kept_here();
  if (!kept.gone)
    if (void* p = std::exchange(kept.block[*c - LOW_CLASS], nullptr)) return p;
  return obtain(*c);
}

void give_block(void* p, std::size_t bytes) noexcept {
  if (bytes <= SMALL_TOP) {
    if constexpr (KEEP_SMALL) {
      const std::size_t c = small_class(bytes), size = small_class_bytes(c);
      Kept& kept = kept_here();
      if (!kept.gone && kept.small_bytes + size <= SMALL_KEEP_BYTES) {
        if (!kept.armed) arm(kept);
        *static_cast<void**>(p) = kept.small[c];
        kept.small[c] = p;
        kept.small_bytes += size;
        return;
      }
    }
    ::operator delete(p);
    return;
  }
  const auto c = size_class(bytes);
  Kept& kept = kept_here();
  if (c && !kept.gone) {
    void*& slot = kept.block[*c - LOW_CLASS];
    if (!slot) {
      if (!kept.armed) arm(kept);
      slot = p;
      return;
    }
  }
  if (c) release(p, *c);
  else ::operator delete(p);
}

namespace {

// Blocks from MAP_FROM bytes are mapped here, never taken from the allocator's heaps: a block
// freed there stays mapped while any later one above it lives (the allocator trims its heaps
// from the top only), so a run that filled memory with results and then failed left the
// address space pinned, and a later allocation failed for want of room. A mapping given back
// to the system leaves nothing behind. Mapping afresh costs faulting in and zeroing each page
// (about 8 ms for 80 MB, as long as a pass over the data), so the blocks given back are kept
// for the next results of about their size: a kernel run again and again, or a chain of
// temporaries, reuses its pages.
//
// What is kept stays bounded, and all of it is given back whenever an allocation fails.
// Blocks under HUGE_FROM bytes are kept in lists by their count of pages, MEDIUM_KEEP bytes in
// all, from one call into the engine to the next, as the allocator kept its heaps: a run that
// leaves thousands of them (a list of boxes) would otherwise map and unmap each one every time,
// which on the pool also makes every thread wait on the mapping lock. Larger blocks are kept
// during a call, KEEP_COUNT and KEEP_BYTES in all; when the last call into the engine ends,
// only the newest stay, BIG_STAY bytes in all. So an idle process holds at most 96 MiB of its
// runs' blocks. Kept blocks from FREE_FROM bytes are marked free to the kernel, which takes
// their pages back under memory pressure and leaves them in place otherwise.
constexpr std::uint64_t FREE_FROM = std::uint64_t{1} << 25;
constexpr std::uint64_t KEEP_BYTES = std::uint64_t{1} << 28;
constexpr std::size_t KEEP_COUNT = 32;
constexpr std::uint64_t BIG_STAY = std::uint64_t{1} << 25;
constexpr std::uint64_t MEDIUM_KEEP = std::uint64_t{1} << 26;
constexpr std::uint64_t HUGE_PAGE = std::uint64_t{1} << 21;
constexpr std::size_t MEDIUM_LISTS = HUGE_FROM / PAGE;

#ifdef VORN_ADDRESS_SANITIZER
// A kept block is poisoned, so a read of a freed result still fails as it would in malloc's.
void hide(FreshBlock b) noexcept { __asan_poison_memory_region(b.at, b.cap); }
void show(FreshBlock b) noexcept { __asan_unpoison_memory_region(b.at, b.cap); }
#else
void hide(FreshBlock) noexcept {}
void show(FreshBlock) noexcept {}
#endif
#ifdef VORN_ADDRESS_SANITIZER
static_assert(MAP_FROM >= HUGE_FROM, "medium blocks are linked through their first words, unpoisoned");
#endif

void unmap(FreshBlock b) noexcept {
  show(b);  // the shadow of an unmapped range must not stay poisoned for the next mapping
  munmap(b.at, b.cap);
}

class MappedKept {
 public:
  // A kept block that holds bytes and is not much larger.
  std::optional<FreshBlock> take(std::uint64_t bytes) {
    if (!any_.load(std::memory_order_relaxed)) return std::nullopt;
    std::lock_guard lock(mu_);
    if (bytes < HUGE_FROM) return take_medium((bytes + PAGE - 1) / PAGE);
    std::size_t best = count_;
    for (std::size_t i = 0; i < count_; ++i)
      if (block_[i].cap >= bytes && block_[i].cap - bytes <= bytes / 4 && (best == count_ || block_[i].cap < block_[best].cap))
        best = i;
    if (best == count_) return std::nullopt;
    const FreshBlock b = remove(best);
    show(b);
    return b;
  }

  // Keeps b: a medium block when there is room for it, else it is unmapped; a large one always,
  // the oldest kept making room for it.
  void keep(FreshBlock b) noexcept {
    if (b.cap < HUGE_FROM) {
      {
        std::lock_guard lock(mu_);
        if (medium_bytes_ + b.cap <= MEDIUM_KEEP) {
          const std::size_t pages = b.cap / PAGE;
          *static_cast<void**>(b.at) = std::exchange(medium_[pages], b.at);
          set_bit(pages);
          medium_bytes_ += b.cap;
          any_.store(true, std::memory_order_relaxed);
          return;
        }
      }
      unmap(b);
      return;
    }
    hide(b);
    FreshBlock out[KEEP_COUNT];
    std::size_t outs = 0;
    {
      std::lock_guard lock(mu_);
      while (count_ > 0 && (count_ >= KEEP_COUNT || bytes_ + b.cap > KEEP_BYTES)) out[outs++] = remove(0);
      block_[count_++] = b;
      bytes_ += b.cap;
      any_.store(true, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < outs; ++i) unmap(out[i]);  // outside the lock: unmapping is slow
  }

  void lock() { mu_.lock(); }
  void unlock() { mu_.unlock(); }

  // Unmaps every kept block (with all, the medium ones too, else only the large ones past what
  // stays between calls); whether there was one.
  bool drop(bool all) noexcept {
    // Asked at the end of every call: most find nothing kept, and need not take the lock.
    if (!any_.load(std::memory_order_relaxed)) return false;
    FreshBlock out[KEEP_COUNT];
    std::size_t outs = 0;
    void* medium = nullptr;  // every medium block, linked
    {
      std::lock_guard lock(mu_);
      // The newest large blocks stay, BIG_STAY bytes in all.
      std::uint64_t stay = 0;
      std::size_t first = count_;
      if (!all)
        while (first > 0 && block_[first - 1].cap <= BIG_STAY && stay + block_[first - 1].cap <= BIG_STAY)
          stay += block_[--first].cap;
      for (std::size_t i = 0; i < first; ++i) out[outs++] = block_[i];
      for (std::size_t i = first; i < count_; ++i) block_[i - first] = block_[i];
      count_ -= first;
      bytes_ = stay;
      if (all && medium_bytes_ > 0) medium = take_every_medium();
      any_.store(count_ > 0 || medium_bytes_ > 0, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < outs; ++i) unmap(out[i]);  // outside the lock: unmapping is slow
    const bool any = outs > 0 || medium != nullptr;
    while (medium != nullptr) {
      void* next = static_cast<void**>(medium)[0];
      munmap(medium, static_cast<std::uint64_t*>(medium)[1]);
      medium = next;
    }
    return any;
  }

 private:
  // The smallest kept medium block of at least pages pages and at most an eighth more.
  std::optional<FreshBlock> take_medium(std::size_t pages) {
    const std::size_t last = std::min(MEDIUM_LISTS - 1, pages + pages / 8);
    for (std::size_t w = pages / 64; w <= last / 64; ++w) {
      std::uint64_t bits = bits_[w];
      if (w == pages / 64) bits &= ~std::uint64_t{0} << (pages % 64);
      if (bits == 0) continue;
      const std::size_t found = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      if (found > last) return std::nullopt;
      void* p = medium_[found];
      medium_[found] = *static_cast<void**>(p);
      if (medium_[found] == nullptr) bits_[found / 64] &= ~(std::uint64_t{1} << (found % 64));
      medium_bytes_ -= found * PAGE;
      any_.store(count_ > 0 || medium_bytes_ > 0, std::memory_order_relaxed);
      return FreshBlock{p, found * PAGE};
    }
    return std::nullopt;
  }

  // Empties the medium lists into one, each block holding the next and its own size.
  void* take_every_medium() noexcept {
    void* all = nullptr;
    for (std::size_t w = 0; w < MEDIUM_LISTS / 64; ++w)
      for (std::uint64_t bits = std::exchange(bits_[w], 0); bits != 0; bits &= bits - 1) {
        const std::size_t pages = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        for (void* p = std::exchange(medium_[pages], nullptr); p != nullptr;) {
          void* next = *static_cast<void**>(p);
          static_cast<void**>(p)[0] = all;
          static_cast<std::uint64_t*>(p)[1] = pages * PAGE;
          all = p;
          p = next;
        }
      }
    medium_bytes_ = 0;
    return all;
  }

  void set_bit(std::size_t pages) { bits_[pages / 64] |= std::uint64_t{1} << (pages % 64); }

  FreshBlock remove(std::size_t i) {
    const FreshBlock b = block_[i];
    std::copy(block_ + i + 1, block_ + count_, block_ + i);
    --count_;
    any_.store(count_ > 0 || medium_bytes_ > 0, std::memory_order_relaxed);
    bytes_ -= b.cap;
    return b;
  }
  std::mutex mu_;
  FreshBlock block_[KEEP_COUNT]{};  // oldest first
  std::size_t count_ = 0;
  std::uint64_t bytes_ = 0;
  void* medium_[MEDIUM_LISTS]{};                   // by count of pages, linked through the first word
  std::uint64_t bits_[MEDIUM_LISTS / 64]{};        // which lists hold a block
  std::uint64_t medium_bytes_ = 0;
  std::atomic<bool> any_{false};  // a block is kept, readable without the lock
};

// A failed operator new gives the kept blocks back before it gives up.
std::new_handler NEW_BEFORE = nullptr;
void on_no_memory() {
  if (give_back_kept() || free_kept(kept_here())) return;  // tried again
  if (NEW_BEFORE != nullptr) return NEW_BEFORE();
  throw std::bad_alloc();
}

// Set once the kept blocks' home is made: a failing allocation elsewhere never makes it.
std::atomic<MappedKept*> KEPT_MADE{nullptr};

MappedKept& big_kept() {
  static MappedKept* kept = [] {
    auto* k = new MappedKept;  // never destroyed: results may be freed during exit
    // The lock is held across a fork, so the child never inherits it taken by another thread.
    pthread_atfork([] { big_kept().lock(); }, [] { big_kept().unlock(); }, [] { big_kept().unlock(); });
    NEW_BEFORE = std::set_new_handler(on_no_memory);
    KEPT_MADE.store(k, std::memory_order_release);
    return k;
  }();
  return *kept;
}

// A block of whole pages, or none when the mapping fails. From HUGE_FROM bytes it is whole
// huge pages starting on one, advised for them, so the first writes fault a few large pages.
std::optional<FreshBlock> map_block(std::uint64_t bytes) {
  if (bytes > std::numeric_limits<std::uint64_t>::max() - 2 * HUGE_PAGE) return std::nullopt;
  if (bytes < HUGE_FROM) {
    // Filled in by the mapping, which costs a fraction of a fault per page: the block is written
    // whole, and on one thread, at this size.
    const std::uint64_t cap = (bytes + PAGE - 1) & ~(PAGE - 1);
    void* m = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (m == MAP_FAILED) return std::nullopt;
    return FreshBlock{m, cap};
  }
  const std::uint64_t cap = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  // Mapped one huge page over and trimmed at both ends.
  void* m = mmap(nullptr, cap + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return std::nullopt;
  const auto at = reinterpret_cast<std::uintptr_t>(m), first = (at + HUGE_PAGE - 1) & ~std::uintptr_t{HUGE_PAGE - 1};
  if (first > at) munmap(m, first - at);
  if (at + HUGE_PAGE > first) munmap(reinterpret_cast<void*>(first + cap), at + HUGE_PAGE - first);
  madvise(reinterpret_cast<void*>(first), cap, MADV_HUGEPAGE);  // advice only
  return FreshBlock{reinterpret_cast<void*>(first), cap};
}

}  // namespace

FreshBlock fresh_block(std::uint64_t n, std::uint64_t elem_size) {
  if (elem_size != 0 && n > std::numeric_limits<std::uint64_t>::max() / elem_size) throw std::bad_alloc();
  const std::uint64_t bytes = n * elem_size;
  if (bytes >= MAP_FROM) {
    MappedKept& kept = big_kept();
    if (auto b = kept.take(bytes)) return *b;
    if (auto b = map_block(bytes)) return *b;
    // The kept blocks may be what stands in the way (an address-space limit).
    if (kept.drop(true))
      if (auto b = map_block(bytes)) return *b;
    throw std::bad_alloc();
  }
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr && (give_back_kept() || free_kept(kept_here()))) p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return {p, 0};
}

bool give_back_kept() noexcept {
  MappedKept* k = KEPT_MADE.load(std::memory_order_acquire);
  return k != nullptr && k->drop(true);
}

namespace {
std::atomic<std::uint64_t> CALLS{0};  // calls into the engine under way
}  // namespace

EngineCall::EngineCall() noexcept { CALLS.fetch_add(1, std::memory_order_relaxed); }
EngineCall::~EngineCall() {
  if (CALLS.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    MappedKept* k = KEPT_MADE.load(std::memory_order_acquire);
    if (k != nullptr) k->drop(false);
  }
}

void give_fresh(FreshBlock b) noexcept {
  if (b.cap == 0) {
    std::free(b.at);
  } else if (b.cap > KEEP_BYTES) {
    unmap(b);
  } else {
    if (b.cap >= FREE_FROM) madvise(b.at, b.cap, MADV_FREE);
    big_kept().keep(b);
  }
}

}  // namespace vorn::array
