// Grouping items by key, and the verbs that apply an operand to each group: J key and
// oblique, APL ⌸. Exact keys are hashed (small integer ranges index a table directly);
// tolerant and nested keys are matched against each group's first item.
#include "verb/partition/key.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <limits>
#include <type_traits>

#include "array/fresh.hpp"
#include "limits/limits.hpp"
#include "par/fill.hpp"
#include "par/map.hpp"
#include "par/pool.hpp"
#include "par/radix.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/interp.hpp"
#include "verb/search/order.hpp"
#include "verb/search/words.hpp"
#include "verb/partition/pieces.hpp"
#include "verb/structural/structural.hpp"
#include "verb/search/match.hpp"
#include "verb/search/matcher.hpp"

namespace vorn::verb {

namespace {

// Initial capacity of a grouping table, in groups.
constexpr std::uint64_t TABLE_START = 65536;
// A directly indexed table spans at most this many values.
constexpr std::uint64_t DIRECT_SPAN = std::uint64_t{1} << 24;
// Narrow keys of lists from this long are grouped on the pool, one chunk a thread.
constexpr std::uint64_t PLAN_ITEMS = std::uint64_t{1} << 20;
constexpr std::uint64_t PLAN_SPAN = std::uint64_t{1} << 16;
constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

// A float's bits with both zeros as one value.
std::uint64_t fbits(double d) {
  if (d == 0) d = 0.0;
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

std::uint64_t spread(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

// Where a grouping puts its answer: sink(i, g) for item i in group g, groups numbered in
// order of first occurrence (a new group is always the next number).
// The groups of narrow integer keys found on the pool: the group of each value (less `base`)
// and the size of each group.
struct Plan {
  std::int64_t base = 0;
  std::vector<std::uint32_t> group;
  std::vector<std::int64_t> counts;
};

struct IdSink {
  std::vector<std::uint64_t> ids;
  void operator()(std::uint64_t i, std::uint64_t g) { ids[i] = g; }
  template <class T>
  void take(const Plan& p, std::span<const T> v) {
    const std::uint64_t n = v.size(), chunks = par::threads(), chunk = (n + chunks - 1) / chunks;
    par::map_indexed(chunks, [&](std::uint64_t k) {
      for (std::uint64_t i = k * chunk; i < std::min(n, (k + 1) * chunk); ++i)
        ids[i] = p.group[static_cast<std::uint64_t>(static_cast<std::int64_t>(v[i]) - p.base)];
      return 0;
    });
  }
};
struct CountSink {
  std::vector<std::int64_t> counts;
  std::optional<array::Fresh<std::int64_t>> made;  // the counts, when a partitioned count wrote them
  template <class T>
  void take(Plan& p, std::span<const T>) {
    counts = std::move(p.counts);
  }
  void operator()(std::uint64_t, std::uint64_t g) {
    if (g == counts.size())
      counts.push_back(1);
    else
      ++counts[g];
  }
};

// The positions of every group: from the plan, each chunk of the pool counts its items per
// group and then writes them at its own offsets, so no group number per item is kept.
struct PositionSink {
  IdSink ids;
  std::optional<Groups> done;
  void operator()(std::uint64_t i, std::uint64_t g) { ids(i, g); }
  template <class T>
  void take(const Plan& p, std::span<const T> v) {
    ids.ids = {};
    const std::uint64_t n = v.size(), groups = p.counts.size(), chunks = par::threads(),
                        chunk = (n + chunks - 1) / chunks;
    auto group_of = [&](std::uint64_t i) {
      return p.group[static_cast<std::uint64_t>(static_cast<std::int64_t>(v[i]) - p.base)];
    };
    std::vector<std::vector<std::uint64_t>> at = par::map_indexed(chunks, [&](std::uint64_t k) {
      std::vector<std::uint64_t> c(groups, 0);
      for (std::uint64_t i = k * chunk; i < std::min(n, (k + 1) * chunk); ++i) ++c[group_of(i)];
      return c;
    });
    Groups out;
    out.offsets.assign(groups + 1, 0);
    for (std::uint64_t g = 0; g < groups; ++g) out.offsets[g + 1] = out.offsets[g] + static_cast<std::uint64_t>(p.counts[g]);
    std::vector<std::uint64_t> run(out.offsets.begin(), out.offsets.end() - 1);
    for (auto& c : at)
      for (std::uint64_t g = 0; g < groups; ++g) {
        const std::uint64_t count = c[g];
        c[g] = run[g];
        run[g] += count;
      }
    out.pos.resize(n);
    par::map_indexed(chunks, [&](std::uint64_t k) {
      std::vector<std::uint64_t>& next = at[k];
      for (std::uint64_t i = k * chunk; i < std::min(n, (k + 1) * chunk); ++i) out.pos[next[group_of(i)]++] = i;
      return 0;
    });
    done = std::move(out);
  }
};

// Table capacity for a first guess of `n` groups, a power of two.
std::uint64_t start_capacity(std::uint64_t n) {
  std::uint64_t cap = 16;
  while (cap < 2 * std::min(n, TABLE_START)) cap <<= 1;
  return cap;
}

// Counting the groups of many one-word keys: a table of every group outgrows the caches, and
// nearly every probe misses. Instead the items are scattered by the top bits of their hash
// into parts of a few thousand items each, every part counted with a small table that stays in
// cache, and the groups of all parts merged by first position, one range of positions at a
// time. The hash is a bijection of the word, so equal hashes are equal keys.
constexpr std::uint64_t PART_ITEMS = std::uint64_t{1} << 18;   // lists from this long may be partitioned
constexpr std::uint64_t PART_SAMPLE = std::uint64_t{1} << 14;  // first items whose keys are counted to decide
constexpr std::uint64_t PART_SIZE = std::uint64_t{1} << 13;    // items per part aimed at
constexpr int PART_BITS_MAX = 10;                              // at most 1024 parts, for a scatter that streams
constexpr std::uint64_t PART_TABLE_START = std::uint64_t{1} << 14;  // groups a first table holds at most
constexpr std::uint64_t PART_AHEAD = 8;                        // items ahead whose slot is fetched
constexpr std::uint64_t MERGE_SPAN = std::uint64_t{1} << 15;   // positions merged at a time
constexpr std::uint64_t MERGE_AHEAD = 64;                      // groups of a part fetched for the next span

// Whether the first items show keys distinct often enough (a quarter of them or more) that
// the groups of the whole list will not fit a table in cache.
template <class Word>
bool many_groups(std::uint64_t n, const Word& word) {
  std::vector<std::uint64_t> s(std::min(n, PART_SAMPLE));
  for (std::uint64_t i = 0; i < s.size(); ++i) s[i] = word(i);
  std::sort(s.begin(), s.end());
  const auto distinct = static_cast<std::uint64_t>(std::unique(s.begin(), s.end()) - s.begin());
  return 4 * distinct >= s.size();
}

// Storage that is written before it is read.
template <class T>
std::unique_ptr<T[], array::GiveFresh> unset(std::uint64_t n) {
  const array::FreshBlock b = array::fresh_block(n, sizeof(T));
  return std::unique_ptr<T[], array::GiveFresh>(static_cast<T*>(b.at), array::GiveFresh{b.cap});
}

// The size of every group of the n words, groups in order of first occurrence. Idx holds an
// item's position.
template <class Idx, class Word>
array::Fresh<std::int64_t> partitioned_counts(std::uint64_t n, const Word& word) {
  int bits = 1;
  while (bits < PART_BITS_MAX && (n >> bits) > PART_SIZE) ++bits;
  const std::uint64_t nb = std::uint64_t{1} << bits;
  const int shift = 64 - bits;
  auto part_of = [shift](std::uint64_t h) { return h >> shift; };

  // Scatter: each chunk counts its items per part, then writes them at its own offsets, so a
  // part holds its items in ascending position whatever the thread count.
  const par::Chunks ch(n, par::radix::SCATTER_CHUNKS_MAX);
  std::vector<std::uint64_t> at(ch.m * nb, 0);
  par::radix::each_chunk(ch.m, ch.parallel, [&](std::uint64_t k) {
    const auto [a, b] = ch.bounds(k);
    par::radix::count_digits(at.data() + k * nb, nb, a, b,
                             [&](std::uint64_t i) { return part_of(spread(word(i))); });
  });
  std::vector<std::uint64_t> starts(nb + 1);
  std::uint64_t run = 0;
  for (std::uint64_t b = 0; b < nb; ++b) {
    starts[b] = run;
    for (std::uint64_t k = 0; k < ch.m; ++k) {
      const std::uint64_t x = at[k * nb + b];
      at[k * nb + b] = run;
      run += x;
    }
  }
  starts[nb] = n;
  auto hs = unset<std::uint64_t>(n);
  auto ix = unset<Idx>(n);
  par::radix::each_chunk(ch.m, ch.parallel, [&](std::uint64_t k) {
    const auto [a, b] = ch.bounds(k);
    std::uint64_t* next = at.data() + k * nb;
    std::uint64_t* const h_out = hs.get();
    Idx* const i_out = ix.get();
    par::radix::in_blocks(a, b, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) {
        const std::uint64_t h = spread(word(i)), p = next[part_of(h)]++;
        // A part's next line is asked for ahead of its writes: too many parts are written at
        // once for the hardware to follow.
        __builtin_prefetch(h_out + p + 8, 1);
        __builtin_prefetch(i_out + p + 16, 1);
        h_out[p] = h;
        i_out[p] = static_cast<Idx>(i);
      }
    });
  });

  // Each part alone: its groups in order of first occurrence, their counts and first positions
  // written over the start of the part as they open (a group's number never passes the item
  // that opens it, which has been read by then). A slot belongs to the current table only when
  // it bears its stamp, so a table is never cleared.
  std::vector<std::uint64_t> groups_in(nb, 0);
  auto count_parts = [&](std::uint64_t b0, std::uint64_t b1) {
    struct Slot {
      std::uint64_t h;
      Idx group, stamp;
    };
    std::vector<Slot> slots, live;
    Idx stamp = 0;
    std::uint64_t cap = 0;
    auto fresh_table = [&](std::uint64_t c) {
      cap = c;
      if (slots.size() < cap) slots.assign(cap, Slot{0, 0, 0}), stamp = 0;
      ++stamp;
    };
    for (std::uint64_t b = b0; b < b1; ++b) {
      const std::uint64_t s = starts[b], len = starts[b + 1] - s;
      if (len == 0) continue;
      limits::poll();
      std::uint64_t c = 16;
      while (c < 2 * std::min(len, PART_TABLE_START)) c <<= 1;
      fresh_table(c);
      std::uint64_t* const k = hs.get() + s;  // the items' hashes, then the groups' counts
      Idx* const f = ix.get() + s;             // the items' positions, then the groups' first positions
      std::uint64_t groups = 0;
      for (std::uint64_t p = 0; p < len; ++p) {
        // The slot of an item a few ahead is fetched early: the table lies in L2 at best.
        if (p + PART_AHEAD < len) __builtin_prefetch(&slots[k[p + PART_AHEAD] & (cap - 1)]);
        if (((s + p) & (par::radix::POLL_BLOCK - 1)) == 0) limits::poll_now();  // one part may hold most items
        const std::uint64_t h = k[p];
        std::uint64_t q = h & (cap - 1);
        while (slots[q].stamp == stamp && slots[q].h != h) q = (q + 1) & (cap - 1);
        if (slots[q].stamp == stamp) {
          ++k[slots[q].group];
          continue;
        }
        slots[q] = Slot{h, static_cast<Idx>(groups), stamp};
        k[groups] = 1;
        f[groups] = f[p];
        if (2 * ++groups > cap) {
          live.clear();
          for (std::uint64_t r = 0; r < cap; ++r)
            if (slots[r].stamp == stamp) live.push_back(slots[r]);
          fresh_table(2 * cap);
          for (const Slot& e : live) {
            std::uint64_t r = e.h & (cap - 1);
            while (slots[r].stamp == stamp) r = (r + 1) & (cap - 1);
            slots[r] = Slot{e.h, e.group, stamp};
          }
        }
      }
      groups_in[b] = groups;
    }
  };
  if (ch.parallel)
    par::on_pool([&] { par::radix::split_buckets(starts.data(), 0, nb, count_parts); });
  else
    count_parts(0, nb);

  // Merge by first position, MERGE_SPAN positions at a time: each part's groups are in
  // ascending first position, so a cursor per part walks them; a span's counts are laid at
  // their positions, then read back in order.
  std::uint64_t total = 0;
  for (const std::uint64_t g : groups_in) total += g;
  array::Fresh<std::int64_t> made(total);  // never zeroed: the merge writes every count
  std::int64_t* const out = made.span().data();
  const std::uint64_t spans = (n + MERGE_SPAN - 1) / MERGE_SPAN;
  auto merge = [&](std::uint64_t r0, std::uint64_t r1) {
    std::vector<std::uint64_t> cur(nb);
    std::uint64_t o = 0;
    const std::uint64_t from = r0 * MERGE_SPAN;
    for (std::uint64_t b = 0; b < nb; ++b) {
      const Idx* f = ix.get() + starts[b];
      cur[b] = static_cast<std::uint64_t>(std::lower_bound(f, f + groups_in[b], from) - f);
      o += cur[b];
    }
    std::vector<std::uint64_t> laid(MERGE_SPAN);
    for (std::uint64_t r = r0; r < r1; ++r) {
      limits::poll();
      const std::uint64_t lo = r * MERGE_SPAN, hi = std::min(n, lo + MERGE_SPAN);
      std::fill(laid.begin(), laid.end(), 0);
      for (std::uint64_t b = 0; b < nb; ++b) {
        const std::uint64_t s = starts[b], end = groups_in[b];
        const Idx* const f = ix.get() + s;
        const std::uint64_t* const k = hs.get() + s;
        std::uint64_t c = cur[b];
        for (; c < end && f[c] < hi; ++c) laid[f[c] - lo] = k[c];
        cur[b] = c;
        // What the part gives to the next span, fetched now: it is read after every other part.
        for (std::uint64_t q = 0; q < MERGE_AHEAD; q += 8) __builtin_prefetch(k + c + q);
        for (std::uint64_t q = 0; q < MERGE_AHEAD; q += 16) __builtin_prefetch(f + c + q);
      }
      for (std::uint64_t p = 0; p < hi - lo; ++p)
        if (laid[p] != 0) out[o++] = static_cast<std::int64_t>(laid[p]);
    }
  };
  const std::uint64_t t = ch.parallel ? std::min<std::uint64_t>(spans, par::CHUNKS_PER_THREAD * par::threads()) : 1;
  const std::uint64_t per = (spans + t - 1) / t;
  par::radix::each_chunk(t, ch.parallel, [&](std::uint64_t k) {
    merge(std::min(spans, k * per), std::min(spans, (k + 1) * per));
  });
  return made;
}

// Items of one word each: the slots hold the word itself, so a probe reads one place. The slot
// of an item some places ahead is fetched early, as the table soon outgrows the caches; once a
// first stretch of items shows how fast groups open, the table is grown at once to the size the
// whole list would need, instead of doubling its way there.
template <class Word, class Sink>
std::uint64_t hash_words(std::uint64_t n, const Word& word, Sink& sink) {
  struct Slot {
    std::uint64_t key, group;  // group + 1; 0 is free
  };
  constexpr std::uint64_t AHEAD = 16, SAMPLE = 1 << 16, MOST = std::uint64_t(1) << 24;
  if constexpr (std::is_same_v<Sink, CountSink>) {
    if (n >= PART_ITEMS && many_groups(n, word)) {
      sink.made.emplace(n <= std::numeric_limits<std::uint32_t>::max() ? partitioned_counts<std::uint32_t>(n, word)
                                                                         : partitioned_counts<std::uint64_t>(n, word));
      return sink.made->span().size();
    }
  }
  std::uint64_t cap = start_capacity(n), groups = 0;
  std::vector<Slot> slots = par::zeroed<Slot>(cap);
  auto grow = [&](std::uint64_t to) {
    std::vector<Slot> old = par::zeroed<Slot>(to);
    old.swap(slots);
    cap = to;
    for (const Slot& e : old) {
      if (e.group == 0) continue;
      std::uint64_t t = spread(e.key) & (cap - 1);
      while (slots[t].group != 0) t = (t + 1) & (cap - 1);
      slots[t] = e;
    }
  };
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i + AHEAD < n) __builtin_prefetch(&slots[spread(word(i + AHEAD)) & (cap - 1)]);
    if (i == SAMPLE && n > 2 * SAMPLE) {
      // Groups so far, scaled to the whole list, at the load the doubling keeps.
      const unsigned __int128 expect = (unsigned __int128)groups * n / SAMPLE;
      std::uint64_t want = cap;
      while (want < MOST && 5 * expect > (unsigned __int128)3 * want) want <<= 1;
      if (want > cap) grow(want);
    }
    const std::uint64_t k = word(i);
    std::uint64_t s = spread(k) & (cap - 1);
    while (slots[s].group != 0 && slots[s].key != k) s = (s + 1) & (cap - 1);
    if (slots[s].group == 0) {
      slots[s] = Slot{k, ++groups};
      if (5 * groups > 3 * cap) grow(2 * cap);
      sink(i, groups - 1);
    } else {
      sink(i, slots[s].group - 1);
    }
  }
  return groups;
}

// Items 0 .. n-1 of w words each (word(i, k) is word k of item i), grouped by equal words
// through an open-addressing table of groups that doubles at half load.
template <class Word, class Sink>
std::uint64_t hash_groups(std::uint64_t n, std::uint64_t w, const Word& word, Sink& sink) {
  if (w == 1) return hash_words(n, [&](std::uint64_t i) { return word(i, 0); }, sink);
  std::vector<std::uint64_t> reps, hashes;
  auto hash_of = [&](std::uint64_t i) {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (std::uint64_t k = 0; k < w; ++k) h = spread(h ^ word(i, k));
    return h;
  };
  auto same = [&](std::uint64_t i, std::uint64_t j) {
    for (std::uint64_t k = 0; k < w; ++k)
      if (word(i, k) != word(j, k)) return false;
    return true;
  };
  std::uint64_t cap = start_capacity(n);
  std::vector<std::uint64_t> slots(cap, 0);  // group + 1; 0 is free
  auto place = [&](std::uint64_t h, std::uint64_t g) {
    std::uint64_t s = h & (cap - 1);
    while (slots[s] != 0) s = (s + 1) & (cap - 1);
    slots[s] = g + 1;
  };
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t h = hash_of(i);
    std::uint64_t s = h & (cap - 1);
    while (true) {
      const std::uint64_t e = slots[s];
      if (e == 0) {
        const std::uint64_t g = reps.size();
        reps.push_back(i);
        hashes.push_back(h);
        slots[s] = g + 1;
        sink(i, g);
        if (2 * reps.size() > cap) {
          cap *= 2;
          slots.assign(cap, 0);
          for (std::uint64_t k = 0; k < reps.size(); ++k) place(hashes[k], k);
        }
        break;
      }
      if (hashes[e - 1] == h && same(i, reps[e - 1])) {
        sink(i, e - 1);
        break;
      }
      s = (s + 1) & (cap - 1);
    }
  }
  return reps.size();
}

// The smallest and largest values.
template <class T>
std::pair<std::int64_t, std::int64_t> bounds(std::span<const T> v) {
  std::int64_t lo = static_cast<std::int64_t>(v[0]), hi = lo;
  for (const T x : v) {
    lo = std::min(lo, static_cast<std::int64_t>(x));
    hi = std::max(hi, static_cast<std::int64_t>(x));
  }
  return {lo, hi};
}

template <class T>
std::pair<std::int64_t, std::int64_t> bounds_on_pool(std::span<const T> v) {
  const std::uint64_t n = v.size(), chunks = par::threads(), chunk = (n + chunks - 1) / chunks;
  auto parts = par::map_indexed(chunks, [&](std::uint64_t k) {
    const std::uint64_t a = std::min(n, k * chunk), b = std::min(n, a + chunk);
    return a == b ? bounds(v.subspan(0, 1)) : bounds(v.subspan(a, b - a));
  });
  std::pair<std::int64_t, std::int64_t> out = parts[0];
  for (const auto& p : parts) out = {std::min(out.first, p.first), std::max(out.second, p.second)};
  return out;
}

// Narrow integer keys of a long list on the pool: each chunk counts its values and notes where
// each first appears; merged, the first appearances number the groups.
template <class T>
Plan parallel_plan(std::span<const T> v, std::int64_t base, std::uint64_t span) {
  const std::uint64_t n = v.size(), chunks = par::threads(), chunk = (n + chunks - 1) / chunks, width = span + 1;
  struct Part {
    std::vector<std::uint64_t> first, count;
  };
  std::vector<Part> parts = par::map_indexed(chunks, [&](std::uint64_t k) {
    Part p{std::vector<std::uint64_t>(width, UINT64_MAX), std::vector<std::uint64_t>(width, 0)};
    for (std::uint64_t i = k * chunk; i < std::min(n, (k + 1) * chunk); ++i) {
      const std::uint64_t at = static_cast<std::uint64_t>(static_cast<std::int64_t>(v[i]) - base);
      if (p.count[at]++ == 0) p.first[at] = i;
    }
    return p;
  });
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // first position, value less base
  std::vector<std::uint64_t> total(width, 0);
  for (std::uint64_t at = 0; at < width; ++at) {
    std::uint64_t first = UINT64_MAX;
    for (const Part& p : parts) {
      total[at] += p.count[at];
      first = std::min(first, p.first[at]);
    }
    if (total[at] != 0) seen.emplace_back(first, at);
  }
  std::sort(seen.begin(), seen.end());
  Plan plan{base, std::vector<std::uint32_t>(width, NONE), {}};
  plan.counts.reserve(seen.size());
  for (std::uint64_t g = 0; g < seen.size(); ++g) {
    plan.group[seen[g].second] = static_cast<std::uint32_t>(g);
    plan.counts.push_back(static_cast<std::int64_t>(total[seen[g].second]));
  }
  return plan;
}

// One value per item over a narrow range: the table is indexed by the value itself.
template <class T, class Sink>
std::optional<std::uint64_t> direct_groups(std::span<const T> v, Sink& sink) {
  const std::uint64_t n = v.size();
  auto too_wide = [n](std::pair<std::int64_t, std::int64_t> b) {
    const std::uint64_t span = static_cast<std::uint64_t>(b.second) - static_cast<std::uint64_t>(b.first);
    return span >= DIRECT_SPAN || span > std::max<std::uint64_t>(4096, 2 * n);
  };
  // The first items alone often span too much already, and then the whole list need not be read.
  if (too_wide(bounds(v.subspan(0, std::min<std::uint64_t>(n, 4096))))) return std::nullopt;
  const bool pool = n >= PLAN_ITEMS && par::threads() > 1;
  const auto [lo, hi] = pool ? bounds_on_pool(v) : bounds(v);
  if (too_wide({lo, hi})) return std::nullopt;
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  const std::int64_t base = lo;
  if (pool && span < PLAN_SPAN) {
    Plan plan = parallel_plan(v, base, span);
    const std::uint64_t groups = plan.counts.size();
    sink.take(plan, v);
    return groups;
  }
  if constexpr (std::is_same_v<Sink, CountSink>) {
    // Counts only: one place per value holds both its group and its count.
    struct Entry {
      std::uint32_t group = NONE;
      std::uint64_t count = 0;
    };
    std::vector<Entry> table(span + 1);
    std::uint32_t groups = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      Entry& e = table[static_cast<std::uint64_t>(static_cast<std::int64_t>(v[i]) - base)];
      if (e.count++ == 0) e.group = groups++;
    }
    sink.counts.assign(groups, 0);
    for (const Entry& e : table)
      if (e.count != 0) sink.counts[e.group] = static_cast<std::int64_t>(e.count);
    return groups;
  }
  std::vector<std::uint32_t> table(span + 1, NONE);
  std::uint32_t groups = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint32_t& g = table[static_cast<std::uint64_t>(static_cast<std::int64_t>(v[i]) - base)];
    if (g == NONE) g = groups++;
    sink(i, g);
  }
  return groups;
}

template <class T, class Sink>
std::uint64_t exact_groups(const Array& keys, std::uint64_t n, std::uint64_t c, Sink& sink) {
  const std::span<const T> v = keys.data.view<T>();
  if (c == 1)
    if (auto d = direct_groups<T>(v, sink)) return *d;
  return hash_groups(n, c, [&](std::uint64_t i, std::uint64_t k) { return std::uint64_t(v[i * c + k]); }, sink);
}

// Each item against the first items of the groups before it, through the matcher: hashed
// contents, or tolerant buckets for floats, each hit checked by the match rule (pairs only
// where neither serves). Only each group's first item is added, so a hit is that group, and
// the lowest hit is the first group in order that matches.
template <class Sink>
std::uint64_t matched_groups(const Array& keys, std::uint64_t n, const rules::Tol& tol, Sink& sink) {
  const auto cells = verb::cells_of(keys, 1, Span{});
  if (!cells) invariant("the cells of arrays that exist are countable");
  verb::Matcher m(*cells, *cells, tol, MatchMode::Plain);
  std::vector<std::uint64_t> group_of(n);
  std::uint64_t groups = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::int64_t hit = m.earliest(i, std::less<>{});
    if (hit < 0) {
      m.add(i);
      group_of[i] = groups++;
    } else {
      group_of[i] = group_of[std::uint64_t(hit)];
    }
    sink(i, group_of[i]);
  }
  return groups;
}

// A long float list whose different values never match under the tolerance: the groups are
// those of equal values, found from a grade, numbered in order of first occurrence.
template <class Sink>
std::optional<std::uint64_t> tolerant_list_groups(const Array& keys, const rules::Tol& tol, Sink& sink) {
  const auto cells = verb::cells_of(keys, 1, Span{});
  if (!cells) invariant("the cells of arrays that exist are countable");
  auto first = verb::tolerant_firsts(*cells, tol);
  if (!first) return std::nullopt;
  std::vector<std::uint64_t>& f = *first;  // each item's first equal, then its group
  std::uint64_t groups = 0;
  limits::in_blocks(f.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) {
      f[i] = f[i] == i ? groups++ : f[f[i]];
      sink(i, f[i]);
    }
  });
  return groups;
}

// The grouping of the items of `keys` (a scalar is one item) handed to the sink; the number of
// groups.
template <class Sink>
std::uint64_t group_into(const Array& keys0, const rules::Tol& tol, Sink& sink) {
  const Array keys = as_list(keys0);
  const std::uint64_t n = keys.shape[0];
  const std::uint64_t c = array::axes_product(keys.shape, 1, keys.rank());
  if (n == 0) return 0;
  switch (keys.kind()) {
    case DataKind::Box:
      // Words group as their codes.
      if (auto codes = word_codes(keys)) return group_into(*codes, tol, sink);
      break;
    case DataKind::Bool: return exact_groups<std::uint8_t>(keys, n, c, sink);
    case DataKind::I64: return exact_groups<std::int64_t>(keys, n, c, sink);
    case DataKind::Char: return exact_groups<char32_t>(keys, n, c, sink);
    case DataKind::Symbol: return exact_groups<std::uint32_t>(keys, n, c, sink);
    case DataKind::F64: {
      if (tol.ct != 0) {
        if (c == 1)
          if (const auto g = tolerant_list_groups(keys, tol, sink)) return *g;
        break;
      }
      const auto v = keys.data.view<double>();
      return hash_groups(n, c, [&](std::uint64_t i, std::uint64_t k) { return fbits(v[i * c + k]); }, sink);
    }
    case DataKind::Complex: {
      if (tol.ct != 0) break;
      const auto v = keys.data.view<array::Complex>();
      return hash_groups(
          n, 2 * c,
          [&](std::uint64_t i, std::uint64_t k) {
            const array::Complex z = v[i * c + k / 2];
            return fbits(k % 2 == 0 ? z.real() : z.imag());
          },
          sink);
    }
    default: break;
  }
  return matched_groups(keys, n, tol, sink);
}

std::uint64_t item_count(const Array& a) { return a.rank() == 0 ? 1 : a.shape[0]; }

Error count_mismatch(std::uint64_t keys, std::uint64_t items, Span span) {
  return make_error(ErrorKind::Length,
                    std::to_string(keys) + " key(s) for " + std::to_string(items) + " item(s)", span);
}

bool is_tally(const Verb& u) {
  const Prim* p = u.prim();
  return p && p->monad.code == MonadOp::Tally;
}

}  // namespace

GroupIds group_ids(const Array& keys, const rules::Tol& tol) {
  IdSink sink{std::vector<std::uint64_t>(item_count(keys))};
  const std::uint64_t groups = group_into(keys, tol, sink);
  return GroupIds{std::move(sink.ids), groups};
}

Array group_sizes(const Array& keys, const rules::Tol& tol) {
  CountSink sink;
  group_into(keys, tol, sink);
  if (sink.made) {
    const std::uint64_t n = sink.made->span().size();
    return Array(Shape{n}, Data(std::move(*sink.made).into_buf()));
  }
  return Array::from_i64(std::move(sink.counts));
}

Groups group_positions(const Array& keys, const rules::Tol& tol) {
  PositionSink sink;
  sink.ids.ids.resize(item_count(keys));
  const std::uint64_t groups = group_into(keys, tol, sink);
  if (sink.done) return std::move(*sink.done);
  Groups out;
  out.offsets.assign(groups + 1, 0);
  // Scattered over a long list: in blocks, with a stop check between two.
  limits::in_blocks(sink.ids.ids.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) ++out.offsets[sink.ids.ids[i] + 1];
  });
  for (std::uint64_t k = 0; k < groups; ++k) out.offsets[k + 1] += out.offsets[k];
  std::vector<std::uint64_t> next(out.offsets.begin(), out.offsets.end() - 1);
  out.pos.resize(sink.ids.ids.size());
  limits::in_blocks(sink.ids.ids.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) out.pos[next[sink.ids.ids[i]]++] = i;
  });
  return out;
}

Array no_cells(const Verb& u, const Shape& item_shape, DataKind kind, Ctx& ctx, Span span) {
  if (u.is_pure()) {
    Shape sample{0};
    sample.insert(sample.end(), item_shape.begin(), item_shape.end());
    if (auto r = u.monad(Array(std::move(sample), Data::empty(kind)), ctx, span)) {
      Shape shape{0};
      shape.insert(shape.end(), r->shape.begin(), r->shape.end());
      return Array(std::move(shape), Data::empty(r->kind()));
    }
  }
  return Array(Shape{0, 0}, Data::empty(kind));
}

Result<Array> key(const Verb& u, const Array& x, const Array& y0, Ctx& ctx, Span span) {
  const std::uint64_t nx = item_count(x), ny = item_count(y0);
  if (nx != ny) return std::unexpected(count_mismatch(nx, ny, span));
  // Grouping keeps a position per item: items of empty cells may pass any element ceiling.
  if (auto c = limits::count(ny, span); !c) return std::unexpected(c.error());
  const Array y = as_list(y0);
  if (is_tally(u) && ny > 0) {
    // Only the group sizes are asked for: no group is gathered.
    return group_sizes(x, ctx.cfg.tol);
  }
  if (ny > 0) {
    if (auto r = key_fold(u, x, y, ctx)) return std::move(*r);
  }
  const Groups groups = group_positions(x, ctx.cfg.tol);
  if (groups.count() == 0) return no_cells(u, Shape(y.shape.begin() + 1, y.shape.end()), y.kind(), ctx, span);
  return apply_pieces(
      u, groups.count(), Shape{groups.count()},
      [&](std::uint64_t g) {
        const auto p = groups.positions(g);
        return select_items(y, std::vector<std::uint64_t>(p.begin(), p.end()));
      },
      ctx, span);
}

Result<Array> oblique(const Verb& u, const Array& y0, Ctx& ctx, Span span) {
  if (y0.rank() >= 3) return std::unexpected(Error::not_yet("oblique (u/.) on a rank-3 or higher argument", span));
  const Array y = as_list(y0);
  if (y0.rank() <= 1) {
    const std::uint64_t n = y.shape[0];
    if (n == 0) return no_cells(u, Shape{}, y.kind(), ctx, span);
    return apply_pieces(
        u, n, Shape{n}, [&](std::uint64_t i) { return section(y, i, i + 1); }, ctx, span);
  }
  const std::uint64_t r = y.shape[0], c = y.shape[1];
  if (r == 0 || c == 0) return no_cells(u, Shape{}, y.kind(), ctx, span);
  const std::uint64_t cells = r + c - 1;
  return apply_pieces(
      u, cells, Shape{cells},
      [&](std::uint64_t i) {
        Data d = Data::empty(y.kind());
        const std::uint64_t j0 = i >= c ? i - c + 1 : 0, j1 = std::min(i, r - 1);
        for (std::uint64_t j = j0; j <= j1; ++j) d.push_from(y.data, j * c + (i - j));
        return Array(Shape{j1 - j0 + 1}, std::move(d));
      },
      ctx, span);
}

Result<Array> key_pairs(const Verb& u, const Array* x, const Array& y, Ctx& ctx, Span span) {
  // The key argument is the left one when there are values.
  const Array& k0 = x ? *x : y;
  const Array* values = x ? &y : nullptr;
  const std::uint64_t nk = item_count(k0);
  if (auto c = limits::count(nk, span); !c) return std::unexpected(c.error());
  std::optional<Array> vals;
  if (values) {
    const std::uint64_t nv = item_count(*values);
    if (nk != nv) return std::unexpected(count_mismatch(nk, nv, span));
    vals = as_list(*values);
  }
  const Array klist = as_list(k0);
  bool monadic = false;
  if (const auto* e = u.as<form::Explicit>()) {
    monadic = !interp::definition_has_left(*e->def);
    // {≢⍵}: only the group sizes are asked for, as with J #/.
    const Verb* applied = interp::definition_applied_to_right(*e->def);
    if (applied && is_tally(*applied) && nk > 0) return group_sizes(klist, ctx.cfg.tol);
  }
  const Groups groups = group_positions(klist, ctx.cfg.tol);
  const std::int64_t origin = ctx.cfg.rules.index_origin;
  std::vector<Array> results;
  results.reserve(groups.count());
  for (std::uint64_t g = 0; g < groups.count(); ++g) {
    const auto p = groups.positions(g);
    Array second;
    if (vals) {
      second = select_items(*vals, std::vector<std::uint64_t>(p.begin(), p.end()));
    } else {
      std::vector<std::int64_t> at(p.size());
      for (std::size_t i = 0; i < p.size(); ++i) at[i] = static_cast<std::int64_t>(p[i]) + origin;
      second = Array::from_i64(std::move(at));
    }
    const Array key_item = k0.rank() == 0 ? k0 : klist.cell_at(1, groups.first(g));
    auto r = monadic ? u.monad(second, ctx, span) : u.dyad(key_item, second, ctx, span);
    if (!r) return r;
    results.push_back(std::move(*r));
  }
  return assemble(Shape{groups.count()}, std::move(results), span);
}

}  // namespace vorn::verb
