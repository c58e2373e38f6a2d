#include "rng/draw.hpp"

#include <bit>
#include <limits>

#include "limits/interrupt.hpp"

namespace vorn::rng {

namespace {

// Positions of the virtual list 0 .. n-1 that hold another value: open addressing, linear
// probing, never shrinking. A position absent from the table holds its own index.
class Displaced {
 public:
  explicit Displaced(std::uint64_t k) {
    const std::uint64_t cap = std::bit_ceil(std::max<std::uint64_t>(16, 4 * k));
    keys_.assign(cap, EMPTY);
    vals_.resize(cap);
    mask_ = cap - 1;
  }
  std::uint64_t get(std::uint64_t pos) const {
    for (std::uint64_t s = slot(pos);; s = (s + 1) & mask_) {
      if (keys_[s] == pos) return vals_[s];
      if (keys_[s] == EMPTY) return pos;
    }
  }
  void put(std::uint64_t pos, std::uint64_t v) {
    std::uint64_t s = slot(pos);
    while (keys_[s] != pos && keys_[s] != EMPTY) s = (s + 1) & mask_;
    keys_[s] = pos;
    vals_[s] = v;
  }

 private:
  // Positions are below 2^63, so the all-ones word never names one.
  static constexpr std::uint64_t EMPTY = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t slot(std::uint64_t pos) const {
    std::uint64_t h = pos * 0x9e3779b97f4a7c15ULL;
    return (h ^ (h >> 29)) & mask_;
  }
  std::vector<std::uint64_t> keys_, vals_;
  std::uint64_t mask_ = 0;
};

// Draws in steps, counted as work: many deals together, or one large one, answer a stop.
template <class F>
void in_steps(std::uint64_t k, F&& body) {
  constexpr std::uint64_t STEP = std::uint64_t{1} << 16;
  for (std::uint64_t lo = 0; lo < k; lo += STEP) {
    const std::uint64_t hi = k - lo < STEP ? k : lo + STEP;
    limits::poll_work(hi - lo);
    body(lo, hi);
  }
}

}  // namespace

std::uint64_t below(Mt19937& g, std::uint64_t n) {
  if (n <= 1) return 0;
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t limit = (0 - n) - top % n;  // 2^64 - n - ((2^64 - 1) mod n)
  while (true) {
    const std::uint64_t hi = g(), lo = g();
    const std::uint64_t c = (hi << 32) | lo;
    if (c <= limit) return c % n;
  }
}

double unit(Mt19937& g) {
  const std::uint64_t a = g() >> 5, b = g() >> 6;
  return double(a * 67108864 + b) * (1.0 / 9007199254740992.0);
}

std::vector<std::int64_t> deal(Mt19937& g, std::uint64_t k, std::uint64_t n) {
  std::vector<std::int64_t> out;
  out.reserve(k);
  // A dense list costs no more than the table when most of the range is dealt.
  if (n <= 4 * k) {
    std::vector<std::uint64_t> list(n);
    for (std::uint64_t i = 0; i < n; ++i) list[i] = i;
    in_steps(k, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) {
        const std::uint64_t j = i + below(g, n - i);
        out.push_back(std::int64_t(list[j]));
        list[j] = list[i];
      }
    });
    return out;
  }
  Displaced table(k);
  in_steps(k, [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) {
      const std::uint64_t j = i + below(g, n - i);
      const std::uint64_t a = table.get(j), b = table.get(i);
      table.put(j, b);
      out.push_back(std::int64_t(a));
    }
  });
  return out;
}

}  // namespace vorn::rng
