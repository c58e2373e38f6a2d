// J u L: n and u S: n: u applied where the boxing level of a part no longer exceeds n; L:
// rebuilds the boxes around the results, S: lists them depth first.
#include "verb/modifier/level.hpp"

#include <unordered_map>

#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"

namespace vorn::verb {

namespace {

// Opens nested boxes step by step until a part's boxing level is within its limit, gives that part
// to u, and either reboxes the results or gathers them. at_level and at_level_dyad first turn the
// requested levels into limits of zero or more, then hand the arguments to a Walk. The Walk asks
// Levels whether a part must be opened, and pairs_of how the boxes of two arguments meet. Spread
// results sit in the Walk's collected list, so its finish must come last. level_pairs offers a
// single pairing step without a Walk.
Array dense(const Array& a) { return a.densified().to_row_major(); }

// The limit itself is still allowed: with n = 1 a box of numbers (level 1) stays whole, and a box
// around that box (level 2) is opened.
bool descends(const Array& a, std::int64_t n) {
  return a.kind() == DataKind::Box && n < static_cast<std::int64_t>(boxing_level(a));
}

// Boxing levels remembered for the boxes of one walk, so that a walk down a deep nest reads
// each box once rather than every box below it at every level. A box is known by its buffer,
// which its copies share; boxes held in a buffer made on the way (a sparse or column-major
// array) are not remembered.
class Levels {
 public:
  // Works bottom up with its own stack instead of recursion: a frame stays until the level of each
  // part is known, then passes its own level to the frame beneath.
  std::uint64_t of(const Array& root) {
    if (auto k = key(root); k && memo_.contains(*k)) return memo_[*k];
    struct Frame {
      Array box;
      std::vector<Array> parts;
      std::size_t next = 0;
      std::uint64_t deepest = 0;
    };
    std::vector<Frame> stack;
    auto open = [](const Array& a) {
      const auto v = dense(a).data.view<Array>();
      return std::vector<Array>(v.begin(), v.end());
    };
    auto known = [&](const Array& a) -> std::optional<std::uint64_t> {
      // Simple and empty arrays answer 0 at once, so a frame is opened only for a box array with
      // at least one part.
      if (a.kind() != DataKind::Box || a.count() == 0) return 0;
      if (auto k = key(a); k && memo_.contains(*k)) return memo_[*k];
      return std::nullopt;
    };
    if (auto v = known(root)) return *v;
    stack.push_back({root, open(root)});
    std::uint64_t result = 0;
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < f.parts.size()) {
        const Array& part = f.parts[f.next++];
        if (auto v = known(part)) {
          f.deepest = std::max(f.deepest, *v);
        } else {
          // The frame owns its array because key(f.box) is read once the parts are done. After
          // push_back, f may dangle, so the loop goes round and takes stack.back() again.
          Array copy = part;
          auto parts = open(copy);
          stack.push_back({std::move(copy), std::move(parts)});
        }
        continue;
      }
      // For a box holding 3 and a boxed 4, the parts give 0 and 1, so deepest is 1 and the level
      // 2.
      const std::uint64_t level = f.deepest + 1;
      if (auto k = key(f.box)) memo_[*k] = level;
      stack.pop_back();
      if (stack.empty()) result = level;
      else stack.back().deepest = std::max(stack.back().deepest, level);
    }
    return result;
  }

  bool descends(const Array& a, std::int64_t n) {
    return a.kind() == DataKind::Box && n < static_cast<std::int64_t>(of(a));
  }

 private:
  using Key = std::pair<const Array*, std::uint64_t>;
  struct Hash {
    std::size_t operator()(const Key& k) const { return std::hash<const void*>()(k.first) ^ (k.second * 0x9e3779b97f4a7c15ull); }
  };
  // The address names a box only while its buffer lives. The count is part of the key because a
  // slice can start at the same address and hold fewer boxes.
  static std::optional<Key> key(const Array& a) {
    if (a.kind() != DataKind::Box || a.sparse || a.layout != Layout::RowMajor || a.count() == 0) return std::nullopt;
    return Key{a.data.view<Array>().data(), a.count()};
  }
  std::unordered_map<Key, std::uint64_t, Hash> memo_;
};

// Declared ahead because Walk::dyad calls it; the definition follows in the reopened unnamed
// namespace.
template <class Descends>
Result<std::optional<LevelPairs>> pairs_of(Descends&& descends_at, std::int64_t l, std::int64_t r, const Array& x,
                                           const Array& y, Span span);

// A negative n counts back from the level of a: at level 3, -1 gives 2, while -5 gives -2 and is
// raised to 0.
std::int64_t normalised(std::int64_t n, const Array& a) {
  if (n >= 0) return n;
  const std::int64_t s = n + static_cast<std::int64_t>(boxing_level(a));
  return s < 1 ? 0 : s;
}

// The boxes of a, row-major.
std::vector<Array> contents(const Array& a) {
  const Array d = dense(a);
  const auto v = d.data.view<Array>();
  return std::vector<Array>(v.begin(), v.end());
}

// Results at the parts of one walk: boxed back into shape (L:) or appended in order (S:).
struct Walk {
  const Verb& u;
  bool spread;
  Ctx& ctx;
  Span span;
  std::vector<Array> collected;
  Levels levels;

  // For S: the result moves to collected and an empty placeholder goes back, so callers look only
  // at whether it failed.
  Result<Array> leaf(Result<Array> r) {
    if (!r || !spread) return r;
    collected.push_back(std::move(*r));
    return Array();
  }

  // Under S: the parts are placeholders, so they are dropped and no box is built.
  Result<Array> boxed(const Shape& shape, std::vector<Array> parts) {
    if (spread) return Array();
    return Array(shape, Data(std::move(parts)));
  }

  // Each part is measured on its own, so u may be reached at different depths: with n = 0, a box
  // holding 3 and a boxed 4 gives u the 3 one step earlier than the 4.
  Result<Array> monad(const Array& y, std::int64_t n) {
    if (!levels.descends(y, n)) return leaf(u.monad(y, ctx, span));
    DepthGuard guard;
    if (auto g = guard.enter(span); !g) return std::unexpected(std::move(g.error()));
    std::vector<Array> parts;
    for (const Array& b : contents(y)) {
      auto r = monad(b, n);
      if (!r) return r;
      parts.push_back(std::move(*r));
    }
    return boxed(y.shape, std::move(parts));
  }

  // Both limits go down unchanged. A side that need not open is passed whole into each pair while
  // the other side goes deeper.
  Result<Array> dyad(const Array& x, const Array& y, std::int64_t l, std::int64_t r) {
    auto pairs = pairs_of([&](const Array& a, std::int64_t k) { return levels.descends(a, k); }, l, r, x, y, span);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    if (!*pairs) return leaf(u.dyad(x, y, ctx, span));
    DepthGuard guard;
    if (auto g = guard.enter(span); !g) return std::unexpected(std::move(g.error()));
    const LevelPairs& p = **pairs;
    std::vector<Array> parts;
    for (std::size_t i = 0; i < p.left.size(); ++i) {
      auto res = dyad(p.left[i], p.right[i], l, r);
      if (!res) return res;
      parts.push_back(std::move(*res));
    }
    return boxed(p.shape, std::move(parts));
  }

  Result<Array> finish(Result<Array> r) {
    if (!r || !spread) return r;
    // The size is read before collected is moved from.
    const Shape frame{collected.size()};
    return assemble(frame, std::move(collected), span);
  }
};

}  // namespace

std::uint64_t boxing_level(const Array& a) {
  // Iterative, so no nesting of boxes can exhaust the stack.
  std::uint64_t level = 0;
  // Each entry carries the number of boxes around it. A non-empty box array at depth d proves a
  // level of d + 1: a box in a box is met at depths 0 and 1, giving 2.
  std::vector<std::pair<Array, std::uint64_t>> todo{{a, 0}};
  while (!todo.empty()) {
    auto [b, d] = std::move(todo.back());
    todo.pop_back();
    if (b.kind() != DataKind::Box || b.count() == 0) continue;
    level = std::max(level, d + 1);
    for (const Array& c : b.densified().data.view<Array>()) todo.emplace_back(c, d + 1);
  }
  return level;
}

namespace {

template <class Descends>
Result<std::optional<LevelPairs>> pairs_of(Descends&& descends_at, std::int64_t l, std::int64_t r, const Array& x,
                                           const Array& y, Span span) {
  const bool dx = descends_at(x, l), dy = descends_at(y, r);
  if (!dx && !dy) return std::nullopt;
  LevelPairs p;
  // Only x opens: two boxes against y give the pairs (x0, y) and (x1, y) under x's shape.
  if (dx && !dy) {
    p.left = contents(x);
    p.right.assign(p.left.size(), y);
    p.shape = x.shape;
    return p;
  }
  if (dy && !dx) {
    p.right = contents(y);
    p.left.assign(p.right.size(), x);
    p.shape = y.shape;
    return p;
  }
  std::vector<Array> cx = contents(x), cy = contents(y);
  // Two box atoms make one pair, and the shape stays the default, that of an atom.
  if (x.rank() == 0 && y.rank() == 0) {
    p.left = std::move(cx);
    p.right = std::move(cy);
    return p;
  }
  // A box atom is repeated against each box of the other side. A one-item list is not an atom and
  // must pass agree below.
  if (x.rank() == 0 || y.rank() == 0) {
    const bool left_one = x.rank() == 0;
    std::vector<Array>& many = left_one ? cy : cx;
    p.shape = left_one ? y.shape : x.shape;
    (left_one ? p.right : p.left) = many;
    (left_one ? p.left : p.right).assign(many.size(), left_one ? cx[0] : cy[0]);
    return p;
  }
  auto a = agree(x.shape, y.shape, x.shape, y.shape, false, span);
  if (!a) return std::unexpected(std::move(a.error()));
  p.shape = a->frame;
  p.left.reserve(a->cells);
  p.right.reserve(a->cells);
  // Dividing by the repeat holds an item for several cells: with 6 cells, left_repeat 3 and
  // right_repeat 1, the left indices run 0 0 0 1 1 1 and the right ones 0 to 5.
  for (std::uint64_t i = 0; i < a->cells; ++i) {
    p.left.push_back(cx[i / a->left_repeat]);
    p.right.push_back(cy[i / a->right_repeat]);
  }
  return p;
}

}  // namespace

// Takes one step only, and uses l and r as given: negative levels are not counted back here.
Result<std::optional<LevelPairs>> level_pairs(std::int64_t l, std::int64_t r, const Array& x, const Array& y,
                                              Span span) {
  return pairs_of([](const Array& a, std::int64_t n) { return descends(a, n); }, l, r, x, y, span);
}

Result<Array> at_level(const Verb& u, const Ranks& levels, bool spread, const Array& y, Ctx& ctx, Span span) {
  Walk w{u, spread, ctx, span, {}, {}};
  // An infinite level needs no measuring: y goes to u whole. Under S: finish still frames that
  // single result as a list of one.
  if (levels.r[0] == INF) return w.finish(w.leaf(u.monad(y, ctx, span)));
  // The limit is fixed once from the whole of y, so a negative level means the same depth for each
  // part.
  return w.finish(w.monad(y, normalised(levels.r[0], y)));
}

Result<Array> at_level_dyad(const Verb& u, const Ranks& levels, bool spread, const Array& x, const Array& y, Ctx& ctx,
                            Span span) {
  Walk w{u, spread, ctx, span, {}, {}};
  std::int64_t l = levels.r[1], r = levels.r[2];
  if (l == INF && r == INF) return w.finish(w.leaf(u.dyad(x, y, ctx, span)));
  // When just one side is infinite, its limit becomes its own level, which it cannot exceed, so it
  // is never opened.
  l = l == INF ? static_cast<std::int64_t>(boxing_level(x)) : normalised(l, x);
  r = r == INF ? static_cast<std::int64_t>(boxing_level(y)) : normalised(r, y);
  return w.finish(w.dyad(x, y, l, r));
}

}  // namespace vorn::verb
