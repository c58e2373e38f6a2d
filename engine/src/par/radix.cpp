#include "par/radix.hpp"

namespace vorn::par::radix {

Lines::Lines(std::uint64_t* out, const std::uint64_t* first, std::uint64_t nb)
    : out_(out),
      offset_((reinterpret_cast<std::uintptr_t>(out) / sizeof(std::uint64_t)) & 7),
      first_(first, first + nb),
      lines_(std::make_unique_for_overwrite<Line[]>(nb)) {}

void Lines::finish(const std::uint64_t* end) {
  for (std::uint64_t b = 0; b < first_.size(); ++b) {
    const std::uint64_t e = end[b], held = (e + offset_) & 7;  // elements of the unfinished line
    const std::uint64_t from = e - first_[b] < held ? first_[b] : e - held;
    for (std::uint64_t j = from; j < e; ++j) out_[j] = lines_[b].v[(j + offset_) & 7];
  }
#if defined(__SSE2__)
  _mm_sfence();  // streaming stores are ordered with nothing else until this
#endif
}

namespace {

constexpr std::uint64_t INSERTION_MAX = 48;
constexpr int DIGIT_MAX = 11;
constexpr int SPLIT_MAX = 13;  // bits of the split of a run by its top digit: 2^13 counters stay in L1
constexpr std::uint64_t AHEAD = 256;  // keys fetched ahead on the first pass over a bucket
constexpr std::uint64_t MOVED_MAX = 16;  // keys split per step insertion moved them, at least, to split again
constexpr std::uint64_t REACH = 3;  // keys on either side compared when placing a key after a split
constexpr std::uint64_t PLACE_MAX = std::uint64_t{1} << 13;  // parts of a placing split: counters stay in L1
constexpr int EXACT_BITS = 52;  // offsets that fit under the exponent of a double
constexpr std::uint64_t SAMPLE = 64, SAMPLE_SLACK = 2;  // see shuffled
constexpr std::uint64_t DESCENTS_MIN = 16;  // keys per key less than the one before, at most, of a shuffled run

// Stable insertion sort by the bits above `low`, for runs too short to pay for the counts, and
// for runs whose keys are each near their place already. Answers how many steps keys moved.
std::uint64_t insertion(std::uint64_t* k, std::uint64_t* p, std::uint64_t n, int low) {
  std::uint64_t moved = 0;
  // (x >> low) < (y >> low) exactly when (x | mask) < y.
  const std::uint64_t mask = low == 0 ? 0 : ~std::uint64_t{0} >> (64 - low);
  for (std::uint64_t i = 1; i < n; ++i) {
    const std::uint64_t x = k[i], xm = x | mask;
    if (xm >= k[i - 1]) continue;
    const std::uint64_t y = p == nullptr ? 0 : p[i];
    std::uint64_t j = i;
    for (; j > 0 && xm < k[j - 1]; --j) {
      k[j] = k[j - 1];
      if (p != nullptr) p[j] = p[j - 1];
    }
    moved += i - j;
    k[j] = x;
    if (p != nullptr) p[j] = y;
  }
  return moved;
}

// Keys spread over more bits than two passes from the bottom take (the mantissas of floats, a
// wide range of integers) are split once by the top w bits of the run's range, about one key
// to each part, and one insertion pass finishes: a key only moves within its part. A part too
// long for insertion is sorted again by its own range first.
void split_top(std::uint64_t* k, std::uint64_t* p, std::uint64_t n, Scratch& scratch, int low, std::uint64_t lo,
               int bits, int w) {
  const int shift = bits - w;
  const std::uint64_t nb = std::uint64_t{1} << w;
  if (scratch.keys.size() < 2 * n) scratch.keys.resize(2 * n);
  if (scratch.counts.size() < nb) scratch.counts.resize(nb);
  std::uint64_t* k2 = scratch.keys.data();
  std::uint64_t* p2 = k2 + n;
  std::uint32_t* at = scratch.counts.data();
  std::fill(at, at + nb, 0);
  // ((x >> low) - lo) >> shift, as lo << low has no bits below low.
  const std::uint64_t base = lo << low;
  const int down = low + shift;
  auto digit = [base, down](std::uint64_t x) { return (x - base) >> down; };
  for (std::uint64_t i = 0; i < n; ++i) ++at[digit(k[i])];
  // Apart from the sums, so neither loop waits on the other's chain.
  bool long_part = false;
  for (std::uint64_t b = 0; b < nb; ++b) long_part |= at[b] > INSERTION_MAX;
  std::uint32_t run = 0;
  for (std::uint64_t b = 0; b < nb; ++b) {
    const std::uint32_t c = at[b];
    at[b] = run;
    run += c;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t pos = at[digit(k[i])]++;
    k2[pos] = k[i];
    if (p != nullptr) p2[pos] = p[i];
  }
  std::copy(k2, k2 + n, k);
  if (p != nullptr) std::copy(p2, p2 + n, p);
  if (long_part) {
    // at[b] now ends part b, which starts where part b - 1 ends.
    Scratch inner;
    for (std::uint64_t b = 0, start = 0; b < nb; start = at[b], ++b)
      if (at[b] - start > INSERTION_MAX)
        sort_bucket(k + start, p == nullptr ? nullptr : p + start, at[b] - start, inner, low);
  }
  scratch.moved += insertion(k, p, n, low);
  scratch.split += n;
}

// Keys spread over many bits and in no near order: split like split_top, but into parts of
// an even share of the run's range, one part for about each key, then each key goes straight
// to its place, found by counting the keys within REACH on either side that go before it
// (beyond that, keys of other parts are in order already). No branch waits on a comparison,
// where insertion mispredicts about once a key. The keys' offsets from the least, below 2^52,
// are compared as the doubles 2^52 + offset (the offset's bits under the exponent of 2^52),
// two at a time. A part of more than REACH + 1 keys, rare, is put back and sorted apart
// afterwards: its keys were placed within its own range, so nothing else was overwritten.
// span is the greatest offset, at least twice the parts.
template <bool PAY>
void split_place(std::uint64_t* k, std::uint64_t* p, std::uint64_t n, Scratch& scratch, int low, std::uint64_t base,
                 std::uint64_t span, std::uint64_t nb) {
  constexpr std::uint64_t EXPONENT = 0x4330000000000000, MANTISSA = (std::uint64_t{1} << 52) - 1;
  constexpr std::uint64_t BELOW = 0, ABOVE = 0x7FF0000000000000;  // +0 and +inf
  constexpr std::uint64_t LONG_SEEN = 64;  // long parts noted as the counts find them
  if (scratch.places.size() < n + 3 * REACH) scratch.places.resize(n + 3 * REACH);
  if (PAY && scratch.keys.size() < n) scratch.keys.resize(n);
  if (scratch.counts.size() < nb) scratch.counts.resize(nb);
  std::uint64_t* const d = scratch.places.data() + REACH;
  std::uint64_t* const p2 = scratch.keys.data();
  std::uint32_t* const at = scratch.counts.data();
  std::fill(at, at + nb, 0);
  // The part of offset x is x * nb / (span + 1), rounded down: below nb, and never less
  // than that of a smaller offset.
  const std::uint64_t scale = std::uint64_t((static_cast<unsigned __int128>(nb) << 64) / (span + 1));
  auto digit = [base, scale](std::uint64_t x) {
    return std::uint64_t((static_cast<unsigned __int128>(x - base) * scale) >> 64);
  };
  std::uint32_t long_parts[LONG_SEEN];
  std::uint64_t longs = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t b = digit(k[i]);
    if (++at[b] == REACH + 2) [[unlikely]] {
      if (longs < LONG_SEEN) long_parts[longs] = std::uint32_t(b);
      ++longs;
    }
  }
  // Where each part starts, four at a time (nb is a multiple of 4): the sums within four are
  // apart from the chain that carries the total.
#if defined(__SSE2__)
  __m128i run = _mm_setzero_si128();
  for (std::uint64_t b = 0; b < nb; b += 4) {
    auto* q = reinterpret_cast<__m128i*>(at + b);
    __m128i c = _mm_loadu_si128(q);
    c = _mm_add_epi32(c, _mm_slli_si128(c, 4));
    c = _mm_add_epi32(c, _mm_slli_si128(c, 8));  // the sums up to each of the four
    _mm_storeu_si128(q, _mm_add_epi32(run, _mm_slli_si128(c, 4)));
    run = _mm_add_epi32(run, _mm_shuffle_epi32(c, 0xFF));
  }
#else
  std::uint32_t run = 0;
  for (std::uint64_t b = 0; b < nb; b += 4) {
    const std::uint32_t c0 = at[b], c1 = at[b + 1], c2 = at[b + 2], c3 = at[b + 3];
    at[b] = run, at[b + 1] = run + c0, at[b + 2] = run + (c0 + c1), at[b + 3] = run + (c0 + c1 + c2);
    run += (c0 + c1) + (c2 + c3);
  }
#endif
  // Sentinels: nothing before the first key goes after it, nothing after the last before it.
  std::fill(d - REACH, d, BELOW);
  std::fill(d + n, d + n + 2 * REACH, ABOVE);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t pos = at[digit(k[i])]++;
    d[pos] = (k[i] - base) | EXPONENT;
    if constexpr (PAY) p2[pos] = p[i];
  }
  // Key i goes to i, plus the keys after it within reach that are less, minus those before
  // it that are greater: equal keys keep their order.
  auto put = [&](std::uint64_t i, std::uint64_t to) {
    k[to] = base + (d[i] & MANTISSA);
    if constexpr (PAY) p[to] = p2[i];
  };
  std::uint64_t i = 0;
#if defined(__SSE2__)
  // Each comparison of two keys serves both: c_j at i holds, for keys i and i + 1, whether
  // the key j places after is less. The same lanes, taken from earlier steps, tell whether
  // the keys j places before are greater: c_2 of the step before, and c_1 and c_3 of the
  // last two steps, a lane from each. Before the first key all are false.
  static_assert(REACH == 3);
  auto load = [d](std::uint64_t j) { return _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j))); };
  auto less = [](__m128d a, __m128d b) { return _mm_castpd_si128(_mm_cmplt_pd(a, b)); };
  auto straddle = [](__m128i a, __m128i b) {  // a's upper lane, b's lower
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
  };
  const __m128i mantissa = _mm_set1_epi64x(std::int64_t(MANTISSA)), low_keys = _mm_set1_epi64x(std::int64_t(base));
  __m128i c1_before = _mm_setzero_si128(), c2_before = c1_before, c3_two_before = c1_before, c3_before = c1_before;
  for (; i + 2 <= n; i += 2) {
    const __m128d x = load(i);
    const __m128i c1 = less(load(i + 1), x), c2 = less(load(i + 2), x), c3 = less(load(i + 3), x);
    // The masks are -1 where true: greater keys before count up, less keys after down.
    const __m128i before = _mm_add_epi64(_mm_add_epi64(straddle(c1_before, c1), c2_before),
                                         straddle(c3_two_before, c3_before));
    const __m128i r = _mm_sub_epi64(before, _mm_add_epi64(_mm_add_epi64(c1, c2), c3));
    c1_before = c1, c2_before = c2, c3_two_before = c3_before, c3_before = c3;
    const __m128i keys = _mm_add_epi64(_mm_and_si128(_mm_castpd_si128(x), mantissa), low_keys);
    const std::uint64_t to0 = i + std::uint64_t(_mm_cvtsi128_si64(r));
    const std::uint64_t to1 = i + 1 + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(r, r)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(k + to0), keys);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(k + to1), _mm_unpackhi_epi64(keys, keys));
    if constexpr (PAY) p[to0] = p2[i], p[to1] = p2[i + 1];
  }
#endif
  for (; i < n; ++i) {
    std::int64_t by = 0;
    for (std::uint64_t j = 1; j <= REACH; ++j) by += std::int64_t(d[i + j] < d[i]) - std::int64_t(d[i - j] > d[i]);
    put(i, i + std::uint64_t(by));
  }
  if (longs == 0) return;
  // at[b] now ends part b, which starts where part b - 1 ends.
  Scratch inner;
  auto redo = [&](std::uint64_t b) {
    const std::uint64_t start = b == 0 ? 0 : at[b - 1], len = at[b] - start;
    if (len <= REACH + 1) return;
    for (std::uint64_t j = start; j < at[b]; ++j) put(j, j);
    std::uint64_t* pp = p == nullptr ? nullptr : p + start;
    if (len > INSERTION_MAX)
      sort_bucket(k + start, pp, len, inner, low);
    else
      insertion(k + start, pp, len, low);
  };
  if (longs <= LONG_SEEN)
    for (std::uint64_t j = 0; j < longs; ++j) redo(long_parts[j]);
  else
    for (std::uint64_t b = 0; b < nb; ++b) redo(b);
}

// Whether the first keys of a run look shuffled: many are less than the one before, and the
// steps between them are not a few amounts, nearly, again and again, as those of a
// multiplicative sequence are (three amounts at most, in a pattern). Where they are,
// insertion's branches follow the pattern and predict well. A step is alike when it comes
// within SAMPLE_SLACK of one of the last four amounts that were not.
bool shuffled(const std::uint64_t* k, std::uint64_t n) {
  const std::uint64_t m = std::min(n, SAMPLE);
  std::uint64_t seen[4], alike = 0, next = 0, descents = k[1] < k[0];
  std::fill(seen, seen + 4, k[1] - k[0]);
  for (std::uint64_t i = 2; i < m; ++i) {
    const std::uint64_t s = k[i] - k[i - 1];
    descents += k[i] < k[i - 1];
    bool near = false;
    for (const std::uint64_t t : seen) near |= s - t + SAMPLE_SLACK <= 2 * SAMPLE_SLACK;
    if (near)
      ++alike;
    else
      seen[next++ & 3] = s;
  }
  return descents * DESCENTS_MIN > m && 2 * alike < m;
}

}  // namespace

void sort_bucket(std::uint64_t* k, std::uint64_t* p, std::uint64_t n, Scratch& scratch, int low) {
  if (n < 2) return;
  // The first look at a bucket since the scatter wrote it: fetched ahead, a line at a time,
  // since the hardware stops fetching at each small page. Past the end lies the next bucket.
  // Two of each running value, taking keys in turn, so neither chain waits on every key.
  std::uint64_t los[2] = {k[0], k[0]}, his[2] = {k[0], k[0]};
  std::uint64_t i = 1;
  for (; i + 8 <= n; i += 8) {
    __builtin_prefetch(k + i + AHEAD);
    for (std::uint64_t j = 0; j < 8; ++j) {
      const std::uint64_t x = k[i + j];
      los[j & 1] = std::min(los[j & 1], x), his[j & 1] = std::max(his[j & 1], x);
    }
  }
  for (; i < n; ++i) los[0] = std::min(los[0], k[i]), his[0] = std::max(his[0], k[i]);
  std::uint64_t lo = std::min(los[0], los[1]) >> low, hi = std::max(his[0], his[1]) >> low;
  if (lo == hi) return;
  if (n <= INSERTION_MAX) {
    insertion(k, p, n, low);
    return;
  }
  // Digits no wider than the run needs: counting 2^11 buckets for 100 keys costs more than it saves.
  const int bits = 64 - std::countl_zero(hi - lo);
  const int widest = std::clamp(64 - std::countl_zero(n) - 1, 4, DIGIT_MAX);
  const int passes = (bits + widest - 1) / widest, w = (bits + passes - 1) / passes;
  // Past two passes from the bottom, a split of about one key per part. With two passes' worth
  // of bits, the split too as long as the splits so far left their parts nearly in order (the
  // insertion after them moved few keys): where insertion moves many, its branches mispredict,
  // and two passes from the bottom, which never do, cost less.
  const int split = std::clamp(64 - std::countl_zero(n) - 1, 4, SPLIT_MAX);
  // Shuffled, and few enough for parts of about one key each: placed.
  const std::uint64_t parts = (n + 3) & ~std::uint64_t{3}, span = ((hi - lo + 1) << low) - 1;
  if (passes >= 2 && parts <= PLACE_MAX && bits + low <= EXACT_BITS && span / 2 >= parts && shuffled(k, n))
    return p == nullptr ? split_place<false>(k, p, n, scratch, low, lo << low, span, parts)
                        : split_place<true>(k, p, n, scratch, low, lo << low, span, parts);
  if (passes >= 3 || (passes == 2 && scratch.moved * MOVED_MAX <= scratch.split))
    return split_top(k, p, n, scratch, low, lo, bits, std::min(bits, split));
  const std::uint64_t nb = std::uint64_t{1} << w, mask = nb - 1;
  if (scratch.keys.size() < 2 * n + std::uint64_t(passes) * nb) scratch.keys.resize(2 * n + std::uint64_t(passes) * nb);
  std::uint64_t* k2 = scratch.keys.data();
  std::uint64_t* p2 = k2 + n;
  std::uint64_t* h = p2 + n;
  std::fill(h, h + std::uint64_t(passes) * nb, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t x = (k[i] >> low) - lo;
    for (int q = 0; q < passes; ++q) ++h[std::uint64_t(q) * nb + ((x >> (q * w)) & mask)];
  }
  std::uint64_t *ks = k, *ps = p, *kd = k2, *pd = p2;
  for (int q = 0; q < passes; ++q) {
    std::uint64_t* count = h + std::uint64_t(q) * nb;
    if (count[(((ks[0] >> low) - lo) >> (q * w)) & mask] == n) continue;  // one digit: the pass moves nothing
    std::uint64_t run = 0;
    for (std::uint64_t b = 0; b < nb; ++b) {
      const std::uint64_t c = count[b];
      count[b] = run;
      run += c;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t pos = count[(((ks[i] >> low) - lo) >> (q * w)) & mask]++;
      kd[pos] = ks[i];
      if (p != nullptr) pd[pos] = ps[i];
    }
    std::swap(ks, kd);
    std::swap(ps, pd);
  }
  if (ks != k) {
    std::copy(ks, ks + n, k);
    if (p != nullptr) std::copy(ps, ps + n, p);
  }
}

}  // namespace vorn::par::radix
