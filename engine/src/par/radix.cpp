#include "par/radix.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::par::radix {

Lines::Lines(std::uint64_t* out, const std::uint64_t* first, std::uint64_t nb)
    : out_(out),
      offset_((reinterpret_cast<std::uintptr_t>(out) / sizeof(std::uint64_t)) & 7),
      first_(first, first + nb),
      lines_(std::make_unique_for_overwrite<Line[]>(nb)) {}

// The line of run b that ends at out[last] is complete.
void Lines::flush(std::uint64_t b, std::uint64_t last) {
  const Line& l = lines_[b];
  const std::uint64_t start = last - 7;
  if (last < first_[b] + 7) {  // the run starts inside this line
    for (std::uint64_t j = first_[b]; j <= last; ++j) out_[j] = l.v[(j + offset_) & 7];
    return;
  }
#if defined(__SSE2__)
  auto* d = reinterpret_cast<__m128i*>(out_ + start);
  const auto* q = reinterpret_cast<const __m128i*>(l.v);
  _mm_stream_si128(d, _mm_load_si128(q));
  _mm_stream_si128(d + 1, _mm_load_si128(q + 1));
  _mm_stream_si128(d + 2, _mm_load_si128(q + 2));
  _mm_stream_si128(d + 3, _mm_load_si128(q + 3));
#else
  std::copy(l.v, l.v + 8, out_ + start);
#endif
}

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

// Stable insertion sort by the bits above `low`, for runs too short to pay for the counts.
void insertion(std::uint64_t* k, std::uint64_t* p, std::uint64_t n, int low) {
  for (std::uint64_t i = 1; i < n; ++i) {
    const std::uint64_t x = k[i], y = p == nullptr ? 0 : p[i];
    std::uint64_t j = i;
    for (; j > 0 && (x >> low) < (k[j - 1] >> low); --j) {
      k[j] = k[j - 1];
      if (p != nullptr) p[j] = p[j - 1];
    }
    k[j] = x;
    if (p != nullptr) p[j] = y;
  }
}

}  // namespace

void sort_bucket(std::uint64_t* k, std::uint64_t* p, std::uint64_t n, std::vector<std::uint64_t>& scratch, int low);

namespace {

// Keys spread over many bits (the mantissas of floats) would take three or more passes from
// the bottom; one pass by the top digit leaves runs of a few keys each, which insertion
// finishes. A longer run is sorted again by its own range.
void split_top(std::uint64_t* k, std::uint64_t* p, std::uint64_t n, std::vector<std::uint64_t>& scratch, int low,
               std::uint64_t lo, int bits, int w) {
  const int shift = bits - w;
  const std::uint64_t nb = std::uint64_t{1} << w;
  scratch.resize(2 * n + nb + 1);
  std::uint64_t* k2 = scratch.data();
  std::uint64_t* p2 = k2 + n;
  std::uint64_t* at = p2 + n;
  std::fill(at, at + nb + 1, 0);
  auto digit = [&](std::uint64_t x) { return ((x >> low) - lo) >> shift; };
  for (std::uint64_t i = 0; i < n; ++i) ++at[digit(k[i]) + 1];
  for (std::uint64_t b = 0; b < nb; ++b) at[b + 1] += at[b];
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t pos = at[digit(k[i])]++;
    k2[pos] = k[i];
    if (p != nullptr) p2[pos] = p[i];
  }
  std::copy(k2, k2 + n, k);
  if (p != nullptr) std::copy(p2, p2 + n, p);
  // at[b] now ends run b, which starts where run b - 1 ends.
  std::vector<std::uint64_t> inner;
  for (std::uint64_t b = 0, start = 0; b < nb; start = at[b], ++b) {
    const std::uint64_t len = at[b] - start;
    if (len <= INSERTION_MAX)
      insertion(k + start, p == nullptr ? nullptr : p + start, len, low);
    else
      sort_bucket(k + start, p == nullptr ? nullptr : p + start, len, inner, low);
  }
}

}  // namespace

void sort_bucket(std::uint64_t* k, std::uint64_t* p, std::uint64_t n, std::vector<std::uint64_t>& scratch, int low) {
  if (n < 2) return;
  std::uint64_t lo = k[0] >> low, hi = lo;
  // The first look at a bucket since the scatter wrote it: fetched ahead, since the hardware
  // stops fetching at each small page.
  for (std::uint64_t i = 1; i < n; ++i) {
    __builtin_prefetch(k + i + 64);
    lo = std::min(lo, k[i] >> low), hi = std::max(hi, k[i] >> low);
  }
  if (lo == hi) return;
  if (n <= INSERTION_MAX) return insertion(k, p, n, low);
  // Digits no wider than the run needs: counting 2^11 buckets for 100 keys costs more than it saves.
  const int bits = 64 - std::countl_zero(hi - lo);
  const int widest = std::clamp(64 - std::countl_zero(n) - 1, 4, DIGIT_MAX);
  const int passes = (bits + widest - 1) / widest, w = (bits + passes - 1) / passes;
  if (passes >= 3) return split_top(k, p, n, scratch, low, lo, bits, widest);
  const std::uint64_t nb = std::uint64_t{1} << w, mask = nb - 1;
  scratch.resize(2 * n + std::uint64_t(passes) * nb);
  std::uint64_t* k2 = scratch.data();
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
