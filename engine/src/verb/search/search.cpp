// Element keys, nub, index-of and membership. Exact data is hashed; tolerant float lists are
// searched through a sorted copy, since tolerant equality of one float picks out a contiguous run
// of values; cells, boxes and tolerant floats of the nub go through the matcher.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "limits/interrupt.hpp"
#include "array/fresh.hpp"
#include "limits/limits.hpp"
#include "par/fill.hpp"
#include "verb/core/assemble.hpp"
#include "verb/search/order.hpp"
#include "verb/structural/structural.hpp"
#include "verb/search/direct.hpp"
#include "verb/search/match.hpp"
#include "verb/search/matcher.hpp"
#include "verb/search/tree.hpp"
#include "verb/search/words.hpp"

namespace vorn::verb {

namespace {

std::uint64_t fbits(double d) {
  if (d == 0) d = 0.0;
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t k) {
  h ^= k + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 29);
}

// Open-addressing table of item numbers over per-atom keys, `w` keys an item.
class ItemTable {
 public:
  ItemTable(const std::vector<std::uint64_t>& keys, std::uint64_t w, std::uint64_t items)
      : keys_(keys), w_(w) {
    std::uint64_t cap = 16;
    while (cap < items * 2) cap <<= 1;
    slots_.assign(cap, -1);
    mask_ = cap - 1;
  }
  std::uint64_t hash(const std::uint64_t* k) const {
    std::uint64_t h = 0x12345;
    for (std::uint64_t i = 0; i < w_; ++i) h = mix(h, k[i]);
    return h;
  }
  // The item with the same keys, or -1 after inserting item i (when insert is set).
  std::int64_t find(const std::uint64_t* k, std::int64_t insert_as) {
    limits::poll_work(1);
    std::uint64_t s = hash(k) & mask_;
    while (true) {
      const std::int64_t e = slots_[s];
      if (e < 0) {
        if (insert_as >= 0) slots_[s] = insert_as;
        return -1;
      }
      if (std::equal(k, k + w_, keys_.data() + std::uint64_t(e) * w_)) return e;
      s = (s + 1) & mask_;
    }
  }

 private:
  const std::vector<std::uint64_t>& keys_;
  std::uint64_t w_;
  std::vector<std::int64_t> slots_;
  std::uint64_t mask_ = 0;
};

// Exact per-atom keys of one array for the kinds that hash; `words` is 2 for complex atoms.
std::optional<std::vector<std::uint64_t>> exact_keys(const Array& a, bool as_float, bool* nan) {
  std::vector<std::uint64_t> k;
  const DataKind kind = a.kind();
  if (as_float) {
    auto v = a.to_f64_vec();
    if (!v) return std::nullopt;
    k.resize(v->size());
    for (std::size_t i = 0; i < v->size(); ++i) {
      if (std::isnan((*v)[i]) && nan) nan[i] = true;
      k[i] = fbits((*v)[i]);
    }
    return k;
  }
  switch (kind) {
    case DataKind::Bool: {
      auto s = a.data.view<std::uint8_t>();
      k.assign(s.begin(), s.end());
      return k;
    }
    case DataKind::I64: {
      auto s = a.data.view<std::int64_t>();
      k.resize(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) k[i] = std::uint64_t(s[i]);
      return k;
    }
    case DataKind::Char: {
      auto s = a.data.view<char32_t>();
      k.assign(s.begin(), s.end());
      return k;
    }
    case DataKind::Symbol: {
      auto s = a.data.view<std::uint32_t>();
      k.assign(s.begin(), s.end());
      return k;
    }
    case DataKind::Complex: {
      auto s = a.data.view<array::Complex>();
      k.resize(2 * s.size());
      for (std::size_t i = 0; i < s.size(); ++i) {
        k[2 * i] = fbits(s[i].real());
        k[2 * i + 1] = fbits(s[i].imag());
      }
      return k;
    }
    default:
      return std::nullopt;
  }
}

bool is_num(DataKind k) { return array::is_numeric(k); }
bool simple_float_side(DataKind k) { return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64; }

// Minimum of item numbers over runs of sorted positions.
class RangeMin {
 public:
  explicit RangeMin(const std::vector<std::uint64_t>& v) : n_(v.size()), t_(par::zeroed<std::uint64_t>(2 * v.size())) {
    limits::in_blocks(n_, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::size_t i = lo; i < hi; ++i) t_[n_ + i] = v[i];
    });
    // The upper levels from the top down to 1, in blocks of positions counted from the end.
    limits::in_blocks(n_ > 1 ? n_ - 1 : 0, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::size_t i = n_ - 1 - lo; i > n_ - 1 - hi; --i) t_[i] = std::min(t_[2 * i], t_[2 * i + 1]);
    });
  }
  std::uint64_t query(std::size_t l, std::size_t r, std::uint64_t none) const {
    std::uint64_t best = none;
    for (l += n_, r += n_; l < r; l >>= 1, r >>= 1) {
      if (l & 1) best = std::min(best, t_[l++]);
      if (r & 1) best = std::min(best, t_[--r]);
    }
    return best;
  }

 private:
  std::size_t n_;
  std::vector<std::uint64_t> t_;
};

// Sorted values and needles from this many are searched through a tree.
constexpr std::uint64_t TREE_MIN = 1 << 12;
// Needles searched between two stop checks: each costs a search and a gallop.
constexpr std::uint64_t NEEDLE_BLOCK = 1 << 16;

// The values of a boolean, integer or float array as doubles, read where they lie when they are
// doubles already.
struct AsFloats {
  std::optional<std::vector<double>> made;
  std::span<const double> values;

  explicit AsFloats(const Array& a) {
    if (a.kind() == DataKind::F64) {
      values = a.data.view<double>();
    } else {
      made = a.to_f64_vec();
      if (!made) invariant("a boolean or integer array has doubles");
      values = *made;
    }
  }
};

// The hay's values that are numbers, in increasing order: sorted by key where the list is long,
// and with its NaNs, which a key sort keeps at either end, left out.
std::vector<double> sorted_numbers(std::span<const double> hay) {
  std::vector<double> key;
  key.reserve(hay.size());
  if (hay.size() >= TREE_MIN) {
    const Array list(Shape{hay.size()}, Data(std::vector<double>(hay.begin(), hay.end())));
    if (const std::optional<Array> sorted = sorted_list(list)) {
      for (double v : sorted->data.view<double>())
        if (!std::isnan(v)) key.push_back(v);
      return key;
    }
  }
  for (double v : hay)
    if (!std::isnan(v)) key.push_back(v);
  std::sort(key.begin(), key.end());
  return key;
}

// For each needle float, the first hay position holding a tolerantly equal float, or n; without
// `which`, 0 for a needle that some hay value equals, or n. The sorted values are searched apart
// from their positions, so a bisection reads twice as many per line; the needles, which only
// read, go over the pool.
std::vector<std::uint64_t> tolerant_find(std::span<const double> hay, std::span<const double> needles,
                                         const rules::Tol& tol, bool which = true) {
  const std::uint64_t n = hay.size();
  std::vector<double> key;
  std::vector<std::uint64_t> pos;
  if (which) {
    std::vector<std::pair<double, std::uint64_t>> s;
    s.reserve(n);
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i)
        if (!std::isnan(hay[i])) s.emplace_back(hay[i], i);
    });
    // A sort of a long list takes seconds: its comparisons ask the stop check now and then.
    std::uint64_t until_check = limits::POLL_BLOCK;
    std::sort(s.begin(), s.end(), [&](const auto& a, const auto& b) {
      if (--until_check == 0) [[unlikely]] {
        until_check = limits::POLL_BLOCK;
        limits::poll_now();
      }
      return a < b;
    });
    key = par::zeroed<double>(s.size());
    pos = par::zeroed<std::uint64_t>(s.size());
    limits::in_blocks(s.size(), [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        key[i] = s[i].first;
        pos[i] = s[i].second;
      }
    });
  } else {
    key = sorted_numbers(hay);
  }
  const std::optional<RangeMin> rmq = which ? std::optional<RangeMin>(std::in_place, pos) : std::nullopt;
  const auto kb = key.begin();
  // Where each needle would go among the sorted values, many bisections at once.
  std::optional<SearchTree<double>> tree;
  if (key.size() >= TREE_MIN && key.size() < (std::uint64_t(1) << 32) && needles.size() >= TREE_MIN)
    tree.emplace(key.data(), key.size(), std::numeric_limits<double>::infinity());
  auto first_match = [&](double v, std::size_t m) -> std::uint64_t {
    // The run of matches around v is short: gallop out from it before bisecting.
    auto match = [&](double e) { return tolerantly_equal(v, e, tol); };
    // The matches lie together around v's place, so some value matches when a neighbour does.
    if (!which) return (m > 0 && match(key[m - 1])) || (m < key.size() && match(key[m])) ? 0 : n;
    std::size_t lo = m, hi = m;
    if (lo > 0 && match(key[lo - 1])) {
      std::size_t step = 1;
      while (step < lo && match(key[lo - 1 - step])) step *= 2;
      const std::size_t from = step < lo ? lo - 1 - step : 0;
      lo = std::size_t(std::partition_point(kb + from, kb + (lo - 1), [&](double e) { return !match(e); }) - kb);
    }
    if (hi < key.size() && match(key[hi])) {
      std::size_t step = 1;
      while (hi + step < key.size() && match(key[hi + step])) step *= 2;
      const std::size_t to = std::min(key.size(), hi + step + 1);
      hi = std::size_t(std::partition_point(kb + hi, kb + to, match) - kb);
    }
    if (hi == lo) return n;
    return hi == lo + 1 ? pos[lo] : rmq->query(lo, hi, n);
  };
  std::vector<std::uint64_t> out = par::zeroed<std::uint64_t>(needles.size());
  const std::uint64_t m = needles.size(), t = m >= par::PARALLEL_MIN ? par::threads() : 1;
  par::fill_chunks_into(std::span<std::uint64_t>(out), par::chunk_len_for(m, t),
                        m >= par::PARALLEL_MIN && t >= par::THREADS_MIN, [&](std::uint64_t start, std::span<std::uint64_t> chunk) {
    const double* v = needles.data() + start;
    if (tree) {
      // The chunk first holds each needle's place; a NaN's is never read.
      tree->search(v, chunk.size(), 0, reinterpret_cast<std::int64_t*>(chunk.data()),
                   [](double x, double w) { return x < w; });
      for (std::size_t j = 0; j < chunk.size(); ++j) chunk[j] = std::isnan(v[j]) ? n : first_match(v[j], chunk[j]);
    } else {
      for (std::size_t j = 0; j < chunk.size(); ++j)
        chunk[j] = std::isnan(v[j]) ? n : first_match(v[j], std::size_t(std::lower_bound(kb, key.end(), v[j]) - kb));
    }
    return true;
  }, NEEDLE_BLOCK);
  return out;
}

// Every cell of the hay into the matcher, then each needle's first match (n where none) over the
// pool: the probes only read it. `mode` is the match rule's; the searches' unless said.
std::vector<std::uint64_t> probe_items(const Cells& h, const Cells& p, const rules::Tol& tol, bool which,
                                       std::uint8_t mode = MatchMode::Search) {
  const std::uint64_t n = h.n, m = p.n;
  Matcher mt(h, p, tol, mode, which);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i + Matcher::AHEAD < n) mt.prefetch_hay(i + Matcher::AHEAD);
    mt.add(i);
  }
  return par::fill<std::uint64_t>(m, [&](std::uint64_t start, std::span<std::uint64_t> chunk) {
           const std::uint64_t end = start + chunk.size();
           for (std::uint64_t j = start; j < end; ++j) {
             if (j + Matcher::AHEAD < end) mt.prefetch_probe(j + Matcher::AHEAD);
             if (!which) {
               chunk[j - start] = mt.any(j) ? 0 : n;
             } else {
               const std::int64_t first = mt.earliest(j, std::less<>{});
               chunk[j - start] = first < 0 ? n : std::uint64_t(first);
             }
           }
           return true;
         })
      .first;
}

// Integer cells through the matcher.
std::vector<std::uint64_t> find_int_items(const Array& hay, std::uint64_t n, const Array& nee, std::uint64_t m,
                                          std::uint64_t c, const rules::Tol& tol, bool which) {
  const auto h = cells_of(Array(Shape{n, c}, hay.data), 1, Span{});
  const auto p = cells_of(Array(Shape{m, c}, nee.data), 1, Span{});
  if (!h || !p) invariant("the cells of arrays that exist are countable");
  return probe_items(*h, *p, tol, which);
}

// The first item of `hay` (n items of c atoms) equal to each of the m cells of `nee` (c atoms
// each, the same cell shape), or n; mode 2 of the match rule. With `which` off the answer for a
// cell found may be any item number below n.
std::vector<std::uint64_t> find_items(const Array& hay, std::uint64_t n, const Array& nee, std::uint64_t m,
                                      const Shape& cell, const rules::Tol& tol, bool which = true) {
  std::uint64_t c = 1;
  for (auto e : cell) c *= e;
  std::vector<std::uint64_t> out(m, n);
  if (n == 0 || m == 0) return out;
  if (c == 0) {
    std::fill(out.begin(), out.end(), 0);
    return out;
  }
  const DataKind kh = hay.kind(), kn = nee.kind();
  const bool hn = is_num(kh), nn = is_num(kn);
  // Kinds that never meet.
  if ((kh == DataKind::Box) != (kn == DataKind::Box)) return out;
  if (kh != DataKind::Box && ((kh == DataKind::Char) != (kn == DataKind::Char) ||
                              (kh == DataKind::Symbol) != (kn == DataKind::Symbol)))
    return out;
  const bool both_int = (kh == DataKind::Bool || kh == DataKind::I64) && (kn == DataKind::Bool || kn == DataKind::I64);
  const bool float_pair = hn && nn && simple_float_side(kh) && simple_float_side(kn) && !both_int;
  const bool exact_same = both_int || (kh == kn && (kh == DataKind::Char || kh == DataKind::Symbol));
  // Integer or character atoms of a short range index a table directly.
  if (c == 1 && (both_int || (kh == DataKind::Char && kn == DataKind::Char))) {
    auto direct = direct_find(hay.data, nee.data, which);
    if (!direct.empty()) return direct;
  }
  if (both_int) return find_int_items(hay, n, nee, m, c, tol, which);
  if (exact_same || (float_pair && tol.ct == 0)) {
    std::unique_ptr<bool[]> hb(new bool[hay.count()]()), nb(new bool[nee.count()]());
    auto hk = exact_keys(hay, float_pair, hb.get());
    auto nk = exact_keys(nee, float_pair, nb.get());
    ItemTable t(*hk, c, n);
    for (std::uint64_t i = 0; i < n; ++i) {
      bool bad = false;
      for (std::uint64_t a = 0; a < c && float_pair; ++a) bad = bad || hb[i * c + a];
      if (!bad) t.find(hk->data() + i * c, std::int64_t(i));
    }
    for (std::uint64_t j = 0; j < m; ++j) {
      const std::int64_t e = t.find(nk->data() + j * c, -1);
      if (e >= 0) out[j] = std::uint64_t(e);
    }
    return out;
  }
  if (float_pair && c == 1 && tol.ct < 0.5)
    return tolerant_find(AsFloats(hay).values, AsFloats(nee).values, tol, which);
  // Everything else through the matcher: hashed where it can, tolerant buckets for floats,
  // pair by pair only where neither serves. The probes only read it, so they go over the pool.
  Shape hs{n}, ns{m};
  hs.insert(hs.end(), cell.begin(), cell.end());
  ns.insert(ns.end(), cell.begin(), cell.end());
  const auto h = cells_of(Array(hs, hay.data), 1, Span{});
  const auto p = cells_of(Array(ns, nee.data), 1, Span{});
  if (!h || !p) invariant("the cells of arrays that exist are countable");
  return probe_items(*h, *p, tol, which);
}

// A box holding a float NaN alone: the atom it stands for matches nothing under the plain rule,
// while as a box it would match a box holding a NaN.
bool lone_nan(const Array& b) {
  return b.rank() == 0 && !b.sparse && b.kind() == DataKind::F64 && std::isnan(b.data.view<double>()[0]);
}

// APL membership of boxes in boxes through the matcher. A box holding a simple scalar stands for
// the scalar, and compared as boxes two such differ from the scalars only where both are NaN; so
// the boxes are compared as they are, and those holding a NaN alone are left out.
std::vector<std::uint8_t> member_boxes(const Array& x, const Array& y, const rules::Tol& tol) {
  const auto xs = x.data.view<Array>();
  std::vector<Array> hay;
  hay.reserve(y.count());
  for (const Array& b : y.data.view<Array>())
    if (!lone_nan(b)) hay.push_back(b);
  const std::uint64_t n = xs.size(), m = hay.size();
  const auto h = cells_of(Array(Shape{m}, Data(std::move(hay))), 1, Span{});
  const auto p = cells_of(Array(Shape{n}, x.data), 1, Span{});
  if (!h || !p) invariant("the cells of arrays that exist are countable");
  const auto f = probe_items(*h, *p, tol, false, MatchMode::Plain);
  std::vector<std::uint8_t> out(n);
  for (std::uint64_t i = 0; i < n; ++i) out[i] = f[i] < m && !lone_nan(xs[i]);
  return out;
}

}  // namespace

std::uint64_t elem_key(const Array& a, std::uint64_t i) {
  switch (a.kind()) {
    case DataKind::Bool: return a.data.view<std::uint8_t>()[i];
    case DataKind::I64: return std::uint64_t(a.data.view<std::int64_t>()[i]);
    case DataKind::F64: return fbits(a.data.view<double>()[i]);
    case DataKind::Complex: {
      const auto z = a.data.view<array::Complex>()[i];
      return fbits(z.real()) ^ std::rotl(fbits(z.imag()), 32);
    }
    case DataKind::Char: return a.data.view<char32_t>()[i];
    case DataKind::Symbol: return a.data.view<std::uint32_t>()[i];
    default: return 0;
  }
}

std::uint64_t num_key(const Array& a, std::uint64_t i) {
  switch (a.kind()) {
    case DataKind::Bool: return fbits(double(a.data.view<std::uint8_t>()[i]));
    case DataKind::I64: return fbits(double(a.data.view<std::int64_t>()[i]));
    default: return elem_key(a, i);
  }
}

namespace {

// first_of_each by hashing the items' exact keys.
std::vector<std::uint64_t> hashed_firsts(const Array& y) {
  const std::uint64_t n = y.shape[0];
  const std::uint64_t c = n == 0 ? 0 : y.count() / n;
  const DataKind k = y.kind();
  std::vector<std::uint64_t> kept;
  auto keys = exact_keys(y, false, nullptr);
  if (k == DataKind::F64) {
    keys.emplace(y.count());
    auto v = y.data.view<double>();
    for (std::size_t i = 0; i < v.size(); ++i) (*keys)[i] = fbits(v[i]);
  }
  const std::uint64_t w = k == DataKind::Complex ? 2 * c : c;
  ItemTable t(*keys, w, n);
  for (std::uint64_t i = 0; i < n; ++i)
    if (t.find(keys->data() + i * w, std::int64_t(i)) < 0) kept.push_back(i);
  return kept;
}

}  // namespace

std::vector<std::uint64_t> first_of_each(const Array& y) {
  const std::uint64_t n = y.shape[0];
  if (n != 0 && y.count() == n)  // items of one atom each
    if (auto direct = direct_nub(y.data)) return std::move(*direct);
  return hashed_firsts(y);
}

Array nub(const Array& y0, const rules::Tol& tol) {
  if (y0.rank() == 0) return Array(Shape{1}, y0.data);
  const Array y = row_major(y0);
  const std::uint64_t n = y.shape[0];
  const std::uint64_t c = n == 0 ? 0 : y.count() / n;
  const Shape cell(y.shape.begin() + 1, y.shape.end());
  std::vector<std::uint64_t> kept;
  const DataKind k = y.kind();
  // Tolerant floats go to the matcher, NaN or not: only the exact keys need to know.
  const bool tolerant = k == DataKind::F64 && tol.ct != 0;
  bool has_nan = false;
  if (k == DataKind::F64 && !tolerant)
    for (double d : y.data.view<double>()) has_nan = has_nan || std::isnan(d);
  if (k == DataKind::Complex)
    for (auto z : y.data.view<array::Complex>()) has_nan = has_nan || std::isnan(z.real()) || std::isnan(z.imag());
  if (n == 0) return y;
  std::optional<std::vector<std::uint64_t>> direct;
  if (k == DataKind::Box && c == 1)
    if (auto classes = word_classes(y.data, false)) direct = std::move(classes->firsts);
  if (c == 1 && !direct) direct = direct_nub(y.data);
  if (k == DataKind::Box && c == 1 && n >= BOXED_NUMBERS_MIN)
    if (auto ints = boxed_integers(y.data)) direct = first_of_each(Array::from_i64(std::move(*ints)));
  if (direct) {
    kept = std::move(*direct);
  } else if (c == 0) {
    kept.push_back(0);
  } else if (!has_nan && !tolerant &&
             (k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64 ||
                          k == DataKind::Complex || k == DataKind::Char || k == DataKind::Symbol)) {
    kept = hashed_firsts(y);  // the direct table was tried above
  } else {
    // Through the matcher: hashed contents, tolerant buckets for floats, pairs only where
    // neither serves.
    const auto cells = cells_of(y, 1, Span{});
    if (!cells) invariant("the cells of arrays that exist are countable");
    if (tolerant_all_distinct(*cells, tol)) return y;
    if (const auto first = tolerant_firsts(*cells, tol)) {
      for (std::uint64_t i = 0; i < n; ++i)
        if ((*first)[i] == i) kept.push_back(i);
      return select_items(y, kept);
    }
    Matcher m(*cells, *cells, tol, MatchMode::Plain, false);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i + Matcher::AHEAD < n) m.prefetch_hay(i + Matcher::AHEAD);
      if (m.add_if_new(i)) kept.push_back(i);
    }
  }
  return select_items(y, kept);
}

Array member_j(const Array& x0, const Array& y0, const rules::Tol& tol) {
  const Array x = row_major(x0), y = row_major(y0);
  const std::size_t k = y.rank() == 0 ? 0 : y.rank() - 1;
  const std::uint64_t n = y.rank() == 0 ? 1 : y.shape[0];
  if (x.rank() < k) return Array::scalar_bool(false);
  const Shape frame(x.shape.begin(), x.shape.end() - k);
  const Shape cell(x.shape.end() - k, x.shape.end());
  std::uint64_t m = 1;
  for (auto e : frame) m *= e;
  if (k == 0)
    if (auto d = direct_member(y.data, x.data)) return Array(frame, std::move(*d));
  std::vector<std::uint8_t> out(m, 0);
  if (std::equal(cell.begin(), cell.end(), y.shape.end() - k, y.shape.end())) {
    auto f = find_items(y, n, x, m, cell, tol, false);
    for (std::uint64_t j = 0; j < m; ++j) out[j] = f[j] < n;
  }
  return Array(frame, Data(std::move(out)));
}

Result<std::size_t> major_cell_rank(const char* name, const Shape& x, const Shape& y, Span span) {
  if (x.empty())
    return fail(ErrorKind::Rank,
                std::string(name) + " searches the major cells of its left argument, and a scalar has none", span);
  const std::size_t k = x.size() - 1;
  if (y.size() < k)
    return fail(ErrorKind::Rank,
                std::string(name) + " searches cells of rank " + std::to_string(k) + ", and the right argument has rank " +
                    std::to_string(y.size()),
                span);
  auto list = [](auto b, auto e) {
    std::string s = "[";
    for (auto it = b; it != e; ++it) s += (it == b ? "" : ", ") + std::to_string(*it);
    return s + "]";
  };
  if (!std::equal(x.end() - k, x.end(), y.end() - k, y.end()))
    return fail(ErrorKind::Length,
                std::string(name) + " searches cells of shape " + list(x.end() - k, x.end()) +
                    " among cells of shape " + list(y.end() - k, y.end()),
                span);
  return k;
}

Result<Array> index_of(const Array& x0, const Array& y0, std::int64_t origin, bool major_cells, const rules::Tol& tol,
                       Span span) {
  std::size_t k;
  if (major_cells) {
    auto r = major_cell_rank("⍳", x0.shape, y0.shape, span);
    if (!r) return std::unexpected(std::move(r.error()));
    k = *r;
  } else {
    k = x0.rank() == 0 ? 0 : std::min(y0.rank(), x0.rank() - 1);
  }
  const Array x = row_major(x0), y = row_major(y0);
  const std::uint64_t n = x.rank() == 0 ? 1 : x.shape[0];
  const Shape frame(y.shape.begin(), y.shape.end() - k);
  const Shape cell(y.shape.end() - k, y.shape.end());
  std::uint64_t m = 1;
  for (auto e : frame) m *= e;
  const std::size_t ik = x.rank() == 0 ? 0 : x.rank() - 1;
  if (ik == 0 && k == 0) {
    if (auto d = direct_index(x.data, y.data, origin)) return Array(frame, std::move(*d));
  }
  std::vector<std::int64_t> out(m, std::int64_t(n) + origin);
  if (ik == k && std::equal(cell.begin(), cell.end(), x.shape.end() - k, x.shape.end())) {
    auto f = find_items(x, n, y, m, cell, tol);
    for (std::uint64_t j = 0; j < m; ++j) out[j] = std::int64_t(f[j]) + origin;
  }
  return Array(frame, Data(std::move(out)));
}

Array index_of_coords(const Array& x0, const Array& y0, std::int64_t origin, const rules::Tol& tol) {
  const Array x = row_major(x0), y = row_major(y0);
  const std::uint64_t n = x.count(), m = y.count();
  // Atoms of boxes are what the boxes hold. A simple side is boxed atom by atom, which compares
  // each pair as the contents would be: inside boxes a search keeps its own rule.
  const bool boxed = x.kind() == DataKind::Box || y.kind() == DataKind::Box;
  const Array hx = boxed && x.kind() != DataKind::Box ? boxed_elements(x) : x;
  const Array hy = boxed && y.kind() != DataKind::Box ? boxed_elements(y) : y;
  const std::vector<std::uint64_t> f =
      find_items(Array(Shape{n}, hx.data), n, Array(Shape{m}, hy.data), m, Shape{}, tol);
  std::vector<Array> boxes(m);
  for (std::uint64_t j = 0; j < m; ++j) {
    std::vector<std::int64_t> co;
    if (f[j] < n) {
      co.resize(x.rank());
      std::uint64_t p = f[j];
      for (std::size_t a = x.rank(); a-- > 0;) {
        co[a] = std::int64_t(p % x.shape[a]) + origin;
        p /= x.shape[a];
      }
    }
    boxes[j] = Array::from_i64(std::move(co));
  }
  return Array(y.shape, Data(std::move(boxes)));
}

Array member_apl(const Array& x0, const Array& y0, const rules::Tol& tol) {
  const Array x = row_major(x0), y = row_major(y0);
  const std::uint64_t n = x.count(), m = y.count();
  const DataKind kx = x.kind(), ky = y.kind();
  std::vector<std::uint8_t> out(n, 0);
  auto done = [&] { return Array(x.shape, Data(std::move(out))); };
  auto exactish = [](DataKind k) { return k == DataKind::Box || k == DataKind::Ext || k == DataKind::Rat; };
  if (exactish(kx) || exactish(ky)) {
    if (kx != DataKind::Box && ky != DataKind::Box) {
      // Scalars against scalars: the search's rule is the plain one outside boxes.
      auto f = find_items(Array(Shape{m}, y.data), m, Array(Shape{n}, x.data), n, Shape{}, tol, false);
      for (std::uint64_t i = 0; i < n; ++i) out[i] = f[i] < m;
      return done();
    }
    out = member_boxes(x.kind() == DataKind::Box ? x : boxed_elements(x),
                       y.kind() == DataKind::Box ? y : boxed_elements(y), tol);
    return done();
  }
  if ((kx == DataKind::Char) != (ky == DataKind::Char) || (kx == DataKind::Symbol) != (ky == DataKind::Symbol))
    return done();
  const bool xi = kx == DataKind::Bool || kx == DataKind::I64, yi = ky == DataKind::Bool || ky == DataKind::I64;
  if ((xi && yi) || (kx == ky && (kx == DataKind::Char || kx == DataKind::Symbol))) {
    if (auto d = direct_member(y.data, x.data)) return Array(x.shape, std::move(*d));
    auto f = find_items(y, m, x, n, Shape{}, tol, false);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = f[i] < m;
    return done();
  }
  if (tol.ct != 0 && tol.ct < 0.5 && simple_float_side(kx) && simple_float_side(ky)) {
    auto f = tolerant_find(AsFloats(y).values, AsFloats(x).values, tol, false);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = f[i] < m;
    return done();
  }
  if (kx == DataKind::Complex || ky == DataKind::Complex) {
    auto xv = *x.to_complex_vec(), yv = *y.to_complex_vec();
    std::vector<std::uint64_t> keys(2 * m);
    for (std::uint64_t j = 0; j < m; ++j) {
      keys[2 * j] = fbits(yv[j].real());
      keys[2 * j + 1] = fbits(yv[j].imag());
    }
    ItemTable t(keys, 2, m);
    for (std::uint64_t j = 0; j < m; ++j)
      if (!std::isnan(yv[j].real()) && !std::isnan(yv[j].imag())) t.find(keys.data() + 2 * j, std::int64_t(j));
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t k[2] = {fbits(xv[i].real()), fbits(xv[i].imag())};
      out[i] = t.find(k, -1) >= 0;
    }
    return done();
  }
  // Exact keys by value: a NaN meets a NaN of the same bits.
  std::vector<std::uint64_t> keys(m);
  for (std::uint64_t j = 0; j < m; ++j) keys[j] = num_key(y, j);
  ItemTable t(keys, 1, m);
  for (std::uint64_t j = 0; j < m; ++j) t.find(keys.data() + j, std::int64_t(j));
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t k = num_key(x, i);
    out[i] = t.find(&k, -1) >= 0;
  }
  return done();
}

}  // namespace vorn::verb

namespace vorn::verb {

Result<Array> catalogue(const Array& y0, Span span) {
  const Array y = y0.densified().to_row_major();
  std::vector<Array> sources;
  const std::uint64_t n = y.rank() == 0 ? 1 : y.shape[0];
  for (std::uint64_t i = 0; i < n; ++i) {
    Array item = y.rank() == 0 ? y : y.cell_at(1, i);
    if (item.rank() == 0 && item.kind() == DataKind::Box) item = item.data.view<Array>()[0];
    sources.push_back(item.densified().to_row_major());
  }
  Shape R;
  for (const Array& s : sources) R.insert(R.end(), s.shape.begin(), s.shape.end());
  // The product is counted against the ceiling before a box of it is built.
  auto count = limits::elements(R, span);
  if (!count) return std::unexpected(std::move(count.error()));
  const std::uint64_t w = *count;
  std::vector<Array> boxes;
  boxes.reserve(w);
  std::vector<std::uint64_t> idx(R.size(), 0);
  for (std::uint64_t c = 0; c < w; ++c) {
    limits::poll_work(1 + sources.size());
    std::vector<Array> parts;
    std::size_t at = 0;
    for (const Array& s : sources) {
      std::uint64_t p = 0;
      for (std::size_t a = 0; a < s.rank(); ++a) p = p * s.shape[a] + idx[at + a];
      at += s.rank();
      parts.push_back(Array(Shape{}, s.data.slice(p, p + 1)));
    }
    const std::uint64_t k = parts.size();
    auto list = assemble(Shape{k}, std::move(parts), span);
    if (!list) return std::unexpected(std::move(list.error()));
    boxes.push_back(std::move(*list));
    for (std::size_t a = R.size(); a-- > 0;) {
      if (++idx[a] < R[a]) break;
      idx[a] = 0;
    }
  }
  return Array(R, Data(std::move(boxes)));
}

Result<Array> raze_in(const Array& y0, const rules::Tol& tol, Span span) {
  const Array y = y0.densified().to_row_major();
  auto r = raze(y, std::nullopt, span);
  if (!r) return r;
  const std::uint64_t w = r->rank() == 0 ? 1 : r->shape[0];
  auto total = limits::count(static_cast<unsigned __int128>(y.count()) * w, span);
  if (!total) return std::unexpected(std::move(total.error()));
  std::vector<std::uint8_t> flags;
  flags.reserve(*total);
  for (std::uint64_t i = 0; i < y.count(); ++i) {
    limits::poll_work(w + 1);  // each element searches the whole raze
    const Array c = y.kind() == DataKind::Box ? y.data.view<Array>()[i] : Array(Shape{}, y.data.slice(i, i + 1));
    const Array m = member_j(*r, c, tol);
    auto s = m.data.view<std::uint8_t>();
    // A box of lower rank than the raze's items cannot hold one of them as an item: all zeros.
    for (std::uint64_t k = 0; k < w; ++k) flags.push_back(s.size() == w ? s[k] : 0);
  }
  Shape shape = y.shape;
  shape.push_back(w);
  return Array(shape, Data(std::move(flags)));
}

}  // namespace vorn::verb
