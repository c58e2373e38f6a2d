#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "simd/fold.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"
#include "rules/tol.hpp"

namespace vorn {
namespace {

using simd::CpuBits;
using simd::FoldOp;

// ---- level detection ----

constexpr std::uint32_t bit(int n) { return 1u << n; }

// Leaf 1 ECX: SSE3 0, SSSE3 9, FMA 12, SSE4.1 19, SSE4.2 20, POPCNT 23, XSAVE 26, OSXSAVE 27,
// AVX 28, F16C 29. Leaf 7 EBX: BMI1 3, AVX2 5, BMI2 8, AVX512F 16, DQ 17, CD 28, BW 30, VL 31.
constexpr std::uint32_t V2_ECX = bit(0) | bit(9) | bit(19) | bit(20) | bit(23);
constexpr std::uint32_t V3_ECX = V2_ECX | bit(12) | bit(26) | bit(27) | bit(28) | bit(29);
constexpr std::uint32_t V3_EBX = bit(3) | bit(5) | bit(8);
constexpr std::uint32_t V4_EBX = V3_EBX | bit(16) | bit(17) | bit(28) | bit(30) | bit(31);
constexpr std::uint32_t LZCNT = bit(5);
constexpr std::uint64_t XCR0_AVX = 0x7, XCR0_AVX512 = 0xE7;

std::uint8_t level_for(CpuBits b) { return simd::level_of(simd::features_of(b)); }

TEST(Level, DetectionRules) {
  struct Case {
    const char* what;
    CpuBits bits;
    std::uint8_t level;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"v4 complete", {V3_ECX, V4_EBX, LZCNT, XCR0_AVX512}, 3},
      {"v3 complete", {V3_ECX, V3_EBX, LZCNT, XCR0_AVX}, 2},
      {"v2 complete", {V2_ECX, 0, 0, 0}, 1},
      {"SSE4.2 without POPCNT", {V3_ECX & ~bit(23), V4_EBX, LZCNT, XCR0_AVX512}, 0},
      {"POPCNT without SSE4.2", {V2_ECX & ~bit(20), 0, 0, 0}, 0},
      {"v3 without LZCNT", {V3_ECX, V4_EBX, 0, XCR0_AVX512}, 1},
      {"v3 without BMI2", {V3_ECX, V3_EBX & ~bit(8), LZCNT, XCR0_AVX}, 1},
      {"AVX-512 state not enabled", {V3_ECX, V4_EBX, LZCNT, XCR0_AVX}, 2},
      {"AVX state not enabled", {V3_ECX, V4_EBX, LZCNT, 0x3}, 1},
      {"no OSXSAVE", {V3_ECX & ~bit(27), V4_EBX, LZCNT, XCR0_AVX512}, 1},
      {"v4 without AVX512VL", {V3_ECX, V4_EBX & ~bit(31), LZCNT, XCR0_AVX512}, 2},
      // Only the listed features count: SSE3, SSSE3 and SSE4.1 are not tested for a level.
      {"v2 without SSSE3", {V2_ECX & ~bit(9), 0, 0, 0}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(level_for(c.bits), c.level) << c.what;
}

TEST(Level, BuildsNeedTheirTargetFeatures) {
  const auto f4 = simd::features_of({V3_ECX, V4_EBX, LZCNT, XCR0_AVX512});
  for (std::uint8_t l : {simd::BASELINE, simd::V2, simd::V3, simd::V4}) EXPECT_TRUE(simd::build_runs(l, f4));
  const auto no_ssse3 = simd::features_of({V3_ECX & ~bit(9), V4_EBX, LZCNT, XCR0_AVX512});
  EXPECT_TRUE(simd::build_runs(simd::BASELINE, no_ssse3));
  EXPECT_FALSE(simd::build_runs(simd::V2, no_ssse3));
  EXPECT_FALSE(simd::build_runs(simd::V4, no_ssse3));
  // The v4 build does not use BMI or LZCNT; the v3 build does.
  const auto no_lzcnt = simd::features_of({V3_ECX, V4_EBX, 0, XCR0_AVX512});
  EXPECT_FALSE(simd::build_runs(simd::V3, no_lzcnt));
  EXPECT_TRUE(simd::build_runs(simd::V4, no_lzcnt));
  EXPECT_FALSE(simd::build_runs(9, f4));
}

TEST(Level, EnvironmentOnlyLowers) {
  struct Case {
    std::optional<std::string> raw;
    std::uint8_t on_v4, on_v2;
  };
  const Case cases[] = {
      {std::nullopt, 3, 1}, {"v3", 2, 1},         {"v4", 3, 1},           {"v2", 1, 1},
      {"v1", 0, 0},         {"none", 0, 0},       {"baseline", 0, 0},     {"V2", 1, 1},
      {"BaseLine", 0, 0},   {"AUTO", 3, 1},       {"max", 3, 1},          {"native", 3, 1},
      {" \tv3\r\n", 2, 1},  {"\u2003v1\u00a0", 0, 0}, {"v5", 3, 1},       {"v 2", 3, 1},
      {"3", 3, 1},          {"x86-64-v3", 3, 1},  {"", 3, 1},             {"   ", 3, 1},
      {"v\xff", 3, 1},      {"\xc3v1", 3, 1},     {"V\u0130", 3, 1},
  };
  for (const Case& c : cases) {
    const auto raw = c.raw ? std::optional<std::string_view>(*c.raw) : std::nullopt;
    EXPECT_EQ(simd::choose_level(raw, 3), c.on_v4) << c.raw.value_or("(unset)");
    EXPECT_EQ(simd::choose_level(raw, 1), c.on_v2) << c.raw.value_or("(unset)");
  }
}

TEST(Level, ThisMachine) {
  const std::uint8_t d = simd::detected();
  EXPECT_LE(d, simd::V4);
  EXPECT_EQ(d, simd::level_of(simd::features()));
  for (std::uint8_t l = 0; l <= d; ++l) EXPECT_TRUE(simd::build_runs(l, simd::features())) << int(l);
  EXPECT_EQ(&simd::kernels_at(simd::BASELINE), &simd::baseline::TABLE);
  EXPECT_EQ(&simd::kernels_at(200), &simd::baseline::TABLE);
  EXPECT_EQ(&simd::kernels_at(simd::UNSET), &simd::baseline::TABLE);
}

// Children of the death test below, each in a fresh process.
void child_lowered_to_baseline() {
  setenv("ROZUZAZ_EDU_VUZEZ", " V1\n", 1);
  bool good = simd::LEVEL.load() == simd::UNSET;
  const double xs[3] = {1, 2, 3};
  good = good && simd::fold_lanes(FoldOp::Add, xs, 3) == 6.0;
  good = good && simd::LEVEL.load() == simd::BASELINE && &simd::kernels() == &simd::baseline::TABLE;
  setenv("ROZUZAZ_EDU_VUZEZ", "v4", 1);  // read once: later changes are ignored
  good = good && simd::fold_lanes(FoldOp::Add, xs, 3) == 6.0 && simd::LEVEL.load() == simd::BASELINE;
  std::exit(good ? 0 : 1);
}

void child_unset() {
  unsetenv("ROZUZAZ_EDU_VUZEZ");
  const std::int64_t xs[2] = {4, 5};
  const bool good = simd::fold_lanes(FoldOp::Mul, xs, 2) == 20 && simd::LEVEL.load() == simd::detected();
  std::exit(good ? 0 : 1);
}

void child_asks_v3() {
  setenv("ROZUZAZ_EDU_VUZEZ", "v3", 1);
  (void)simd::kernels();
  std::exit(simd::LEVEL.load() == std::min<std::uint8_t>(simd::V3, simd::detected()) ? 0 : 1);
}

// The byte is unset until the first kernel call, then fixed.
TEST(LevelDeathTest, ChosenOnceOnFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(child_lowered_to_baseline(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(child_unset(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(child_asks_v3(), ::testing::ExitedWithCode(0), "");
}

// ---- the flat folds, against a plain statement of the grouping ----

template <class A>
struct Step {
  A value;
  bool ok;
};

Step<std::int64_t> int_ref(FoldOp op, std::int64_t x, std::int64_t a) {
  std::int64_t r = 0;
  switch (op) {
    case FoldOp::Add: {
      const bool over = __builtin_add_overflow(x, a, &r);
      return {r, !over};
    }
    case FoldOp::Mul: {
      const bool over = __builtin_mul_overflow(x, a, &r);
      return {r, !over};
    }
    case FoldOp::Min: return {std::min(x, a), true};
    case FoldOp::Max: return {std::max(x, a), true};
    case FoldOp::Sub: break;  // the lane folds have no minus
  }
  return {0, false};
}

Step<double> float_ref(FoldOp op, double x, double a) {
  switch (op) {
    case FoldOp::Add: return {x + a, !std::isnan(x + a)};
    case FoldOp::Mul: return {x * a, !std::isnan(x * a)};
    case FoldOp::Min: return {std::isnan(x) ? a : (a < x ? a : x), true};
    case FoldOp::Max: return {std::isnan(x) ? a : (a > x ? a : x), true};
    case FoldOp::Sub: break;
  }
  return {0, false};
}

template <class A, class E, class Ref>
std::pair<A, bool> reference(FoldOp op, const std::vector<E>& x, Ref ref) {
  const std::int64_t n = static_cast<std::int64_t>(x.size());
  bool ok = true;
  auto step = [&](A u, A v) {
    const Step<A> s = ref(op, u, v);
    ok = ok && s.ok;
    return s.value;
  };
  A a;
  if (n < 64) {
    a = static_cast<A>(x[n - 1]);
    for (std::int64_t i = n - 2; i >= 0; --i) a = step(static_cast<A>(x[i]), a);
    return {a, ok};
  }
  const std::int64_t r = n % 8;
  A lanes[8];
  for (int j = 0; j < 8; ++j) lanes[j] = static_cast<A>(x[n - 8 + j]);
  for (std::int64_t s = n - 16; s >= r; s -= 8)
    for (int j = 0; j < 8; ++j) lanes[j] = step(static_cast<A>(x[s + j]), lanes[j]);
  a = lanes[7];
  for (int j = 6; j >= 0; --j) a = step(lanes[j], a);
  for (std::int64_t i = r - 1; i >= 0; --i) a = step(static_cast<A>(x[i]), a);
  return {a, ok};
}

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

const std::uint64_t LENGTHS[] = {1, 2, 7, 8, 63, 64, 65, 71, 72, 127, 128, 1000, 4097, 65539};
const FoldOp OPS[] = {FoldOp::Add, FoldOp::Mul, FoldOp::Min, FoldOp::Max};

// Data sets per length: ordinary values, and values that make steps fail or meet edge cases.
std::vector<std::vector<double>> float_sets(std::uint64_t n, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-40, 40);
  std::uniform_int_distribution<std::uint64_t> pick(0, n - 1);
  std::vector<double> spread(n), near_one(n), specials(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    spread[i] = std::ldexp(mant(gen), expo(gen));
    near_one[i] = 1.0 + mant(gen) * 1e-3;
    specials[i] = mant(gen);
  }
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {std::nan(""), inf, -inf, -0.0, 0.0, std::nan("")}) specials[pick(gen)] = v;
  std::vector<double> zeros(n, 0.0);
  for (std::uint64_t i = 0; i < n; i += 3) zeros[i] = -0.0;
  return {spread, near_one, specials, zeros, std::vector<double>(n, std::nan(""))};
}

std::vector<std::vector<std::int64_t>> int_sets(std::uint64_t n, std::mt19937_64& gen) {
  std::uniform_int_distribution<std::int64_t> small(-1000, 1000), any(std::numeric_limits<std::int64_t>::min(),
                                                                     std::numeric_limits<std::int64_t>::max());
  std::uniform_int_distribution<int> unit(0, 15);
  std::vector<std::int64_t> a(n), b(n), c(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    a[i] = small(gen);
    b[i] = any(gen);
    const int u = unit(gen);
    c[i] = u == 0 ? 2 : u == 1 ? -1 : 1;  // products that overflow only for long runs
  }
  return {a, b, c};
}

std::vector<std::vector<std::uint8_t>> bool_sets(std::uint64_t n, std::mt19937_64& gen) {
  std::uniform_int_distribution<int> coin(0, 1), rare(0, 99);
  std::vector<std::uint8_t> a(n), b(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    a[i] = static_cast<std::uint8_t>(coin(gen));
    b[i] = static_cast<std::uint8_t>(rare(gen) != 0);
  }
  return {a, b, std::vector<std::uint8_t>(n, 1)};
}

const simd::Kernels* raw_table(std::uint8_t level) {
  switch (level) {
    case simd::V2: return &simd::v2::TABLE;
    case simd::V3: return &simd::v3::TABLE;
    case simd::V4: return &simd::v4::TABLE;
    default: return &simd::baseline::TABLE;
  }
}

// Every build that this processor can run agrees with the plain statement bit for bit.
TEST(Kernels, EveryLevelMatchesTheGrouping) {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  for (std::uint8_t l : levels) EXPECT_EQ(&simd::kernels_at(l), raw_table(l));
  if (levels.size() < 4) std::cout << "[          ] this processor runs " << levels.size() << " of the 4 builds\n";

  std::mt19937_64 gen(42);
  for (std::uint64_t n : LENGTHS) {
    const auto floats = float_sets(n, gen);
    const auto ints = int_sets(n, gen);
    const auto bools = bool_sets(n, gen);
    for (FoldOp op : OPS) {
      for (const auto& xs : floats) {
        const auto want = reference<double>(op, xs, float_ref);
        for (std::uint8_t l : levels) {
          const simd::FoldF64 got = raw_table(l)->fold_lanes_f64(op, xs.data(), n);
          ASSERT_EQ(got.ok, want.second) << "f64 level " << int(l) << " n " << n << " op " << int(op);
          if (want.second) {
            ASSERT_EQ(bits(got.acc), bits(want.first)) << "f64 level " << int(l) << " n " << n << " op " << int(op);
          }
        }
      }
      for (const auto& xs : ints) {
        const auto want = reference<std::int64_t>(op, xs, int_ref);
        for (std::uint8_t l : levels) {
          const simd::FoldI64 got = raw_table(l)->fold_lanes_i64(op, xs.data(), n);
          ASSERT_EQ(got.ok, want.second) << "i64 level " << int(l) << " n " << n << " op " << int(op);
          if (want.second) {
            ASSERT_EQ(got.acc, want.first) << "i64 level " << int(l) << " n " << n << " op " << int(op);
          }
        }
      }
      for (const auto& xs : bools) {
        const auto want = reference<std::int64_t>(op, xs, int_ref);
        for (std::uint8_t l : levels) {
          const simd::FoldI64 got = raw_table(l)->fold_lanes_bool(op, xs.data(), n);
          ASSERT_EQ(got.ok, want.second) << "bool level " << int(l) << " n " << n << " op " << int(op);
          ASSERT_EQ(got.acc, want.first) << "bool level " << int(l) << " n " << n << " op " << int(op);
        }
      }
    }
  }
}

TEST(Kernels, FoldEdgeCases) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  auto f = [](FoldOp op, std::vector<double> xs) { return simd::fold_lanes(op, xs.data(), xs.size()); };
  auto i = [](FoldOp op, std::vector<std::int64_t> xs) { return simd::fold_lanes(op, xs.data(), xs.size()); };

  const auto one_nan = f(FoldOp::Add, {nan});
  ASSERT_TRUE(one_nan.has_value());  // a single element is present whatever it is
  EXPECT_TRUE(std::isnan(*one_nan));
  EXPECT_EQ(f(FoldOp::Add, {1, nan}), std::nullopt);
  EXPECT_EQ(f(FoldOp::Add, {inf, -inf}), std::nullopt);
  EXPECT_EQ(f(FoldOp::Mul, {0, inf}), std::nullopt);
  EXPECT_EQ(f(FoldOp::Max, {nan, 1, nan}), 1.0);
  EXPECT_EQ(f(FoldOp::Min, {nan, 3, nan}), 3.0);
  EXPECT_TRUE(std::isnan(*f(FoldOp::Max, {nan, nan, nan})));
  EXPECT_EQ(bits(*f(FoldOp::Max, {-0.0, 0.0})), bits(-0.0));  // the left one of equals wins
  EXPECT_EQ(bits(*f(FoldOp::Min, {0.0, -0.0})), bits(0.0));

  EXPECT_EQ(i(FoldOp::Mul, {0, std::int64_t{1} << 62, 4}), std::nullopt);  // 2^62 * 4 overflows first
  EXPECT_EQ(i(FoldOp::Add, {big, 1, -1}), big);
  EXPECT_EQ(i(FoldOp::Add, {big, 1}), std::nullopt);
  const std::vector<std::uint8_t> ones(1000, 1);
  EXPECT_EQ(simd::fold_lanes(FoldOp::Add, ones.data(), ones.size()), 1000);

  // 71 elements: lanes over eight blocks, then x[6] down to x[0] one by one.
  std::vector<std::int64_t> xs(71);
  for (std::int64_t k = 0; k < 71; ++k) xs[k] = k + 1;
  EXPECT_EQ(i(FoldOp::Add, xs), 71 * 72 / 2);
  EXPECT_EQ(i(FoldOp::Min, xs), 1);

  EXPECT_EQ(simd::fold_step(FoldOp::Add, big, std::int64_t{1}), std::nullopt);
  EXPECT_EQ(simd::fold_step(FoldOp::Mul, std::int64_t{-3}, std::int64_t{7}), -21);
  EXPECT_EQ(simd::fold_step(FoldOp::Add, inf, -inf), std::nullopt);
  EXPECT_EQ(simd::fold_step(FoldOp::Max, nan, 2.0), 2.0);
  EXPECT_EQ(simd::fold_step(FoldOp::Min, 2.0, nan), 2.0);
}

// An element that leaves 64 bits placed at every position of short runs: the vector lanes must
// refuse the sum wherever it falls (a lane step, a seed, the last block at n mod 8, the lane
// combination or the head), on every build, even where a later element brings the sum back into
// range, since the strict fold from the right may leave 64 bits on the way. Elements well within
// the lanes' room give the element-by-element fold's sum. The longer runs reach past the walk's
// prefetch distance, so both sides of it are covered.
TEST(Kernels, IntegerOverflowAtEveryPosition) {
  const std::int64_t top = std::numeric_limits<std::int64_t>::max(), low = std::numeric_limits<std::int64_t>::min();
  const std::int64_t roomy = std::int64_t{1} << 57;
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  for (std::uint64_t n : {64, 65, 71, 72, 79, 136, 333, 1031}) {
    for (std::uint64_t p = 0; p < n; ++p) {
      for (std::uint64_t d : {1, 8, 9, 16}) {
        for (auto [big, nudge] : {std::pair{top, std::int64_t{1}}, std::pair{low, std::int64_t{-1}}}) {
          std::vector<std::int64_t> xs(n, 0);
          xs[p] = big;
          xs[(p + d) % n] = nudge;
          xs[(p + 3) % n] += nudge == 1 ? -5 : 5;  // moves the sum back into range, after the lanes
          for (std::uint8_t l : levels) {
            const simd::FoldI64 got = raw_table(l)->fold_lanes_i64(FoldOp::Add, xs.data(), n);
            ASSERT_FALSE(got.ok) << "level " << int(l) << " n " << n << " p " << p << " d " << d;
          }
        }
        std::vector<std::int64_t> xs(n, 1);
        xs[p] = roomy;
        xs[(p + d) % n] = -roomy + 3;
        const auto want = reference<std::int64_t>(FoldOp::Add, xs, int_ref);
        ASSERT_TRUE(want.second);
        for (std::uint8_t l : levels) {
          const simd::FoldI64 got = raw_table(l)->fold_lanes_i64(FoldOp::Add, xs.data(), n);
          ASSERT_TRUE(got.ok) << "level " << int(l) << " n " << n << " p " << p << " d " << d;
          ASSERT_EQ(got.acc, want.first) << "level " << int(l) << " n " << n << " p " << p << " d " << d;
        }
      }
    }
  }
}

}  // namespace
// Counts and positions of ones agree with a plain loop on every build, for masks dense,
// sparse and empty, at lengths about the blocks of every level.
TEST(Kernels, OnesCountedAndPlacedOnEveryLevel) {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  std::mt19937_64 gen(7);
  for (std::uint64_t n : {0, 1, 31, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000, 65536 + 77, 300000}) {
    for (int every : {1, 2, 97, 0}) {  // a one at about 1 in `every` places; none for 0
      std::uniform_int_distribution<int> pick(0, every == 0 ? 1 : every - 1);
      std::vector<std::uint8_t> xs(n);
      for (auto& x : xs) x = static_cast<std::uint8_t>(every != 0 && pick(gen) == 0);
      std::vector<std::int64_t> want;
      for (std::uint64_t i = 0; i < n; ++i)
        if (xs[i]) want.push_back(static_cast<std::int64_t>(i) - 3);
      for (std::uint8_t l : levels) {
        ASSERT_EQ(raw_table(l)->count_ones(xs.data(), n), want.size()) << "level " << int(l) << " n " << n;
        std::vector<std::int64_t> got(want.size() + 1, -99);  // one more, to see no write past the count
        ASSERT_EQ(raw_table(l)->ones_at(xs.data(), n, -3, got.data()), want.size()) << "level " << int(l);
        ASSERT_EQ(got.back(), -99) << "level " << int(l) << " n " << n;
        got.pop_back();
        ASSERT_EQ(got, want) << "level " << int(l) << " n " << n << " every " << every;
      }
    }
  }
}

// Transposing and reversing copies of every width agree with plain loops on every build, for
// shapes about the squares and tiles of each width, inside wider rows, and write nothing else.
template <class U>
void check_moves(std::uint64_t width) {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  const auto transpose_of = [&](const simd::Kernels* k) {
    return width == 1 ? k->transpose_1 : width == 4 ? k->transpose_4 : k->transpose_8;
  };
  const auto reverse_of = [&](const simd::Kernels* k) {
    return width == 1 ? k->reverse_1 : width == 4 ? k->reverse_4 : k->reverse_8;
  };
  std::mt19937_64 gen(11);
  const std::vector<std::uint64_t> sides = {0, 1, 2, 3, 15, 16, 17, 63, 64, 65, 129, 257, 300};
  for (std::uint64_t rows : sides)
    for (std::uint64_t cols : sides) {
      const std::uint64_t ss = cols + 3, ds = rows + 5;  // rows wider than the block read or written
      std::vector<U> src(rows * ss + 1);
      for (U& x : src) x = static_cast<U>(gen());
      std::vector<U> want(cols * ds + 1, U(0x5A));
      for (std::uint64_t i = 0; i < rows; ++i)
        for (std::uint64_t j = 0; j < cols; ++j) want[j * ds + i] = src[i * ss + j];
      for (std::uint8_t l : levels) {
        std::vector<U> got(cols * ds + 1, U(0x5A));
        transpose_of(raw_table(l))(src.data(), ss, got.data(), ds, rows, cols);
        ASSERT_EQ(got, want) << "width " << width << " level " << int(l) << " rows " << rows << " cols " << cols;
      }
    }
  for (std::uint64_t n : {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 1000, 65536 + 5}) {
    std::vector<U> src(n);
    for (U& x : src) x = static_cast<U>(gen());
    std::vector<U> want(n + 1, U(0x5A));
    for (std::uint64_t i = 0; i < n; ++i) want[i] = src[n - 1 - i];
    for (std::uint8_t l : levels) {
      std::vector<U> got(n + 1, U(0x5A));
      reverse_of(raw_table(l))(src.data(), got.data(), n);
      ASSERT_EQ(got, want) << "width " << width << " level " << int(l) << " n " << n;
    }
  }
}

// Stitching copies: rows of a units of one source then b of the other, for the single units of
// two lists and for wider parts, written in place and nothing past the rows.
template <class U>
void check_stitches(std::uint64_t width) {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  const auto stitch_of = [&](const simd::Kernels* k) {
    return width == 1 ? k->stitch_1 : width == 4 ? k->stitch_4 : k->stitch_8;
  };
  std::mt19937_64 gen(13);
  for (auto [a, b] : {std::pair<std::uint64_t, std::uint64_t>{1, 1}, {2, 2}, {1, 3}, {5, 1}, {0, 2}, {40, 17}})
    for (std::uint64_t rows : {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 64, 1000, 4099}) {
      std::vector<U> l(rows * a), r(rows * b);
      for (U& x : l) x = static_cast<U>(gen());
      for (U& x : r) x = static_cast<U>(gen());
      std::vector<U> want(rows * (a + b) + 1, U(0x5A));
      for (std::uint64_t q = 0; q < rows; ++q) {
        for (std::uint64_t j = 0; j < a; ++j) want[q * (a + b) + j] = l[q * a + j];
        for (std::uint64_t j = 0; j < b; ++j) want[q * (a + b) + a + j] = r[q * b + j];
      }
      for (std::uint8_t lv : levels) {
        std::vector<U> got(want.size(), U(0x5A));
        stitch_of(raw_table(lv))(l.data(), a, r.data(), b, got.data(), rows);
        ASSERT_EQ(got, want) << "width " << width << " level " << int(lv) << " a " << a << " b " << b << " rows " << rows;
      }
    }
}

// The last element that is not finite, found on every build: none, one or two of them placed in
// whole blocks and in the elements before them.
TEST(Kernels, LastElementNotFiniteOnEveryLevel) {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937_64 gen(19);
  std::uniform_real_distribution<double> d(-1e300, 1e300);
  for (std::uint64_t n : {0, 1, 5, 31, 32, 33, 64, 100, 1000, 4099}) {
    std::vector<double> x(n);
    for (double& v : x) v = d(gen);
    std::vector<std::pair<std::uint64_t, double>> marks = {{n, 0.0}};
    for (std::uint64_t at : {std::uint64_t{0}, n / 3, n - 1})
      for (double w : {inf, -inf, std::nan("")})
        if (n > 0) marks.emplace_back(at, w);
    for (auto [at, w] : marks) {
      std::vector<double> y = x;
      if (at < n) y[at] = w;
      if (at < n && at > 0) y[at / 2] = std::nan("");  // an earlier one, passed over
      for (std::uint8_t l : levels)
        ASSERT_EQ(raw_table(l)->last_wild_f64(y.data(), n), at) << "level " << int(l) << " n " << n << " at " << at;
    }
  }
}

// The roots of the power by one half: every build gives sqrt + 0 bit for bit (a zero of either sign
// makes +0) and finds a base below zero wherever it lies, -inf included, -0 and NaN not; the
// reciprocals of the power by -1 are 1 / x, finding -inf, and a zero of either sign where asked.
TEST(Kernels, FixedPowersOnEveryLevel) {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0, -0.0, inf, std::nan(""), -std::nan(""), 5e-324, 2.2250738585072014e-308, 1e308, 2.0};
  std::mt19937_64 gen(23);
  for (std::uint64_t n : {0, 1, 3, 8, 33, 1000}) {
    std::vector<double> x(n);
    for (std::uint64_t i = 0; i < n; ++i)
      x[i] = i % 3 == 0 ? specials[gen() % std::size(specials)] : std::ldexp(static_cast<double>(gen() >> 11), -30);
    std::vector<std::pair<std::uint64_t, double>> marks = {{n, 0.0}};
    for (std::uint64_t at : {std::uint64_t{0}, n / 2, n - 1})
      for (double w : {-1.0, -inf, -5e-324})
        if (n > 0) marks.emplace_back(at, w);
    for (auto [at, w] : marks) {
      std::vector<double> y = x;
      if (at < n) y[at] = w;
      for (std::uint8_t l : levels) {
        std::vector<double> out(n, 7.0);
        for (bool zero_own : {false, true}) {
          bool own = false;
          for (double v : y) own |= v == -inf || (zero_own && v == 0);
          ASSERT_EQ(raw_table(l)->reciprocal_f64(y.data(), out.data(), n, zero_own), !own) << "level " << int(l);
          for (std::uint64_t i = 0; i < n; ++i) {
            const double want = 1.0 / y[i];
            ASSERT_EQ(std::memcmp(&out[i], &want, 8), 0) << "level " << int(l) << " at " << i << " of " << y[i];
          }
        }
        ASSERT_EQ(raw_table(l)->root_f64(y.data(), out.data(), n), at == n) << "level " << int(l) << " n " << n;
        for (std::uint64_t i = 0; i < n; ++i) {
          const double want = std::sqrt(y[i]) + 0.0;
          if (y[i] < 0) {
            ASSERT_TRUE(std::isnan(out[i]));
          } else {
            ASSERT_EQ(std::memcmp(&out[i], &want, 8), 0) << "level " << int(l) << " at " << i << " of " << y[i];
          }
        }
      }
    }
  }
}

TEST(Kernels, StitchesOfEveryWidthOnEveryLevel) {
  check_stitches<std::uint8_t>(1);
  check_stitches<std::uint32_t>(4);
  check_stitches<std::uint64_t>(8);
}

// The gcd and lcm of two integers as the scalar dyads define them, in 128 bits; none when the
// answer leaves 64.
std::optional<std::int64_t> gcd_ref(bool lcm, bool tolerant, std::int64_t x, std::int64_t y) {
  __int128 g;
  if (tolerant && x == 0) {
    g = y;
  } else if (tolerant && y == 0) {
    g = x;
  } else {
    unsigned __int128 a = x < 0 ? -(__int128)x : x, b = y < 0 ? -(__int128)y : y;
    while (b != 0) {
      const unsigned __int128 t = a % b;
      a = b;
      b = t;
    }
    g = (__int128)a;
  }
  const __int128 r = !lcm ? g : g == 0 ? 0 : (__int128)x / g * y;
  if (r < INT64_MIN || r > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

// Folds and running scans of gcd and lcm on every build against the steps taken one by one:
// where they settle (a gcd of 1, an lcm of 0) and where a step leaves 64 bits.
TEST(Kernels, GcdAndLcmFoldsAndScansOnEveryLevel) {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  std::mt19937_64 gen(17);
  std::vector<std::vector<std::int64_t>> sets;
  for (std::uint64_t n : {1, 2, 5, 64, 1000}) {
    std::vector<std::int64_t> sixes(n), wide(n), small(n), zeros(n, 0), edges(n);
    std::uniform_int_distribution<std::int64_t> big(-1000000000, 1000000000), tiny(-3, 3),
        any(INT64_MIN, INT64_MAX);
    for (std::uint64_t i = 0; i < n; ++i) {
      sixes[i] = 6 * big(gen);
      wide[i] = big(gen);
      small[i] = tiny(gen);
      const std::int64_t pick[] = {0, 1, -1, INT64_MIN, INT64_MAX, std::int64_t(1) << 62, 3037000499, any(gen)};
      edges[i] = pick[gen() % 8];
    }
    sets.insert(sets.end(), {sixes, wide, small, zeros, edges});
  }
  for (const auto& x : sets)
    for (bool lcm : {false, true})
      for (bool tolerant : {false, true}) {
        const std::uint64_t n = x.size();
        // The fold from the right, seeded with 7 (a carry from further right).
        std::int64_t acc = 7;
        std::uint64_t left = 0;
        for (std::uint64_t i = n; i-- > 0;) {
          if (acc == (lcm ? 0 : 1)) break;
          const auto r = gcd_ref(lcm, tolerant, x[i], acc);
          if (!r) {
            left = i + 1;
            break;
          }
          acc = *r;
        }
        for (bool suffix : {false, true}) {
          std::vector<std::int64_t> want(n + 1, -99);
          std::int64_t carry = -12;
          std::uint64_t done = 0;
          for (; done < n; ++done) {
            const std::uint64_t i = suffix ? n - 1 - done : done;
            const auto r = gcd_ref(lcm, tolerant, x[i], carry);
            if (!r) break;
            want[i] = carry = *r;
          }
          for (std::uint8_t l : levels) {
            std::vector<std::int64_t> got(n + 1, -99);
            const std::uint64_t wrote = raw_table(l)->scan_gcd_i64(lcm, tolerant, x.data(), n, suffix, -12, got.data());
            ASSERT_EQ(wrote, done) << "level " << int(l) << " n " << n << " lcm " << lcm << " suffix " << suffix;
            if (done == n) {
              ASSERT_EQ(got, want) << "level " << int(l) << " n " << n << " lcm " << lcm;
            }
          }
        }
        for (std::uint8_t l : levels) {
          const simd::GcdRun got = raw_table(l)->fold_gcd_i64(lcm, tolerant, x.data(), n, 7);
          ASSERT_EQ(got.left, left) << "level " << int(l) << " n " << n << " lcm " << lcm << " tolerant " << tolerant;
          ASSERT_EQ(got.acc, acc) << "level " << int(l) << " n " << n << " lcm " << lcm << " tolerant " << tolerant << " x " << x[0] << " " << x[n - 1] << " left " << left;
        }
      }
}

TEST(Kernels, TransposesAndReversalsOfEveryWidthOnEveryLevel) {
  check_moves<std::uint8_t>(1);
  check_moves<std::uint32_t>(4);
  check_moves<std::uint64_t>(8);
}

// Tolerant floor and ceiling into integers: every build gives the integer of a plain rounding
// wherever no tolerance is near, the tolerant one where it is, and reports what leaves 64 bits.
// Large values sit at each place of a list longer than the kernels' blocks, so a block falling
// back from the short conversion is tested in every position and at the rest after the blocks.
TEST(Kernels, TolerantRoundingIntoIntegersOnEveryLevel) {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  const double two51 = 2251799813685248.0, two52 = 2 * two51, two63 = 9223372036854775808.0;
  // Whole at or about the short conversion's bound, either sign, and the largest doubles below 2^63.
  const double edges[] = {two51 - 1, two51, two51 + 1, -(two51 - 1), -two51, -two51 - 1, two52 + 2, -two52 - 2,
                          std::nextafter(two63, 0.0), -two63, -0.0, 0.0};
  std::mt19937_64 gen(21);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  for (bool up : {false, true})
    for (const rules::Tol& t : {rules::Tol{5.684341886080802e-14, true, 0}, rules::Tol{1e-13, false, 0},
                                rules::Tol{1e-13, false, 1}, rules::Tol{0, true, 0}})
      for (std::uint64_t n : {0, 1, 15, 16, 17, 33, 47}) {
        std::vector<double> xs(n);
        for (auto& x : xs) x = spread(gen);
        for (std::uint64_t at = 0; at <= n; ++at) {
          std::vector<double> x = xs;
          if (at < n) x[at] = edges[(at + n) % std::size(edges)];
          // Just below and above whole numbers, where the tolerance decides.
          if (n > 3) x[(at + 1) % n] = 3.0 - 1e-15, x[(at + 2) % n] = -7.0 + 1e-15, x[(at + 3) % n] = -0.25;
          std::vector<std::int64_t> want(n);
          for (std::uint64_t k = 0; k < n; ++k) {
            const double v = x[k];
            double r = up ? std::ceil(v) : std::floor(v);
            if (std::fabs(v - std::round(v)) <= 1e-14 && t.ct != 0) r = std::round(v);
            want[k] = static_cast<std::int64_t>(r);
          }
          for (std::uint8_t l : levels) {
            std::vector<std::int64_t> got(n + 1, -99);
            ASSERT_TRUE(raw_table(l)->round_i64(up, x.data(), got.data(), n, t)) << "level " << int(l);
            ASSERT_EQ(got.back(), -99) << "level " << int(l);  // nothing past the end
            got.pop_back();
            ASSERT_EQ(got, want) << "level " << int(l) << " up " << up << " n " << n << " at " << at;
          }
        }
      }
  // What leaves 64 bits, or is no number, is reported wherever it lies.
  for (std::uint64_t n : {1, 16, 17, 40})
    for (std::uint64_t at = 0; at < n; ++at)
      for (double bad : {two63, -two63 * 2, std::nan(""), std::numeric_limits<double>::infinity()}) {
        std::vector<double> x(n, 2.5);
        x[at] = bad;
        std::vector<std::int64_t> got(n);
        for (std::uint8_t l : levels)
          EXPECT_FALSE(raw_table(l)->round_i64(false, x.data(), got.data(), n, rules::Tol{1e-13, false, 0}))
              << "level " << int(l) << " n " << n << " at " << at;
      }
}

namespace {

// The rounding as the general path states it, one element at a time.
double rounded_by_rule(double x, bool up, const rules::Tol& t) {
  const double near = up ? std::floor(x) : std::ceil(x), far = up ? std::ceil(x) : std::floor(x);
  if (t.by_smaller) {
    const double m = std::isnan(x) ? std::fabs(near) : std::min(std::fabs(x), std::fabs(near));
    return near == x || t.ct * m > std::fabs(x - near) ? near : far;
  }
  if (t.floor_rule == 1) return std::fabs(x - near) <= t.ct * std::max(std::fabs(x), 1.0) ? near : far;
  return up ? std::ceil(x - t.ct) : std::floor(x + t.ct);
}

}  // namespace

// Every build rounds as the rule says, bit for bit, on data that is all short (converted a block
// at a time), all long, or mixed: whole numbers and their neighbours on either side of 2^51, 2^52
// and 2^63, near-whole values where the tolerance decides, small whole numbers and halves, and
// arbitrary bit patterns (NaNs, infinities, subnormals). A place that does not fit holds 0 and
// the answer is false.
TEST(Kernels, RoundingIntoIntegersFollowsTheRuleOnEveryLevel) {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  std::mt19937_64 gen(69);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto draw = [&](int kind) -> double {
    switch (kind) {
      case 0: return unit(gen) * 1e6;
      case 1: {  // near a whole number, within a few tolerances
        const double w = std::round(unit(gen) * 1e9);
        return w + unit(gen) * 4e-13 * std::max(1.0, std::fabs(w));
      }
      case 2: {  // whole or half, around the places the conversion changes
        const int e = 49 + int(gen() % 16);
        const double v = std::ldexp(1.0, e) + double(std::int64_t(gen() % 7) - 3) * (e > 53 ? std::ldexp(1.0, e - 52) : 0.5);
        return gen() % 2 ? v : -v;
      }
      case 3: return double(std::int64_t(gen() % 2001) - 1000) / 2;  // whole numbers and halves
      default: {
        const std::uint64_t b = gen();
        double v;
        std::memcpy(&v, &b, sizeof v);
        return v;
      }
    }
  };
  for (const rules::Tol& t : {rules::Tol{5.684341886080802e-14, true, 0}, rules::Tol{1e-13, false, 0},
                              rules::Tol{1e-13, false, 1}, rules::Tol{0, true, 0}, rules::Tol{0, false, 0}, rules::Tol{0.25, true, 0},
                              rules::Tol{0.25, false, 1}, rules::Tol{1e-9, false, 0}})
    for (bool up : {false, true})
      for (int kind = 0; kind < 6; ++kind)
        for (std::uint64_t n : {5, 16, 31, 64, 200}) {
          std::vector<double> x(n);
          // Kind 5 mixes the others, so short and long blocks sit side by side.
          for (auto& v : x) v = draw(kind < 5 ? kind : int(gen() % 5));
          std::vector<std::int64_t> want(n);
          bool want_ok = true;
          for (std::uint64_t k = 0; k < n; ++k) {
            const double r = rounded_by_rule(x[k], up, t);
            const bool fits = r >= -9223372036854775808.0 && r < 9223372036854775808.0;
            want_ok = want_ok && fits;
            want[k] = fits ? static_cast<std::int64_t>(r) : 0;
          }
          for (std::uint8_t l : levels) {
            std::vector<std::int64_t> got(n, -99);
            EXPECT_EQ(raw_table(l)->round_i64(up, x.data(), got.data(), n, t), want_ok)
                << "level " << int(l) << " kind " << kind << " n " << n;
            ASSERT_EQ(got, want) << "level " << int(l) << " up " << up << " kind " << kind << " n " << n << " ct " << t.ct;
          }
        }
}


// ---- byte results: comparisons and truth functions ----

namespace {

std::vector<std::uint8_t> runnable_levels() {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  return levels;
}

// Lengths about the vectors of every level, and the output's misalignments against them.
const std::uint64_t BYTE_LENGTHS[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 96, 127, 129, 1000, 4099};
const std::uint64_t OUT_SHIFTS[] = {0, 1, 17};
constexpr std::uint64_t GUARD = 40;     // bytes either side of the output that must stay untouched
constexpr std::uint8_t UNTOUCHED = 0xA5;

// The side shapes of one run of n results from output position `start`: both lists; either
// side one element for the whole run (an atom, or a row's left item of a table); the left in
// runs of 37 (a table's rows) against a list.
struct ByteShape {
  const char* what;
  std::uint64_t lo, lr, rr, start;
};
std::vector<ByteShape> byte_shapes(std::uint64_t n) {
  return {{"lists", 0, 1, 1, 0},          {"lists from 5", 2, 1, 1, 5},         {"left fixed", 3, n + 6, 1, 6},
          {"right fixed", 0, 1, n + 2, 1}, {"left in runs", 1, 37, 1, 11},    {"both fixed", 4, n + 1, n + 1, 0}};
}

// Runs `call(kernels, out)` on every level, at every output shift, and checks the n bytes at out
// against `want` and the guards about them.
template <class Call>
void check_bytes(const std::vector<std::uint8_t>& want, const std::string& what, Call call) {
  const std::uint64_t n = want.size();
  for (std::uint8_t l : runnable_levels())
    for (std::uint64_t shift : OUT_SHIFTS) {
      std::vector<std::uint8_t> buf(n + 2 * GUARD + 64, UNTOUCHED);
      std::uint8_t* out = buf.data() + GUARD + (64 - reinterpret_cast<std::uintptr_t>(buf.data() + GUARD) % 64) + shift;
      call(*raw_table(l), out);
      for (std::uint64_t k = 0; k < n; ++k)
        ASSERT_EQ(out[k], want[k]) << what << " level " << int(l) << " shift " << shift << " n " << n << " k " << k;
      for (std::uint8_t* p = buf.data(); p < out; ++p) ASSERT_EQ(*p, UNTOUCHED) << what << " level " << int(l);
      for (std::uint8_t* p = out + n; p < buf.data() + buf.size(); ++p) ASSERT_EQ(*p, UNTOUCHED) << what << " level " << int(l);
    }
}

// Exact comparisons of two sides of one kind: every level gives the plain comparison of the
// kind's values (signed for integers, unsigned codes for characters), in every shape, through
// the cache or past it.
template <class T>
void check_exact_compares(simd::Elem elem, const std::vector<T>& values, std::mt19937_64& gen) {
  using simd::CmpOp;
  for (std::uint64_t n : BYTE_LENGTHS) {
    const std::uint64_t len = n + 64;
    std::vector<T> a(len), b(len);
    for (T& v : a) v = values[gen() % values.size()];
    for (T& v : b) v = values[gen() % values.size()];
    for (const ByteShape& s : byte_shapes(n))
      for (CmpOp op : {CmpOp::Eq, CmpOp::Ne, CmpOp::Lt, CmpOp::Le, CmpOp::Gt, CmpOp::Ge}) {
        std::vector<std::uint8_t> want(n);
        for (std::uint64_t k = 0; k < n; ++k) {
          const std::uint64_t p = s.start + k;
          const T x = a[s.lo + p / s.lr], y = b[p / s.rr];
          want[k] = op == CmpOp::Eq ? x == y : op == CmpOp::Ne ? x != y : op == CmpOp::Lt ? x < y
                  : op == CmpOp::Le ? x <= y : op == CmpOp::Gt ? x > y : x >= y;
        }
        const simd::Operand l{a.data(), len, s.lo, s.lr, elem}, r{b.data(), len, 0, s.rr, elem};
        for (bool stream : {false, true})
          check_bytes(want, std::string(s.what) + " op " + std::to_string(int(op)) + " elem " + std::to_string(int(elem)) +
                                (stream ? " streamed" : ""),
                      [&](const simd::Kernels& k, std::uint8_t* out) {
                        k.compare(op, l, r, s.start, out, n, 1e-13, true, stream);
                      });
      }
  }
}

TEST(Kernels, ExactComparisonsOfEveryKindOnEveryLevel) {
  std::mt19937_64 gen(23);
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min(), MAX = std::numeric_limits<std::int64_t>::max();
  // Extremes, neighbours, and pairs that differ in only one 32-bit half.
  check_exact_compares<std::int64_t>(simd::Elem::I64, {MIN, MIN + 1, -4294967296, -4294967295, -1, 0, 1, 2, 4294967295,
                                                       4294967296, 4294967297, MAX - 1, MAX}, gen);
  // Codes past 2^31 order as unsigned numbers.
  check_exact_compares<std::uint32_t>(simd::Elem::Char, {0u, 1u, 97u, 98u, 0x10FFFFu, 0x7FFFFFFFu, 0x80000000u,
                                                         0x80000001u, 0xFFFFFFFFu}, gen);
  check_exact_compares<std::uint8_t>(simd::Elem::Bool, {0, 1}, gen);
}

// The sixteen truth functions of booleans: bit 3 - (2x + y) of f, in every shape, at every
// level, through the cache or past it.
TEST(Kernels, TruthFunctionsOfBooleansOnEveryLevel) {
  std::mt19937_64 gen(29);
  for (std::uint64_t n : BYTE_LENGTHS) {
    const std::uint64_t len = n + 64;
    std::vector<std::uint8_t> a(len), b(len);
    for (auto& v : a) v = gen() & 1;
    for (auto& v : b) v = gen() & 1;
    for (const ByteShape& s : byte_shapes(n))
      for (std::uint8_t f = 0; f < 16; ++f) {
        std::vector<std::uint8_t> want(n);
        for (std::uint64_t k = 0; k < n; ++k) {
          const std::uint64_t p = s.start + k;
          want[k] = (f >> (3 - (2 * a[s.lo + p / s.lr] + b[p / s.rr]))) & 1;
        }
        const simd::Operand l{a.data(), len, s.lo, s.lr, simd::Elem::Bool}, r{b.data(), len, 0, s.rr, simd::Elem::Bool};
        for (bool stream : {false, true})
          check_bytes(want, std::string(s.what) + " f " + std::to_string(f) + (stream ? " streamed" : ""),
                      [&](const simd::Kernels& k, std::uint8_t* out) { k.truth_bool(f, l, r, s.start, out, n, stream); });
      }
  }
}

// Tolerant comparisons of two float sides: lists with pairs equal only within the tolerance,
// zeros of both signs, infinities and NaNs, in every shape, under both rules and tolerances
// that do and do not allow the near-element skip: every level gives the element rule.
TEST(Kernels, TolerantComparisonsOfFloatsOnEveryLevel) {
  using simd::CmpOp;
  constexpr double INF = std::numeric_limits<double>::infinity();
  const double values[] = {0.0, -0.0, 1.0, 1.0 + 1e-15, 1.0 + 1e-9, -3.5, -3.5 * (1 + 4e-14), 1e300, -1e300,
                           INF, -INF, std::nan(""), 4.9e-324, 2.5};
  std::mt19937_64 gen(31);
  for (std::uint64_t n : BYTE_LENGTHS) {
    const std::uint64_t len = n + 64;
    std::vector<double> a(len), b(len);
    for (double& v : a) v = values[gen() % std::size(values)];
    for (double& v : b) v = values[gen() % std::size(values)];
    for (const ByteShape& s : byte_shapes(n))
      for (const rules::Tol& t : {rules::Tol{5.684341886080802e-14, true, 0}, rules::Tol{1e-13, false, 0},
                                  rules::Tol{0, true, 0}, rules::Tol{0.25, false, 0}})
        for (CmpOp op : {CmpOp::Eq, CmpOp::Ne, CmpOp::Lt, CmpOp::Le, CmpOp::Gt, CmpOp::Ge}) {
          std::vector<std::uint8_t> want(n);
          for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint64_t p = s.start + k;
            const double x = a[s.lo + p / s.lr], y = b[p / s.rr];
            const double m = t.by_smaller ? std::fmin(std::fabs(x), std::fabs(y)) : std::fmax(std::fabs(x), std::fabs(y));
            const bool eq = x == y || std::fabs(x - y) < t.ct * m;
            want[k] = op == CmpOp::Eq ? eq : op == CmpOp::Ne ? !eq : op == CmpOp::Lt ? x < y && !eq
                    : op == CmpOp::Le ? x <= y || eq : op == CmpOp::Gt ? x > y && !eq : x >= y || eq;
          }
          const simd::Operand l{a.data(), len, s.lo, s.lr, simd::Elem::F64}, r{b.data(), len, 0, s.rr, simd::Elem::F64};
          for (bool stream : {false, true})
            check_bytes(want, std::string(s.what) + " op " + std::to_string(int(op)) + " ct " + std::to_string(t.ct) +
                                  (stream ? " streamed" : ""),
                        [&](const simd::Kernels& k, std::uint8_t* out) {
                          k.compare(op, l, r, s.start, out, n, t.ct, t.by_smaller, stream);
                        });
        }
  }
}

// Tolerant = and ~: of one float against whole blocks that hold nothing near it, only NaNs, only
// infinities, or zeros of both signs: every level answers as the element rule, through the
// cache or past it.
TEST(Kernels, TolerantEqualityAgainstWholeBlocksOnEveryLevel) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  const double NaN = std::nan("");
  const std::vector<std::vector<double>> blocks = {
      std::vector<double>(128, NaN), std::vector<double>(128, INF), std::vector<double>(128, -INF),
      std::vector<double>(128, 1e300), std::vector<double>(128, -0.0), std::vector<double>(128, 4.9e-324)};
  for (const auto& block : blocks)
    for (double x : {0.0, -0.0, 1.0, 1e300, -1e300, INF, -INF, NaN, 4.9e-324})
      for (bool by_smaller : {true, false})
        for (simd::CmpOp op : {simd::CmpOp::Eq, simd::CmpOp::Ne}) {
          const double ct = by_smaller ? 5.684341886080802e-14 : 1e-13;
          const std::uint64_t n = block.size();
          std::vector<std::uint8_t> want(n);
          for (std::uint64_t k = 0; k < n; ++k) {
            const double y = block[k];
            const double m = by_smaller ? std::fmin(std::fabs(x), std::fabs(y)) : std::fmax(std::fabs(x), std::fabs(y));
            want[k] = (x == y || std::fabs(x - y) < ct * m) != (op == simd::CmpOp::Ne);
          }
          const simd::Operand one{&x, 1, 0, n, simd::Elem::F64}, list{block.data(), n, 0, 1, simd::Elem::F64};
          for (bool stream : {false, true})
            check_bytes(want, "fixed " + std::to_string(x) + " against " + std::to_string(block[0]),
                        [&](const simd::Kernels& k, std::uint8_t* out) {
                          k.compare(op, one, list, 0, out, n, ct, by_smaller, stream);
                        });
        }
}

}  // namespace

}  // namespace vorn
