#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "par/fill.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"
#include "verb/matrix/strips.hpp"

namespace vorn {
namespace {

std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

const simd::Kernels* raw_table(std::uint8_t level) {
  switch (level) {
    case simd::V2: return &simd::v2::TABLE;
    case simd::V3: return &simd::v3::TABLE;
    case simd::V4: return &simd::v4::TABLE;
    default: return &simd::baseline::TABLE;
  }
}

std::vector<std::uint8_t> runnable_levels() {
  std::vector<std::uint8_t> levels;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) levels.push_back(l);
  return levels;
}

// The plain statement: each element sums its products in increasing inner index from zero,
// each product rounded before its addition.
std::vector<double> reference(const std::vector<double>& a, const std::vector<double>& b, std::uint64_t R,
                              std::uint64_t k, std::uint64_t C) {
  std::vector<double> out(R * C, 0.0);
  for (std::uint64_t i = 0; i < R; ++i)
    for (std::uint64_t o = 0; o < k; ++o) {
      const double x = a[i * k + o];
      for (std::uint64_t j = 0; j < C; ++j) {
        volatile double p = b[o * C + j] * x;  // kept apart from the addition
        out[i * C + j] = out[i * C + j] + p;
      }
    }
  return out;
}

std::vector<std::int64_t> reference(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b,
                                    std::uint64_t R, std::uint64_t k, std::uint64_t C) {
  std::vector<std::int64_t> out(R * C, 0);
  for (std::uint64_t i = 0; i < R; ++i)
    for (std::uint64_t o = 0; o < k; ++o)
      for (std::uint64_t j = 0; j < C; ++j)
        out[i * C + j] = std::int64_t(std::uint64_t(out[i * C + j]) +
                                      std::uint64_t(b[o * C + j]) * std::uint64_t(a[i * k + o]));
  return out;
}

// How the blocks of one product get b's strips: each copies its own; they share one copy; they
// share one in which some strips stay marked as being copied by another block, so the blocks
// that reach those copy their own.
enum class Share { None, Shared, SomeBusy };
constexpr Share SHARES[] = {Share::None, Share::Shared, Share::SomeBusy};

template <class T>
struct Room {
  std::uint64_t rows;
  std::vector<T> data;
  std::vector<std::uint8_t> state;
  Room(std::uint64_t R, std::uint64_t k, std::uint64_t C, Share share)
      : rows(R), data(share == Share::None ? 0 : k * C), state(share == Share::None ? 0 : simd::strip_states(k, C)) {
    if (share == Share::SomeBusy)
      for (std::uint64_t i = 0; i < state.size(); i += 3) state[i] = 1;
  }
  simd::Strips get() { return {data.empty() ? nullptr : data.data(), data.empty() ? nullptr : state.data(), rows}; }
};

// Rows 0..R-1 in blocks of `step` rows, as the pool hands them out.
template <class T, class K>
std::vector<T> by_blocks(K kernel, const std::vector<T>& a, const std::vector<T>& b, std::uint64_t R, std::uint64_t k,
                         std::uint64_t C, std::uint64_t step, Share share = Share::Shared) {
  std::vector<T> out(R * C, T{});
  Room<T> room(R, k, C, share);
  for (std::uint64_t r0 = 0; r0 < R; r0 += step) {
    const std::uint64_t rows = std::min(step, R - r0);
    kernel(a.data(), b.data(), k, C, r0, out.data() + r0 * C, rows * C, room.get());
  }
  return out;
}

struct Dims {
  std::uint64_t R, k, C;
};

// Odd sizes around every lane width, tile height and the inner block of 128.
const Dims SHAPES[] = {
    {1, 1, 1},   {7, 13, 5},  {3, 1, 17},  {1, 5, 3},     {5, 129, 33}, {9, 0, 4},   {13, 300, 70},
    {2, 257, 3}, {8, 128, 65}, {11, 17, 1}, {6, 40, 100}, {19, 7, 31},  {4, 255, 96}, {25, 130, 47},
};

// Values over a wide range of magnitudes and both signs, so that any other order or any fused
// step would round differently somewhere.
std::vector<double> floats(std::uint64_t n, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> m(-1.0, 1.0);
  std::uniform_int_distribution<int> e(-30, 30);
  std::vector<double> v(n);
  for (auto& x : v) x = std::ldexp(m(gen), e(gen));
  return v;
}

std::vector<std::int64_t> ints(std::uint64_t n, std::mt19937_64& gen, bool wide) {
  std::uniform_int_distribution<std::int64_t> small(-1000, 1000);
  std::uniform_int_distribution<std::int64_t> any(std::numeric_limits<std::int64_t>::min(),
                                                  std::numeric_limits<std::int64_t>::max());
  std::vector<std::int64_t> v(n);
  for (auto& x : v) x = wide ? any(gen) : small(gen);
  return v;
}

TEST(Matmul, FloatLevelsMatchThePlainSumBitForBit) {
  std::mt19937_64 gen(7);
  for (const Dims& d : SHAPES) {
    const auto a = floats(d.R * d.k, gen), b = floats(d.k * d.C, gen);
    const auto want = reference(a, b, d.R, d.k, d.C);
    for (std::uint8_t l : runnable_levels())
      for (std::uint64_t step : {d.R, std::uint64_t{1}, std::uint64_t{4}, std::uint64_t{7}})
        for (Share share : SHARES) {
          const auto got = by_blocks(raw_table(l)->matmul_f64, a, b, d.R, d.k, d.C, step, share);
          for (std::uint64_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(bits(got[i]), bits(want[i])) << "level " << int(l) << " shape " << d.R << "x" << d.k << "x"
                                                   << d.C << " rows per block " << step << " sharing "
                                                   << int(share) << " at " << i;
        }
  }
}

// Every inner length around the 128-block against every column count around the lane widths
// and the column steps (a full step, one vector, half a vector, single columns, in each mix),
// with row counts above and below the tile heights: each element must equal the plain sum.
TEST(Matmul, FloatShapesAcrossTailsAndBlocks) {
  std::mt19937_64 gen(19);
  for (std::uint64_t k : {0, 1, 129, 257})
    for (std::uint64_t C : {1, 3, 5, 8, 15, 17, 24, 31, 33, 44, 47, 65})
      for (std::uint64_t R : {1, 2, 5, 7, 13}) {
        const auto a = floats(R * k, gen), b = floats(k * C, gen);
        const auto want = reference(a, b, R, k, C);
        for (std::uint8_t l : runnable_levels())
          for (std::uint64_t step : {R, std::uint64_t{3}}) {
            const auto got = by_blocks(raw_table(l)->matmul_f64, a, b, R, k, C, step);
            for (std::uint64_t i = 0; i < got.size(); ++i)
              ASSERT_EQ(bits(got[i]), bits(want[i])) << "level " << int(l) << " shape " << R << "x" << k << "x" << C
                                                     << " rows per block " << step << " at " << i;
          }
      }
}

// Integers wrap in every build alike, including products of operands past 32 bits, where
// the narrower builds form the product from partial products.
TEST(Matmul, IntegerLevelsMatchThePlainSum) {
  std::mt19937_64 gen(11);
  for (bool wide : {false, true})
    for (const Dims& d : SHAPES) {
      const auto a = ints(d.R * d.k, gen, wide), b = ints(d.k * d.C, gen, wide);
      const auto want = reference(a, b, d.R, d.k, d.C);
      for (std::uint8_t l : runnable_levels())
        for (std::uint64_t step : {d.R, std::uint64_t{3}})
          for (Share share : SHARES) {
            const auto got = by_blocks(raw_table(l)->matmul_i64, a, b, d.R, d.k, d.C, step, share);
            ASSERT_EQ(got, want) << "level " << int(l) << " shape " << d.R << "x" << d.k << "x" << d.C
                                 << (wide ? " wide" : " small") << " rows per block " << step << " sharing "
                                 << int(share);
          }
    }
}

// Blocks on several threads at once share one copy of the strips: whichever block copies a
// strip, and whichever copies its own while another is copying, the bits are the plain sum's.
TEST(Matmul, BlocksOnThreadsShareOneCopy) {
  std::mt19937_64 gen(23);
  const std::uint64_t R = 157, k = 300, C = 203, step = 5;
  const auto a = floats(R * k, gen), b = floats(k * C, gen);
  const auto want = reference(a, b, R, k, C);
  for (std::uint8_t l : runnable_levels())
    for (int round = 0; round < 4; ++round) {
      std::vector<double> out(R * C, 0.0);
      Room<double> room(R, k, C, Share::Shared);
      std::atomic<std::uint64_t> next{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
          for (std::uint64_t r0; (r0 = next.fetch_add(step)) < R;)
            raw_table(l)->matmul_f64(a.data(), b.data(), k, C, r0, out.data() + r0 * C, std::min(step, R - r0) * C,
                                     room.get());
        });
      for (auto& t : threads) t.join();
      for (std::uint64_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(bits(out[i]), bits(want[i])) << "level " << int(l) << " round " << round << " at " << i;
    }
}

// A product started on a thread while another holds the thread's kept room gets room of its
// own, so neither overwrites the other's strips; the next product takes the kept room again.
// Too few blocks to share get none.
TEST(Matmul, NestedProductsGetRoomsOfTheirOwn) {
  const std::uint64_t R = std::max<std::uint64_t>(800, 96 * par::threads() + 5), k = 300, C = 300;
  const par::RowCalls cut = par::row_calls_into(R, C, R * k * C);
  void* kept = nullptr;
  {
    verb::SharedStrips outer(R, k, C, cut), inner(R, k, C, cut);
    ASSERT_NE(outer.get().data, nullptr);
    ASSERT_NE(inner.get().data, nullptr);
    EXPECT_NE(outer.get().data, inner.get().data);
    EXPECT_NE(outer.get().state, inner.get().state);
    kept = outer.get().data;
  }
  verb::SharedStrips again(R, k, C, cut);
  EXPECT_EQ(again.get().data, kept);
  EXPECT_EQ(verb::SharedStrips(8, k, C, par::row_calls_into(8, C, 8 * k * C)).get().data, nullptr);
  EXPECT_EQ(verb::SharedStrips(R, 0, C, par::row_calls_into(R, C, 0)).get().data, nullptr);
}

// Infinities and NaNs travel through every lane and every leftover column alike; a NaN's
// payload may come from either operand, so only its presence is compared.
TEST(Matmul, NonFiniteValuesPropagateAlike) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937_64 gen(3);
  for (const Dims& d : {Dims{5, 9, 37}, Dims{7, 133, 21}, Dims{3, 2, 70}, Dims{13, 257, 47}, Dims{8, 129, 44}}) {
    auto a = floats(d.R * d.k, gen), b = floats(d.k * d.C, gen);
    std::uniform_int_distribution<std::uint64_t> pa(0, a.size() - 1), pb(0, b.size() - 1);
    for (int t = 0; t < 4; ++t) {
      a[pa(gen)] = t % 2 ? inf : -inf;
      b[pb(gen)] = t % 2 ? -inf : nan;
      b[pb(gen)] = t % 2 ? 0.0 : -0.0;
    }
    a[0] = -0.0;
    a[pa(gen)] = nan;
    const auto want = reference(a, b, d.R, d.k, d.C);
    std::uint64_t nans = 0, infs = 0;
    for (double w : want) nans += std::isnan(w), infs += std::isinf(w);
    ASSERT_GT(nans, 0u);
    ASSERT_GT(infs, 0u);
    for (std::uint8_t l : runnable_levels()) {
      const auto got = by_blocks(raw_table(l)->matmul_f64, a, b, d.R, d.k, d.C, 2);
      for (std::uint64_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
          ASSERT_TRUE(std::isnan(got[i])) << "level " << int(l) << " at " << i;
        else
          ASSERT_EQ(bits(got[i]), bits(want[i])) << "level " << int(l) << " at " << i;
      }
    }
  }
}

// Sums start from the zeroed buffer: negative-zero products give positive zero, and a block
// shorter than one row, or no columns at all, writes nothing.
TEST(Matmul, ZerosAndDegenerateBlocks) {
  const std::vector<double> a = {-0.0, 0.0, 1.0, -1.0}, b = {0.0, -0.0, 0.0, -0.0, 5.0, 0.0};
  for (std::uint8_t l : runnable_levels()) {
    const auto* K = raw_table(l);
    std::vector<double> out(3, 0.0);
    K->matmul_f64(a.data(), b.data(), 2, 3, 0, out.data(), 3, {});  // [-0 0] times a 2 by 3 of signed zeros
    for (double x : out) EXPECT_EQ(bits(x), bits(0.0)) << "level " << int(l);
    K->matmul_f64(a.data() + 2, b.data(), 2, 3, 0, out.data(), 3, {});  // [1 -1]: 0 + 0 + -5 and so on
    EXPECT_EQ(out[1], -5.0);

    std::vector<double> untouched(2, 9.0);
    K->matmul_f64(a.data(), b.data(), 2, 3, 0, untouched.data(), 2, {});  // fewer elements than one row
    K->matmul_f64(a.data(), b.data(), 2, 0, 0, untouched.data(), 2, {});  // no columns
    EXPECT_EQ(untouched, std::vector<double>(2, 9.0)) << "level " << int(l);
    std::vector<std::int64_t> iu(2, 9);
    const std::vector<std::int64_t> ia = {1, 2}, ib = {3, 4, 5, 6, 7, 8};
    K->matmul_i64(ia.data(), ib.data(), 2, 3, 0, iu.data(), 2, {});
    EXPECT_EQ(iu, std::vector<std::int64_t>(2, 9));
  }
}

// Boolean products on bits: each count is the ones two rows share, at every level, for inner
// lengths on and off the word size and row blocks taken from any row.
TEST(Matmul, BitCountsMatchThePlainSum) {
  std::mt19937_64 rng(17);
  struct Dims {
    std::uint64_t R, k, C;
  };
  for (const Dims d : {Dims{1, 1, 1}, Dims{3, 63, 5}, Dims{4, 64, 9}, Dims{5, 65, 3}, Dims{6, 200, 301}}) {
    const std::uint64_t words = (d.k + 63) / 64;
    std::vector<std::uint8_t> x(d.R * d.k), y(d.k * d.C);
    for (auto& v : x) v = rng() % 3 == 0;
    for (auto& v : y) v = rng() % 2;
    std::vector<std::uint64_t> a(d.R * words, 0), bt(d.C * words, 0);
    for (std::uint64_t r = 0; r < d.R; ++r)
      for (std::uint64_t j = 0; j < d.k; ++j) a[r * words + j / 64] |= std::uint64_t(x[r * d.k + j]) << (j % 64);
    for (std::uint64_t c = 0; c < d.C; ++c)
      for (std::uint64_t j = 0; j < d.k; ++j) bt[c * words + j / 64] |= std::uint64_t(y[j * d.C + c]) << (j % 64);
    std::vector<std::int64_t> want(d.R * d.C, 0);
    for (std::uint64_t r = 0; r < d.R; ++r)
      for (std::uint64_t c = 0; c < d.C; ++c)
        for (std::uint64_t j = 0; j < d.k; ++j) want[r * d.C + c] += x[r * d.k + j] & y[j * d.C + c];
    for (std::uint8_t l : runnable_levels()) {
      std::vector<std::int64_t> got(d.R * d.C, -1);
      for (std::uint64_t r0 = 0; r0 < d.R; r0 += 2) {
        const std::uint64_t rows = std::min<std::uint64_t>(2, d.R - r0);
        raw_table(l)->matmul_bits(a.data(), bt.data(), words, d.C, r0, got.data() + r0 * d.C, rows * d.C);
      }
      EXPECT_EQ(got, want) << "level " << int(l) << " R " << d.R << " k " << d.k << " C " << d.C;
    }
  }
}

}  // namespace
}  // namespace vorn
