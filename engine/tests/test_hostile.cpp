// Deep nests are freed, compared and walked without running out of stack; a stop check
// ends work on the caller's thread and on the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "array/array.hpp"
#include "fmt/format.hpp"
#include "frontend/mod/driver.hpp"
#include "limits/interrupt.hpp"
#include "limits/stack.hpp"
#include "par/fill.hpp"
#include "par/pool.hpp"

namespace vorn {
namespace {

Array nest(std::size_t depth, std::int64_t leaf) {
  Array a = Array::scalar_i64(leaf);
  for (std::size_t i = 0; i < depth; ++i) a = Array::boxed(std::move(a));
  return a;
}

TEST(Hostile, DeepNestsAreFreedWithoutRecursion) {
  // A million levels would need far more than any thread's stack if freed by recursion.
  std::thread t([] {
    Array a = nest(1000000, 1);
    Array b = a;  // shared: freeing one must leave the other whole
    a = Array();
    EXPECT_EQ(b.kind(), DataKind::Box);
  });
  t.join();
}

TEST(Hostile, DeepPrototypeChainsAreFreedWithoutRecursion) {
  Array a = Array::scalar_i64(0);
  for (int i = 0; i < 1000000; ++i) a = Array::scalar_i64(i).with_proto(std::move(a));
}

TEST(Hostile, ComparingDeepNestsStopsBeforeTheStackEnds) {
  const Array a = nest(2000000, 1), b = nest(2000000, 1);
  EXPECT_THROW((void)(a == b), limits::TooDeep);
  EXPECT_TRUE(nest(100, 1) == nest(100, 1));
  EXPECT_FALSE(nest(100, 1) == nest(100, 2));
}

TEST(Hostile, StackRoomIsALimitError) {
  EXPECT_TRUE(limits::stack_room(Span{}).has_value());
  EXPECT_EQ(limits::too_deep(Span{1, 2}).kind, ErrorKind::Limit);
}

bool always_stop() { return true; }
bool never_stop() { return false; }

TEST(Hostile, PollAsksTheCheckEveryFewCalls) {
  {
    limits::StopCheckScope scope(&never_stop);
    for (int i = 0; i < 5000; ++i) limits::poll();
  }
  limits::StopCheckScope scope(&always_stop);
  EXPECT_THROW(
      {
        for (std::uint32_t i = 0; i <= limits::POLL_EVERY; ++i) limits::poll();
      },
      limits::Interrupted);
  EXPECT_FALSE(limits::stopping());
}

TEST(Hostile, AStopWhileWaitingForThePoolEndsTheJob) {
  limits::StopCheckScope scope(&always_stop);
  std::atomic<std::uint64_t> chunks{0};
  const auto slow = [&](std::uint64_t, std::span<std::int64_t>) {
    ++chunks;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  };
  if (par::threads() < 2) GTEST_SKIP() << "one thread: nothing goes to the pool";
  EXPECT_THROW((void)par::fill<std::int64_t>(std::uint64_t{1} << 24, slow), limits::Interrupted);
  EXPECT_LT(chunks.load(), 4 * par::threads());  // the 50 ms look stops it well before the end
  EXPECT_FALSE(limits::stopping());
}

// A pool chunk of much work goes in pieces with a check between two, so a stop ends it well
// before the chunk's end.
TEST(Hostile, AStopEndsAPoolChunkInside) {
  if (par::threads() < 2) GTEST_SKIP() << "one thread: nothing goes to the pool";
  limits::StopCheckScope scope(&always_stop);
  const std::uint64_t n = 32 * par::WIDE_MIN * par::threads();  // 32 pieces a chunk
  std::atomic<std::uint64_t> covered{0};
  const auto slow = [&](std::uint64_t, std::span<std::uint8_t> part) {
    covered += part.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  };
  // Each result stands for a long fold: the fewest results a piece takes.
  EXPECT_THROW((void)par::fill_wide<std::uint8_t>(n, n << 24, slow), limits::Interrupted);
  EXPECT_LT(covered.load(), n / 4);
  EXPECT_FALSE(limits::stopping());
}

// One large primitive on one thread must ask the check between blocks of its work, not only
// between the program's steps. The program's own step count starts afresh, so only a check from
// inside the primitive can end the run.
struct LongPrimitive {
  const char* lang;
  const char* text;  // applied to {y}, a list of 3 * 2^20 numbers
  bool floats;
};

class LongPrimitives : public ::testing::TestWithParam<LongPrimitive> {};

std::atomic<std::uint64_t> CHECKS{0};
bool count_and_stop() {
  ++CHECKS;
  return true;
}

TEST_P(LongPrimitives, AskTheCheckBetweenBlocks) {
  const LongPrimitive& c = GetParam();
  const std::uint64_t n = 3 * limits::POLL_BLOCK;
  std::vector<std::int64_t> ints(n);
  std::vector<double> floats(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    ints[i] = std::int64_t((i * 2654435761u) % 1000003) * 1000;  // scattered, a wide range
    floats[i] = double(ints[i]) / 7;
  }
  const Array y = c.floats ? Array::from_f64(std::move(floats)) : Array::from_i64(std::move(ints));
  rules::Dialect dialect;
  auto prog = frontend::compile(*rules::Lang::from_name(c.lang), c.text, dialect);
  ASSERT_TRUE(prog.has_value()) << c.text;
  par::Pool one(1);  // plans with one thread: the work stays on the thread that runs it
  bool interrupted = false;
  CHECKS = 0;
  one.run([&] {
    limits::StopCheckScope scope(&count_and_stop);
    limits::HERE.poll_countdown = limits::POLL_EVERY;
    ir::OutSink sink = [](std::string_view) {};
    try {
      (void)prog->run_detail_on_io({y}, sink);
    } catch (const limits::Interrupted&) {
      interrupted = true;
    }
  });
  EXPECT_TRUE(interrupted) << c.lang << " " << c.text;
  EXPECT_EQ(CHECKS.load(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, LongPrimitives,
    ::testing::Values(LongPrimitive{"j", "+/ {y}", false}, LongPrimitive{"j", "+/ {y}", true},
                      LongPrimitive{"j", "/:~ {y}", true}, LongPrimitive{"j", "/:~ {y}", false},
                      LongPrimitive{"j", "/: {y}", false}, LongPrimitive{"j", "i.~ {y}", false},
                      LongPrimitive{"j", "~. {y}", true}, LongPrimitive{"j", "*: {y}", true},
                      LongPrimitive{"j", "{y} + {y}", false}, LongPrimitive{"j", "|. {y}", false},
                      LongPrimitive{"j", "(2 * # {y}) $ {y}", false}, LongPrimitive{"j", "i. # {y}", false},
                      LongPrimitive{"j", "x: {y}", false}, LongPrimitive{"j", "{y} e. 5 6", false},
                      LongPrimitive{"j", ">./ {y}", true}, LongPrimitive{"apl", "+/⍳≢{y}", false},
                      LongPrimitive{"apl", "⍋{y}", true}, LongPrimitive{"apl", "{y}⍳{y}", false},
                      LongPrimitive{"j", "+/\\ {y}", false}, LongPrimitive{"j", "*/\\ {y}", true},
                      LongPrimitive{"j", "-/\\. {y}", false}, LongPrimitive{"j", "<./\\. {y}", true},
                      LongPrimitive{"apl", "+\\{y}", true}, LongPrimitive{"apl", "×\\{y}", false},
                      LongPrimitive{"j", "\": {y}", true}, LongPrimitive{"apl", "⍕{y}", false},
                      LongPrimitive{"j", "([ + 0.5 * ])/\\ {y}", true},
                      // a box per element: boxes of atoms are made when first read
                      LongPrimitive{"j", "{. <\"0 {y}", false}, LongPrimitive{"j", "# > {y} ; 1 2 3", false},
                      // few applications over arrays of many axes and no atoms: their shapes are the work
                      LongPrimitive{"j", "# $ */~ (524288 $ 0) $ {y}", false},
                      LongPrimitive{"j", "# ]\\ (300 , 65536 $ 0) $ {y}", false},
                      LongPrimitive{"j", "# <\"_1 (300 , 65536 $ 0) $ {y}", false}),
    [](const ::testing::TestParamInfo<LongPrimitive>& info) { return "row" + std::to_string(info.index); });

// Showing a value is long work of its own (a deep nest redraws all it holds at every level):
// the layout asks the check as it goes, so a stop needs no end of the whole picture.
struct LongShow {
  const char* name;
  Array (*make)();
};

class LongShows : public ::testing::TestWithParam<LongShow> {};

// Each level a pair: the level below and a number (a chain of boxed scalars shows as its
// innermost value in APL).
Array nested_pairs() {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int levels = 500;  // instrumented frames are several times larger; still past one block of work
#else
  constexpr int levels = 900;
#endif
  Array a = Array::scalar_i64(7);
  for (int i = 0; i < levels; ++i) a = Array(Shape{2}, Data(std::vector<Array>{std::move(a), Array::scalar_i64(i)}));
  return a;
}
Array wide_table() {
  std::vector<std::int64_t> v(3 * limits::POLL_BLOCK);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::int64_t(i) * 7919;
  return Array(Shape{limits::POLL_BLOCK, 3}, Data(std::move(v)));
}
Array many_boxes() {
  std::vector<Array> v(limits::POLL_BLOCK, Array::scalar_i64(12345));
  return Array(Shape{limits::POLL_BLOCK / 4, 4}, Data(std::move(v)));
}

TEST_P(LongShows, AskTheCheckAsTheyGo) {
  const Array a = GetParam().make();
  for (const fmt::DisplayOptions& opts : {fmt::DisplayOptions::j(), fmt::DisplayOptions::apl()}) {
    limits::StopCheckScope scope(&count_and_stop);
    CHECKS = 0;
    EXPECT_THROW((void)fmt::format_array(a, opts), limits::Interrupted) << GetParam().name;
    EXPECT_EQ(CHECKS.load(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, LongShows,
                         ::testing::Values(LongShow{"nested_pairs", &nested_pairs}, LongShow{"wide_table", &wide_table},
                                           LongShow{"many_boxes", &many_boxes}),
                         [](const ::testing::TestParamInfo<LongShow>& info) { return info.param.name; });

}  // namespace
}  // namespace vorn
