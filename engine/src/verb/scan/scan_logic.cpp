// Running scans of the primitives whose every prefix (or suffix) result follows from the one
// before: boolean or, and, not-equal, equal and less, integer gcd and lcm, and the alternating
// sums of a prefix minus. Each declines (none) where a running value could differ from the
// reduction of every prefix on its own: then the driver evaluates prefix by prefix.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "simd/kernels.hpp"
#include "simd/kernels/gcd.hpp"

#include "verb/scan/blocks.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::verb {

namespace {

using U8 = std::uint8_t;

// Rows in scan order: first(j) sets the first row's atom j from the item, next(prev, item, j)
// gives a later row's atom from the row before it in scan order.
template <class A, class E, class First, class Next>
array::Buf<A> rows(const E* x, std::uint64_t items, std::uint64_t atoms, bool suffix, First first, Next next) {
  array::Fresh<A> out(items * atoms);  // every row is written
  A* const base = out.span().data();
  each_row(items, atoms, [&](std::uint64_t k) {
    const std::uint64_t i = suffix ? items - 1 - k : k;
    const E* e = x + i * atoms;
    A* o = base + i * atoms;
    if (k == 0) {
      for (std::uint64_t j = 0; j < atoms; ++j) o[j] = first(e[j], j);
    } else {
      const A* p = suffix ? o + atoms : o - atoms;
      for (std::uint64_t j = 0; j < atoms; ++j) o[j] = next(p[j], e[j], j);
    }
    return true;
  });
  return std::move(out).into_buf();
}

// The running and (d = 0) or or (d = 1) of a list of n booleans, as elements of type A: every
// running value before the first d in scan order is the other value, every one from it on is
// d. Found and written in blocks, so a long list answers a stop.
template <class A>
Data decided_scan(const U8* x, std::uint64_t n, bool suffix, U8 d) {
  std::uint64_t at = n;  // in scan order: the first d is the at-th running value
  limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
    if (at != n) return;
    if (suffix) {
      const void* p = memrchr(x + n - hi, d, hi - lo);
      if (p) at = n - 1 - std::uint64_t(static_cast<const U8*>(p) - x);
    } else {
      const void* p = std::memchr(x + lo, d, hi - lo);
      if (p) at = std::uint64_t(static_cast<const U8*>(p) - x);
    }
  });
  array::Fresh<A> out(n);
  A* o = out.span().data();
  const A yes = d, no = d ^ 1;
  limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
    // Scan positions lo..hi-1 stand at memory lo..hi-1, or mirrored for a suffix.
    const std::uint64_t mid = std::clamp(at, lo, hi);
    A* first = suffix ? o + n - hi : o + lo;
    if (suffix) {
      std::fill_n(first, hi - mid, yes);
      std::fill_n(first + (hi - mid), mid - lo, no);
    } else {
      std::fill_n(first, mid - lo, no);
      std::fill_n(first + (mid - lo), hi - mid, yes);
    }
  });
  return Data(std::move(out).into_buf());
}

// Boolean scans. Or, and, not-equal and equal are associative and commutative, so a running
// value is every prefix's and suffix's reduction. Less from the right is 1 only for a 1 with
// no 1 before it in the prefix (x0 < x1 < ... < xi is ~x0 *. ... *. ~x(i-1) *. xi), and
// for a suffix it is ~xi *. the next suffix's result.
// The running not-equal of a list of n booleans, its running parity, eight bytes at a time:
// a word's parities in scan order by three shifts, the parity before it XORed into every
// byte. Bytes hold 0 or 1, so no bit moves into another byte's. In blocks, carried between
// them, so a long list answers a stop.
Data parity_scan(const U8* x, std::uint64_t n, bool suffix) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  array::Fresh<U8> out(n);
  U8* o = out.span().data();
  std::uint64_t carry = 0;
  limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
    std::uint64_t w;
    if (!suffix) {
      std::uint64_t i = lo;
      for (; i + 8 <= hi; i += 8) {
        std::memcpy(&w, x + i, 8);
        w ^= w << 8;
        w ^= w << 16;
        w ^= w << 32;
        w ^= carry * ONES;
        std::memcpy(o + i, &w, 8);
        carry = w >> 56;
      }
      for (; i < hi; ++i) o[i] = static_cast<U8>(carry ^= x[i]);
    } else {
      // Scan positions lo..hi-1 are the elements n-1-lo down to n-hi.
      std::uint64_t e = n - lo;
      for (; e >= n - hi + 8; e -= 8) {
        std::memcpy(&w, x + e - 8, 8);
        w ^= w >> 8;
        w ^= w >> 16;
        w ^= w >> 32;
        w ^= carry * ONES;
        std::memcpy(o + e - 8, &w, 8);
        carry = w & 0xFF;
      }
      for (; e > n - hi; --e) o[e - 1] = static_cast<U8>(carry ^= x[e - 1]);
    }
  });
  return Data(std::move(out).into_buf());
}

std::optional<Data> bool_scan(ScalarDyad op, const U8* x, std::uint64_t items, std::uint64_t atoms, bool suffix) {
  auto same = [](U8 e, std::uint64_t) { return e; };
  auto go = [&](auto f) { return Data(rows<U8>(x, items, atoms, suffix, same, [f](U8 p, U8 e, std::uint64_t) {
                            return static_cast<U8>(f(p, e));
                          })); };
  if (atoms == 1 && op == ScalarDyad::Ne) return parity_scan(x, items, suffix);
  if (atoms == 1 && (op == ScalarDyad::Gcd || op == ScalarDyad::Lcm))
    return decided_scan<U8>(x, items, suffix, op == ScalarDyad::Gcd ? 1 : 0);
  // Times and minimum of booleans run as and, maximum as or; their running values are integers.
  if (atoms == 1 && (op == ScalarDyad::Mul || op == ScalarDyad::Min || op == ScalarDyad::Max))
    return decided_scan<std::int64_t>(x, items, suffix, op == ScalarDyad::Max ? 1 : 0);
  switch (op) {
    case ScalarDyad::Gcd: return go([](U8 p, U8 e) { return p | e; });
    case ScalarDyad::Lcm: return go([](U8 p, U8 e) { return p & e; });
    case ScalarDyad::Ne: return go([](U8 p, U8 e) { return p ^ e; });
    case ScalarDyad::Eq: return go([](U8 p, U8 e) { return p == e; });
    case ScalarDyad::Lt:
      if (suffix) return go([](U8 p, U8 e) { return p & (e ^ 1); });
      {
        std::vector<U8> seen(atoms);  // a 1 met in the prefix so far, per atom
        return Data(rows<U8>(
            x, items, atoms, false,
            [&](U8 e, std::uint64_t j) {
              seen[j] = e;
              return e;
            },
            [&](U8, U8 e, std::uint64_t j) {
              const U8 r = e & (seen[j] ^ 1);
              seen[j] |= e;
              return r;
            }));
      }
    default: return std::nullopt;
  }
}

// Integer gcd and lcm are associative and commutative, and the tolerant gcd (a zero gives
// the other operand as it is) is too, so a running value is every prefix's and suffix's
// reduction wherever no step of the reduction's own order leaves 64 bits. A suffix's running
// value takes the reduction's steps; a prefix's reduction, from its right end, takes the gcd
// or lcm of each stretch that ends it, which divides that of the prefix's nonzero elements.
// Declines on -2^63 (a gcd with 0 would leave 64 bits), on a prefix whose nonzero elements
// have an lcm past 64 bits, and where a running value leaves them.
std::optional<Data> gcd_lcm_scan(bool lcm, bool tolerant, std::span<const std::int64_t> x, std::uint64_t items,
                                 std::uint64_t atoms, bool suffix) {
  const std::uint64_t n = items * atoms;
  bool fit = true;
  std::vector<std::uint64_t> whole(lcm && !suffix ? atoms : 0, 1);  // the lcm of the nonzero elements, per atom
  limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) fit &= x[i] != INT64_MIN;
    if (!whole.empty())
      for (std::uint64_t i = lo; i < hi && fit; ++i) {
        std::uint64_t& w = whole[atoms == 1 ? 0 : i % atoms];
        if (x[i] != 0) fit = simd::steps::lcm_into(w, simd::steps::magnitude(x[i]), w);
      }
  });
  if (!fit) return std::nullopt;
  if (atoms == 1) {
    // In blocks of the scan's order, the running value carried between them.
    const simd::Kernels& k = simd::kernels();
    array::Fresh<std::int64_t> out(n);
    std::int64_t* o = out.span().data();
    const std::uint64_t first = suffix ? n - 1 : 0;
    o[first] = x[first];
    bool fits = true;
    limits::in_blocks(n - 1, [&](std::uint64_t lo, std::uint64_t hi) {
      if (!fits) return;
      // Scan positions 1 + lo .. 1 + hi - 1: elements from there up, or down from n - 2 - lo.
      const std::uint64_t at = suffix ? n - 1 - hi : 1 + lo, len = hi - lo;
      const std::int64_t carry = suffix ? o[at + len] : o[at - 1];
      fits = k.scan_gcd_i64(lcm, tolerant, x.data() + at, len, suffix, carry, o + at) == len;
    });
    if (!fits) return std::nullopt;
    return Data(std::move(out).into_buf());
  }
  bool fits = true;
  auto step = [&](std::int64_t p, std::int64_t e, std::uint64_t) -> std::int64_t {
    std::int64_t r = 0;
    fits = fits && simd::steps::running_step(lcm, tolerant, e, p, r);
    return r;
  };
  auto out = rows<std::int64_t>(x.data(), items, atoms, suffix, [](std::int64_t e, std::uint64_t) { return e; }, step);
  if (!fits) return std::nullopt;
  return Data(std::move(out));
}

// A prefix minus from the right is the alternating sum x0 - x1 + x2 - ...: each item's sign
// is fixed by its position. Running values within 2^62 keep every partial sum of every
// prefix, in any order, within 64 bits; beyond that the scan declines.
template <class E>
std::optional<Data> alternating_scan(const E* x, std::uint64_t items, std::uint64_t atoms) {
  constexpr std::int64_t BOUND = std::int64_t(1) << 62;
  bool over = false;
  std::uint64_t k = 0;  // the item in hand
  auto check = [&](std::int64_t v) {
    over |= v > BOUND || v < -BOUND;
    return v;
  };
  auto out = rows<std::int64_t>(
      x, items, atoms, false, [&](E e, std::uint64_t) { return check(std::int64_t(e)); },
      [&](std::int64_t p, E e, std::uint64_t j) {
        if (j == 0) ++k;
        const std::int64_t v = std::int64_t(e);
        // Once a value has left the bound the answer is thrown away: no more steps, none that wrap.
        if (over || v > BOUND || v < -BOUND) {
          over = true;
          return p;
        }
        return check(k % 2 ? p - v : p + v);
      });
  if (over) return std::nullopt;
  return Data(std::move(out));
}

}  // namespace

std::optional<Data> logic_scan(ScalarDyad op, const Array& y, std::uint64_t items, std::uint64_t atoms, bool suffix,
                               bool tolerant_gcd) {
  if (items < 2 || atoms == 0) return std::nullopt;
  const DataKind k = y.kind();
  if (k == DataKind::Bool) {
    const U8* x = y.data.view<U8>().data();
    if (op == ScalarDyad::Sub) return suffix ? std::nullopt : alternating_scan(x, items, atoms);
    return bool_scan(op, x, items, atoms, suffix);
  }
  if (k != DataKind::I64) return std::nullopt;
  const auto x = y.data.view<std::int64_t>();
  if (op == ScalarDyad::Sub) return suffix ? std::nullopt : alternating_scan(x.data(), items, atoms);
  if (op == ScalarDyad::Gcd || op == ScalarDyad::Lcm)
    return gcd_lcm_scan(op == ScalarDyad::Lcm, tolerant_gcd, x, items, atoms, suffix);
  return std::nullopt;
}

}  // namespace vorn::verb
