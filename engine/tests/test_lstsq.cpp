/*
 * Checks the least-squares solver against a plain Householder reference, bit for bit. A fixed set
 * of systems is generated once and solved by the reference; verb::lstsq then solves each one at
 * every SIMD level the machine can run and with pools of 1, 3 and 8 threads. Having no answer is
 * also a result, and both sides must agree on it. The SIMD level is global state, so the test
 * saves it first and restores it at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "par/pool.hpp"
#include "simd/level.hpp"
#include "verb/matrix/matrix.hpp"

namespace vorn {
namespace {

// Comparing bit patterns tells -0 from 0, which == would not, and lets a NaN match an identical
// NaN.
std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

std::vector<std::uint8_t> runnable_levels() {
  std::vector<std::uint8_t> out;
  for (std::uint8_t l = simd::BASELINE; l <= simd::V4; ++l)
    if (simd::build_runs(l, simd::features())) out.push_back(l);
  return out;
}

// Householder least squares one reflector at a time over the whole system, each product
// rounded before its addition: the answer the panelled solver must give bit for bit.
std::optional<std::vector<double>> one_at_a_time(std::vector<double> a, std::uint64_t m, std::uint64_t n,
                                                 std::vector<double> b, std::uint64_t k) {
  double amax = 0;
  for (double e : a)
    if (std::fabs(e) > amax) amax = std::fabs(e);
  if (amax == 0) return std::nullopt;
  // The tolerance scales with the largest entry of a. A NaN never passes the > test above, so it
  // leaves the tolerance alone, while an infinity makes it infinite and any finite column norm
  // then counts as zero.
  const double tol = 1e-13 * amax;
  std::vector<double> v(m), s;
  // Applies t -= v * (2 * (v' t) / u) to rows h and below, from column from on, where u is the
  // squared length of v. Row sums are gathered in s first, because the update overwrites t.
  auto reflect = [&](std::vector<double>& t, std::uint64_t cols, std::uint64_t from, std::uint64_t h, double u) {
    s.assign(cols, 0.0);
    for (std::uint64_t i = h; i < m; ++i)
      for (std::uint64_t c = from; c < cols; ++c) {
        // The volatile store forces the product to be rounded to a double; otherwise the compiler
        // could fuse it with the addition, round once and change the last bit.
        volatile double p = v[i] * t[i * cols + c];
        s[c] = s[c] + p;
      }
    for (std::uint64_t c = from; c < cols; ++c) s[c] = (s[c] * 2) / u;
    for (std::uint64_t i = h; i < m; ++i)
      for (std::uint64_t c = from; c < cols; ++c) {
        volatile double p = s[c] * v[i];
        t[i * cols + c] = t[i * cols + c] - p;
      }
  };
  for (std::uint64_t h = 0; h < n; ++h) {
    double r = 0;
    for (std::uint64_t i = h; i < m; ++i) {
      volatile double p = a[i * n + h] * a[i * n + h];
      r = r + p;
    }
    const double root = std::sqrt(r);
    // A column with almost nothing left below the diagonal depends on earlier ones, so there is no
    // answer. A NaN root fails this test and goes on.
    if (root <= tol) return std::nullopt;
    const double t = a[h * n + h];
    std::fill(v.begin(), v.end(), 0.0);
    for (std::uint64_t i = h; i < m; ++i) v[i] = a[i * n + h];
    // Adding root with the sign of t avoids cancellation. For the column 3 4, root is 5, v is 8 4
    // and u is 80; the scale is 40 * 2 / 80 = 1, leaving _5 0.
    v[h] = t > 0 ? t + root : t - root;
    double u = 0;
    for (std::uint64_t i = h; i < m; ++i) {
      volatile double p = v[i] * v[i];
      u = u + p;
    }
    // Written as a negation so that a NaN u skips the reflection too.
    if (!(u > 0)) continue;
    reflect(a, n, h, h, u);
    reflect(b, k, 0, h, u);
  }
  std::vector<double> x(n * k);
  for (std::uint64_t c = 0; c < k; ++c)
    for (std::uint64_t i = n; i-- > 0;) {
      double w = b[i * k + c];
      for (std::uint64_t j = i + 1; j < n; ++j) {
        volatile double p = a[i * n + j] * x[j * k + c];
        w = w - p;
      }
      if (std::fabs(a[i * n + i]) <= tol) return std::nullopt;
      x[i * k + c] = w / a[i * n + i];
    }
  return x;
}

struct System {
  std::uint64_t m, n, k;
  std::vector<double> a, b;
};

// Shapes on both sides of the panel (32 reflectors), the column strips (64) and the vector
// tiles (the largest goes to the pool), with -0 and exact zeros mixed in, and an infinity or a
// NaN in some (their reflections turn whole columns to NaN; the answers must still agree).
std::vector<System> systems() {
  std::mt19937_64 gen(41);
  std::normal_distribution<double> normal;
  std::vector<System> out;
  const std::uint64_t shapes[][3] = {{1, 1, 1},   {5, 3, 2},     {31, 31, 1},  {32, 32, 33}, {33, 33, 64},
                                     {40, 33, 65}, {70, 65, 7},  {97, 96, 1},  {129, 100, 130}, {64, 64, 64},
                                     {200, 150, 3},   {300, 260, 70},  {1000, 2, 1}};
  for (const auto& sh : shapes) {
    for (int variant = 0; variant < 3; ++variant) {
      System s{sh[0], sh[1], sh[2], std::vector<double>(sh[0] * sh[1]), std::vector<double>(sh[0] * sh[2])};
      for (double& e : s.a) e = normal(gen);
      for (double& e : s.b) e = normal(gen);
      for (std::uint64_t i = 0; i < s.b.size(); i += 7) s.b[i] = (i % 2) ? -0.0 : 0.0;
      for (std::uint64_t i = 3; i < s.a.size(); i += 11) s.a[i] = -0.0;
      // Planted after the zeros are written, so that they cannot overwrite it.
      if (variant == 1) s.a[s.a.size() / 2] = std::numeric_limits<double>::infinity();
      if (variant == 2) {
        s.a[s.a.size() - 1] = std::numeric_limits<double>::quiet_NaN();
        s.b[0] = -std::numeric_limits<double>::infinity();
      }
      out.push_back(std::move(s));
    }
  }
  // A singular system: two equal columns.
  System s{40, 40, 2, std::vector<double>(1600), std::vector<double>(80)};
  for (double& e : s.a) e = normal(gen);
  for (double& e : s.b) e = normal(gen);
  // Columns 2 and 35 lie on either side of the 32-reflector panel edge, so the dependence shows
  // only in the second panel.
  for (std::uint64_t i = 0; i < 40; ++i) s.a[i * 40 + 35] = s.a[i * 40 + 2];
  out.push_back(std::move(s));
  return out;
}

void expect_same(const std::optional<std::vector<double>>& want, const std::optional<std::vector<double>>& got,
                 const System& s, const char* where) {
  ASSERT_EQ(want.has_value(), got.has_value()) << s.m << "x" << s.n << " k " << s.k << " " << where;
  if (!want) return;
  ASSERT_EQ(want->size(), got->size());
  for (std::size_t i = 0; i < want->size(); ++i)
    ASSERT_EQ(bits((*want)[i]), bits((*got)[i]))
        << s.m << "x" << s.n << " k " << s.k << " element " << i << " " << where << ": " << (*want)[i] << " vs "
        << (*got)[i];
}

TEST(Lstsq, PanelsGiveTheBitsOfOneReflectorAtATimeAtEveryLevelAndThreadCount) {
  const auto cases = systems();
  std::vector<std::optional<std::vector<double>>> want;
  for (const System& s : cases) want.push_back(one_at_a_time(s.a, s.m, s.n, s.b, s.k));
  // Relies on the singular system being the last one generated.
  EXPECT_FALSE(want.back().has_value());
  const std::uint8_t saved = simd::LEVEL.load();
  for (std::uint8_t level : runnable_levels()) {
    simd::LEVEL.store(level);
    for (std::uint64_t t : {1, 3, 8}) {
      par::Pool pool(t);
      for (std::size_t c = 0; c < cases.size(); ++c) {
        const System& s = cases[c];
        std::optional<std::vector<double>> got;
        pool.run([&] { got = verb::lstsq(s.a, s.m, s.n, s.b, s.k); });
        const std::string where = "level " + std::to_string(level) + " threads " + std::to_string(t);
        expect_same(want[c], got, s, where.c_str());
      }
    }
  }
  // Reached even after a mismatch, because the ASSERT macros in expect_same return only from that
  // helper.
  simd::LEVEL.store(saved);
}

}  // namespace
}  // namespace vorn
