// Catenation, lamination, raze, link, strand and copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "array/fresh.hpp"
#include "exact/digits.hpp"
#include "limits/exact_bytes.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "par/map.hpp"
#include "simd/kernels.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/blocks.hpp"
#include "verb/core/spell.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

using blocks::elem_t;
using blocks::with_elems;

namespace {

using array::axes_product;

bool is_empty(const Array& a) { return a.rank() > 0 && a.count() == 0; }

// Numeric, character, symbol or boxed.
int kind_class(DataKind k) {
  if (array::is_numeric(k)) return 0;
  if (k == DataKind::Char) return 1;
  if (k == DataKind::Symbol) return 2;
  return 3;
}

// The element repeated over a shape.
Array spread(const Array& scalar, const Shape& shape) {
  const std::uint64_t n = axes_product(shape, 0, shape.size());
  return Array(shape, with_elems(scalar.data, [&](auto s) -> Data {
                 using T = elem_t<decltype(s)>;
                 const T v = s[0];
                 return blocks::build<T>(n, [&v](std::uint64_t, std::uint64_t len, auto& w) { w.fill(v, len); });
               }));
}

// Rows this short are stitched by the kernels, whole rows at once: copied part by part, each
// row costs two calls however few its elements.
constexpr std::uint64_t STITCH_ROW_BYTES = 256;

// The stitching kernel for elements of T, by width alone, and how many of its units one element
// is; none for elements that own memory.
template <class T>
std::pair<void (*)(const void*, std::uint64_t, const void*, std::uint64_t, void*, std::uint64_t), std::uint64_t>
stitcher() {
  if constexpr (!blocks::FLAT<T>) return {nullptr, 0};
  const simd::Kernels& k = simd::kernels();
  switch (sizeof(T)) {
    case 1: return {k.stitch_1, 1};
    case 4: return {k.stitch_4, 1};
    case 8: return {k.stitch_8, 1};
    case 16: return {k.stitch_8, 2};
    default: return {nullptr, 0};
  }
}

// P rows, each `a` elements of the left operand followed by `b` of the right.
template <class T>
struct Interleave {
  const T* left;
  const T* right;
  std::uint64_t a, b;
  template <class W>
  void operator()(std::uint64_t start, std::uint64_t len, W& w) const {
    const std::uint64_t row = a + b;
    std::uint64_t q = start / row, at = start % row;
    if constexpr (std::is_same_v<W, blocks::ToChunk<T>>) {
      const auto [kernel, units] = stitcher<T>();
      if (kernel && row * sizeof(T) <= STITCH_ROW_BYTES) {
        if (at != 0) {  // the end of a row begun in the chunk before
          const std::uint64_t n = std::min(len, row - at);
          rows(q, at, at + n, w);
          len -= n;
          at = 0;
          ++q;
        }
        const std::uint64_t whole = len / row;
        kernel(left + q * a, a * units, right + q * b, b * units, w.at, whole);
        w.at += whole * row;
        q += whole;
        len -= whole * row;
      }
    }
    rows(q, at, at + len, w);
  }
  // Positions at .. end - 1 from the start of row q on, across rows.
  template <class W>
  void rows(std::uint64_t q, std::uint64_t at, std::uint64_t end, W& w) const {
    const std::uint64_t row = a + b;
    std::uint64_t len = end - at;
    while (len) {
      const std::uint64_t stop = std::min(row, at + len);
      if (at < a) w.copy(left + q * a + at, std::min(stop, a) - at);
      if (stop > a) {
        const std::uint64_t from = std::max(at, a);
        w.copy(right + q * b + (from - a), stop - from);
      }
      len -= stop - at;
      at = 0;
      ++q;
    }
  }
};

// Parts laid end to end.
template <class T>
struct Concat {
  const std::vector<std::span<const T>>* parts;
  const std::vector<std::uint64_t>* starts;  // each part's first position
  template <class W>
  void operator()(std::uint64_t start, std::uint64_t len, W& w) const {
    std::size_t p = std::size_t(std::upper_bound(starts->begin(), starts->end(), start) - starts->begin()) - 1;
    std::uint64_t at = start - (*starts)[p];
    while (len) {
      const std::span<const T> part = (*parts)[p];
      const std::uint64_t n = std::min<std::uint64_t>(len, part.size() - at);
      w.copy(part.data() + at, n);
      len -= n;
      at = 0;
      ++p;
    }
  }
};

}  // namespace

Array nest_like(const Array& arr, DataKind target) {
  if (target == DataKind::Box && arr.kind() != DataKind::Box) return boxed_elements(arr);
  return arr;
}

Array spread_scalars(const Array& arr) { return arr.kind() == DataKind::Box ? arr : boxed_elements(row_major(arr)); }

Result<Array> cat_promote(const Array& a, const Shape& other, std::size_t g, std::size_t axis, bool free_rank, Span span) {
  const std::size_t r = a.rank();
  if (r == g) return a;
  if (r == 0) {
    Shape shape = other.size() == g ? other : Shape(g, 1);
    shape[axis] = 1;
    return spread(a, shape);
  }
  if (!(r + 1 == g || (r < g && free_rank))) {
    return fail(ErrorKind::Rank, "cannot catenate rank " + std::to_string(r) + " with rank " + std::to_string(other.size()),
                span);
  }
  Shape shape = a.shape;
  while (shape.size() < g) shape.insert(shape.begin() + std::ptrdiff_t(std::min(axis, shape.size())), 1);
  return Array(std::move(shape), a.data);
}

Result<Array> catenate_at(const Array& x0, const Array& y0, std::size_t axis, bool j_rules,
                          const std::optional<FillAtom>& fill, Span span) {
  // Boxes held as atoms of one kind (or as words), on sides of one shape but for the axis, join
  // as the atoms (or places).
  if (const auto *xh = x0.data.held_boxes(), *yh = y0.data.held_boxes();
      xh && yh && !x0.sparse && !y0.sparse && x0.layout == Layout::RowMajor && y0.layout == Layout::RowMajor &&
      x0.rank() == y0.rank() && axis < x0.rank()) {
    bool agree = !xh->text == !yh->text && (xh->text || xh->atoms.kind() == yh->atoms.kind());
    for (std::size_t k = 0; k < x0.rank(); ++k) agree = agree && (k == axis || x0.shape[k] == y0.shape[k]);
    std::optional<Data> text = xh->text;
    Data ya = yh->atoms;
    if (agree && text) {
      // Words of two texts: the texts laid end to end, the right side's places moved past the left text.
      const auto tx = xh->text->view<char32_t>(), ty = yh->text->view<char32_t>();
      if (tx.data() != ty.data() || tx.size() != ty.size()) {
        agree = array::words_fit(tx.size() + ty.size(), 0);
        if (agree) {
          std::vector<char32_t> both(tx.begin(), tx.end());
          both.insert(both.end(), ty.begin(), ty.end());
          text = Data(std::move(both));
          const auto py = yh->atoms.view<std::int64_t>();
          const std::int64_t shift = array::word_place(tx.size(), 0);
          std::vector<std::int64_t> moved(py.size());
          for (std::size_t i = 0; i < py.size(); ++i) moved[i] = py[i] + shift;
          ya = Data(std::move(moved));
        }
      }
    }
    if (agree) {
      auto r = catenate_at(Array(x0.shape, xh->atoms), Array(y0.shape, std::move(ya)), axis, j_rules, std::nullopt, span);
      if (!r) return r;
      return Array(std::move(r->shape), text ? Data::boxed_words(std::move(*text), std::move(r->data))
                                             : Data::boxed_atoms(std::move(r->data)));
    }
  }
  // Lists or atoms of one kind, none of them empty, the commonest join: the elements end to end,
  // neither side spread into a list first.
  if (axis == 0 && x0.rank() <= 1 && y0.rank() <= 1 && x0.kind() == y0.kind() && x0.kind() != DataKind::Box &&
      !x0.sparse && !y0.sparse && x0.count() != 0 && y0.count() != 0) {
    const std::uint64_t a = x0.count(), b = y0.count();
    auto joined = limits::axis((unsigned __int128)a + b, span);
    if (!joined) return std::unexpected(std::move(joined.error()));
    Shape shape{*joined};
    if (auto counted = limits::elements(shape, span); !counted) return std::unexpected(std::move(counted.error()));
    return Array(std::move(shape), with_elems(x0.data, [&](auto s) -> Data {
                   using T = elem_t<decltype(s)>;
                   const T* right = y0.data.view<T>().data();
                   // A short join, the usual one item by item, is two copies on this thread.
                   if constexpr (blocks::FLAT<T>) {
                     if (a + b < par::PARALLEL_MIN) {
                       array::Fresh<T> out(a + b);
                       std::copy_n(s.data(), a, out.span().data());
                       std::copy_n(right, b, out.span().data() + a);
                       return Data(std::move(out).into_buf());
                     }
                   }
                   return blocks::build<T>(a + b, Interleave<T>{s.data(), right, a, b});
                 }));
  }
  const Array x = row_major(x0), y = row_major(y0);
  const std::size_t g = std::max<std::size_t>({x.rank(), y.rank(), 1});
  if (axis >= g) {
    return fail(ErrorKind::Rank, "axis " + std::to_string(axis) + " does not exist: " +
                                     (g == 1 ? std::string("the only axis is 0")
                                             : "the axes are 0 to " + std::to_string(g - 1)), span);
  }
  const bool free_rank = j_rules && axis == 0;
  auto a = cat_promote(x, y.shape, g, axis, free_rank, span);
  if (!a) return a;
  auto b = cat_promote(y, a->shape, g, axis, free_rank, span);
  if (!b) return b;
  if (j_rules) {
    if (auto k = empty_type(x, y)) {
      if (is_empty(*a) && a->kind() != *k) a->data = Data::empty(*k);
      if (is_empty(*b) && b->kind() != *k) b->data = Data::empty(*k);
    }
  }
  bool mismatch = false;
  for (std::size_t k = 0; k < g; ++k) mismatch = mismatch || (k != axis && a->shape[k] != b->shape[k]);
  if (mismatch) {
    if (!j_rules) {
      return fail(ErrorKind::Length,
                  "cannot catenate: left shape " + show_shape(a->shape) + ", right shape " + show_shape(b->shape), span);
    }
    const Shape common = shape_max(a->shape, b->shape, 0, g);
    const bool all_positive = std::none_of(common.begin(), common.end(), [](std::uint64_t d) { return d == 0; });
    for (Array* op : {&*a, &*b}) {
      std::vector<std::int64_t> counts(common.begin(), common.end());
      counts[axis] = std::int64_t(op->shape[axis]);
      bool shorter = false;
      for (std::size_t k = 0; k < g; ++k) shorter = shorter || op->shape[k] < std::uint64_t(counts[k]);
      TakeFill tf;
      if (fill && all_positive && shorter) tf.atom = fill;
      auto t = take(Array::from_i64(std::move(counts)), *op, tf, false, true, array::NearInt{array::NearInt::Fixed{}},
                    span);
      if (!t) return t;
      *op = std::move(*t);
    }
  }
  if (!j_rules) {
    const bool ba = a->kind() == DataKind::Box, bb = b->kind() == DataKind::Box;
    if (ba != bb) {
      *a = nest_like(*a, b->kind());
      *b = nest_like(*b, a->kind());
    } else if (!ba && kind_class(a->kind()) != kind_class(b->kind())) {
      *a = spread_scalars(*a);
      *b = spread_scalars(*b);
    }
  }
  DataKind kind;
  if (auto j = joined_kind(a->kind(), b->kind())) {
    kind = *j;
  } else if (a->kind() == DataKind::Box || b->kind() == DataKind::Box) {
    return fail(ErrorKind::Type, "cannot catenate boxed and unboxed data; box the other side first", span);
  } else {
    return fail(ErrorKind::Type, "cannot catenate character and numeric data", span);
  }
  for (Array* op : {&*a, &*b}) {
    if (op->kind() == kind) continue;
    if (op->count() == 0) {
      op->data = Data::empty(kind);
      continue;
    }
    auto d = op->data.cast(kind);
    if (!d) return fail(ErrorKind::Internal, "unsupported widening in catenate");
    op->data = std::move(*d);
  }
  const std::uint64_t la = axes_product(a->shape, axis, g), lb = axes_product(b->shape, axis, g);
  Shape shape = a->shape;
  auto joined = limits::axis((unsigned __int128)a->shape[axis] + b->shape[axis], span);
  if (!joined) return std::unexpected(std::move(joined.error()));
  shape[axis] = *joined;
  auto counted = limits::elements(shape, span);
  if (!counted) return std::unexpected(std::move(counted.error()));
  const std::uint64_t total = *counted;
  if (total == 0) return Array(std::move(shape), Data::empty(kind));
  const Data& right = b->data;
  return Array(std::move(shape), with_elems(a->data, [&](auto s) -> Data {
                 using T = elem_t<decltype(s)>;
                 return blocks::build<T>(total, Interleave<T>{s.data(), right.view<T>().data(), la, lb});
               }));
}

Result<Array> laminate(const Array& x0, const Array& y0, const std::optional<FillAtom>& fill, Span span) {
  Array x = row_major(x0), y = row_major(y0);
  if (x.rank() == 0 && y.rank() == 0) {
    x = Array(Shape{1}, x.data);
    y = Array(Shape{1}, y.data);
  } else if (x.rank() == 0) {
    x = spread(x, y.shape);
  } else if (y.rank() == 0) {
    y = spread(y, x.shape);
  }
  if (auto k = empty_type(x, y); k && kind_class(x.kind()) != kind_class(y.kind())) {
    for (Array* op : {&x, &y})
      if (is_empty(*op) && op->kind() != *k) *op = Array(op->shape, Data::empty(*k));
  }
  std::vector<Array> both{std::move(x), std::move(y)};
  if (fill) {
    auto padded = padded_with(std::move(both), *fill, span);
    if (!padded) return std::unexpected(std::move(padded.error()));
    both = std::move(*padded);
  }
  return assemble(Shape{2}, std::move(both), span);
}

// ---- raze ----

namespace {

// Parts of one kind that all give whole items of one shape: their data end to end.
std::optional<Array> raze_flat(const std::vector<Array>& parts, const Shape& item) {
  std::optional<DataKind> kind;
  std::uint64_t items = 0;
  for (const Array& p : parts) {
    if (p.rank() != item.size() + 1 || !std::equal(item.begin(), item.end(), p.shape.begin() + 1)) return std::nullopt;
    if (p.shape[0] == 0) continue;
    if (kind && *kind != p.kind()) return std::nullopt;
    kind = p.kind();
    items += p.shape[0];
  }
  if (!kind) return std::nullopt;
  Shape shape{items};
  shape.insert(shape.end(), item.begin(), item.end());
  const std::uint64_t total = axes_product(shape, 0, shape.size());
  if (total == 0) return std::nullopt;
  std::vector<Data> datas;
  for (const Array& p : parts)
    if (p.shape[0] != 0) datas.push_back(p.data);
  return Array(std::move(shape), with_elems(datas[0], [&](auto first) -> Data {
                 using T = elem_t<decltype(first)>;
                 std::vector<std::span<const T>> views;
                 std::vector<std::uint64_t> starts;
                 std::uint64_t at = 0;
                 for (const Data& d : datas) {
                   views.push_back(d.view<T>());
                   starts.push_back(at);
                   at += views.back().size();
                 }
                 return blocks::build<T>(total, Concat<T>{&views, &starts});
               }));
}

}  // namespace

Result<Array> raze(const Array& y0, const std::optional<FillAtom>& fill, Span span) {
  // Words: their characters end to end, no box made. Boxes of atoms: the atoms.
  if (auto chars = razed_words(y0)) return std::move(*chars);
  if (auto atoms = atoms_of_boxes(y0); atoms && atoms->count() != 0)
    return Array(Shape{atoms->count()}, row_major(*atoms).data.slice(0, atoms->count()));
  const Array y = row_major(y0);
  const std::uint64_t n = y.count();
  if (n == 0) return Array::empty(DataKind::I64);
  // Open atoms raze to the list of them.
  if (y.kind() != DataKind::Box) return Array(Shape{n}, y.data.slice(0, n));
  std::vector<Array> parts;
  parts.reserve(n);
  for (const Array& b : y.data.view<Array>()) {
    limits::poll();
    parts.push_back(b.to_row_major());
  }
  std::size_t k = 0;
  bool ranked = false;
  for (const Array& p : parts)
    if (p.rank() >= 1) {
      ranked = true;
      k = std::max(k, p.rank() - 1);
    }
  Shape item(k, 0);
  if (ranked) {
    for (const Array& p : parts) {
      if (p.rank() == 0) continue;
      Shape s(k - (p.rank() - 1), 1);
      s.insert(s.end(), p.shape.begin() + 1, p.shape.end());
      item = shape_max(item, s, 0, k);
    }
  }
  if (!fill)
    if (auto flat = raze_flat(parts, item)) return std::move(*flat);
  std::vector<Array> items;
  for (const Array& p : parts) {
    limits::poll();
    const std::size_t r = p.rank();
    if (r == 0) {
      items.push_back(spread(p, item));
    } else if (r <= k) {
      Shape s(k - r, 1);
      s.insert(s.end(), p.shape.begin(), p.shape.end());
      items.push_back(Array(std::move(s), p.data));
    } else {
      for (std::uint64_t i = 0; i < p.shape[0]; ++i) {
        limits::poll();
        items.push_back(p.cell_at(1, i));
      }
    }
  }
  if (items.empty()) return Array::empty(DataKind::I64);
  if (fill) {
    auto padded = padded_with(std::move(items), *fill, span);
    if (!padded) return std::unexpected(std::move(padded.error()));
    items = std::move(*padded);
  }
  const Shape frame{items.size()};
  return assemble(frame, std::move(items), span);
}

// ---- link and strand ----

Result<Array> link(const Array& x, const Array& y, Span span) {
  const Array head = Array::boxed(x);
  const Array tail = (y.kind() == DataKind::Box && !is_empty(y)) ? y : Array::boxed(y);
  return catenate_at(head, tail, 0, false, std::nullopt, span);
}

Result<Array> strand(const Array& x, const Array& y0, Span span) {
  const Array y = row_major(y0);
  const bool simple_scalar = x.rank() == 0 && x.kind() != DataKind::Box;
  if (simple_scalar && y.kind() != DataKind::Box && kind_class(x.kind()) == kind_class(y.kind()))
    return catenate_at(Array(Shape{1}, x.data), y, 0, false, std::nullopt, span);
  // The head's box holds x as it stands: an enclosed x stays enclosed inside it.
  const Array head(Shape{1}, Data(std::vector<Array>{x}));
  Array tail;
  if (y.kind() == DataKind::Box) {
    tail = y;
  } else if (y.rank() == 0) {
    tail = Array(Shape{1}, Data(std::vector<Array>{y}));
  } else {
    std::vector<Array> items;
    items.reserve(y.shape[0]);
    for (std::uint64_t i = 0; i < y.shape[0]; ++i) items.push_back(y.cell_at(1, i));
    Shape shape{items.size()};
    tail = Array(std::move(shape), Data(std::move(items)));
  }
  return catenate_at(head, tail, 0, false, std::nullopt, span);
}

// ---- copy ----

namespace {

using Pair = std::pair<std::uint64_t, std::uint64_t>;  // copies, fills

// The counts of a copy, read in place when they are booleans or integers.
struct Counts {
  const std::uint8_t* bits = nullptr;
  const std::int64_t* ints = nullptr;
  std::vector<std::int64_t> own;
  std::vector<Pair> pairs;
  std::uint64_t size = 0;

  Pair at(std::uint64_t i) const {
    if (bits) return {bits[i], 0};
    if (ints) {
      const std::int64_t c = ints[i];
      return c >= 0 ? Pair{std::uint64_t(c), 0} : Pair{0, 0 - std::uint64_t(c)};
    }
    return pairs[i];
  }
};

// The counts as whole numbers: complex J counts as (copies, fills) pairs, any other as signed
// integers. The errors of reading only.
Result<Counts> read_counts(const Array& x, bool j, const array::NearInt& near, Span span) {
  Counts c;
  c.size = x.count();
  if (j && x.kind() == DataKind::Complex) {
    const auto v = x.data.view<array::Complex>();
    c.pairs.reserve(v.size());
    auto whole = [&](double d) -> std::optional<std::uint64_t> {
      auto r = near.round(d);
      if (!r || *r < 0) return std::nullopt;
      return std::uint64_t(*r);
    };
    for (const array::Complex& z : v) {
      auto re = whole(z.real()), im = whole(z.imag());
      if (!re || !im) return fail(ErrorKind::Domain, "replication counts must be nonnegative whole numbers", span);
      c.pairs.emplace_back(*re, *im);
    }
    return c;
  }
  if (x.kind() == DataKind::Bool) {
    c.bits = x.data.view<std::uint8_t>().data();
  } else if (x.kind() == DataKind::I64) {
    c.ints = x.data.view<std::int64_t>().data();
  } else {
    auto v = x.to_i64_vec_near(near);
    if (!v) return fail(ErrorKind::Domain, "replication counts must be integers", span);
    c.own = std::move(*v);
    c.ints = c.own.data();
  }
  return c;  // J's negative counts are refused by the caller, in the pass that sums them
}

// Blocks of pairs for the pool: their output totals, in items, and whether any has fills.
struct Plan {
  std::vector<std::uint64_t> first;  // each block's first pair
  std::vector<unsigned __int128> units;
  bool fills = false;
  bool many = false;  // some item is copied more than once
  unsigned __int128 total = 0;
};

// The sum of counts all in [0, 2^32), and whether one is above 1, in one pass without branches
// (a 64-bit sum of fewer than 2^30 of them is exact); none when some count is outside.
std::optional<std::pair<std::uint64_t, bool>> small_sum(const std::int64_t* v, std::uint64_t n) {
  if (n >= (std::uint64_t(1) << 30)) return std::nullopt;
  std::int64_t lo = 0, hi = 0;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    lo = std::min(lo, v[i]);
    hi = std::max(hi, v[i]);
    total += std::uint64_t(v[i]);
  }
  if (lo < 0 || hi >= (std::int64_t(1) << 32)) return std::nullopt;
  return std::pair{total, hi > 1};
}

Plan plan_blocks(const Counts& c, std::uint64_t pairs, bool constant) {
  Plan p;
  const std::uint64_t nb = par::chunks(pairs, pairs);
  for (std::uint64_t b = 0; b < nb; ++b) p.first.push_back(pairs * b / nb);
  p.first.push_back(pairs);
  p.units.assign(nb, 0);
  std::vector<std::uint8_t> any(nb, 0);  // bit 0: fills, bit 1: an item copied more than once
  auto sum = [&](std::uint64_t b) {
    unsigned __int128 u = 0;
    bool f = false, m = false;
    if (constant) {
      const Pair q = c.at(0);
      u = ((unsigned __int128)q.first + q.second) * (p.first[b + 1] - p.first[b]);
      f = q.second != 0 && p.first[b + 1] > p.first[b];
      m = q.first > 1;
    } else if (c.bits) {
      u = simd::kernels().count_ones(c.bits + p.first[b], p.first[b + 1] - p.first[b]);
    } else if (const auto small =
                   c.ints ? small_sum(c.ints + p.first[b], p.first[b + 1] - p.first[b]) : std::nullopt) {
      u = small->first;
      m = small->second;
    } else {
      for (std::uint64_t i = p.first[b]; i < p.first[b + 1]; ++i) {
        const Pair q = c.at(i);
        u += (unsigned __int128)q.first + q.second;
        f = f || q.second != 0;
        m = m || q.first > 1;
      }
    }
    p.units[b] = u;
    any[b] = std::uint8_t(f) | std::uint8_t(m) << 1;
  };
  if (nb == 1) {
    sum(0);
  } else {
    par::fill_wide<std::uint8_t>(nb, pairs, [&](std::uint64_t start, std::span<std::uint8_t> block) {
      for (std::uint64_t b = start; b < start + block.size(); ++b) sum(b);
      return true;
    });
  }
  for (std::uint64_t b = 0; b < nb; ++b) {
    p.total += p.units[b];
    p.fills = p.fills || (any[b] & 1);
    p.many = p.many || (any[b] & 2);
  }
  return p;
}

// Writes the output of pairs [lo, hi): item i (item 0 when reused) copied, then fills. Long runs
// are written in blocks and the output is counted as it goes, with a stop check per block of
// it, however the copies fall.
template <class T, class W>
void copy_pairs(const Counts& c, bool constant, bool reuse, const T* src, std::uint64_t cell, const T& gap,
                std::uint64_t lo, std::uint64_t hi, W& w) {
  const std::uint64_t cells_per_block = std::max<std::uint64_t>(limits::POLL_BLOCK / std::max<std::uint64_t>(cell, 1), 1);
  std::uint64_t pending = 0;  // output written since the last check, in cells
  for (std::uint64_t i = lo; i < hi; ++i) {
    const Pair q = c.at(constant ? 0 : i);
    const T* item = src + (reuse ? 0 : i) * cell;
    if (cell == 1) {
      // Counts are mostly small: single stores beat a fill call per item.
      if (q.first <= 4) {
        for (std::uint64_t k = 0; k < q.first; ++k) w.put(*item);
      } else {
        limits::in_blocks(q.first, [&](std::uint64_t a, std::uint64_t b) { w.fill(*item, b - a); });
      }
      if (q.second) limits::in_blocks(q.second, [&](std::uint64_t a, std::uint64_t b) { w.fill(gap, b - a); });
    } else {
      limits::in_blocks(
          q.first,
          [&](std::uint64_t a, std::uint64_t b) {
            for (std::uint64_t k = a; k < b; ++k) w.copy(item, cell);
          },
          cells_per_block);
      limits::in_blocks(
          q.second, [&](std::uint64_t a, std::uint64_t b) { w.fill(gap, (b - a) * cell); }, cells_per_block);
    }
    pending += 1 + q.first + q.second;
    if (pending >= cells_per_block) {
      pending = 0;
      limits::poll_now();
    }
  }
}

// The output of pairs [lo, hi) written from dst on. Single-atom items without fills take plain
// loops: a straight copy, a doubling, or, when no item is copied twice, a compaction that stores
// every item and advances past the kept ones, with no branch on the counts. Each goes in blocks
// with a stop check between two: a fresh result is faulted in as it is written, which is slow.
template <class T>
void copy_range(const Counts& c, const Plan& plan, bool constant, bool reuse, const T* src, std::uint64_t cell,
                const T& gap, std::uint64_t lo, std::uint64_t hi, T* dst, std::uint64_t out_len) {
  if (cell == 1 && !reuse && !plan.fills) {
    const T* s = src + lo;
    const std::uint64_t m = hi - lo;
    if (!constant && plan.many && c.ints) {
      // Mostly small counts, in random order: every item is stored four times and the output
      // moves on by its count, so no branch depends on the count. Stores stay inside this
      // stretch's output (its last items go one by one); a long run is filled in blocks.
      T* o = dst;
      T* const end = dst + out_len;
      limits::in_blocks(m, [&](std::uint64_t a, std::uint64_t b) {
        for (std::uint64_t i = lo + a; i < lo + b; ++i) {
          const std::uint64_t k = std::uint64_t(c.ints[i]);  // no fills: none is negative
          const T v = src[i];
          if (k <= 4 && end - o >= 4) {
            o[0] = v;
            o[1] = v;
            o[2] = v;
            o[3] = v;
            o += k;
          } else {
            limits::in_blocks(k, [&](std::uint64_t p, std::uint64_t q) { o = std::fill_n(o, q - p, v); });
          }
        }
      });
      return;
    }
    if (constant && c.at(0).first == 1) {
      limits::in_blocks(m, [&](std::uint64_t a, std::uint64_t b) { std::copy(s + a, s + b, dst + a); });
      return;
    }
    if (constant && c.at(0).first == 2) {
      limits::in_blocks(m, [&](std::uint64_t a, std::uint64_t b) {
        for (std::uint64_t i = a; i < b; ++i) {
          dst[2 * i] = s[i];
          dst[2 * i + 1] = s[i];
        }
      });
      return;
    }
    if (!constant && !plan.many && (c.bits || c.ints)) {
      // Stores stop at the last kept item, so none lands past this stretch's output.
      std::uint64_t last = hi;
      while (last > lo && c.at(last - 1).first == 0) --last;
      std::uint64_t k = 0;
      limits::in_blocks(last - lo, [&](std::uint64_t a, std::uint64_t b) {
        const std::uint64_t end = lo + b;
        std::uint64_t i = lo + a;
        if (c.bits) {
          // Runs of 32 counts all zero cost one test: a sparse mask passes over most items.
          for (; i + 32 <= end; i += 32) {
            std::uint64_t w[4];
            std::memcpy(w, c.bits + i, sizeof w);
            if ((w[0] | w[1] | w[2] | w[3]) == 0) continue;
            for (std::uint64_t j = i; j < i + 32; ++j) {
              dst[k] = src[j];
              k += c.bits[j];
            }
          }
          for (; i < end; ++i) {
            dst[k] = src[i];
            k += c.bits[i];
          }
        } else {
          for (; i < end; ++i) {
            dst[k] = src[i];
            k += std::uint64_t(c.ints[i]);
          }
        }
      });
      return;
    }
  }
  blocks::ToChunk<T> w{dst};
  copy_pairs(c, constant, reuse, src, cell, gap, lo, hi, w);
}

// Whether copying items of exact numbers several times over would hold more digits than the
// budget allows: counted from the counts and the source items, before a copy is made.
bool copies_past_digit_budget(const Counts& c, bool constant, bool reuse, const Data& src, std::uint64_t cell,
                              std::uint64_t pairs) {
  return with_elems(src, [&](auto s) {
    using T = elem_t<decltype(s)>;
    if constexpr (std::is_same_v<T, mpz_class> || std::is_same_v<T, exact::Rat>) {
      unsigned __int128 bytes = 0;
      for (std::uint64_t i = 0; i < pairs; ++i) {
        const std::uint64_t k = c.at(constant ? 0 : i).first;
        if (k == 0) continue;
        bytes += exact::repeated_digit_bytes(s.subspan((reuse ? 0 : i) * cell, cell), cell) * k;
        if (bytes > limits::exact_budget()) return true;
      }
    }
    return false;
  });
}

}  // namespace

Result<Array> copy_items(const Array& x0, const Array& y0, bool apl, const std::optional<FillAtom>& fill,
                         const array::NearInt& near, Span span) {
  const Array x = row_major(x0);
  Array y = row_major(y0);
  const bool j = !apl;
  if (j && x.kind() == DataKind::Complex && x.rank() == 0 && y.rank() >= 1 && y.shape[0] == 0)
    return Array(y.shape, Data::empty(y.kind()));
  auto read = read_counts(x, j, near, span);
  if (!read) return std::unexpected(std::move(read.error()));
  const Counts& counts = *read;
  const std::uint64_t u = counts.size, n = y.rank() == 0 ? 1 : y.shape[0];
  const std::uint64_t cell = y.rank() == 0 ? 1 : axes_product(y.shape, 1, y.rank());
  bool reuse = y.rank() == 0 || (apl && x.rank() >= 1 && n == 1);
  const bool constant = x.rank() == 0;
  const std::uint64_t pairs = constant && !reuse ? n : x.rank() >= 1 ? u : 1;
  // Counts are read whole before the lengths are compared: a J negative count is the first error.
  const Plan plan = plan_blocks(counts, pairs, constant);
  if (j && counts.ints && (constant ? counts.ints[0] < 0 : plan.fills))
    return fail(ErrorKind::Domain, "replication counts must be nonnegative", span);
  if (!reuse && x.rank() >= 1 && u != n)
    return fail(ErrorKind::Length, std::to_string(u) + " replication count(s) for " + std::to_string(n) + " item(s)",
                span);
  const unsigned __int128 elements = plan.total * std::max<std::uint64_t>(cell, 1);
  auto ceiling = limits::count(elements, span);
  if (!ceiling) return std::unexpected(std::move(ceiling.error()));
  std::optional<Array> gap;
  if (apl) {
    gap = prototype_of(y);
  } else if (fill && plan.fills) {
    auto f = fitted_fill(y, *fill, span);
    if (!f) return std::unexpected(std::move(f.error()));
    y = std::move(f->first);
    gap = std::move(f->second);
  }
  Shape shape = y.rank() == 0 ? Shape{} : y.shape;
  if (shape.empty()) shape.push_back(0);
  shape[0] = std::uint64_t(plan.total);
  const std::uint64_t total = *ceiling;
  if (plan.many && copies_past_digit_budget(counts, constant, reuse, y.data, cell, pairs))
    return std::unexpected(limits::too_large_to_allocate(span));
  const auto make = [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    const T g = blocks::gap_elem<T>(gap);
    if (total == 0 || cell == 0) return Data(std::vector<T>{});
    const std::uint64_t nb = plan.units.size();
    if constexpr (blocks::FLAT<T>) {
      // Never zeroed: every block writes all of its output.
      array::Fresh<T> out(total);
      T* const v = out.span().data();
      if (nb == 1) {
        copy_range(counts, plan, constant, reuse, s.data(), cell, g, 0, pairs, v, total);
        return Data(std::move(out).into_buf());
      }
      std::vector<std::uint64_t> at(nb, 0);
      for (std::uint64_t b = 1; b < nb; ++b) at[b] = at[b - 1] + std::uint64_t(plan.units[b - 1]) * cell;
      par::fill_wide<std::uint8_t>(nb, total, [&](std::uint64_t start, std::span<std::uint8_t> block) {
        for (std::uint64_t b = start; b < start + block.size(); ++b)
          copy_range(counts, plan, constant, reuse, s.data(), cell, g, plan.first[b], plan.first[b + 1], v + at[b],
                     std::uint64_t(plan.units[b]) * cell);
        return true;
      });
      return Data(std::move(out).into_buf());
    }
    std::vector<T> v;
    v.reserve(total);
    // Boxes are wide: on small pages, faulting a large result in costs more than copying it.
    par::advise_huge(v.data(), total * sizeof(T));
    blocks::ToEnd<T> w{&v};
    copy_pairs(counts, constant, reuse, s.data(), cell, g, 0, pairs, w);
    return Data(std::move(v));
  };
  // With no fills the copies only move elements.
  Data out = plan.fills ? with_elems(y.data, make) : blocks::with_moved(y.data, make);
  Array result(std::move(shape), std::move(out));
  return apl ? keep_proto(std::move(result), y, true) : result;
}

}  // namespace vorn::verb
