/*
 * Tests the fork-join thread pool and the data-parallel operations built on it: fills, chunked
 * folds, maps and searches. Many checks run an operation inside a fresh pool of a chosen size, so
 * the way work is cut depends on the test's worker count and not on the machine. Calls made from
 * an ordinary thread go through the process pool instead, whose size comes from the environment or
 * the processor count. That setting is read once and the pool is built on first need, so tests of
 * either run in child processes. Inputs around 65,536 recur because smaller work stays in one
 * piece.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "par/fill.hpp"
#include "par/fold.hpp"
#include "par/map.hpp"
#include "par/pool.hpp"
#include "simd/fold.hpp"

namespace vorn {
namespace {

using par::Pool;
using Chunk = std::pair<std::uint64_t, std::uint64_t>;  // start, length

// Names of this process's threads that carry the pool's prefix, sorted.
std::vector<std::string> pool_thread_names() {
  // Linux lists one directory per thread here, and its comm file holds the thread's name. The
  // result is empty if the directory cannot be opened. A thread that ends during the walk leaves
  // an empty name, which fails the prefix test.
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    // Skips the "." and ".." entries, which are not thread ids.
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(in, name);
    // Searching backwards from position 0 can match only at the very start, so this is a plain
    // prefix test.
    if (name.rfind("ririvud-", 0) == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Sorted as text to match pool_thread_names: from eleven threads on, "ririvud-10" comes before
// "ririvud-2".
std::vector<std::string> expected_names(std::uint64_t n) {
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < n; ++i) names.push_back("ririvud-" + std::to_string(i));
  std::sort(names.begin(), names.end());
  return names;
}

// Spins until flag is set; false after ten seconds, so a missing steal fails instead of hanging.
bool wait_for(const std::atomic<bool>& flag) {
  // The steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs f on a worker of a fresh pool of `workers` threads and returns its result.
template <class F>
auto on_workers(std::uint64_t workers, F f) {
  Pool pool(workers);
  // The result exists before the worker assigns it, so f must return a default-constructible type.
  // run comes back only after f has finished, which lets the worker write into this frame by
  // reference.
  decltype(f()) result{};
  pool.run([&] { result = f(); });
  return result;
}

// The chunks a fill hands to its per-chunk function, sorted by start.
template <class Fill>
std::vector<Chunk> chunks_seen(Fill fill) {
  std::mutex m;
  std::vector<Chunk> seen;
  fill([&](std::uint64_t start, std::uint64_t len) {
    // Chunks may run on several workers at once, so the shared list needs the lock. They also
    // finish in no fixed order, hence the sort before any comparison.
    std::lock_guard lk(m);
    seen.emplace_back(start, len);
  });
  std::sort(seen.begin(), seen.end());
  return seen;
}

// Cuts [0, n) into pieces of c with a shorter last one: n = 10 and c = 4 give {0,4}, {4,4}, {8,2}.
// For n = 0 the list is empty, whereas a fill of nothing still reports one chunk {0, 0}, so that
// case is spelled out by hand where it is tested.
std::vector<Chunk> even_chunks(std::uint64_t n, std::uint64_t c) {
  std::vector<Chunk> out;
  for (std::uint64_t s = 0; s < n; s += c) out.emplace_back(s, std::min(c, n - s));
  return out;
}

// ---- thread count ----

TEST(ThreadCount, RequestedValues) {
  // Surrounding white space, including Unicode spaces, one plus sign and leading zeros are
  // accepted, up to the largest 64-bit value.
  const std::pair<std::string, std::uint64_t> good[] = {
      {"8", 8},
      {" \t8\t ", 8},
      {"+8", 8},
      {"008", 8},
      {"\n8\r\n", 8},
      {"\u00a08\u3000", 8},  // no-break space, ideographic space
      {"1", 1},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& [text, n] : good) EXPECT_EQ(par::requested_threads(text), n) << text;
  // Zero, signs other than one plus, inner spaces, separators and non-ASCII digits give no value.
  // 18446744073709551616 is 2^64, one past the range. The last two entries are malformed UTF-8.
  // "\xff" and "8" are separate literals because a hex escape takes in every hex digit that
  // follows it.
  const std::string bad[] = {"0",   "-8",  "+",      "",         "8 threads", "8.0",
                             "1_000", "++8", "8 8",   "0x10",     "\xef\xbc\x98",  // a full-width digit
                             "18446744073709551616", "   ", "\xff" "8", "8\xc3"};
  for (const std::string& text : bad) EXPECT_EQ(par::requested_threads(text), std::nullopt) << text;
}

TEST(ThreadCount, ChunkLength) {
  struct Case {
    std::uint64_t n, threads, len;
  };
  // The lengths follow n / (4 * threads) rounded up, but never under 4,096. With 65,536 elements
  // and 3 threads, 65536 / 12 is 5461.3, so 5,462; with 8 threads it would be 2,048, so the floor
  // of 4,096 applies.
  const Case cases[] = {
      {65536, 1, 16384}, {65536, 2, 8192},      {65536, 3, 5462},       {65536, 4, 4096},
      {65536, 8, 4096},  {65536, 64, 4096},     {200000, 2, 25000},     {1000000, 8, 31250},
      {1000001, 8, 31251}, {100000, 8, 4096}, {1ull << 40, par::THREADS_MAX, (1ull << 40) / (4 * par::THREADS_MAX)},
  };
  for (const Case& c : cases) EXPECT_EQ(par::chunk_len_for(c.n, c.threads), c.len) << c.n << " " << c.threads;
}

TEST(ThreadCount, ChunkCount) {
  struct Case {
    std::uint64_t items, work, threads, chunks;
  };
  // Work of 65,536 or more on several threads gives four chunks a thread, but no more than there
  // are items: 8 threads give 32 for 100 items and 10 for 10 items. Less work, a single thread or
  // no items gives one chunk.
  const Case cases[] = {
      {10, 70000, 8, 10}, {100, 70000, 8, 32}, {0, 70000, 8, 1}, {100, 65535, 8, 1},
      {100, 65536, 8, 32}, {100, 1000000, 1, 1}, {1, 1000000, 8, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(par::chunks_for(c.items, c.work, c.threads), c.chunks) << c.items << " " << c.work << " " << c.threads;
}

// Children of the death tests below: each runs in a fresh process and exits 0 when all is well.
void child_reads_environment_once() {
  setenv("REVERAR_ODURIZA", " +3\t", 1);
  // Asking for the thread count must not start any worker, so no pool thread may exist yet.
  bool good = par::configured_threads() == 3 && par::threads() == 3 && pool_thread_names().empty();
  // The first reading is kept for the life of the process, so this later change must have no
  // effect.
  setenv("REVERAR_ODURIZA", "5", 1);
  good = good && par::configured_threads() == 3;
  (void)par::fill<std::uint8_t>(1000, [](std::uint64_t, std::span<std::uint8_t>) { return true; });
  good = good && pool_thread_names().empty();  // small work never builds the pool
  (void)par::fill<std::uint8_t>(1 << 20, [](std::uint64_t, std::span<std::uint8_t>) { return true; });
  // 1 << 20 elements are enough to go parallel, so the pool now exists with three workers, the
  // count read at the start and not the 5 set since.
  good = good && pool_thread_names() == expected_names(3) && par::pool().size() == 3;
  std::exit(good ? 0 : 1);
}

void child_falls_back_to_processors(const char* value) {
  setenv("REVERAR_ODURIZA", value, 1);
  // The expected count is the processor count, or 1 when it is unknown, capped at THREADS_MAX. The
  // exit code is the only thing the parent test sees.
  const std::uint64_t want = std::min(par::available_threads().value_or(1), par::THREADS_MAX);
  std::exit(par::configured_threads() == want && want >= 1 ? 0 : 1);
}

void child_with_one_thread() {
  setenv("REVERAR_ODURIZA", "1", 1);
  std::vector<double> xs(1 << 20, 1.5);
  std::set<std::thread::id> ids;
  auto [out, ok] = par::fill<std::int64_t>(1 << 20, [&](std::uint64_t start, std::span<std::int64_t> c) {
    // The set has no lock: with one thread the function runs once, on this thread, over the whole
    // range, which the checks on start, size and thread id confirm.
    ids.insert(std::this_thread::get_id());
    return start == 0 && c.size() == (1u << 20);
  });
  const auto doubled = par::map(xs, [](double x) { return x * 2; });
  const auto mapped = par::try_map(xs, [](double x) { return std::optional<double>(x); });
  const bool hit = par::any(xs, [](double x) { return x > 1; });
  const auto sum = par::try_fold_chunks(
      xs.data(), xs.size(), [](const double* p, std::uint64_t k) { return simd::fold_lanes(simd::FoldOp::Add, p, k); },
      [](double x, double a) { return simd::fold_step(simd::FoldOp::Add, x, a); });
  // Each partial sum is a multiple of 1.5 far below 2^53, so the total 1,572,864 is exact in a
  // double whatever the grouping, and == is a fair test. The last condition shows that none of the
  // five operations started the pool.
  const bool good = ok && ids.size() == 1 && *ids.begin() == std::this_thread::get_id() &&
                    doubled.size() == xs.size() && mapped && hit && sum == 1.5 * (1 << 20) &&
                    pool_thread_names().empty();
  std::exit(good ? 0 : 1);
}

// The environment is read once, in a fresh process; the pool appears only when work goes parallel.
TEST(ThreadCountDeathTest, FromEnvironment) {
  // The threadsafe style runs the test binary again for the child instead of only forking, so the
  // child starts with no cached thread count and no pool left by other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(child_reads_environment_once(), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadCountDeathTest, UnusableValueFallsBackToProcessors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each value gets its own child, since a process reads the variable only once.
  for (const char* value : {"0", "-8", "8 threads", ""})
    EXPECT_EXIT(child_falls_back_to_processors(value), ::testing::ExitedWithCode(0), "") << value;
}

TEST(ThreadCountDeathTest, OneThreadNeverStartsThePool) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(child_with_one_thread(), ::testing::ExitedWithCode(0), "");
}

// ---- the pool ----

TEST(Pool, SizeAndThreadNames) {
  for (std::uint64_t n : {1, 3, 12}) {
    Pool pool(n);
    EXPECT_EQ(pool.size(), n);
    // thread_names reports workers by index, so this list stays unsorted. With 12 workers, sorting
    // as text would move "ririvud-10" ahead of "ririvud-2" and break the match.
    std::vector<std::string> want;
    for (std::uint64_t i = 0; i < n; ++i) want.push_back("ririvud-" + std::to_string(i));
    EXPECT_EQ(pool.thread_names(), want);
  }
}

TEST(Pool, WorkersKnowTheirPool) {
  Pool pool(3);
  // Outside a pool there is no current pool and the configured count applies. Inside run, the
  // count is the size of the pool the worker belongs to, here 3, and the parallel operations cut
  // their work by it.
  EXPECT_EQ(Pool::current(), nullptr);
  EXPECT_EQ(par::threads(), par::configured_threads());
  Pool* seen = nullptr;
  std::uint64_t threads = 0;
  pool.run([&] {
    seen = Pool::current();
    threads = par::threads();
  });
  EXPECT_EQ(seen, &pool);
  EXPECT_EQ(threads, 3u);
}

// A caller outside the pool sleeps while the workers run every chunk.
TEST(Pool, OutsideCallerDoesNoneOfTheWork) {
  const std::thread::id caller = std::this_thread::get_id();
  Pool pool(2);
  std::mutex m;
  std::set<std::thread::id> ran;
  bool done = false;
  pool.run([&] {
    auto [out, ok] = par::fill<std::int64_t>(1 << 20, [&](std::uint64_t start, std::span<std::int64_t> c) {
      {
        // Only the insert is under the lock, so that the chunks can still overlap while they write
        // their own spans.
        std::lock_guard lk(m);
        ran.insert(std::this_thread::get_id());
      }
      for (std::uint64_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::int64_t>(start + i);
      return true;
    });
    done = ok && out[12345] == 12345;
  });
  // The flag is a plain bool, which is enough because run returns only after the job has ended.
  EXPECT_TRUE(done);  // the job had finished when run returned
  EXPECT_FALSE(ran.empty());
  EXPECT_EQ(ran.count(caller), 0u);

  // The same through the process pool.
  if (par::threads() < 2) GTEST_SKIP() << "one thread: everything runs on the caller";
  // The thread ids of the first half must go, or the last check would look at both pools together.
  ran.clear();
  auto [out, ok] = par::fill<std::int64_t>(1 << 20, [&](std::uint64_t, std::span<std::int64_t>) {
    std::lock_guard lk(m);
    ran.insert(std::this_thread::get_id());
    return true;
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(ran.count(caller), 0u);
}

// The forking worker, once its own half is done, must take the task the thief forks
// meanwhile: the thief waits for exactly that, so a worker that only sleeps would hang.
TEST(Pool, WaitingWorkerStealsNestedPieces) {
  Pool pool(2);
  // Only these two flags are touched by both threads while the job runs, so they are atomic. The
  // other variables are each written by one piece and read after run returns.
  std::atomic<bool> right_started{false}, inner_ran{false};
  bool left_ok = false, inner_ok = false;
  std::thread::id left_thread, inner_thread;
  pool.run([&] {
    par::join(
        [&] {
          left_thread = std::this_thread::get_id();
          // Holding this half until the other has started forces the two halves onto different
          // workers. With two workers, the second one must have stolen the right half.
          left_ok = wait_for(right_started);
        },
        [&] {
          right_started = true;
          // The thief now blocks in the first inner piece, so the second inner piece can run only
          // on the worker that ran the left half. That is why the two thread ids must match at the
          // end. If nobody takes it, wait_for gives up and inner_ok stays false.
          par::join([&] { inner_ok = wait_for(inner_ran); },
                    [&] {
                      inner_thread = std::this_thread::get_id();
                      inner_ran = true;
                    });
        });
  });
  EXPECT_TRUE(left_ok);
  EXPECT_TRUE(inner_ok);
  EXPECT_EQ(inner_thread, left_thread);
}

// Adds the integers in [lo, hi) by halving the range until at most eight are left, which gives a
// deep tree of small forks. An empty range gives 0.
std::uint64_t tree_sum(std::uint64_t lo, std::uint64_t hi) {
  if (hi - lo <= 8) {
    std::uint64_t s = 0;
    for (std::uint64_t i = lo; i < hi; ++i) s += i;
    return s;
  }
  std::uint64_t a = 0, b = 0;
  const std::uint64_t mid = lo + (hi - lo) / 2;
  // Both halves write to locals of this frame by reference, so join must not return before both
  // are done. They cover [lo, mid) and [mid, hi), so no number is missed or added twice.
  par::join([&] { a = tree_sum(lo, mid); }, [&] { b = tree_sum(mid, hi); });
  return a + b;
}

TEST(Pool, DeepForkJoin) {
  for (std::uint64_t workers : {1, 2, 5}) {
    // The sum of 0 to n - 1 is n(n - 1) / 2, here 4,999,950,000. The ull suffix keeps the product
    // from overflowing a 32-bit int.
    EXPECT_EQ(on_workers(workers, [] { return tree_sum(0, 100000); }), 100000ull * 99999 / 2) << workers;
  }
  EXPECT_EQ(tree_sum(0, 1000), 1000ull * 999 / 2);  // off the pool both halves run here
}

// Parallel operations started inside a chunk fork within the same pool.
TEST(Pool, NestedFills) {
  // Both sizes are above the parallel threshold, so every outer chunk starts a fill that is itself
  // cut up. With three workers the outer fill has 12 chunks of up to 10,923 elements, and workers
  // waiting on inner fills must keep the others moving.
  const std::uint64_t rows = 1 << 17, inner = 1 << 17;
  const bool ok = on_workers(3, [&] {
    auto [out, ok] = par::fill<std::int64_t>(rows, [&](std::uint64_t start, std::span<std::int64_t> c) {
      auto [row, row_ok] = par::fill<std::int64_t>(inner, [&](std::uint64_t s, std::span<std::int64_t> cc) {
        for (std::uint64_t i = 0; i < cc.size(); ++i) cc[i] = static_cast<std::int64_t>(s + i);
        return true;
      });
      // The type of the start value is the type of the sum. A plain 0 would add in int, while the
      // total here is 8,589,869,056.
      const std::int64_t total = std::accumulate(row.begin(), row.end(), std::int64_t{0});
      for (std::uint64_t i = 0; i < c.size(); ++i) c[i] = total + static_cast<std::int64_t>(start + i);
      return row_ok;
    });
    const std::int64_t total = static_cast<std::int64_t>(inner * (inner - 1) / 2);
    bool all = ok;
    for (std::uint64_t i = 0; i < rows; ++i) all = all && out[i] == total + static_cast<std::int64_t>(i);
    return all;
  });
  EXPECT_TRUE(ok);
}

// Several outside threads share the process pool at once; each gets its own complete result.
TEST(Pool, ConcurrentOutsideCallers) {
  std::vector<std::thread> callers;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([t, &good] {
      for (int rep = 0; rep < 20; ++rep) {
        // Each caller and repeat has its own base, such as 2005 for t = 2 and rep = 5, so an
        // element written for another call shows up as a wrong value.
        const std::int64_t base = t * 1000 + rep;
        auto [out, ok] = par::fill<std::int64_t>(300000, [&](std::uint64_t start, std::span<std::int64_t> c) {
          for (std::uint64_t i = 0; i < c.size(); ++i) c[i] = base + static_cast<std::int64_t>(start + i);
          return true;
        });
        bool right = ok;
        for (std::uint64_t i = 0; right && i < out.size(); ++i) right = out[i] == base + static_cast<std::int64_t>(i);
        if (right) good++;
      }
    });
  }
  for (std::thread& c : callers) c.join();
  // Four callers with 20 repeats each make 80 correct fills. The threads only count, and the check
  // is made after all have joined.
  EXPECT_EQ(good.load(), 80);
}

TEST(Pool, InvariantReachesTheCaller) {
  Pool pool(2);
  // An exception thrown on a worker must be carried to the thread that called run instead of
  // ending the process.
  EXPECT_THROW(pool.run([] { invariant("broken on a worker"); }), Invariant);
  try {
    pool.run([] {
      (void)par::fill<std::int64_t>(1 << 20, [](std::uint64_t start, std::span<std::int64_t>) {
        // Two workers cut the fill into eight chunks, and all but the first throw. They share one
        // message, so the check holds whichever exception is passed on.
        if (start != 0) invariant("broken in a chunk");
        return true;
      });
    });
    ADD_FAILURE() << "no exception";
  } catch (const Invariant& e) {
    EXPECT_STREQ(e.what(), "broken in a chunk");
  }
  // The pool still works afterwards.
  EXPECT_EQ(on_workers(2, [] { return tree_sum(0, 5000); }), 5000ull * 4999 / 2);
  // Uses the pool that carried both exceptions, which must still accept a job and run it exactly
  // once.
  std::atomic<int> runs{0};
  pool.run([&] { runs++; });
  EXPECT_EQ(runs.load(), 1);
}

// ---- fill ----

std::vector<Chunk> fill_chunks_of(std::uint64_t workers, std::uint64_t n) {
  // Records how fill cuts n elements on a pool of the given size. The function gets spans, so the
  // lengths count elements.
  return on_workers(workers, [n] {
    return chunks_seen([n](auto note) {
      (void)par::fill<std::uint8_t>(n, [&](std::uint64_t start, std::span<std::uint8_t> c) {
        note(start, c.size());
        return true;
      });
    });
  });
}

TEST(Fill, ChunkBoundaries) {
  // One element under the threshold stays whole. At 65,536 the floor of 4,096 gives 16 chunks.
  EXPECT_EQ(fill_chunks_of(8, 65535), (std::vector<Chunk>{{0, 65535}}));
  EXPECT_EQ(fill_chunks_of(8, 65536), even_chunks(65536, 4096));
  EXPECT_EQ(fill_chunks_of(8, 1000001), even_chunks(1000001, 31251));
  // Of 32 chunks the last starts at 31 * 31251 = 968,781 and takes the 31,220 elements left.
  EXPECT_EQ(fill_chunks_of(8, 1000001).back(), (Chunk{31 * 31251, 31220}));
  EXPECT_EQ(fill_chunks_of(2, 200000), even_chunks(200000, 25000));
  // One worker gets a single chunk whatever the size, and an empty fill still calls the function
  // once with an empty span.
  EXPECT_EQ(fill_chunks_of(1, 1000001), (std::vector<Chunk>{{0, 1000001}}));
  EXPECT_EQ(fill_chunks_of(8, 0), (std::vector<Chunk>{{0, 0}}));
}

TEST(Fill, WritesEveryElementAndAndsTheFlags) {
  auto run = [](std::uint64_t n, std::uint64_t failing) {
    return on_workers(4, [=] {
      std::atomic<std::uint64_t> calls{0};
      auto [out, ok] = par::fill<double>(n, [&](std::uint64_t start, std::span<double> c) {
        calls++;
        for (std::uint64_t i = 0; i < c.size(); ++i) c[i] = static_cast<double>(start + i) * 0.5;
        // Returns false only for the chunk that holds the index failing. With ~0ull no chunk holds
        // it, so all return true.
        return !(start <= failing && failing < start + c.size());
      });
      bool right = out.size() == n;
      for (std::uint64_t i = 0; right && i < n; ++i) right = out[i] == static_cast<double>(i) * 0.5;
      return std::tuple{right, ok, calls.load()};
    });
  };
  // Four workers cut 1 << 20 elements into 16 chunks of 65,536. In the next call index 700,000
  // lies in chunk 10, which covers 655,360 to 720,895.
  EXPECT_EQ(run(1 << 20, ~0ull), std::tuple(true, true, 16ull));
  // A false flag stops nothing: every chunk still runs and is written.
  EXPECT_EQ(run(1 << 20, 700000), std::tuple(true, false, 16ull));
  EXPECT_EQ(run(5000, 10), std::tuple(true, false, 1ull));
}

TEST(Fill, OutputStartsZeroed) {
  // The function writes nothing, so any value other than zero would come from the memory fill
  // hands out.
  auto [out, ok] = par::fill<std::complex<double>>(70000, [](std::uint64_t, std::span<std::complex<double>>) {
    return true;
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto z) { return z == std::complex<double>(0, 0); }));
}

TEST(TryFill, ReturnsTheFailingChunksError) {
  // 1 << 20 elements with 8 threads: 32 chunks of 32,768; only chunk 5 fails.
  const auto result = on_workers(8, [] {
    return par::try_fill<std::int64_t>(1 << 20, [](std::uint64_t start, std::span<std::int64_t> c) {
      for (std::uint64_t i = 0; i < c.size(); ++i) c[i] = 1;
      if (start / 32768 == 5) return std::optional(make_error(ErrorKind::Domain, "chunk 5"));
      return std::optional<Error>();
    });
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().msg, "chunk 5");

  // Several failures: one of theirs, never a value.
  const auto several = on_workers(8, [] {
    return par::try_fill<std::int64_t>(1 << 20, [](std::uint64_t start, std::span<std::int64_t>) {
      // Chunks 1, 4, 7 and so on up to 31 fail, each with its own number as the message, so the
      // remainder shows that the error came from a failing chunk. Which of them wins is left open.
      if (start / 32768 % 3 == 1) return std::optional(make_error(ErrorKind::Domain, std::to_string(start / 32768)));
      return std::optional<Error>();
    });
  });
  ASSERT_FALSE(several.has_value());
  EXPECT_EQ(std::stoi(several.error().msg) % 3, 1);

  const auto fine = on_workers(8, [] {
    return par::try_fill<std::int64_t>(1 << 20, [](std::uint64_t start, std::span<std::int64_t> c) {
      for (std::uint64_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::int64_t>(start + i);
      return std::optional<Error>();
    });
  });
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ((*fine)[(1 << 20) - 1], (1 << 20) - 1);
}

TEST(TryFill, SmallAndEmpty) {
  // No lock is needed: this little work runs as one call on the calling thread.
  std::vector<Chunk> seen;
  auto empty = par::try_fill<double>(0, [&](std::uint64_t start, std::span<double> c) {
    seen.emplace_back(start, c.size());
    return std::optional<Error>();
  });
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(seen, (std::vector<Chunk>{{0, 0}}));
  auto failed = par::try_fill<double>(10, [](std::uint64_t, std::span<double>) {
    return std::optional(make_error(ErrorKind::Nan, "nan"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, ErrorKind::Nan);
}

TEST(FillRows, Blocks) {
  auto blocks = [](std::uint64_t workers, std::uint64_t rows, std::uint64_t cols, std::uint64_t work) {
    return on_workers(workers, [=] {
      return chunks_seen([&](auto note) {
        auto out = par::fill_rows<std::int64_t>(rows, cols, work, [&](std::uint64_t first, std::span<std::int64_t> b) {
          note(first, b.size());
          // Writes each element's index in the whole output, so first must be a row number and the
          // block must start exactly at that row.
          for (std::uint64_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::int64_t>(first * cols + i);
        });
        // A wrong element is reported as an extra chunk starting at ~0ull. It sorts last and makes
        // the comparison with the expected list fail.
        for (std::uint64_t i = 0; i < out.size(); ++i)
          if (out[i] != static_cast<std::int64_t>(i)) note(~0ull, i);
      });
    });
  };
  std::vector<Chunk> hundred;
  // fill_rows gives one block per thread, and 100 rows on 8 threads round up to 13 rows each. Each
  // entry pairs the first row with a count of elements: {0, 65}, {13, 65} and so on to {91, 45}.
  for (std::uint64_t r = 0; r < 100; r += 13) hundred.emplace_back(r, std::min<std::uint64_t>(13, 100 - r) * 5);
  EXPECT_EQ(blocks(8, 100, 5, 1 << 20), hundred);
  // Fewer rows than threads, or too little work, means one block. No rows means no call at all,
  // while rows without columns still get one call with an empty span.
  EXPECT_EQ(blocks(8, 7, 5, 1 << 20), (std::vector<Chunk>{{0, 35}}));
  EXPECT_EQ(blocks(8, 100, 5, 65535), (std::vector<Chunk>{{0, 500}}));
  EXPECT_EQ(blocks(8, 0, 5, 1 << 20), std::vector<Chunk>{});
  EXPECT_EQ(blocks(8, 100, 0, 1 << 20), (std::vector<Chunk>{{0, 0}}));
}

// Over the caller's memory: blocks of whole rows, up to four a thread but none under 24 rows
// unless one a thread is less, each zeroed before its call, so a call that adds into its block
// sees zeros whatever the memory held. Serial cases cut as fill_rows does.
TEST(FillRows, IntoCutsWholeRowsAndZeroesFirst) {
  struct Case {
    std::uint64_t workers, rows, cols, work, block_rows;  // 0: as fill_rows cuts
  };
  // Four blocks a thread give 600 / 12 = 50 rows and 1000 / 32, rounded up, 32 rows. For 400 rows
  // that would be 13, under 24, so 16 blocks of 25 are expected. For 100 rows one block a thread
  // is already only 13, so 13 stands.
  for (const Case& c : {Case{8, 100, 5, 1 << 20, 13}, Case{8, 7, 5, 1 << 20, 0}, Case{8, 100, 5, 65535, 0},
                        Case{3, 600, 3, 1ull << 30, 50}, Case{8, 1000, 3, 1ull << 30, 32}, Case{8, 400, 3, 1ull << 30, 25},
                        Case{8, 0, 5, 1 << 20, 0}, Case{8, 100, 0, 1 << 20, 0}}) {
    const auto by_value = on_workers(c.workers, [=] {
      return chunks_seen([&](auto note) {
        // Without a given block length the expected cuts are taken from a real fill_rows call with
        // the same arguments.
        if (c.block_rows == 0) {
          par::fill_rows<std::int64_t>(c.rows, c.cols, c.work, [&](std::uint64_t first, std::span<std::int64_t> b) {
            note(first, b.size());
          });
          return;
        }
        for (std::uint64_t r = 0; r < c.rows; r += c.block_rows) note(r, std::min(c.block_rows, c.rows - r) * c.cols);
      });
    });
    // Starts at -7 so that a block that was not zeroed first ends up 7 too low after the += below.
    std::vector<std::int64_t> out(c.rows * c.cols, -7);
    const auto into = on_workers(c.workers, [&] {
      return chunks_seen([&](auto note) {
        par::fill_rows_into<std::int64_t>(std::span<std::int64_t>(out), c.rows, c.cols, c.work,
                                          [&](std::uint64_t first, std::span<std::int64_t> b) {
                                            note(first, b.size());
                                            for (std::uint64_t i = 0; i < b.size(); ++i)
                                              b[i] += static_cast<std::int64_t>(first * c.cols + i);
                                          });
      });
    });
    EXPECT_EQ(into, by_value) << c.rows << " by " << c.cols;
    for (std::uint64_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<std::int64_t>(i)) << c.rows << " by " << c.cols;
  }
}

TEST(FillWide, Blocks) {
  // Returns the recorded blocks with the combined flag. The default for failing lies in no block,
  // so the flag should then be true.
  auto blocks = [](std::uint64_t workers, std::uint64_t n, std::uint64_t work, std::uint64_t failing = ~0ull) {
    return on_workers(workers, [=] {
      bool flag = true;
      auto seen = chunks_seen([&](auto note) {
        auto [out, ok] = par::fill_wide<double>(n, work, [&](std::uint64_t start, std::span<double> b) {
          note(start, b.size());
          return !(start <= failing && failing < start + b.size());
        });
        flag = ok;
      });
      return std::pair(seen, flag);
    });
  };
  using Seen = std::pair<std::vector<Chunk>, bool>;
  // Cuts one block per thread, rounded up: 10 results on 4 threads give 3, 3, 3 and 1. With 9
  // results three blocks cover everything and the fourth thread gets none.
  EXPECT_EQ(blocks(4, 10, 65536), (Seen{{{0, 3}, {3, 3}, {6, 3}, {9, 1}}, true}));
  EXPECT_EQ(blocks(4, 9, 65536), (Seen{{{0, 3}, {3, 3}, {6, 3}}, true}));
  EXPECT_EQ(blocks(4, 4, 65536), (Seen{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, true}));
  EXPECT_EQ(blocks(4, 10, 65535), (Seen{{{0, 10}}, true}));
  EXPECT_EQ(blocks(4, 3, 180000), (Seen{{{0, 3}}, true}));  // fewer results than threads
  EXPECT_EQ(blocks(1, 10, 1 << 20), (Seen{{{0, 10}}, true}));
  EXPECT_EQ(blocks(4, 0, 1 << 20), (Seen{{{0, 0}}, true}));
  // Index 4 lies in the second block, which makes the flag false, yet all four blocks are still
  // called.
  EXPECT_EQ(blocks(4, 10, 65536, 4), (Seen{{{0, 3}, {3, 3}, {6, 3}, {9, 1}}, false}));
}

// ---- chunked folds ----

std::vector<double> spread_doubles(std::uint64_t n, unsigned seed) {
  // A fixed seed gives the same numbers on each run of a build.
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-30, 30);
  std::vector<double> xs(n);
  for (double& x : xs) x = std::ldexp(mant(gen), expo(gen));  // sums that depend on the grouping
  return xs;
}

// Folds each chunk with fold_lanes and joins the chunk results with fold_step. The result is
// absent when the fold fails, as addition does on a NaN.
std::optional<double> fold_f64(simd::FoldOp op, const std::vector<double>& xs) {
  return par::try_fold_chunks(
      xs.data(), xs.size(), [op](const double* p, std::uint64_t k) { return simd::fold_lanes(op, p, k); },
      [op](double x, double a) { return simd::fold_step(op, x, a); });
}

std::optional<std::int64_t> fold_i64(simd::FoldOp op, const std::vector<std::int64_t>& xs) {
  return par::try_fold_chunks(
      xs.data(), xs.size(), [op](const std::int64_t* p, std::uint64_t k) { return simd::fold_lanes(op, p, k); },
      [op](std::int64_t x, std::int64_t a) { return simd::fold_step(op, x, a); });
}

// The chunk folds of a run, combined in chunk order from the right.
double chunked_reference(const std::vector<double>& xs, std::uint64_t threads) {
  // Uses the library's own chunk length, so it fits only runs long enough to be cut. The input
  // must not be empty, and each chunk fold must succeed, since its result is read without a check.
  const std::uint64_t n = xs.size(), c = par::chunk_len_for(n, threads);
  std::vector<double> parts;
  for (std::uint64_t s = 0; s < n; s += c)
    parts.push_back(*simd::fold_lanes(simd::FoldOp::Add, xs.data() + s, std::min(c, n - s)));
  double a = parts.back();
  // The test happens before the decrement, so k runs from the second last part down to 0. Three
  // parts give p0 + (p1 + p2), and a single part is returned as it is.
  for (std::uint64_t k = parts.size() - 1; k-- > 0;) a = parts[k] + a;
  return a;
}

// Comparing bit patterns catches a difference in the last place, and tells 0.0 from -0.0, which ==
// on doubles does not.
std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(FoldChunks, CombinesChunksFromTheRight) {
  const auto xs = spread_doubles(1000001, 7);
  // The thread count sets the chunk length, 125,001 for 2 threads and 31,251 for 8, so the
  // rounding may differ between them. Each result is compared with the reference for its own
  // count.
  for (std::uint64_t t : {2, 8}) {
    const auto got = on_workers(t, [&] { return fold_f64(simd::FoldOp::Add, xs); });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(bits(*got), bits(chunked_reference(xs, t))) << t;
  }
  // 65,537 elements with 16 threads: sixteen chunks of 4,096 and a last one of one element.
  const auto odd = spread_doubles(65537, 8);
  const auto got = on_workers(16, [&] { return fold_f64(simd::FoldOp::Add, odd); });
  EXPECT_EQ(bits(*got), bits(chunked_reference(odd, 16)));
  // Below the threshold the run is one flat fold whatever the thread count.
  const auto small = spread_doubles(65535, 9);
  EXPECT_EQ(bits(*on_workers(8, [&] { return fold_f64(simd::FoldOp::Add, small); })),
            bits(*simd::fold_lanes(simd::FoldOp::Add, small.data(), small.size())));
}

TEST(FoldChunks, RepeatsForAFixedThreadCount) {
  const auto xs = spread_doubles(3000017, 11);
  for (std::uint64_t t : {3, 8}) {
    Pool pool(t);
    // Workers may take chunks in a different order on each repeat. One distinct bit pattern after
    // 20 repeats shows that the order of combining does not follow the order of finishing.
    std::set<std::uint64_t> results;
    for (int rep = 0; rep < 20; ++rep) {
      std::optional<double> r;
      pool.run([&] { r = fold_f64(simd::FoldOp::Add, xs); });
      ASSERT_TRUE(r.has_value());
      results.insert(bits(*r));
    }
    EXPECT_EQ(results.size(), 1u) << t;
  }
  std::set<std::uint64_t> outside;  // through the process pool
  for (int rep = 0; rep < 10; ++rep) outside.insert(bits(*fold_f64(simd::FoldOp::Add, xs)));
  EXPECT_EQ(outside.size(), 1u);
}

TEST(FoldChunks, FailureAnywhereMakesItAbsent) {
  auto xs = spread_doubles(1 << 20, 3);
  xs[777777] = std::nan("");
  EXPECT_EQ(on_workers(8, [&] { return fold_f64(simd::FoldOp::Add, xs); }), std::nullopt);
  EXPECT_EQ(on_workers(8, [&] { return fold_f64(simd::FoldOp::Mul, xs); }), std::nullopt);
  // Maximum passes the NaN over.
  const double top = *std::max_element(xs.begin(), xs.begin() + 777777);
  const double rest = *std::max_element(xs.begin() + 777778, xs.end());
  EXPECT_EQ(on_workers(8, [&] { return fold_f64(simd::FoldOp::Max, xs); }), std::max(top, rest));

  // Integers: exact when present; one overflowing chunk sinks the whole.
  std::vector<std::int64_t> ints(1 << 20);
  for (std::uint64_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<std::int64_t>(i % 1000) - 500;
  const std::int64_t exact = std::accumulate(ints.begin(), ints.end(), std::int64_t{0});
  EXPECT_EQ(on_workers(8, [&] { return fold_i64(simd::FoldOp::Add, ints); }), exact);
  // With chunks of 32,768 both indexes fall in chunk 27, where adding the two largest values must
  // overflow. Maximum adds nothing and so still has a result.
  ints[900000] = ints[900008] = std::numeric_limits<std::int64_t>::max();  // one lane of one chunk
  EXPECT_EQ(on_workers(8, [&] { return fold_i64(simd::FoldOp::Add, ints); }), std::nullopt);
  EXPECT_EQ(on_workers(8, [&] { return fold_i64(simd::FoldOp::Max, ints); }), std::numeric_limits<std::int64_t>::max());
}

// ---- map, any, indexed map ----

TEST(Map, SameResultOnEitherPath) {
  const std::thread::id caller = std::this_thread::get_id();
  // The sizes cover an empty input, one below the threshold, the threshold itself and a long run
  // with a shorter last chunk.
  for (std::uint64_t n : {0, 65535, 65536, 300001}) {
    std::vector<std::int64_t> xs(n);
    for (std::uint64_t i = 0; i < n; ++i) xs[i] = static_cast<std::int64_t>(i) * 3 - 7;
    auto half = [](std::int64_t x) { return static_cast<double>(x) / 2; };
    const auto got = on_workers(4, [&] { return par::map(xs, half); });
    ASSERT_EQ(got.size(), n);
    for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(got[i], static_cast<double>(xs[i]) / 2) << i;

    std::mutex m;
    std::set<std::thread::id> ran;
    const auto outside = par::map(std::span<const std::int64_t>(xs), [&](std::int64_t x) {
      std::lock_guard lk(m);
      ran.insert(std::this_thread::get_id());
      return half(x);
    });
    EXPECT_EQ(outside, got);
    if (n != 0 && par::threads() >= 2) {
      // From outside, short inputs run on the caller and longer ones entirely on pool workers. An
      // empty input is left out because the function is never called, and so is a one-thread
      // setup, where the caller does everything.
      EXPECT_EQ(ran.count(caller) == 1, n < 65536) << n;
    }
  }
}

TEST(Map, TryMapFailsWhole) {
  for (std::uint64_t n : {1000, 100000}) {
    std::vector<double> xs(n, 2.0);
    // Only the last element fails, so in the parallel case a single chunk out of many has to make
    // the whole result absent.
    xs.back() = -1.0;
    auto sqrt_or_none = [](double x) { return x < 0 ? std::optional<double>() : std::optional(std::sqrt(x)); };
    EXPECT_EQ(on_workers(4, [&] { return par::try_map(xs, sqrt_or_none); }), std::nullopt) << n;
    EXPECT_EQ(par::try_map(xs, sqrt_or_none), std::nullopt) << n;
    xs.back() = 4.0;
    const auto ok = on_workers(4, [&] { return par::try_map(xs, sqrt_or_none); });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->size(), n);
    EXPECT_EQ(ok->back(), 2.0);
    EXPECT_EQ((*ok)[0], std::sqrt(2.0));
  }
  const std::vector<double> none;
  // This function would fail on any element, so a present, empty result shows that it is not
  // called for an empty input.
  const auto empty = par::try_map(none, [](double) { return std::optional<double>(); });
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(Map, Any) {
  const std::vector<double> none;
  // Even a predicate that accepts everything finds nothing in an empty input.
  EXPECT_FALSE(par::any(none, [](double) { return true; }));
  for (std::uint64_t n : {1000, 100000, 1000001}) {
    std::vector<double> xs(n, 1.0);
    auto negative = [](double x) { return x < 0; };
    EXPECT_FALSE(on_workers(8, [&] { return par::any(xs, negative); })) << n;
    // The match sits first at the far end and later at the front, so a hit in either the last or
    // the first chunk must be found.
    xs.back() = -1;
    EXPECT_TRUE(on_workers(8, [&] { return par::any(xs, negative); })) << n;
    EXPECT_TRUE(par::any(xs, negative)) << n;
    xs.back() = 1;
    xs.front() = -1;
    EXPECT_TRUE(on_workers(8, [&] { return par::any(xs, negative); })) << n;
  }
}

TEST(Map, IndexedPlacesResultsByIndex) {
  const auto empty = on_workers(3, [] { return par::map_indexed(0, [](std::uint64_t i) { return i; }); });
  EXPECT_TRUE(empty.empty());
  const auto words = on_workers(3, [] {
    return par::map_indexed(5000, [](std::uint64_t i) -> Result<std::string> {
      // Failures stay in their own slots, here 999, 1999 and so on up to 4999, and the others keep
      // their values. try_map, by contrast, gives up the whole result.
      if (i % 1000 == 999) return fail(ErrorKind::Domain, "at " + std::to_string(i));
      return std::string(i % 7, 'x') + std::to_string(i);
    });
  });
  ASSERT_EQ(words.size(), 5000u);
  for (std::uint64_t i = 0; i < 5000; ++i) {
    if (i % 1000 == 999) {
      ASSERT_FALSE(words[i].has_value());
      EXPECT_EQ(words[i].error().msg, "at " + std::to_string(i));
    } else {
      ASSERT_TRUE(words[i].has_value());
      EXPECT_EQ(*words[i], std::string(i % 7, 'x') + std::to_string(i));
    }
  }
  const auto squares = par::map_indexed(100000, [](std::uint64_t i) { return i * i; });  // from outside
  for (std::uint64_t i = 0; i < squares.size(); ++i) ASSERT_EQ(squares[i], i * i);
}

}  // namespace
}  // namespace vorn
