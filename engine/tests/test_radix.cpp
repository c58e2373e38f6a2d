// The pool's radix sort against a stable comparison sort, and its stop checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <vector>

#include "limits/interrupt.hpp"
#include "par/radix.hpp"

namespace vorn {
namespace {

struct Sorted {
  std::vector<std::uint64_t> keys, idx;
  std::uint64_t finished = 0;
};

Sorted radix(const std::vector<std::uint64_t>& in) {
  Sorted r;
  const std::uint64_t n = in.size();
  r.keys.resize(n);
  r.idx.resize(n);
  std::atomic<std::uint64_t> finished{0};
  par::radix_sort(
      n, [&](std::uint64_t i) { return in[i]; }, [](std::uint64_t i) { return i; }, r.keys.data(), r.idx.data(),
      [&](std::uint64_t, std::uint64_t len) { finished += len; });
  r.finished = finished.load();
  return r;
}

void expect_stable_sort(const std::vector<std::uint64_t>& in) {
  std::vector<std::uint64_t> want(in.size());
  std::iota(want.begin(), want.end(), 0);
  std::stable_sort(want.begin(), want.end(), [&](std::uint64_t a, std::uint64_t b) { return in[a] < in[b]; });
  const Sorted got = radix(in);
  EXPECT_EQ(got.idx, want);
  for (std::uint64_t i = 0; i < in.size(); ++i) ASSERT_EQ(got.keys[i], in[want[i]]);
  EXPECT_EQ(got.finished, in.size());  // every run is finished exactly once
}

TEST(Radix, MatchesAStableSortOnEveryShapeOfInput) {
  std::mt19937_64 rng(7);
  for (std::uint64_t n : {0, 1, 2, 47, 49, 300, 65535, 65537, 400000}) {
    std::vector<std::uint64_t> wide(n), ties(n), skewed(n), top(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      wide[i] = rng();
      ties[i] = rng() % 5 * 0x0100000000000001;
      skewed[i] = i % 1000 == 0 ? ~std::uint64_t{0} - i : rng() % 100000;  // one bucket holds nearly all
      top[i] = (rng() % 3) << 62;  // only the top bits differ
    }
    for (const auto* v : {&wide, &ties, &skewed, &top}) expect_stable_sort(*v);
  }
}

// Keys alone, long enough for the scatter's streamed lines, into outputs at every alignment
// a line can have: the runs' partial end lines, shared between chunks, must keep every key.
TEST(Radix, StreamedScatterKeepsEveryKey) {
  std::mt19937_64 rng(5);
  const std::uint64_t n = par::radix::STREAM_MIN + 13;
  std::vector<std::uint64_t> wide(n), ties(n), narrow(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    wide[i] = rng();
    ties[i] = rng() % 3 << 61;
    narrow[i] = rng() % 5000;  // runs of a few keys per bucket in each chunk
  }
  for (const auto* in : {&wide, &ties, &narrow}) {
    std::vector<std::uint64_t> want = *in;
    std::sort(want.begin(), want.end());
    for (std::uint64_t shift : {0, 1, 5, 7}) {
      std::vector<std::uint64_t> space(n + 8, 0);
      std::uint64_t* out = space.data() + shift;
      par::radix_sort(
          n, [&](std::uint64_t i) { return (*in)[i]; }, [](std::uint64_t i) { return i; }, out, nullptr,
          [](std::uint64_t, std::uint64_t) {});
      ASSERT_TRUE(std::equal(want.begin(), want.end(), out)) << "output shifted by " << shift;
    }
  }
}

// The split counters against one plain count: digit sets of both kinds, runs that end at
// each position of the four-way step, and one digit repeated throughout.
TEST(Radix, DigitCountsMatchAPlainCount) {
  std::mt19937_64 rng(11);
  const std::uint64_t widest = par::radix::SPLIT_COUNTS_MAX;
  for (std::uint64_t nb : {std::uint64_t{1}, std::uint64_t{3}, widest, widest + 1}) {
    for (bool same : {false, true}) {
      std::vector<std::uint64_t> digits(70000);
      for (auto& d : digits) d = same ? nb - 1 : rng() % nb;
      for (std::uint64_t a : {0, 1, 5})
        for (std::uint64_t b : {a, a + 3, a + 4, std::uint64_t{65536}, std::uint64_t{69999}, std::uint64_t{70000}}) {
          std::vector<std::uint64_t> want(nb, 7), got(nb, 7);  // counts are added to what is there
          for (std::uint64_t i = a; i < b; ++i) ++want[digits[i]];
          par::radix::count_digits(got.data(), nb, a, b, [&](std::uint64_t i) { return digits[i]; });
          ASSERT_EQ(got, want) << "nb " << nb << " from " << a << " to " << b;
        }
    }
  }
}

// One bucket sorted alone, at the sizes where it turns from insertion to passes from the
// bottom to one split and insertion: keys over 20 bits (two passes' worth), over 40 bits, and
// a cluster of close keys that leaves one part too long for insertion, each with a payload and
// with index bits below the key that the order leaves out.
TEST(Radix, BucketSortAroundItsThresholds) {
  std::mt19937_64 rng(13);
  for (std::uint64_t n : {48, 49, 1000, 16383, 16384, 16385, 65536}) {
    for (int shape = 0; shape < 3; ++shape) {
      for (int low : {0, 17}) {
        std::vector<std::uint64_t> k(n), p(n);
        for (std::uint64_t i = 0; i < n; ++i) {
          std::uint64_t key = shape == 0 ? rng() % (1 << 20) : rng() % (std::uint64_t{1} << 40);
          if (shape == 2 && i % 2 == 0) key = (std::uint64_t{1} << 39) + rng() % 5000;  // one part holds half
          k[i] = low == 0 ? key : (key << low) | (i & ((1 << low) - 1));
          p[i] = i;
        }
        std::vector<std::uint64_t> want(n);
        std::iota(want.begin(), want.end(), 0);
        std::stable_sort(want.begin(), want.end(), [&](std::uint64_t a, std::uint64_t b) { return (k[a] >> low) < (k[b] >> low); });
        // A fresh scratch splits; one whose earlier splits needed much insertion takes two passes
        // from the bottom where two passes serve.
        for (bool moved_much : {false, true}) {
          std::vector<std::uint64_t> keys = k, pay = p;
          par::radix::Scratch scratch;
          if (moved_much) scratch.split = 1, scratch.moved = 1;
          par::radix::sort_bucket(keys.data(), pay.data(), n, scratch, low);
          ASSERT_EQ(pay, want) << "n " << n << " shape " << shape << " low " << low << " moved " << moved_much;
          for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(keys[i], k[want[i]]);
          std::vector<std::uint64_t> alone = k;  // keys without a payload
          par::radix::sort_bucket(alone.data(), nullptr, n, scratch, low);
          ASSERT_EQ(alone, keys);
        }
      }
    }
  }
}

// Buckets in no near order, whose keys span few enough bits to be placed by counting their
// neighbours after the split: sizes around the parts' limit, keys near both ends of 64 bits,
// ties, parts longer than the reach (as many as are noted while counting, and more), parts
// long enough to be sorted again, spans on either side of 52 bits, and index bits below.
TEST(Radix, PlacedBucketsMatchAStableSort) {
  std::mt19937_64 rng(17);
  const std::uint64_t top = ~std::uint64_t{0};
  auto check = [&](const std::vector<std::uint64_t>& k, int low, const char* what) {
    const std::uint64_t n = k.size();
    std::vector<std::uint64_t> want(n), pay(n), keys = k, alone = k;
    std::iota(want.begin(), want.end(), 0);
    std::iota(pay.begin(), pay.end(), 0);
    std::stable_sort(want.begin(), want.end(), [&](std::uint64_t a, std::uint64_t b) { return (k[a] >> low) < (k[b] >> low); });
    par::radix::Scratch scratch;
    par::radix::sort_bucket(keys.data(), pay.data(), n, scratch, low);
    ASSERT_EQ(pay, want) << what << " n " << n << " low " << low;
    for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(keys[i], k[want[i]]) << what;
    par::radix::sort_bucket(alone.data(), nullptr, n, scratch, low);
    ASSERT_EQ(alone, keys) << what << " n " << n << " keys alone";
  };
  auto shuffled = [&](std::vector<std::uint64_t> v) {
    std::shuffle(v.begin(), v.end(), rng);
    return v;
  };
  for (std::uint64_t n : {49, 50, 63, 64, 65, 100, 1000, 2441, 8188, 8189, 8192, 8193, 20000}) {
    std::vector<std::uint64_t> low_end(n), high_end(n), ties(n), runs(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      low_end[i] = rng() % (std::uint64_t{1} << 40);
      high_end[i] = top - rng() % (std::uint64_t{1} << 45);
      ties[i] = (rng() % (n / 3 + 1)) << 30;  // about three keys to a value
      runs[i] = (std::uint64_t{1} << 50) + (i / 6) * 1000 + rng() % 3;  // six close keys to a part
    }
    for (const auto* v : {&low_end, &high_end, &ties, &runs}) check(*v, 0, "shape");
    check(shuffled(runs), 0, "shuffled runs");
    // Indices in ascending order below the keys, as a grade packs them.
    std::vector<std::uint64_t> packed(n);
    for (std::uint64_t i = 0; i < n; ++i) packed[i] = (rng() % (std::uint64_t{1} << 30)) << 20 | i;
    check(packed, 20, "packed");
    for (std::uint64_t i = 0; i < n; ++i) packed[i] = (rng() % 7) << 40 | i;
    check(packed, 20, "packed ties");
  }
  // Parts over the reach: each of `groups` values taken `each` times, with a little spread;
  // more long parts than are noted one by one, and parts too long for insertion.
  for (auto [groups, each] : {std::pair{200, 5}, std::pair{200, 40}, std::pair{30, 100}, std::pair{2, 3000}}) {
    std::vector<std::uint64_t> v;
    for (int g = 0; g < groups; ++g)
      for (int j = 0; j < each; ++j) v.push_back(std::uint64_t(g) * (std::uint64_t{1} << 35) + rng() % 4);
    check(shuffled(v), 0, "groups");
  }
  // Spans of exactly 2^52 - 1 and 2^52, both ends present: placed, and not.
  for (std::uint64_t span : {(std::uint64_t{1} << 52) - 1, std::uint64_t{1} << 52, top - 5}) {
    std::vector<std::uint64_t> v(3000);
    for (auto& x : v) x = 5 + rng() % span;
    v[17] = 5, v[1234] = 5 + span;
    check(v, 0, "span");
  }
  check(std::vector<std::uint64_t>(5000, top), 0, "all equal");
}

bool always_stop() { return true; }

TEST(Radix, AStopCheckEndsALongSort) {
  const std::uint64_t n = std::uint64_t{1} << 24;
  std::vector<std::uint64_t> keys(n), idx(n);
  limits::StopCheckScope scope(&always_stop);
  EXPECT_THROW(par::radix_sort(
                   n, [](std::uint64_t i) { return i * 0x9E3779B97F4A7C15; }, [](std::uint64_t i) { return i; },
                   keys.data(), idx.data(), [](std::uint64_t, std::uint64_t) {}),
               limits::Interrupted);
  EXPECT_FALSE(limits::stopping());
}

}  // namespace
}  // namespace vorn
