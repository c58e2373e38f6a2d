#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include <gmpxx.h>

#include "array/buf.hpp"
#include "array/fresh.hpp"

using vorn::Invariant;
using vorn::array::Buf;
using vorn::array::joins_made;
using B = Buf<std::int64_t>;

namespace {

std::vector<std::int64_t> elems(const B& b) {
  auto s = b.as_slice();
  return {s.begin(), s.end()};
}

B parts_123_45() { return B::joined({B({1, 2, 3}), B({4, 5})}); }

}  // namespace

TEST(Buf, JoinedStaysLazyUntilRead) {
  auto before = joins_made();
  {
    B j = parts_123_45();
    B copy = j;
    B inside = j.slice(3, 5);
    EXPECT_EQ(j.len(), 5u);
    EXPECT_EQ(elems(inside), (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(j.slice(3, 3).len(), 0u);
    EXPECT_EQ(copy.len(), 5u);
  }
  EXPECT_EQ(joins_made(), before);
}

TEST(Buf, EverySliceOfAJoinReadsItsOwnElements) {
  // Empty parts at both ends and between: a slice inside one part stays lazy, one across parts
  // reads the join.
  const std::vector<std::vector<std::int64_t>> shape_of = {{}, {1, 2, 3}, {}, {}, {4}, {5, 6}, {}};
  std::vector<B> parts;
  std::vector<std::int64_t> all;
  std::vector<std::size_t> part_of;  // the part each element lies in
  for (std::size_t k = 0; k < shape_of.size(); ++k) {
    parts.push_back(B(shape_of[k]));
    for (std::int64_t x : shape_of[k]) all.push_back(x), part_of.push_back(k);
  }
  for (std::uint64_t lo = 0; lo <= all.size(); ++lo)
    for (std::uint64_t hi = lo; hi <= all.size(); ++hi) {
      const B j = B::joined(parts);
      const auto before = joins_made();
      const B s = j.slice(lo, hi);
      EXPECT_EQ(elems(s), std::vector<std::int64_t>(all.begin() + lo, all.begin() + hi)) << lo << " " << hi;
      const bool one_part = hi == lo || part_of[lo] == part_of[hi - 1];
      EXPECT_EQ(joins_made(), before + (one_part ? 0 : 1)) << lo << " " << hi;
    }
}

TEST(Buf, AJoinOfManySmallPartsFillsEveryChunk) {
  // Parts of 0 to 3 elements, far more of them than chunks: each chunk starts inside some part.
  std::vector<B> parts;
  std::vector<std::int64_t> all;
  for (std::int64_t k = 0; all.size() < (std::size_t{3} << 20); ++k) {
    std::vector<std::int64_t> p(std::size_t(k % 4));
    for (auto& x : p) x = std::int64_t(all.size()), all.push_back(x);
    parts.push_back(B(std::move(p)));
  }
  EXPECT_EQ(elems(B::joined(std::move(parts))), all);
}

TEST(Buf, CopiesShareOneJoin) {
  B j = parts_123_45();
  B copy = j;
  auto before = joins_made();
  EXPECT_EQ(elems(j), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(elems(copy), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(joins_made(), before + 1);
  // A full-range slice of a materialised join shares the cached vector.
  B all = j.slice(0, 5);
  EXPECT_EQ(all.repr().index(), 0u);
  EXPECT_EQ(all.as_slice().data(), j.as_slice().data());
}

TEST(Buf, SliceAcrossPartsMaterialises) {
  B j = parts_123_45();
  auto before = joins_made();
  EXPECT_EQ(elems(j.slice(2, 4)), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(joins_made(), before + 1);
}

TEST(Buf, NestedAndEmptyJoinsCount) {
  auto before = joins_made();
  B inner = parts_123_45();
  B outer = B::joined({inner, B({6})});
  EXPECT_EQ(elems(outer), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(joins_made(), before + 2);
  B none = B::joined({});
  EXPECT_EQ(none.len(), 0u);
  EXPECT_TRUE(none.as_slice().empty());
  EXPECT_EQ(joins_made(), before + 3);
}

TEST(Buf, ConcurrentFirstReadsJoinOnce) {
  for (int round = 0; round < 20; ++round) {
    std::vector<B> parts;
    for (int k = 0; k < 8; ++k) parts.push_back(B(std::vector<std::int64_t>(1000, k)));
    B j = B::joined(std::move(parts));
    auto before = joins_made();
    std::vector<std::thread> ts;
    std::vector<const std::int64_t*> seen(8);
    for (int t = 0; t < 8; ++t) {
      B mine = j;
      ts.emplace_back([mine, t, &seen] {
        auto s = mine.as_slice();
        seen[t] = s.data();
        EXPECT_EQ(s[7999], 7);
      });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(joins_made(), before + 1);
    for (auto p : seen) EXPECT_EQ(p, seen[0]);
  }
}

TEST(Buf, CopyOnWriteNeverWritesSharedStorage) {
  B a({1, 2, 3, 4, 5});  // more than a buffer holds in itself: on the heap
  const std::int64_t* storage = a.as_slice().data();
  a.to_mut()[0] = 9;  // held alone: in place
  EXPECT_EQ(a.as_slice().data(), storage);

  B b = a;
  b.to_mut()[0] = 7;
  EXPECT_EQ(elems(a), (std::vector<std::int64_t>{9, 2, 3, 4, 5}));
  EXPECT_EQ(elems(b), (std::vector<std::int64_t>{7, 2, 3, 4, 5}));

  B c = a;
  c.push(6);
  EXPECT_EQ(a.len(), 5u);
  EXPECT_EQ(c.len(), 6u);

  // A slice over a whole vector that nobody else holds still copies.
  B whole({5, 6});
  B s = whole.slice(0, 1);
  whole = B();
  const std::int64_t* before = s.as_slice().data();
  auto& fresh = s.to_mut();
  EXPECT_NE(fresh.data(), before);
  fresh.push_back(1);
  EXPECT_EQ(elems(s), (std::vector<std::int64_t>{5, 1}));
}

// Every form survives copies, moves and assignments between forms: the elements read the
// same, a copy of a block shares it until written, and a moved-from buffer is still usable.
TEST(Buf, CopiesAndMovesKeepEveryForm) {
  auto owner = std::make_shared<std::vector<std::int64_t>>(std::vector<std::int64_t>{10, 20, 30, 40, 50, 60});
  const std::vector<B> forms = {B({1, 2}), B({1, 2, 3, 4, 5, 6}), B({0, 1, 2, 3, 4, 5, 6, 7}).slice(1, 7),
                                B::foreign(owner, owner->data(), 6), parts_123_45()};
  for (const B& f : forms) {
    const std::vector<std::int64_t> want = elems(f);
    B copy = f;
    EXPECT_EQ(copy.repr().index(), f.repr().index());
    EXPECT_EQ(elems(copy), want);
    if (!f.in_place() && f.repr().index() != 3) {
      EXPECT_EQ(copy.as_slice().data(), f.as_slice().data());
    }
    copy.to_mut()[0] = -1;
    EXPECT_EQ(elems(f), want);
    B from = f;
    B moved = std::move(from);
    EXPECT_EQ(elems(moved), want);
    from = B({7});  // a moved-from buffer takes a new value
    EXPECT_EQ(elems(from), (std::vector<std::int64_t>{7}));
    for (const B& g : forms) {
      B a = f;
      a = g;
      EXPECT_EQ(elems(a), elems(g));
      B b = f;
      B c = g;
      b = std::move(c);
      EXPECT_EQ(elems(b), elems(g));
    }
  }
}

// A move hands the block over as it is: no count changes, and the source is left empty, in
// place, ready for a new value.
TEST(Buf, MovesTouchNoCount) {
  auto owner = std::make_shared<std::vector<std::int64_t>>(std::vector<std::int64_t>{10, 20, 30, 40, 50, 60});
  B whole({1, 2, 3, 4, 5, 6});
  const std::vector<B> forms = {B({1, 2}), whole, whole.slice(1, 6), B::foreign(owner, owner->data(), 6),
                                parts_123_45()};
  for (const B& f : forms) {
    B from = f;
    const auto count = [&] { return owner.use_count() + std::get_if<0>(&whole.repr())->vec.use_count(); };
    const long before = count();
    B moved = std::move(from);
    EXPECT_EQ(count(), before);
    EXPECT_EQ(moved.repr().index(), f.repr().index());
    EXPECT_EQ(elems(moved), elems(f));
    EXPECT_TRUE(from.in_place());
    EXPECT_EQ(from.len(), 0u);
    B again = std::move(moved);
    EXPECT_EQ(count(), before);
    moved = B({9});
    EXPECT_EQ(elems(moved), (std::vector<std::int64_t>{9}));
    EXPECT_EQ(elems(again), elems(f));
  }
}

TEST(Buf, SliceRules) {
  B v({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(v.slice(0, 8).repr().index(), 0u);
  B s = v.slice(2, 6);
  EXPECT_EQ(s.repr().index(), 1u);
  EXPECT_EQ(s.slice(0, 4).repr().index(), 1u);
  EXPECT_EQ(elems(s.slice(1, 3)), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(v.slice(4, 4).len(), 0u);
  EXPECT_THROW(v.slice(2, 1), Invariant);
  EXPECT_THROW(v.slice(0, 9), Invariant);
}

TEST(Buf, ForeignMemory) {
  auto owner = std::make_shared<std::vector<std::int64_t>>(std::vector<std::int64_t>{10, 20, 30});
  B f = B::foreign(owner, owner->data(), 3);
  EXPECT_EQ(elems(f.slice(1, 3)), (std::vector<std::int64_t>{20, 30}));
  B copy = f;
  copy.to_mut()[0] = 0;
  EXPECT_EQ((*owner)[0], 10);
  B empty = B::foreign(nullptr, nullptr, 0);
  EXPECT_TRUE(empty.as_slice().empty());
}

TEST(Buf, SequentialJoinOfOwningElements) {
  Buf<mpz_class> j = Buf<mpz_class>::joined({Buf<mpz_class>({mpz_class(1)}), Buf<mpz_class>({mpz_class("123456789012345678901234567890")})});
  auto s = j.as_slice();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].get_str(), "123456789012345678901234567890");
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool SMALL_KEPT = false;  // so that a read of a freed block is still caught
#else
constexpr bool SMALL_KEPT = true;
#endif

// Blocks of a kept size come back to the thread that gives them; every size reads and writes
// whole, at the edges of the kept sizes too.
TEST(Fresh, KeptBlocksAreReusedAndWholeAtEverySize) {
  for (std::size_t bytes : {std::size_t{1}, std::size_t{1024}, std::size_t{1025}, std::size_t{2048}, std::size_t{2049},
                            std::size_t{1} << 17, (std::size_t{1} << 17) + 1}) {
    auto* p = static_cast<unsigned char*>(vorn::array::take_block(bytes));
    std::memset(p, 0xab, bytes);
    vorn::array::give_block(p, bytes);
    auto* q = static_cast<unsigned char*>(vorn::array::take_block(bytes));
    std::memset(q, 0xcd, bytes);
    const bool kept = (bytes > 1024 || SMALL_KEPT) && bytes <= (std::size_t{1} << 17);
    if (kept) {
      EXPECT_EQ(p, q) << bytes;
    }
    vorn::array::give_block(q, bytes);
  }
  // A block taken on one thread may be given back on another, whose end frees what it kept.
  void* p = vorn::array::take_block(5000);
  std::thread([p] { vorn::array::give_block(p, 5000); }).join();
}

namespace {

struct Marked {
  unsigned char* at;
  std::size_t bytes;
};

// Small blocks of sizes across the kept classes (a few bytes to past a kilobyte), each filled
// with a mark of its own.
std::vector<Marked> take_marked(std::size_t count, unsigned seed) {
  std::vector<Marked> out;
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t bytes = 1 + rng() % 1100;
    auto* p = static_cast<unsigned char*>(vorn::array::take_block(bytes));
    std::memset(p, static_cast<int>(i % 251), bytes);
    out.push_back({p, bytes});
  }
  return out;
}

// Whether every block still holds its mark whole: a block handed to two holders at once, or
// one too small for its size, shows up as a mark overwritten.
bool marks_whole(const std::vector<Marked>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (std::size_t k = 0; k < blocks[i].bytes; ++k)
      if (blocks[i].at[k] != static_cast<unsigned char>(i % 251)) return false;
  return true;
}

void give_all(const std::vector<Marked>& blocks) {
  for (const Marked& b : blocks) vorn::array::give_block(b.at, b.bytes);
}

}  // namespace

// Small blocks taken on one thread and given back on another are kept there for its next ones,
// never handed out twice, and what a thread keeps stays bounded and is freed when it ends.
TEST(Fresh, SmallBlocksMoveBetweenThreadsAndAreFreedAtTheirEnd) {
#ifndef __SANITIZE_ADDRESS__
  const std::size_t before = mallinfo2().uordblks;  // the main thread's arena, where these come from
#endif
  std::vector<Marked> made = take_marked(20000, 1);  // about 11 MB
  bool whole = false, reused = true, fresh_whole = false;
#ifndef __SANITIZE_ADDRESS__
  std::size_t while_kept = 0;
#endif
  std::thread([&] {
    whole = marks_whole(made);
    give_all(made);
#ifndef __SANITIZE_ADDRESS__
    while_kept = mallinfo2().uordblks;
#endif
    // A block given back here comes back here, to a taker of any size of its class.
    void* p = vorn::array::take_block(100);
    vorn::array::give_block(p, 100);
    void* q = vorn::array::take_block(97);
    reused = q == p || !SMALL_KEPT;
    vorn::array::give_block(q, 97);
    // The kept blocks, of every class, taken again while all are held.
    std::vector<Marked> again = take_marked(20000, 2);
    fresh_whole = marks_whole(again);
    give_all(again);
  }).join();
  EXPECT_TRUE(whole);
  EXPECT_TRUE(reused);
  EXPECT_TRUE(fresh_whole);
#ifndef __SANITIZE_ADDRESS__
  // The giving thread kept a few megabytes, not the 11 MB given back; its end freed them all.
  EXPECT_LT(while_kept, before + (std::size_t{4} << 20));
  std::vector<Marked>().swap(made);  // the list of blocks itself
  EXPECT_LT(mallinfo2().uordblks, before + (std::size_t{256} << 10));
#endif
}

// A child made by fork inherits the thread's kept small blocks and may take and write them.
TEST(Fresh, KeptSmallBlocksServeAForkedChild) {
  std::vector<Marked> made = take_marked(500, 3);
  void* kept = made.back().at;  // the last given back, so the first its class hands out
  const std::size_t bytes = made.back().bytes;
  give_all(made);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    void* p = vorn::array::take_block(bytes);
    bool good = p == kept || !SMALL_KEPT;
    std::vector<Marked> again = take_marked(500, 4);
    good = good && marks_whole(again);
    give_all(again);
    vorn::array::give_block(p, bytes);
    _exit(good ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent's own blocks are its own still.
  std::vector<Marked> mine = take_marked(500, 5);
  EXPECT_TRUE(marks_whole(mine));
  give_all(mine);
}

TEST(Fresh, SmallAndLargeBlocksBecomeWritableBuffers) {
  for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{1000}, std::uint64_t{1} << 14}) {
    vorn::array::Fresh<double> f(n);
    for (std::uint64_t i = 0; i < n; ++i) f.span()[i] = double(i);
    vorn::array::Buf<double> b = std::move(f).into_buf();
    ASSERT_EQ(b.len(), n);
    auto own = b.sole();
    ASSERT_TRUE(own.has_value());  // the only holder of a block the engine made may write it
    if (n != 0) {
      EXPECT_EQ(b.as_slice()[n - 1], double(n - 1));
    }
    vorn::array::Buf<double> shared = b;
    // A few elements live in the buffer, so a copy is a value of its own and both may write.
    if (n <= Buf<double>::CAP) {
      EXPECT_TRUE(b.sole().has_value());
      if (n != 0) {
        (*b.sole())[0] = -1.0;
        EXPECT_EQ(shared.as_slice()[0], 0.0);
      }
    } else {
      EXPECT_FALSE(b.sole().has_value());
    }
  }
}

// Blocks of 32 MB and more are kept when given back and handed to the next result of about
// their size, never to two holders at once.
TEST(Fresh, LargeBlocksComeBackButNeverToTwoHolders) {
  constexpr std::uint64_t n = std::uint64_t{5} << 20;  // 40 MB of doubles
  const double* first = nullptr;
  {
    vorn::array::Fresh<double> f(n);
    first = f.span().data();
  }
  vorn::array::Fresh<double> again(n);
  EXPECT_EQ(again.span().data(), first);
  vorn::array::Fresh<double> other(n);  // while the first is held
  EXPECT_NE(other.span().data(), first);
  {
    vorn::array::Fresh<double> small(n / 16);  // 2.5 MB: not from a kept 40 MB block
    EXPECT_NE(small.span().data(), first);
  }

  // Threads take, mark, check and give back blocks of mixed sizes, some kept, some not: a block
  // handed to two holders at once shows up as a mark overwritten.
  std::vector<std::thread> threads;
  std::vector<int> faults(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &faults] {
      std::mt19937_64 rng(t);
      const std::uint64_t sizes[] = {std::uint64_t{3} << 20, std::uint64_t{4} << 20, std::uint64_t{5} << 20, std::uint64_t{9} << 20};
      for (int round = 0; round < 25; ++round) {
        const std::uint64_t m = sizes[rng() % 4];
        vorn::array::Fresh<std::uint64_t> f(m);
        const std::uint64_t mark = (std::uint64_t(t) << 32) | std::uint64_t(round);
        for (std::uint64_t i = 0; i < m; i += 4096) f.span()[i] = mark;
        f.span()[m - 1] = mark;
        std::this_thread::yield();
        for (std::uint64_t i = 0; i < m; i += 4096) faults[t] += f.span()[i] != mark;
        faults[t] += f.span()[m - 1] != mark;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(faults[t], 0) << t;
}

#ifndef __SANITIZE_ADDRESS__
// Kept blocks give way when a new block cannot be mapped: under a limit on the address space,
// 1 GB of kept blocks must not make an 800 MB result fail.
// Keeps 1 GB of blocks, then maps an 800 MB one under a limit that leaves room for only one of
// the two; exits 0 when the new block is had.
[[noreturn]] void map_past_kept_blocks() {
  {
    std::vector<vorn::array::Fresh<char>> held;
    for (int i = 0; i < 4; ++i) held.emplace_back(std::uint64_t{256} << 20);
  }
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t limit = rlim_t(pages) * 4096 + (rlim_t{600} << 20);
  const rlimit r{limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &r) != 0) std::_Exit(2);
  vorn::array::Fresh<char> big(std::uint64_t{800} << 20);
  big.span()[0] = 1;
  std::_Exit(0);
}

TEST(FreshDeathTest, KeptBlocksGiveWayToANewBlock) {
  EXPECT_EXIT(map_past_kept_blocks(), ::testing::ExitedWithCode(0), "");
}

// Any other allocation that fails gives the kept blocks back and tries again: operator new,
// and a fresh block below the kept sizes, from the allocator. Keeps 200 MB, then asks for 30 MB
// under a limit that leaves room for 20 MB; exits 0 when the allocation is had.
[[noreturn]] void allocate_past_kept_block(bool fresh) {
  { vorn::array::Fresh<char> held(std::uint64_t{200} << 20); }
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t limit = rlim_t(pages) * 4096 + (rlim_t{20} << 20);
  const rlimit r{limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &r) != 0) std::_Exit(2);
  constexpr std::size_t want = std::size_t{30} << 20;  // below the sizes kept, so from the allocator
  try {
    if (fresh) {
      vorn::array::Fresh<char> f(want);
      f.span()[0] = 1;
    } else {
      std::unique_ptr<char[]> p(new char[want]);
      p[0] = 1;
    }
  } catch (const std::bad_alloc&) {
    std::_Exit(3);
  }
  std::_Exit(0);
}

TEST(FreshDeathTest, KeptBlocksGiveWayToOtherAllocations) {
  EXPECT_EXIT(allocate_past_kept_block(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(allocate_past_kept_block(true), ::testing::ExitedWithCode(0), "");
}
#endif

// ---- a few elements held in the buffer itself ----

namespace {

// Allocations made on this thread while counting is on.
thread_local bool COUNTING = false;
thread_local std::uint64_t ALLOCATIONS = 0;

}  // namespace

// As the library's own: on failure the new handler runs (the engine's gives its kept blocks
// back), then the allocation is tried again.
void* operator new(std::size_t n) {
  if (COUNTING) ++ALLOCATIONS;
  for (;;) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}
// Every form that pairs with the two above goes to malloc and free as well: a library's
// new (std::nothrow) must not come from another allocator than the delete that frees it.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
// These replace the library's pair, so free matches the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

template <class T>
T nth(int i) {
  if constexpr (std::is_same_v<T, std::complex<double>>) return {double(i), -double(i)};
  else return static_cast<T>(i % 100 + 1);
}

template <class T>
std::vector<T> first_n(std::size_t n) {
  std::vector<T> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(nth<T>(int(i)));
  return v;
}

template <class T>
class InPlace : public ::testing::Test {};
using PlainKinds = ::testing::Types<std::uint8_t, std::int64_t, double, std::complex<double>, char32_t, std::uint32_t>;
TYPED_TEST_SUITE(InPlace, PlainKinds);

}  // namespace

// At the capacity and one over it, a copy written through either way leaves the original.
TYPED_TEST(InPlace, CopiesAreIndependentOnEitherSideOfTheCapacity) {
  using T = TypeParam;
  using Bt = Buf<T>;
  static_assert(Bt::CAP * sizeof(T) == vorn::array::SMALL_BYTES);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, Bt::CAP, Bt::CAP + 1}) {
    const std::vector<T> want = first_n<T>(n);
    Bt a(want);
    EXPECT_EQ(a.in_place(), n <= Bt::CAP) << n;
    Bt b = a;
    Bt c = a;
    if (n != 0) {
      b.to_mut()[0] = nth<T>(77);
      if (auto own = c.sole()) (*own)[n - 1] = nth<T>(78);
      else c.to_mut()[n - 1] = nth<T>(78);
    }
    c.push(nth<T>(79));
    EXPECT_EQ(std::vector<T>(a.as_slice().begin(), a.as_slice().end()), want) << n;
    if (n != 0) {
      EXPECT_EQ(b.as_slice()[0], nth<T>(77));
      EXPECT_EQ(c.as_slice()[n - 1], nth<T>(78));
    }
    EXPECT_EQ(c.len(), n + 1);
  }
}

// Pushing past the capacity moves the elements out to the heap, keeping them in order.
TYPED_TEST(InPlace, PushGrowsPastTheCapacity) {
  using T = TypeParam;
  Buf<T> b;
  EXPECT_TRUE(b.in_place());
  for (std::size_t i = 0; i < Buf<T>::CAP + 3; ++i) b.push(nth<T>(int(i)));
  EXPECT_FALSE(b.in_place());
  const auto want = first_n<T>(Buf<T>::CAP + 3);
  EXPECT_EQ(std::vector<T>(b.as_slice().begin(), b.as_slice().end()), want);
}

// An atom cut from a shared block, a joined buffer or foreign memory is its own copy.
TYPED_TEST(InPlace, AnAtomCutFromAnyBufferIsHeldInPlace) {
  using T = TypeParam;
  using Bt = Buf<T>;
  const auto big = first_n<T>(50);
  auto owner = std::make_shared<std::vector<T>>(big);
  const Bt sources[] = {Bt(big), Bt(big).slice(3, 40), Bt::foreign(owner, owner->data(), 50),
                        Bt::joined({Bt(first_n<T>(2)), Bt(big)})};
  const int second[] = {1, 4, 1, 1};  // element 1 of each source
  for (int k = 0; k < 4; ++k) {
    const Bt& src = sources[k];
    Bt one = src.slice(1, 2);  // taken first: a joined source is still lazy here
    EXPECT_TRUE(one.in_place()) << k;
    ASSERT_TRUE(one.sole().has_value());
    EXPECT_EQ(one.as_slice()[0], nth<T>(second[k]));
    (*one.sole())[0] = nth<T>(99);
    EXPECT_EQ(src.as_slice()[1], nth<T>(second[k])) << k;
    EXPECT_EQ(one.as_slice()[0], nth<T>(99));
  }
}

// A few fresh elements end in the buffer, also when the maker moved its storage first.
TYPED_TEST(InPlace, FreshFewElementsEndInPlace) {
  using T = TypeParam;
  for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{Buf<T>::CAP}}) {
    vorn::array::Fresh<T> f(n);
    for (std::uint64_t i = 0; i < n; ++i) f.span()[i] = nth<T>(int(i));
    vorn::array::Fresh<T> moved(std::move(f));
    Buf<T> b = std::move(moved).into_buf();
    EXPECT_TRUE(b.in_place());
    EXPECT_EQ(std::vector<T>(b.as_slice().begin(), b.as_slice().end()), first_n<T>(n));
  }
}

// Making, copying, slicing, writing and dropping atoms and short data allocates nothing.
TEST(InPlace, AtomsTouchNoAllocator) {
  const std::vector<std::int64_t> big(100, 5);
  const B src(big);
  ALLOCATIONS = 0;
  COUNTING = true;
  for (int i = 0; i < 100; ++i) {
    B a = B::one(i);
    B b = a;
    B c = src.slice(std::uint64_t(i), std::uint64_t(i) + 1);
    (*b.sole())[0] += c.as_slice()[0];
    B d;
    d.push(1);
    d.push(2);
    vorn::array::Fresh<double> f(3);
    f.span()[0] = f.span()[1] = f.span()[2] = 1.0;
    Buf<double> e = std::move(f).into_buf();
    Buf<mpz_class> none;
    EXPECT_EQ(a.as_slice()[0] + 5, b.as_slice()[0]);
  }
  COUNTING = false;
  EXPECT_EQ(ALLOCATIONS, 0u);
}

// Elements owning memory never live in place; their empty buffer does, with nothing to free.
TEST(InPlace, OwningKindsKeepTheirElementsOnTheHeap) {
  Buf<mpz_class> e;
  EXPECT_TRUE(e.in_place());
  EXPECT_EQ(e.len(), 0u);
  Buf<mpz_class> one(std::vector<mpz_class>{mpz_class("123456789012345678901234567890")});
  EXPECT_FALSE(one.in_place());
  e.push(mpz_class(7));
  EXPECT_EQ(e.as_slice()[0], 7);
  Buf<mpz_class> cut = one.slice(0, 1);
  cut.to_mut()[0] = 1;
  EXPECT_EQ(one.as_slice()[0].get_str(), "123456789012345678901234567890");
}

// Atoms made on other threads are whole when the maker's thread has ended.
TEST(InPlace, AtomsMadeOnThreadsReadWhole) {
  std::vector<B> made(8);
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&made, t] {
      B b = B::one(t);
      for (int k = 1; k < 4; ++k) b.push(t * 10 + k);
      made[t] = b;
    });
  for (auto& t : ts) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(elems(made[t]), (std::vector<std::int64_t>{t, t * 10 + 1, t * 10 + 2, t * 10 + 3}));
}
