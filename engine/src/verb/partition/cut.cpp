// The cut conjunction: fret cuts along the first axis or along several axes at once,
// rectangles and tessellations. Pieces of the first-axis cut are views of y; the tiles of the
// other forms are gathered element by element with an odometer, reversing where asked.
#include "verb/partition/cut.hpp"

#include <algorithm>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/fill.hpp"
#include "verb/partition/pieces.hpp"
#include "verb/structural/structural.hpp"
#include "verb/search/match.hpp"

namespace vorn::verb {

namespace {

std::string num(std::int64_t v) { return std::to_string(v); }
std::string num(std::uint64_t v) { return std::to_string(v); }

Error fret_count(std::uint64_t frets, std::uint64_t items, Span span) {
  return make_error(ErrorKind::Length, num(frets) + " fret(s) for " + num(items) + " item(s)", span);
}

// The values of a fret argument: whole numbers, each 0 or 1.
Result<std::vector<std::uint8_t>> fret_values(const Array& x, Span span) {
  auto v = x.densified().to_row_major().to_i64_vec();
  if (!v) return fail(ErrorKind::Domain, "cut frets must be integers", span);
  std::vector<std::uint8_t> flags;
  flags.reserve(v->size());
  for (std::int64_t f : *v) {
    if (f != 0 && f != 1) return fail(ErrorKind::Domain, num(f) + " is not a fret: a fret is 0 or 1", span);
    flags.push_back(static_cast<std::uint8_t>(f));
  }
  return flags;
}

// The fret list of one axis of `len` items; none for an empty fret list, which means one
// piece over the whole axis when it has items.
Result<std::optional<std::vector<std::uint8_t>>> axis_frets(const Array& x, std::uint64_t len, bool boxed_axis,
                                                            Span span) {
  auto flags = fret_values(x, span);
  if (!flags) return std::unexpected(std::move(flags.error()));
  if (boxed_axis && x.rank() >= 2) return fail(ErrorKind::Rank, "a box of cut frets holds a list", span);
  if (x.rank() == 0) return std::vector<std::uint8_t>(len, (*flags)[0]);
  if (flags->empty()) return std::nullopt;
  if (flags->size() != len) return std::unexpected(fret_count(flags->size(), len, span));
  return std::move(*flags);
}

std::vector<PieceRange> ranges_of(const std::optional<std::vector<std::uint8_t>>& frets, std::uint64_t len,
                                  std::int64_t n) {
  if (!frets) return len == 0 ? std::vector<PieceRange>{} : std::vector<PieceRange>{{0, len}};
  return cut_ranges(*frets, n);
}

// Algorithm of the empty first-axis cut: shaped by u on zero items when u is pure.
Array empty_cut(const Verb& u, const Array& list, Ctx& ctx, Span span) {
  const DataKind kind = list.kind();
  if (!u.is_pure()) return Array(Shape{0}, Data::empty(kind));
  const Array sample = section(list, 0, 0);
  auto framed = [](const Shape& tail, DataKind k) {
    Shape s{0};
    s.insert(s.end(), tail.begin(), tail.end());
    return Array(std::move(s), Data::empty(k));
  };
  auto r = u.monad(sample, ctx, span);
  if (r) return framed(r->shape, r->kind());
  if (ctx.cfg.rules.is_apl()) return Array(Shape{0}, Data::empty(DataKind::Bool));
  const ErrorKind e = r.error().kind;
  if (e != ErrorKind::Rank && e != ErrorKind::Length && e != ErrorKind::Shape) {
    if (auto again = u.monad(numeric_like(sample.shape), ctx, span)) return framed(again->shape, kind);
  }
  return Array(Shape{0, 0}, Data::empty(kind));
}

Result<Array> fret_cut(const Verb& u, const Array* x, const Array& y, std::int64_t n, Ctx& ctx, Span span) {
  const Array list = as_list(y);
  const std::uint64_t items = list.shape[0];
  std::vector<PieceRange> pieces;
  if (!x) {
    if (items > 0) {
      const std::uint64_t at = n == 1 || n == -1 ? 0 : items - 1;
      std::vector<std::uint8_t> flags(items);
      if (list.rank() == 1 && list.kind() == DataKind::Char) {
        // Characters match exactly: each is compared as it lies, no cell made for it.
        const auto c = list.data.view<char32_t>();
        limits::in_blocks(items, [&](std::uint64_t lo, std::uint64_t hi) {
          for (std::uint64_t i = lo; i < hi; ++i) flags[i] = c[i] == c[at];
        });
      } else {
        const Array mark = list.cell_at(1, at);
        for (std::uint64_t i = 0; i < items; ++i) {
          limits::poll();
          flags[i] = arrays_match_rule(list.cell_at(1, i), mark, ctx.cfg.tol, MatchMode::Primitive);
        }
      }
      pieces = cut_ranges(flags, n);
    }
  } else {
    auto frets = axis_frets(*x, items, false, span);
    if (!frets) return std::unexpected(std::move(frets.error()));
    pieces = ranges_of(*frets, items, n);
  }
  if (pieces.empty()) return empty_cut(u, list, ctx, span);
  if (list.rank() == 1 && list.kind() == DataKind::Char && boxes_whole(u)) {
    const auto run = [&](std::uint64_t k) {
      return std::pair{pieces[k].first, pieces[k].second - pieces[k].first};
    };
    if (auto words = boxed_runs(list.data, pieces.size(), run, span)) return std::move(*words);
  }
  return apply_pieces(
      u, pieces.size(), Shape{pieces.size()},
      [&](std::uint64_t k) { return section(list, pieces[k].first, pieces[k].second); }, ctx, span);
}

// The tiles of a grid: every combination of one range per cut axis, last axis fastest.
template <class Tile>
Result<Array> apply_tiles(const Verb& u, const Shape& counts, bool cycle, Tile&& tile, Ctx& ctx, Span span) {
  auto total = limits::elements(counts, span);
  if (!total) return std::unexpected(std::move(total.error()));
  std::vector<std::uint64_t> t(counts.size(), 0);
  std::vector<Array> results;
  results.reserve(*total);
  for (std::uint64_t k = 0; k < *total; ++k) {
    limits::poll();
    auto piece = tile(t);
    if (!piece) return piece;
    auto r = (cycle ? in_turn(u, k) : u).monad(*piece, ctx, span);
    if (!r) return r;
    results.push_back(std::move(*r));
    for (std::size_t j = t.size(); j-- > 0;) {
      if (++t[j] < counts[j]) break;
      t[j] = 0;
    }
  }
  return assemble(counts, std::move(results), span);
}

// The result over a grid without tiles: shaped by u on an empty subarray when u is pure.
Array no_tiles(const Verb& u, const Shape& counts, const Array& y, std::size_t axes, Ctx& ctx, Span span) {
  std::optional<Array> sample;
  if (u.is_pure()) {
    const std::vector<std::int64_t> zeros(axes, 0);
    if (auto s = subarray(y, zeros, zeros, span)) sample = std::move(*s);
  }
  return empty_frame(counts, y.kind(), sample, !ctx.cfg.rules.is_apl(), ctx, u, span);
}

Result<Array> per_axis_cut(const Verb& u, const Array& x0, const Array& y, std::int64_t n, Ctx& ctx, Span span) {
  if (x0.rank() >= 2) return fail(ErrorKind::Rank, "per-axis cut frets are a list of boxes, one per axis", span);
  const Array x = x0.densified().to_row_major();
  const auto boxes = x.data.view<Array>();
  if (boxes.size() > y.rank())
    return fail(ErrorKind::Length,
                num(std::uint64_t(boxes.size())) + " box(es) of frets for a rank-" + num(std::uint64_t(y.rank())) +
                    " value",
                span);
  if (boxes.empty()) return u.monad(y, ctx, span);
  std::vector<std::vector<PieceRange>> axes;
  Shape counts;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    auto frets = axis_frets(boxes[k], y.shape[k], true, span);
    if (!frets) return std::unexpected(std::move(frets.error()));
    axes.push_back(ranges_of(*frets, y.shape[k], n));
    counts.push_back(axes.back().size());
  }
  if (std::find(counts.begin(), counts.end(), 0) != counts.end())
    return no_tiles(u, counts, y, boxes.size(), ctx, span);
  return apply_tiles(
      u, counts, true,
      [&](const std::vector<std::uint64_t>& t) {
        std::vector<std::int64_t> starts, sizes;
        for (std::size_t k = 0; k < t.size(); ++k) {
          const PieceRange r = axes[k][t[k]];
          starts.push_back(static_cast<std::int64_t>(r.first));
          sizes.push_back(static_cast<std::int64_t>(r.second - r.first));
        }
        return subarray(y, starts, sizes, span);
      },
      ctx, span);
}

Error too_many_axes(const char* what, std::uint64_t count, std::uint64_t rank, Span span) {
  return make_error(ErrorKind::Rank,
                    std::string(what) + num(count) + " axis/axes into a rank-" + num(rank) + " value", span);
}

std::uint64_t magnitude(std::int64_t s) {
  return s < 0 ? 0 - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s);
}

Result<Array> rectangle_cut(const Verb& u, const Array& x, const Array& y0, Ctx& ctx, Span span) {
  auto rect = rectangle(x, span);
  if (!rect) return std::unexpected(std::move(rect.error()));
  const Array y = y0.densified().to_row_major();
  const std::vector<std::int64_t>& sizes = rect->sizes;
  if (sizes.size() > y.rank()) return std::unexpected(too_many_axes("a cut of ", sizes.size(), y.rank(), span));
  const std::vector<std::int64_t> origins = rect->origins.value_or(std::vector<std::int64_t>(sizes.size(), 0));
  std::vector<std::int64_t> starts, signed_sizes;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const std::int64_t o = origins[k], s = sizes[k];
    const std::uint64_t len = y.shape[k];
    const __int128 at = o >= 0 ? __int128(o) : __int128(o) + __int128(len);
    if (at < 0 || at > __int128(len))
      return fail(ErrorKind::Domain,
                  "index " + num(o) + " is out of range: axis " + num(std::uint64_t(k)) + " has " + num(len) +
                      " item(s)",
                  span);
    if (s == INT64_MIN) return fail(ErrorKind::Domain, "a cut size of " + num(s) + " has no magnitude", span);
    std::uint64_t take, start;
    if (o >= 0) {
      take = std::min<std::uint64_t>(len - static_cast<std::uint64_t>(o), magnitude(s));
      start = static_cast<std::uint64_t>(o);
    } else {
      const std::uint64_t end = static_cast<std::uint64_t>(at) + 1;
      take = std::min(end, magnitude(s));
      start = end - take;
    }
    starts.push_back(static_cast<std::int64_t>(start));
    signed_sizes.push_back(s < 0 ? -static_cast<std::int64_t>(take) : static_cast<std::int64_t>(take));
  }
  auto sub = subarray(y, starts, signed_sizes, span);
  if (!sub) return sub;
  return u.monad(*sub, ctx, span);
}

Result<Array> tessellate(const Verb& u, const Array* x0, const Array& y0, std::int64_t code, Ctx& ctx, Span span) {
  const Array y = y0.densified().to_row_major();
  const std::uint64_t r = y.rank();
  Array x;
  if (x0) {
    x = *x0;
  } else {
    const std::uint64_t smallest = r == 0 ? 0 : *std::min_element(y.shape.begin(), y.shape.end());
    std::vector<std::int64_t> m(r, 1);
    m.insert(m.end(), r, static_cast<std::int64_t>(smallest));
    x = Array(Shape{2, r}, Data(std::move(m)));
  }
  auto rect = rectangle(x, span);
  if (!rect) return std::unexpected(std::move(rect.error()));
  const std::vector<std::int64_t>& sizes = rect->sizes;
  if (sizes.size() > r) return std::unexpected(too_many_axes("a tessellation of ", sizes.size(), r, span));
  // A list of sizes moves by 1; a negative size reverses its tiles along that axis.
  const std::vector<std::int64_t> moves = rect->origins.value_or(std::vector<std::int64_t>(sizes.size(), 1));
  Shape counts;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const std::uint64_t len = y.shape[k];
    if (moves[k] <= 0) return fail(ErrorKind::Domain, "a tessellation moves by a positive step", span);
    const std::uint64_t m = static_cast<std::uint64_t>(moves[k]);
    if (code == 3) {
      counts.push_back(len / m + (len % m != 0));
    } else {
      const std::uint64_t e = std::max<std::uint64_t>(magnitude(sizes[k]), 1);
      counts.push_back(len < e ? 0 : (len - e) / m + 1);
    }
  }
  if (std::find(counts.begin(), counts.end(), 0) != counts.end())
    return no_tiles(u, counts, y, sizes.size(), ctx, span);
  return apply_tiles(
      u, counts, false,
      [&](const std::vector<std::uint64_t>& t) {
        std::vector<std::int64_t> origins, extents;
        for (std::size_t k = 0; k < t.size(); ++k) {
          const std::uint64_t at = t[k] * static_cast<std::uint64_t>(moves[k]);
          const std::uint64_t take = std::min(y.shape[k] - at, magnitude(sizes[k]));
          origins.push_back(static_cast<std::int64_t>(at));
          extents.push_back(sizes[k] < 0 ? -static_cast<std::int64_t>(take) : static_cast<std::int64_t>(take));
        }
        return subarray(y, origins, extents, span);
      },
      ctx, span);
}

template <class T>
Data gather(std::span<const T> src, const std::vector<std::uint64_t>& at) {
  std::vector<T> out;
  out.reserve(at.size());
  for (std::uint64_t i : at) out.push_back(src[i]);
  return Data(std::move(out));
}

}  // namespace

std::vector<PieceRange> cut_ranges(const std::vector<std::uint8_t>& flags, std::int64_t n) {
  std::vector<PieceRange> out;
  const std::uint64_t len = flags.size();
  if (n == 1 || n == -1) {
    std::optional<std::uint64_t> open;
    for (std::uint64_t p = 0; p < len; ++p) {
      if (!flags[p]) continue;
      if (open) out.emplace_back(*open, p);
      open = p;
    }
    if (open) out.emplace_back(*open, len);
    if (n == -1)
      for (auto& r : out) ++r.first;
  } else {
    std::uint64_t e = 0;
    for (std::uint64_t p = 1; p <= len; ++p) {
      if (!flags[p - 1]) continue;
      out.emplace_back(e, p);
      e = p;
    }
    if (n == -2)
      for (auto& r : out) --r.second;
  }
  return out;
}

Result<Rectangle> rectangle(const Array& x0, Span span) {
  const Array x = x0.densified().to_row_major();
  auto v = x.to_i64_vec();
  if (!v) return fail(ErrorKind::Domain, "a cut rectangle is whole numbers", span);
  if (x.rank() <= 1) return Rectangle{std::nullopt, std::move(*v)};
  if (x.rank() == 2 && x.shape[0] == 2) {
    const std::size_t c = x.shape[1];
    return Rectangle{std::vector<std::int64_t>(v->begin(), v->begin() + c),
                     std::vector<std::int64_t>(v->begin() + c, v->end())};
  }
  return fail(ErrorKind::Length, "a cut rectangle is a vector of sizes, or two rows of origins and sizes", span);
}

Result<Array> subarray(const Array& y0, const std::vector<std::int64_t>& origins,
                       const std::vector<std::int64_t>& sizes, Span span) {
  const Array y = y0.densified().to_row_major();
  if (origins.size() > y.rank()) return std::unexpected(too_many_axes("a cut of ", origins.size(), y.rank(), span));
  const std::size_t r = y.rank();
  Shape shape = y.shape;
  std::vector<std::uint64_t> first(r, 0);
  std::vector<bool> back(r, false);
  for (std::size_t i = 0; i < origins.size(); ++i) {
    const std::uint64_t len = y.shape[i], s = magnitude(sizes[i]);
    __int128 c = origins[i];
    if (c < 0) c += len;
    if (c < 0 || __int128(len) < __int128(s) + c)
      return fail(ErrorKind::Domain,
                  "a cut of " + num(s) + " from " + num(std::int64_t(c)) + " leaves axis " + num(std::uint64_t(i)) +
                      " of " + num(len),
                  span);
    shape[i] = s;
    back[i] = sizes[i] < 0;
    first[i] = back[i] ? static_cast<std::uint64_t>(c) + s - 1 : static_cast<std::uint64_t>(c);
  }
  const std::uint64_t total = array::axes_product(shape, 0, r);
  std::vector<std::uint64_t> at;
  at.reserve(total);
  if (total > 0) {
    const std::vector<std::uint64_t> st = strides(y.shape);
    std::vector<std::uint64_t> idx(r, 0);
    for (std::uint64_t k = 0; k < total; ++k) {
      std::uint64_t off = 0;
      for (std::size_t i = 0; i < r; ++i) off += (back[i] ? first[i] - idx[i] : first[i] + idx[i]) * st[i];
      at.push_back(off);
      for (std::size_t i = r; i-- > 0;) {
        if (++idx[i] < shape[i]) break;
        idx[i] = 0;
      }
    }
  }
  Data d = y.data.visit([&](const auto& buf) { return gather(buf.as_slice(), at); });
  return Array(std::move(shape), std::move(d));
}

Result<Array> cut(const Verb& u, const Array* x, const Array& y, std::int64_t n, Ctx& ctx, Span span) {
  if (n == 0) {
    if (x) return rectangle_cut(u, *x, y, ctx, span);
    if (y.rank() == 0) return u.monad(y, ctx, span);
    std::vector<std::int64_t> origins(y.rank(), 0), sizes;
    for (std::uint64_t len : y.shape) sizes.push_back(-static_cast<std::int64_t>(len));
    auto reversed = subarray(y, origins, sizes, span);
    if (!reversed) return reversed;
    return u.monad(*reversed, ctx, span);
  }
  if (n == 3 || n == -3) return tessellate(u, x, y, n, ctx, span);
  if (n == 1 || n == -1 || n == 2 || n == -2) {
    if (x && x->kind() == DataKind::Box) return per_axis_cut(u, *x, y, n, ctx, span);
    return fret_cut(u, x, y, n, ctx, span);
  }
  return std::unexpected(Error::not_yet("cut (u;." + num(n) + ")", span));
}

}  // namespace vorn::verb
