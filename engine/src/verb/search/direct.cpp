#include "verb/search/direct.hpp"

#include <algorithm>
#include <span>
#include <type_traits>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "par/fill.hpp"
#include "simd/kernels.hpp"

namespace vorn::verb {

namespace {

// Codes lo .. lo + w - 1.
struct ShortRange {
  std::int64_t lo;
  std::uint64_t w;
};

// The range of the hay's codes when a table over it costs no more than a few words per atom.
template <class H>
std::optional<ShortRange> short_range(std::span<const H> hay, std::uint64_t m) {
  const std::uint64_t n = hay.size();
  if (n == 0) return std::nullopt;
  const unsigned __int128 most = 4 * (unsigned __int128)(n + m) + 4096;
  const auto span = [](std::int64_t lo, std::int64_t hi) {
    return (unsigned __int128)((__int128)hi - (__int128)lo) + 1;
  };
  std::int64_t lo = std::int64_t(hay[0]), hi = lo;
  // Block by block, so that a wide range is given up on where it shows, not after every atom.
  constexpr std::uint64_t BLOCK = 1 << 12;
  for (std::uint64_t start = 0; start < n; start += BLOCK) {
    for (const H v : hay.subspan(start, std::min(BLOCK, n - start))) {
      lo = std::min(lo, std::int64_t(v));
      hi = std::max(hi, std::int64_t(v));
    }
    if (span(lo, hi) > most) return std::nullopt;
  }
  return ShortRange{lo, std::uint64_t(span(lo, hi))};
}

// The bits of the codes the hay holds, over the range r.
template <class H>
std::vector<std::uint64_t> presence_bits(std::span<const H> hay, ShortRange r) {
  std::vector<std::uint64_t> bits((r.w + 63) / 64);
  for (const H v : hay) {
    const std::uint64_t d = std::uint64_t(std::int64_t(v)) - std::uint64_t(r.lo);
    bits[d / 64] |= std::uint64_t(1) << (d % 64);
  }
  return bits;
}

// Random reads and writes into a table past the cache wait on memory; asking this many atoms
// ahead keeps several of them in flight.
constexpr std::uint64_t TABLE_AHEAD = 16;
constexpr std::uint64_t SMALL_TABLE_BYTES = 16 << 10;

// Whether the table of first positions is the codes themselves: the hay holds 0 .. n-1 in
// order (J a., the byte characters; i. n), so that each answer is its code, n past them.
template <class I>
bool counts_from_zero(std::span<const I> first, ShortRange r, std::uint64_t n) {
  if (r.lo != 0 || r.w != n) return false;
  for (std::uint64_t d = 0; d < n; ++d)
    if (std::uint64_t(first[d]) != d) return false;
  return true;
}

// out[j] = min(code j, n) + add, codes read as unsigned (a negative one is past n); codes of
// 32 bits or less are bounded in 32 bits, where the loop stays in vector lanes, and characters
// (J a. i. text) take the level's widening kernel.
template <class P>
void clamped_codes(std::span<const P> nee, std::span<std::uint64_t> out, std::uint64_t n, std::uint64_t add) {
  const bool stream = simd::streams_pass<P, std::uint64_t>(out.size());
  par::fill_into(out, [codes = nee.data(), n, add, stream](std::uint64_t start, std::span<std::uint64_t> chunk) {
    const P* const q = codes + start;
    std::uint64_t* const o = chunk.data();
    const std::uint64_t len = chunk.size(), plus = add;
    if constexpr (std::is_same_v<P, char32_t>) {
      // n is the length of a table that stays in the nearest cache, so 32 bits hold it.
      simd::kernels().widen_codes(q, reinterpret_cast<std::int64_t*>(o), len, std::uint32_t(n), std::int64_t(plus),
                                  stream);
    } else if constexpr (sizeof(P) <= 4 && std::is_unsigned_v<P>) {
      const std::uint32_t top = std::uint32_t(n);
      for (std::uint64_t k = 0; k < len; ++k) o[k] = std::uint64_t(std::min(std::uint32_t(q[k]), top)) + plus;
    } else {
      for (std::uint64_t k = 0; k < len; ++k) o[k] = std::min(std::uint64_t(std::int64_t(q[k])), n) + plus;
    }
    return true;
  });
}

// out[j] = the answer for needle j, plus `add` (an index origin), over the table of `r`: of bits
// when only presence is asked, else of first positions (filled last to first, so the first of
// equal atoms stays). The probes only read the table, so they run on the pool.
template <class H, class P>
void find_in_range(std::span<const H> hay, std::span<const P> nee, ShortRange r, bool which,
                   std::span<std::uint64_t> out, std::uint64_t add) {
  const std::uint64_t n = hay.size(), w = r.w;
  const auto at = [&](auto v) { return std::uint64_t(std::int64_t(v)) - std::uint64_t(r.lo); };
  auto probe = [&](auto&& answer, auto&& ahead) {
    par::fill_into(out, [&](std::uint64_t start, std::span<std::uint64_t> chunk) {
      const std::uint64_t len = chunk.size();
      for (std::uint64_t k = 0; k < len; ++k) {
        if (k + TABLE_AHEAD < len) ahead(std::min(at(nee[start + k + TABLE_AHEAD]), w - 1));
        const std::uint64_t d = at(nee[start + k]);
        chunk[k] = (d < w ? answer(d) : n) + add;
      }
      return true;
    });
  };
  if (!which) {
    const std::vector<std::uint64_t> bits = presence_bits(hay, r);
    probe([&](std::uint64_t d) { return (bits[d / 64] >> (d % 64)) & 1 ? 0 : n; }, [](std::uint64_t) {});
    return;
  }
  // Positions in 32 bits where they fit: half the table, and random probes miss the cache less.
  // The table is fresh storage (advised for large pages, which spares the random probes most
  // address-translation misses), filled with `none` before the positions go in.
  auto positions = [&]<class I>(I none) {
    array::Fresh<I> block(w);
    const std::span<I> first = block.span();
    std::fill(first.begin(), first.end(), none);
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      // Last to first within a block and block after block from the end, so the first stays.
      const std::uint64_t b = n - hi, e = n - lo;
      for (std::uint64_t i = e; i-- > b;) {
        if (i >= b + TABLE_AHEAD) __builtin_prefetch(&first[at(hay[i - TABLE_AHEAD])], 1);
        first[at(hay[i])] = I(i);
      }
    });
    // A table that stays in the nearest cache (the codes of bytes, of letters) needs no asking
    // ahead; its pointers are held in locals, which the stores of the answers cannot change, so
    // each probe is one read of the table.
    if (w * sizeof(I) <= SMALL_TABLE_BYTES) {
      if (counts_from_zero<I>(first, r, n)) {
        clamped_codes(nee, out, n, add);
        return;
      }
      const I* const table = first.data();
      const P* const codes = nee.data();
      const std::uint64_t lo = std::uint64_t(r.lo);
      par::fill_into(out, [table, codes, lo, w, n, add](std::uint64_t start, std::span<std::uint64_t> chunk) {
        const I* const t = table;
        const P* const q = codes + start;
        const std::uint64_t base = lo, width = w, none = n, plus = add;
        std::uint64_t* const o = chunk.data();
        for (std::uint64_t k = 0, len = chunk.size(); k < len; ++k) {
          const std::uint64_t d = std::uint64_t(std::int64_t(q[k])) - base;
          o[k] = (d < width ? std::uint64_t(t[d]) : none) + plus;
        }
        return true;
      });
      return;
    }
    probe([&](std::uint64_t d) { return std::uint64_t(first[d]); },
          [&](std::uint64_t d) { __builtin_prefetch(&first[d]); });
  };
  if (n < UINT32_MAX) positions(std::uint32_t(n));
  else positions(n);
}

// Which codes meet: 1 booleans and integers, 2 characters, 0 none (no table).
int code_class(DataKind k) {
  if (k == DataKind::Bool || k == DataKind::I64) return 1;
  return k == DataKind::Char ? 2 : 0;
}

// Calls f with the atoms of d as a span of their own type; d's kind has a code class.
template <class F>
decltype(auto) with_codes(const Data& d, F&& f) {
  switch (d.kind()) {
    case DataKind::Bool: return f(d.view<std::uint8_t>());
    case DataKind::I64: return f(d.view<std::int64_t>());
    default: return f(d.view<char32_t>());
  }
}

// Calls f(hay span, needle span, range) when a table serves; else answers none.
template <class R, class F>
std::optional<R> with_table(const Data& hay, const Data& nee, F&& f) {
  const int c = code_class(hay.kind());
  if (c == 0 || c != code_class(nee.kind()) || hay.len() == 0 || nee.len() == 0) return std::nullopt;
  return with_codes(hay, [&](auto h) -> std::optional<R> {
    return with_codes(nee, [&](auto p) -> std::optional<R> {
      const auto r = short_range(h, p.size());
      if (!r) return std::nullopt;
      return f(h, p, *r);
    });
  });
}

}  // namespace

std::vector<std::uint64_t> direct_find(const Data& hay, const Data& nee, bool which) {
  auto out = with_table<std::vector<std::uint64_t>>(hay, nee, [&](auto h, auto p, ShortRange r) {
    std::vector<std::uint64_t> o(p.size());
    find_in_range(h, p, r, which, std::span<std::uint64_t>(o), 0);
    return o;
  });
  return out ? std::move(*out) : std::vector<std::uint64_t>{};
}

std::optional<Data> direct_member(const Data& hay, const Data& nee) {
  return with_table<Data>(hay, nee, [&](auto h, auto p, ShortRange r) {
    const std::vector<std::uint64_t> bits = presence_bits(h, r);
    const std::uint64_t* b = bits.data();
    const std::uint64_t lo = std::uint64_t(r.lo), w = r.w;
    array::Fresh<std::uint8_t> out(p.size());
    par::fill_into(out.span(), [&, b, lo, w](std::uint64_t start, std::span<std::uint8_t> chunk) {
      const auto* q = p.data() + start;
      std::uint8_t* o = chunk.data();
      for (std::uint64_t k = 0, len = chunk.size(); k < len; ++k) {
        const std::uint64_t d = std::uint64_t(std::int64_t(q[k])) - lo;
        o[k] = d < w && ((b[d / 64] >> (d % 64)) & 1);
      }
      return true;
    });
    return Data(std::move(out).into_buf());
  });
}

std::optional<Data> direct_index(const Data& hay, const Data& nee, std::int64_t origin) {
  return with_table<Data>(hay, nee, [&](auto h, auto p, ShortRange r) {
    array::Fresh<std::uint64_t> out(p.size());
    find_in_range(h, p, r, true, out.span(), std::uint64_t(origin));
    return Data(std::move(out).into_buf_as<std::int64_t>());
  });
}

std::optional<std::vector<std::uint64_t>> direct_nub(const Data& y) {
  if (code_class(y.kind()) == 0) return std::nullopt;
  return with_codes(y, [&](auto s) -> std::optional<std::vector<std::uint64_t>> {
    const auto r = short_range(s, 0);
    if (!r) return std::nullopt;
    const std::uint64_t n = s.size();
    std::vector<std::uint64_t> seen((r->w + 63) / 64), kept;
    // Once every code of the range has been seen, no later atom is new.
    std::uint64_t i = 0;
    while (i < n && kept.size() < r->w) {
      const std::uint64_t end = std::min(n, i + limits::POLL_BLOCK);
      for (; i < end && kept.size() < r->w; ++i) {
        const std::uint64_t d = std::uint64_t(std::int64_t(s[i])) - std::uint64_t(r->lo);
        const std::uint64_t bit = std::uint64_t(1) << (d % 64);
        if (!(seen[d / 64] & bit)) {
          seen[d / 64] |= bit;
          kept.push_back(i);
        }
      }
      limits::poll_now();
    }
    return kept;
  });
}

}  // namespace vorn::verb
