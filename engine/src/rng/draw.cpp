#include "rng/draw.hpp"

#include <bit>
#include <cstdlib>
#include <memory>
#include <new>
#include <limits>

#include "limits/interrupt.hpp"

namespace vorn::rng {

namespace {

// Positions of the virtual list 0 .. n-1 that hold another value: open addressing, linear
// probing, never shrinking, at most half full. A position absent from the table holds its own
// index. Slots are pairs of words of W bits, the key stored as position + 1 so that an empty
// slot is all zeros: the table comes zeroed from the system, untouched until drawn into, and
// costs no time to set up however large the deal.
template <class W>
class Displaced {
 public:
  explicit Displaced(std::uint64_t k) {
    const std::uint64_t cap = std::bit_ceil(std::max<std::uint64_t>(16, 2 * k));
    slots_.reset(static_cast<W*>(std::calloc(cap, 2 * sizeof(W))));
    if (!slots_) throw std::bad_alloc();
    mask_ = cap - 1;
  }
  std::uint64_t get(std::uint64_t pos) const {
    for (std::uint64_t s = slot(pos);; s = (s + 1) & mask_) {
      const W key = slots_[2 * s];
      if (key == pos + 1) return slots_[2 * s + 1];
      if (key == 0) return pos;
    }
  }
  void put(std::uint64_t pos, std::uint64_t v) {
    std::uint64_t s = slot(pos);
    while (slots_[2 * s] != pos + 1 && slots_[2 * s] != 0) s = (s + 1) & mask_;
    slots_[2 * s] = static_cast<W>(pos + 1);
    slots_[2 * s + 1] = static_cast<W>(v);
  }

 private:
  std::uint64_t slot(std::uint64_t pos) const {
    std::uint64_t h = pos * 0x9e3779b97f4a7c15ULL;
    return (h ^ (h >> 29)) & mask_;
  }
  struct Free {
    void operator()(W* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<W[], Free> slots_;
  std::uint64_t mask_ = 0;
};

// Draws in steps, counted as work: many deals together, or one large one, answer a stop. A draw
// takes two words of the generator and reaches the table at random, so it counts as many
// elements of a streaming loop.
template <class F>
void in_steps(std::uint64_t k, F&& body) {
  constexpr std::uint64_t STEP = std::uint64_t{1} << 16, DRAW_WORK = 16;
  for (std::uint64_t lo = 0; lo < k; lo += STEP) {
    const std::uint64_t hi = k - lo < STEP ? k : lo + STEP;
    limits::poll_work((hi - lo) * DRAW_WORK);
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
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) list[i] = i;
    });
    in_steps(k, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) {
        const std::uint64_t j = i + below(g, n - i);
        out.push_back(std::int64_t(list[j]));
        list[j] = list[i];
      }
    });
    return out;
  }
  const auto draw = [&](auto& table) {
    in_steps(k, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) {
        const std::uint64_t j = i + below(g, n - i);
        const std::uint64_t a = table.get(j), b = table.get(i);
        table.put(j, b);
        out.push_back(std::int64_t(a));
      }
    });
  };
  // Positions and values below n: half-width words hold them when n leaves room for the + 1.
  if (n < std::numeric_limits<std::uint32_t>::max()) {
    Displaced<std::uint32_t> table(k);
    draw(table);
  } else {
    Displaced<std::uint64_t> table(k);
    draw(table);
  }
  return out;
}

}  // namespace vorn::rng
