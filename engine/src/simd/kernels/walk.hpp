#pragma once
// The walk of an element-wise dyad over one output chunk. The chunk is cut into stretches in
// which each side either advances with the output (repeat count 1) or stays on one element
// (the rest of that element's block), so the loops inside need no division: the two
// quotients are formed once per chunk and every later index is counted on. Equal frames give
// one stretch, a scalar against a list one stretch, a list against a table one stretch per
// block. Every function here is static: each file, and so each level's build, keeps its own.
#include <cstdint>

#include "simd/kernels.hpp"

namespace vorn::simd::walk {

struct Cursor {
  std::uint64_t index;  // element read at the current position
  std::uint64_t left;   // positions still reading it; ~0 for a side that advances
  bool fixed;           // the side stays on one element (repeat count 2 or more)
};

static inline Cursor cursor(const Operand& s, std::uint64_t start) {
  if (s.repeat == 1) return {s.offset + start, ~std::uint64_t{0}, false};
  return {s.offset + start / s.repeat, s.repeat - start % s.repeat, true};
}

static inline void advance(Cursor& c, std::uint64_t n, std::uint64_t repeat) {
  if (!c.fixed) {
    c.index += n;
  } else if ((c.left -= n) == 0) {
    ++c.index;
    c.left = repeat;
  }
}

// seg(i, n, li, lfixed, ri, rfixed) for output positions start + i .. start + i + n - 1: the
// left side reads li (fixed) or li + k, the right side ri or ri + k.
template <class Seg>
static inline void stretches(const Operand& l, const Operand& r, std::uint64_t start, std::uint64_t count, Seg&& seg) {
  Cursor a = cursor(l, start), b = cursor(r, start);
  for (std::uint64_t i = 0; i < count;) {
    std::uint64_t n = count - i;
    if (a.left < n) n = a.left;
    if (b.left < n) n = b.left;
    seg(i, n, a.index, a.fixed, b.index, b.fixed);
    i += n;
    advance(a, n, l.repeat);
    advance(b, n, r.repeat);
  }
}

// Element by element: f(i, li, ri) for each output position in order, stopping when f gives
// false; the answer is false when it stopped.
template <class F>
static inline bool each(const Operand& l, const Operand& r, std::uint64_t start, std::uint64_t count, F&& f) {
  bool ok = true;
  stretches(l, r, start, count,
            [&](std::uint64_t i, std::uint64_t n, std::uint64_t li, bool lf, std::uint64_t ri, bool rf) {
              for (std::uint64_t k = 0; ok && k < n; ++k) ok = f(i + k, lf ? li : li + k, rf ? ri : ri + k);
            });
  return ok;
}

}  // namespace vorn::simd::walk
