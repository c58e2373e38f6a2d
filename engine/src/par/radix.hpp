#pragma once
// Stable sort of 64-bit unsigned keys, each carrying an optional 64-bit payload, on the pool.
// Three passes over the source: the key range, the counts of the top digit per chunk, and a
// scatter by that digit into the output. Each bucket is then sorted apart, in cache, by the
// bits its own range leaves (least significant digit first), and handed to a finishing call
// while it is still in cache. Nothing is zero-filled. The result is the same whatever the
// thread count: equal keys keep the order of their indices.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "limits/interrupt.hpp"
#include "par/pool.hpp"

namespace vorn::par {

namespace radix {

inline constexpr int TOP_BITS = 11;                        // digit of the scatter over the whole input
inline constexpr std::uint64_t BUCKET_MAX = std::uint64_t{1} << 16;  // a larger bucket is split again
inline constexpr std::uint64_t POLL_BLOCK = std::uint64_t{1} << 14;  // elements between two stop checks
inline constexpr std::uint64_t BUCKET_GRAIN = std::uint64_t{1} << 16;  // elements a bucket task takes at least
inline constexpr std::uint64_t SCATTER_CHUNKS_MAX = 256;  // bounds the per-chunk counters on very wide pools
inline constexpr std::uint64_t STREAM_MIN = std::uint64_t{1} << 21;  // outputs larger than the caches
inline constexpr std::uint64_t SPLIT_COUNTS_MAX = std::uint64_t{1} << 12;  // digits whose counters are kept four times

// Elements of an array by index.
struct Reader {
  const std::uint64_t* p;
  std::uint64_t operator()(std::uint64_t i) const { return p[i]; }
};

// A finishing call by reference, one type for every caller.
class DoneRef {
 public:
  template <class F>
  explicit DoneRef(const F& f)
      : ctx_(&f), fn_([](const void* c, std::uint64_t s, std::uint64_t n) { (*static_cast<const F*>(c))(s, n); }) {}
  void operator()(std::uint64_t s, std::uint64_t n) const { fn_(ctx_, s, n); }

 private:
  const void* ctx_;
  void (*fn_)(const void*, std::uint64_t, std::uint64_t);
};

// Sorts keys k[0, n) in place, stable, moving the payload p along when it is not null; the
// `low` bits at the bottom of the keys are left out of the order (they hold indices that are
// already in order). scratch grows to what the bucket needs, and keeps what tells one way of
// sorting from another across the buckets of one caller.
struct Scratch {
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> counts;
  std::vector<std::uint64_t> places;  // keys as doubles that order alike, for the placing after a split
  std::uint64_t split = 0, moved = 0;  // keys split so far, and the steps insertion moved them after
};
void sort_bucket(std::uint64_t* k, std::uint64_t* p, std::uint64_t n, Scratch& scratch, int low);

// f(c) for every chunk c of [0, m): on the pool when parallel, else in order here.
template <class F>
void each_chunk(std::uint64_t m, bool parallel, const F& f) {
  if (!parallel || m < 2) {
    for (std::uint64_t c = 0; c < m; ++c) f(c);
    return;
  }
  on_pool([&] {
    detail::halve<bool>(
        0, m,
        [&](std::uint64_t lo, std::uint64_t hi) {
          for (std::uint64_t c = lo; c < hi; ++c) f(c);
          return true;
        },
        [](bool, bool) { return true; });
  });
}

// body(lo, hi) over [a, b) in blocks of POLL_BLOCK elements, with a stop check before each.
template <class F>
void in_blocks(std::uint64_t a, std::uint64_t b, const F& body) {
  for (std::uint64_t lo = a; lo < b;) {
    limits::poll_now();
    const std::uint64_t hi = b - lo < POLL_BLOCK ? b : lo + POLL_BLOCK;
    body(lo, hi);
    lo = hi;
  }
}

// The scatter's writes to the runs of one chunk, gathered a cache line at a time. A line
// that lies wholly inside its run goes out with streaming stores, which skip reading the line
// in first; the partial lines at a run's ends, which neighbouring runs (of other threads too)
// share, go out as plain stores of their own elements.
class Lines {
 public:
  // first[b] is where the run of bucket b starts in out, for each of nb buckets.
  Lines(std::uint64_t* out, const std::uint64_t* first, std::uint64_t nb);
  // Stores key(j) at out[at[b]++], the next place of run b = bucket(j), for each j in [0, m).
  // The fields are read once: the stores to the lines could otherwise alias them.
  template <class BucketAt, class KeyAt>
  void put_all(std::uint64_t* at, std::uint64_t m, const BucketAt& bucket, const KeyAt& key) {
    Line* const lines = lines_.get();
    const std::uint64_t offset = offset_;
    for (std::uint64_t j = 0; j < m; ++j) {
      const std::uint64_t b = bucket(j), p = at[b]++, slot = (p + offset) & 7;
      lines[b].v[slot] = key(j);
      if (slot == 7) flush(b, p);
    }
  }
  // Writes what is left; end[b] is where run b ends. Needed before anyone reads out.
  void finish(const std::uint64_t* end);

 private:
  struct alignas(64) Line {
    std::uint64_t v[8];
  };
  // The line of run b that ends at out[last] is complete. Inline: it runs for one put in eight.
  void flush(std::uint64_t b, std::uint64_t last) {
    const Line& l = lines_[b];
    if (last < first_[b] + 7) [[unlikely]] {  // the run starts inside this line
      for (std::uint64_t j = first_[b]; j <= last; ++j) out_[j] = l.v[(j + offset_) & 7];
      return;
    }
    std::uint64_t* d = out_ + (last - 7);
#if defined(__SSE2__)
    auto* q = reinterpret_cast<const __m128i*>(l.v);
    auto* o = reinterpret_cast<__m128i*>(d);
    _mm_stream_si128(o, _mm_load_si128(q));
    _mm_stream_si128(o + 1, _mm_load_si128(q + 1));
    _mm_stream_si128(o + 2, _mm_load_si128(q + 2));
    _mm_stream_si128(o + 3, _mm_load_si128(q + 3));
#else
    std::copy(l.v, l.v + 8, d);
#endif
  }
  std::uint64_t* out_;
  std::uint64_t offset_;  // the slot of out[0] within its line
  std::vector<std::uint64_t> first_;
  std::unique_ptr<Line[]> lines_;
};

inline constexpr std::uint64_t DIGIT_BLOCK = 256;  // digits worked out ahead of their counters

// Adds to h[d] the number of i in [a, b) whose digit(i) is d, every digit below nb. Up to
// SPLIT_COUNTS_MAX digits, four sets of 32-bit counters are taken in turn, so neighbours
// with one digit do not wait on each other's increment; they fit in L1 and are added up
// before they can overflow.
template <class Digit>
void count_digits(std::uint64_t* h, std::uint64_t nb, std::uint64_t a, std::uint64_t b, const Digit& digit) {
  if (nb > SPLIT_COUNTS_MAX) {
    in_blocks(a, b, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) ++h[digit(i)];
    });
    return;
  }
  std::vector<std::uint32_t> four(4 * nb, 0);
  std::uint64_t since = 0;
  auto add_up = [&] {
    for (std::uint64_t d = 0; d < nb; ++d)
      h[d] += std::uint64_t{four[d]} + four[nb + d] + four[2 * nb + d] + four[3 * nb + d];
    std::fill(four.begin(), four.end(), 0);
  };
  in_blocks(a, b, [&](std::uint64_t lo, std::uint64_t hi) {
    std::uint32_t* f = four.data();
    auto count4 = [&](std::uint64_t m, const auto& d) {
      std::uint64_t j = 0;
      for (; j + 4 <= m; j += 4) {
        ++f[d(j)];
        ++f[nb + d(j + 1)];
        ++f[2 * nb + d(j + 2)];
        ++f[3 * nb + d(j + 3)];
      }
      for (; j < m; ++j) ++f[d(j)];
    };
    if constexpr (requires(std::uint32_t* d) { digit.block(lo, hi, d); }) {
      // A block's digits first, worked out several at once.
      alignas(64) std::uint32_t d[DIGIT_BLOCK];
      for (std::uint64_t at = lo; at < hi; at += DIGIT_BLOCK) {
        const std::uint64_t m = std::min(DIGIT_BLOCK, hi - at);
        digit.block(at, m, d);
        count4(m, [&](std::uint64_t j) { return d[j]; });
      }
    } else {
      count4(hi - lo, [&](std::uint64_t j) { return digit(lo + j); });
    }
    since += hi - lo;
    if (since >= std::uint64_t{1} << 31) add_up(), since = 0;
  });
  add_up();
}

// The bucket of element i, whose key is x: bucket_of(x), or bucket_of(i, x) when it takes the
// index too (a caller that can find the bucket from the element more cheaply than from its key).
template <class BucketOf>
[[gnu::always_inline]] inline std::uint64_t bucket(const BucketOf& bucket_of, std::uint64_t i, std::uint64_t x) {
  if constexpr (std::is_invocable_v<const BucketOf&, std::uint64_t, std::uint64_t>)
    return bucket_of(i, x);
  else
    return bucket_of(x);
}

// The bucket of element i as a digit for count_digits; the buckets of a block at once when
// bucket_of has block(lo, m, d).
template <class BucketOf, class KeyAt>
struct BucketDigit {
  const BucketOf& bo;
  const KeyAt& ka;
  std::uint64_t operator()(std::uint64_t i) const { return bucket(bo, i, ka(i)); }
  void block(std::uint64_t lo, std::uint64_t m, std::uint32_t* d) const
    requires requires { bo.block(lo, m, d); }
  {
    bo.block(lo, m, d);
  }
};

// Runs leaf(b0, b1) over consecutive buckets, split where the elements halve, so a skewed
// input still spreads over the workers. starts has one entry more than there are buckets.
template <class Leaf>
void split_buckets(const std::uint64_t* starts, std::uint64_t b0, std::uint64_t b1, const Leaf& leaf) {
  limits::stop_if_asked();
  const std::uint64_t elems = starts[b1] - starts[b0];
  if (b1 - b0 < 2 || elems <= BUCKET_GRAIN) return leaf(b0, b1);
  const std::uint64_t half = starts[b0] + elems / 2;
  std::uint64_t mid = std::uint64_t(std::upper_bound(starts + b0 + 1, starts + b1, half) - starts) - 1;
  mid = std::clamp(mid, b0 + 1, b1 - 1);
  join([&] { split_buckets(starts, b0, mid, leaf); }, [&] { split_buckets(starts, mid, b1, leaf); });
}

}  // namespace radix

// How a pass over n elements is cut: one chunk here, or chunks for the pool (at most `most`)
// from 65,536 elements with two or more threads.
struct Chunks {
  explicit Chunks(std::uint64_t n, std::uint64_t most = ~std::uint64_t{0}) : n(n) {
    const std::uint64_t t = threads();
    parallel = n >= PARALLEL_MIN && t >= THREADS_MIN;
    m = parallel ? std::min({CHUNKS_PER_THREAD * t, (n + CHUNK_MIN - 1) / CHUNK_MIN, most}) : 1;
    m = std::max<std::uint64_t>(m, 1);
    c = (n + m - 1) / m;
  }
  std::pair<std::uint64_t, std::uint64_t> bounds(std::uint64_t k) const {
    return {std::min(n, k * c), std::min(n, (k + 1) * c)};
  }
  // f(first, end) for each chunk.
  template <class F>
  void each(const F& f) const {
    radix::each_chunk(m, parallel, [&](std::uint64_t k) {
      const auto [a, b] = bounds(k);
      f(a, b);
    });
  }
  std::uint64_t n, m, c;
  bool parallel;
};

// The least and the greatest of f(0), ..., f(n - 1), n >= 1.
template <class F>
std::pair<std::uint64_t, std::uint64_t> key_range(std::uint64_t n, const F& f) {
  const Chunks ch(n);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(ch.m, {~std::uint64_t{0}, 0});
  radix::each_chunk(ch.m, ch.parallel, [&](std::uint64_t k) {
    const auto [lo, hi] = ch.bounds(k);
    std::uint64_t a = ~std::uint64_t{0}, b = 0;
    for (std::uint64_t i = lo; i < hi; ++i) {
      const std::uint64_t x = f(i);
      a = std::min(a, x);
      b = std::max(b, x);
      if ((i & (radix::POLL_BLOCK - 1)) == 0) limits::poll_now();
    }
    ranges[k] = {a, b};
  });
  std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
  for (const auto& [a, b] : ranges) lo = std::min(lo, a), hi = std::max(hi, b);
  return {lo, hi};
}

template <class KeyAt, class IdxAt, class Done>
void radix_sort(std::uint64_t n, const KeyAt& key_at, const IdxAt& idx_at, std::uint64_t* keys, std::uint64_t* idx,
                const Done& done, int low = 0);

// Sorts the n keys key_at(0), ..., key_at(n - 1) into keys[0, n), first scattering them into
// nb buckets by bucket_of (a key's bucket, never less than that of a smaller key; with members
// block(lo, m, d), the buckets of m elements at once, and keys(lo, m, x), their keys as key_at
// gives them), then each
// bucket apart (see radix::bucket); with one_key_each, a bucket holds one key and needs no sort. When idx is not
// null, idx receives the payloads idx_at(i) in the same order. Equal keys keep ascending index
// order. done(start, len) runs once for each finished run of the output, possibly on several
// threads at once; the runs cover [0, n). The `low` bits at the bottom of the keys, when
// given, hold indices in ascending order: they break ties, and no bucket sorts by them.
template <class BucketOf, class KeyAt, class IdxAt, class Done>
void bucket_sort(std::uint64_t n, std::uint64_t nb, const BucketOf& bucket_of, bool one_key_each, const KeyAt& key_at,
                 const IdxAt& idx_at, std::uint64_t* keys, std::uint64_t* idx, const Done& done, int low = 0) {
  if (n == 0) return;
  const Chunks ch(n, radix::SCATTER_CHUNKS_MAX);
  const bool parallel = ch.parallel;
  const std::uint64_t m = ch.m;
  auto bounds = [&](std::uint64_t k) { return ch.bounds(k); };
  std::vector<std::uint64_t> counts(m * nb, 0);
  radix::each_chunk(m, parallel, [&](std::uint64_t k) {
    const auto [a, b] = bounds(k);
    // Copies, so the compiler keeps them in registers: the counters cannot alias them.
    const KeyAt ka = key_at;
    const BucketOf bo = bucket_of;
    radix::count_digits(counts.data() + k * nb, nb, a, b, radix::BucketDigit<BucketOf, KeyAt>{bo, ka});
  });
  std::vector<std::uint64_t> starts(nb + 1);
  std::uint64_t run = 0;
  for (std::uint64_t b = 0; b < nb; ++b) {
    starts[b] = run;
    for (std::uint64_t k = 0; k < m; ++k) {
      const std::uint64_t x = counts[k * nb + b];
      counts[k * nb + b] = run;
      run += x;
    }
  }
  starts[nb] = n;
  radix::each_chunk(m, parallel, [&](std::uint64_t k) {
    const auto [a, b] = bounds(k);
    const KeyAt ka = key_at;
    const BucketOf bo = bucket_of;
    const IdxAt ia = idx_at;
    std::uint64_t* at = counts.data() + k * nb;
    std::uint64_t* const out = keys;
    std::uint64_t* const out_idx = idx;
    std::unique_ptr<radix::Lines> lines;
    if (idx == nullptr && n >= radix::STREAM_MIN) lines = std::make_unique<radix::Lines>(out, at, nb);
    // Elements first, ..., first + m - 1, the bucket of first + j being bucket_at(j) and its
    // key key_of(j).
    auto scatter = [&](std::uint64_t first, std::uint64_t m, const auto& bucket_at, const auto& key_of) {
      if (lines != nullptr) {
        lines->put_all(at, m, bucket_at, key_of);
      } else if (out_idx == nullptr) {
        for (std::uint64_t j = 0; j < m; ++j) out[at[bucket_at(j)]++] = key_of(j);
      } else {
        for (std::uint64_t j = 0; j < m; ++j) {
          const std::uint64_t pos = at[bucket_at(j)]++;
          out[pos] = key_of(j);
          out_idx[pos] = ia(first + j);
        }
      }
    };
    radix::in_blocks(a, b, [&](std::uint64_t lo, std::uint64_t hi) {
      if constexpr (requires(std::uint32_t* d) { bo.block(lo, hi - lo, d); }) {
        alignas(64) std::uint32_t d[radix::DIGIT_BLOCK];
        for (std::uint64_t first = lo; first < hi; first += radix::DIGIT_BLOCK) {
          const std::uint64_t m = std::min(radix::DIGIT_BLOCK, hi - first);
          bo.block(first, m, d);
          if constexpr (requires(std::uint64_t* x) { bo.keys(first, m, x); }) {
            alignas(64) std::uint64_t x[radix::DIGIT_BLOCK];
            bo.keys(first, m, x);
            scatter(first, m, [&](std::uint64_t j) { return d[j]; }, [&](std::uint64_t j) { return x[j]; });
          } else {
            scatter(first, m, [&](std::uint64_t j) { return d[j]; }, [&](std::uint64_t j) { return ka(first + j); });
          }
        }
      } else {
        scatter(lo, hi - lo, [&](std::uint64_t j) { return radix::bucket(bo, lo + j, ka(lo + j)); },
                [&](std::uint64_t j) { return ka(lo + j); });
      }
    });
    if (lines != nullptr) lines->finish(at);
  });

  // Each bucket alone: one of a single key is already in order; a large one is split again by
  // its own top digit.
  auto finish = [&](std::uint64_t s, std::uint64_t len) {
    if (len <= radix::BUCKET_MAX) return done(s, len);
    const std::uint64_t pieces = (len + radix::BUCKET_MAX - 1) / radix::BUCKET_MAX;
    radix::each_chunk(pieces, parallel, [&](std::uint64_t k) {
      const std::uint64_t a = s + k * radix::BUCKET_MAX;
      done(a, std::min(radix::BUCKET_MAX, s + len - a));
    });
  };
  auto leaf = [&](std::uint64_t b0, std::uint64_t b1) {
    radix::Scratch scratch;
    for (std::uint64_t b = b0; b < b1; ++b) {
      const std::uint64_t s = starts[b], len = starts[b + 1] - s;
      if (len == 0) continue;
      limits::poll_work(len);
      std::uint64_t* kp = keys + s;
      std::uint64_t* ip = idx == nullptr ? nullptr : idx + s;
      if (one_key_each || len <= radix::BUCKET_MAX) {
        if (!one_key_each) radix::sort_bucket(kp, ip, len, scratch, low);
        finish(s, len);
        continue;
      }
      auto k2 = std::make_unique_for_overwrite<std::uint64_t[]>(len);
      auto i2 = std::make_unique_for_overwrite<std::uint64_t[]>(ip == nullptr ? 0 : len);
      auto back = [&](std::uint64_t s2, std::uint64_t len2) {
        std::copy(k2.get() + s2, k2.get() + s2 + len2, kp + s2);
        if (ip != nullptr) std::copy(i2.get() + s2, i2.get() + s2 + len2, ip + s2);
        done(s + s2, len2);
      };
      // Fixed types below, so the nesting instantiates nothing new.
      radix_sort(len, radix::Reader{kp}, radix::Reader{ip}, k2.get(), ip == nullptr ? nullptr : i2.get(),
                 radix::DoneRef(back), low);
    }
  };
  if (parallel)
    on_pool([&] { radix::split_buckets(starts.data(), 0, nb, leaf); });
  else
    leaf(0, nb);
}

// The same by the top digit of each key's offset from the least key: range holds the least
// and the greatest key.
// With `guessed`, range is only a guess (see sample_range): keys below it go to the first
// bucket and keys above it to the last, which are then sorted like any other.
template <class KeyAt, class IdxAt, class Done>
void radix_sort_in(std::uint64_t n, std::pair<std::uint64_t, std::uint64_t> range, const KeyAt& key_at,
                   const IdxAt& idx_at, std::uint64_t* keys, std::uint64_t* idx, const Done& done, int low = 0,
                   bool guessed = false) {
  const std::uint64_t lo = range.first, hi = range.second;
  const int bits = lo == hi ? 0 : 64 - std::countl_zero(hi - lo);
  const int d = std::min(bits, radix::TOP_BITS), shift = bits - d;
  const std::uint64_t top = (std::uint64_t{1} << d) - 1;
  if (!guessed) {
    bucket_sort(
        n, top + 1, [lo, shift](std::uint64_t x) { return (x - lo) >> shift; }, shift == 0, key_at, idx_at, keys, idx,
        done, low);
    return;
  }
  bucket_sort(
      n, top + 1, [lo, shift, top](std::uint64_t x) { return x <= lo ? 0 : std::min(top, (x - lo) >> shift); }, false,
      key_at, idx_at, keys, idx, done, low);
}

// The least and the greatest of an even sample of f over [0, n), n >= 1, widened by an eighth
// of their distance on each side (within 64 bits): a cheap guess at the range, which a few
// keys may leave.
template <class F>
std::pair<std::uint64_t, std::uint64_t> sample_range(std::uint64_t n, const F& f) {
  constexpr std::uint64_t SAMPLES = 4096;
  const std::uint64_t step = std::max<std::uint64_t>(1, n / SAMPLES);
  std::uint64_t lo = f(n - 1), hi = lo;
  for (std::uint64_t i = 0; i < n; i += step) lo = std::min(lo, f(i)), hi = std::max(hi, f(i));
  const std::uint64_t margin = (hi - lo) / 8;
  return {lo >= margin ? lo - margin : 0, hi <= ~margin ? hi + margin : ~std::uint64_t{0}};
}

// The same, finding the range first.
template <class KeyAt, class IdxAt, class Done>
void radix_sort(std::uint64_t n, const KeyAt& key_at, const IdxAt& idx_at, std::uint64_t* keys, std::uint64_t* idx,
                const Done& done, int low) {
  if (n == 0) return;
  radix_sort_in(n, key_range(n, key_at), key_at, idx_at, keys, idx, done, low);
}

}  // namespace vorn::par
