// The float exponential of the block kernels: the C library's bits at every level the processor
// runs, on random data over the whole range and beyond, the special values, the points where
// the reduction changes step, and slices of every length around the block size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "simd/kernels.hpp"
#include "simd/level.hpp"

namespace vorn::simd {
namespace {

constexpr std::uint8_t EXP = 5;  // the monad's code in the block kernels
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double SENTINEL = -1234.5;

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

// Runs the kernel over x[off, off + n) and compares every result with std::exp: the same bits,
// or a NaN where it gives one; the kernel's flag says whether there is a NaN, and nothing past
// the slice is written.
void expect_library_bits(std::uint8_t level, const std::vector<double>& x, std::size_t off = 0,
                         std::size_t n = SIZE_MAX) {
  if (n == SIZE_MAX) n = x.size() - off;
  const Kernels& k = kernels_at(level);
  std::vector<double> out(off + n + 4, SENTINEL);
  const bool clean = k.block_monad_f64(EXP, x.data() + off, n, out.data() + off, n, 0, false);
  bool nan = false;
  std::size_t wrong = 0;
  for (std::size_t i = off; i < off + n; ++i) {
    const double want = std::exp(x[i]);
    nan |= std::isnan(want);
    const bool same = std::isnan(want) ? std::isnan(out[i]) : bits_of(out[i]) == bits_of(want);
    if (!same && wrong++ < 5)
      ADD_FAILURE() << "level " << int(level) << " x " << std::hexfloat << x[i] << " got " << out[i] << " want "
                    << want;
  }
  EXPECT_EQ(wrong, 0u) << "level " << int(level);
  EXPECT_EQ(clean, !nan) << "level " << int(level);
  for (std::size_t i = off + n; i < out.size(); ++i) ASSERT_EQ(bits_of(out[i]), bits_of(SENTINEL));
}

template <class F>
void at_every_level(F f) {
  for (std::uint8_t level = BASELINE; level <= V4; ++level)
    if (build_runs(level, features())) f(level);
}

TEST(ExpKernel, RandomDataHasTheLibraryBits) {
  std::mt19937_64 g(11);
  std::vector<double> wide(6'000'000), near_one(1'000'000), any(1'000'000);
  std::uniform_real_distribution<double> w(-745.5, 710.5), u(-2, 2);
  for (double& v : wide) v = w(g);
  for (double& v : near_one) v = u(g) * std::ldexp(1.0, -static_cast<int>(g() % 60));
  for (double& v : any) {
    const std::uint64_t b = g();
    std::memcpy(&v, &b, 8);  // every kind of double: huge, tiny, subnormal, NaN
  }
  at_every_level([&](std::uint8_t level) {
    expect_library_bits(level, wide);
    expect_library_bits(level, near_one);
    expect_library_bits(level, any);
  });
}

TEST(ExpKernel, SpecialValuesAndRangeEnds) {
  const double big = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
  std::vector<double> x = {0.0, -0.0, tiny, -tiny, 2.2250738585072014e-308, -2.2250738585072014e-308, 1e-310,
                           std::ldexp(1.0, -54), -std::ldexp(1.0, -54), std::ldexp(1.0, -53), -std::ldexp(1.0, -53),
                           INF, -INF, std::nan(""), -std::nan(""), big, -big, 1.0, -1.0,
                           709.782712893384, 709.7827128933841, 709.79, 710.0, -708.3964185322641, -708.4,
                           -745.1332191019411, -745.1332191019412, -745.2, -746.0, -1000.0, 1000.0};
  for (double end : {708.0, -708.0, 709.0, -709.0, 709.782712893384, -745.1332191019411, 512.0, -512.0}) {
    double up = end, down = end;
    for (int i = 0; i < 4; ++i) {
      up = std::nextafter(up, INF);
      down = std::nextafter(down, -INF);
      x.push_back(up);
      x.push_back(down);
    }
  }
  at_every_level([&](std::uint8_t level) { expect_library_bits(level, x); });
}

TEST(ExpKernel, WhereTheReductionChangesStep) {
  // x near k ln2/256 (a new table entry) and (k + 1/2) ln2/256 (where k rounds the other way),
  // a few ulps to each side, all small k and a sample of the rest up to the range's ends.
  const double step = 0.6931471805599453 / 256;
  std::vector<double> x;
  auto around = [&](double c) {
    double up = c, down = c;
    x.push_back(c);
    for (int i = 0; i < 3; ++i) {
      up = std::nextafter(up, INF);
      down = std::nextafter(down, -INF);
      x.push_back(up);
      x.push_back(down);
    }
  };
  for (long k = -262'000; k <= 262'000; k += (k > -600 && k < 600) ? 1 : 613) {
    around(static_cast<double>(k) * step);
    around((static_cast<double>(k) + 0.5) * step);
  }
  at_every_level([&](std::uint8_t level) { expect_library_bits(level, x); });
}

TEST(ExpKernel, EverySliceAroundTheBlock) {
  // Values the vector pass hands back to the library (NaN, out of range) at the slice's and the
  // blocks' first and last places, at unaligned starts.
  std::mt19937_64 g(5);
  std::uniform_real_distribution<double> u(-30, 30);
  std::vector<double> x(8192 + 600);
  for (double& v : x) v = u(g);
  for (std::size_t at : {0u, 1u, 254u, 255u, 256u, 257u, 511u, 512u, 8191u, 8192u}) x[at + 3] = at % 2 ? 710.0 : -800.0;
  std::vector<double> with_nan = x;
  with_nan[3 + 256] = std::nan("");
  at_every_level([&](std::uint8_t level) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 255u, 256u, 257u, 511u, 512u, 513u, 8192u + 255u}) {
      for (std::size_t off : {0u, 1u, 3u}) {
        expect_library_bits(level, x, off, n);
        expect_library_bits(level, with_nan, off, n);  // flagged only when the NaN is inside
      }
    }
  });
}

}  // namespace
}  // namespace vorn::simd
