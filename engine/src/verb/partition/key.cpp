// Grouping items by key, and the verbs that apply an operand to each group: J key and
// oblique, APL ⌸. Exact keys are hashed (small integer ranges index a table directly);
// tolerant and nested keys are matched against each group's first item.
#include "verb/partition/key.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ir/program.hpp"
#include "verb/ctx.hpp"
#include "verb/order.hpp"
#include "verb/partition/pieces.hpp"
#include "verb/structural.hpp"

namespace vorn::verb {

namespace {

// Initial capacity of a grouping table, in groups.
constexpr std::uint64_t TABLE_START = 65536;
// A directly indexed table spans at most this many values.
constexpr std::uint64_t DIRECT_SPAN = std::uint64_t{1} << 24;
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

// Items 0 .. n-1 of w words each (word(i, k) is word k of item i), grouped by equal words
// through an open-addressing table of groups that doubles at half load.
template <class Word>
GroupIds hash_groups(std::uint64_t n, std::uint64_t w, const Word& word) {
  GroupIds out;
  out.ids.resize(n);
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
  std::uint64_t cap = 16;
  while (cap < 2 * std::min(n, TABLE_START)) cap <<= 1;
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
        out.ids[i] = g;
        if (2 * reps.size() > cap) {
          cap *= 2;
          slots.assign(cap, 0);
          for (std::uint64_t k = 0; k < reps.size(); ++k) place(hashes[k], k);
        }
        break;
      }
      if (hashes[e - 1] == h && same(i, reps[e - 1])) {
        out.ids[i] = e - 1;
        break;
      }
      s = (s + 1) & (cap - 1);
    }
  }
  out.groups = reps.size();
  return out;
}

// One value per item over a narrow range: the table is indexed by the value itself.
template <class T>
std::optional<GroupIds> direct_groups(std::span<const T> v) {
  const std::uint64_t n = v.size();
  if (n == 0) return GroupIds{};
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(*hi)) -
                             static_cast<std::uint64_t>(static_cast<std::int64_t>(*lo));
  if (span >= DIRECT_SPAN || span > std::max<std::uint64_t>(4096, 2 * n)) return std::nullopt;
  const std::int64_t base = static_cast<std::int64_t>(*lo);
  std::vector<std::uint32_t> table(span + 1, NONE);
  GroupIds out;
  out.ids.resize(n);
  std::uint32_t groups = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint32_t& g = table[static_cast<std::uint64_t>(static_cast<std::int64_t>(v[i]) - base)];
    if (g == NONE) g = groups++;
    out.ids[i] = g;
  }
  out.groups = groups;
  return out;
}

template <class T>
GroupIds exact_groups(const Array& keys, std::uint64_t n, std::uint64_t c) {
  const std::span<const T> v = keys.data.view<T>();
  if (c == 1)
    if (auto d = direct_groups<T>(v)) return std::move(*d);
  return hash_groups(n, c, [&](std::uint64_t i, std::uint64_t k) { return std::uint64_t(v[i * c + k]); });
}

// Pairwise matching against each group's first item, in group order.
GroupIds matched_groups(const Array& keys, std::uint64_t n, const Tol& tol) {
  GroupIds out;
  out.ids.resize(n);
  std::vector<Array> reps;
  for (std::uint64_t i = 0; i < n; ++i) {
    const Array item = keys.cell_at(1, i);
    std::uint64_t g = 0;
    while (g < reps.size() && !arrays_match_rule(reps[g], item, tol, MatchMode::Plain)) ++g;
    if (g == reps.size()) reps.push_back(item);
    out.ids[i] = g;
  }
  out.groups = reps.size();
  return out;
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

GroupIds group_ids(const Array& keys0, const Tol& tol) {
  const Array keys = as_list(keys0);
  const std::uint64_t n = keys.shape[0];
  const std::uint64_t c = array::axes_product(keys.shape, 1, keys.rank());
  if (n == 0) return GroupIds{};
  switch (keys.kind()) {
    case DataKind::Bool: return exact_groups<std::uint8_t>(keys, n, c);
    case DataKind::I64: return exact_groups<std::int64_t>(keys, n, c);
    case DataKind::Char: return exact_groups<char32_t>(keys, n, c);
    case DataKind::Symbol: return exact_groups<std::uint32_t>(keys, n, c);
    case DataKind::F64: {
      if (tol.ct != 0) break;
      const auto v = keys.data.view<double>();
      return hash_groups(n, c, [&](std::uint64_t i, std::uint64_t k) { return fbits(v[i * c + k]); });
    }
    case DataKind::Complex: {
      if (tol.ct != 0) break;
      const auto v = keys.data.view<array::Complex>();
      return hash_groups(n, 2 * c, [&](std::uint64_t i, std::uint64_t k) {
        const array::Complex z = v[i * c + k / 2];
        return fbits(k % 2 == 0 ? z.real() : z.imag());
      });
    }
    default: break;
  }
  return matched_groups(keys, n, tol);
}

Groups group_positions(const Array& keys, const Tol& tol) {
  const GroupIds g = group_ids(keys, tol);
  Groups out;
  out.offsets.assign(g.groups + 1, 0);
  for (std::uint64_t id : g.ids) ++out.offsets[id + 1];
  for (std::uint64_t k = 0; k < g.groups; ++k) out.offsets[k + 1] += out.offsets[k];
  std::vector<std::uint64_t> next(out.offsets.begin(), out.offsets.end() - 1);
  out.pos.resize(g.ids.size());
  for (std::uint64_t i = 0; i < g.ids.size(); ++i) out.pos[next[g.ids[i]]++] = i;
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
  const Array y = as_list(y0);
  if (is_tally(u) && ny > 0) {
    // Only the group sizes are asked for: no group is gathered.
    const GroupIds g = group_ids(x, ctx.cfg.tol);
    std::vector<std::int64_t> counts(g.groups, 0);
    for (std::uint64_t id : g.ids) ++counts[id];
    return Array::from_i64(std::move(counts));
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
  std::optional<Array> vals;
  if (values) {
    const std::uint64_t nv = item_count(*values);
    if (nk != nv) return std::unexpected(count_mismatch(nk, nv, span));
    vals = as_list(*values);
  }
  const Array klist = as_list(k0);
  const Groups groups = group_positions(klist, ctx.cfg.tol);
  const std::int64_t origin = ctx.cfg.rules.index_origin;
  bool monadic = false;
  if (const auto* e = u.as<form::Explicit>()) monadic = !e->def->left.has_value();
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
