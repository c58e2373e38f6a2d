// Axis counts, reshape, take, drop, section, fill prototypes and gaps, and rotate.
#include <algorithm>
#include <cmath>

#include "exact/digits.hpp"
#include "limits/exact_bytes.hpp"
#include "limits/limits.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/blocks.hpp"
#include "verb/core/repeat.hpp"
#include "verb/core/spell.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

using blocks::elem_t;
using blocks::with_elems;

namespace {

using array::axes_product;

std::uint64_t magnitude(std::int64_t v) { return v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v); }

// Data of the source's kind built from a generator made for its element type:
// make(span of elements) returns gen(start, len, writer).
template <class Make>
Data build_like(const Data& src, std::uint64_t n, const Make& make) {
  return with_elems(src, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    return blocks::build<T>(n, make(s));
  });
}

// As build_like, for a generator that only moves the source's elements: no gaps.
template <class Make>
Data moved_like(const Data& src, std::uint64_t n, const Make& make) {
  return blocks::with_moved(src, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    return blocks::build<T>(n, make(s));
  });
}

// A result laid out by rows: the axes before the row axis are outer, each outer position holds
// one row of `row` elements, of which [lo, hi) come from the source at `shift` past the row's
// base and the rest are gaps. An outer position outside the source is a row of gaps. The axes
// after the row axis are whole in both, so they travel inside the row as one block.
struct Rows {
  std::vector<std::uint64_t> outer;    // result lengths of the outer axes
  std::vector<std::int64_t> offset;    // source index minus result index, per outer axis
  std::vector<std::uint64_t> have;     // source lengths of the outer axes
  std::vector<std::uint64_t> stride;   // source strides of the outer axes
  std::uint64_t row = 1, lo = 0, hi = 1;
  std::int64_t shift = 0;
};

// Result position idx(j) takes source position idx(j) + offset(j) on every axis; outside the
// source it is a gap.
Rows rows_of(const Shape& result, const Shape& source, const std::vector<std::int64_t>& offset) {
  const std::size_t r = result.size();
  std::uint64_t block = 1;
  std::size_t k = r;
  while (k > 0 && result[k - 1] == source[k - 1] && offset[k - 1] == 0) block *= result[--k];
  Rows rows;
  if (k == 0) {
    rows.row = rows.hi = block;
    return rows;
  }
  const std::size_t a = k - 1;
  const std::int64_t len = std::int64_t(result[a]), o = offset[a];
  const std::int64_t lo = std::clamp<std::int64_t>(-o, 0, len), hi = std::clamp<std::int64_t>(std::int64_t(source[a]) - o, lo, len);
  rows.row = result[a] * block;
  rows.lo = std::uint64_t(lo) * block;
  rows.hi = std::uint64_t(hi) * block;
  rows.shift = o * std::int64_t(block);
  std::uint64_t s = axes_product(source, a, r);
  rows.outer.assign(result.begin(), result.begin() + std::ptrdiff_t(a));
  rows.offset.assign(offset.begin(), offset.begin() + std::ptrdiff_t(a));
  rows.have.assign(source.begin(), source.begin() + std::ptrdiff_t(a));
  rows.stride.resize(a);
  for (std::size_t j = a; j-- > 0;) {
    rows.stride[j] = s;
    s *= source[j];
  }
  return rows;
}

// Where a flat output position lies: its row's index along each outer axis and its place in the
// row. `next_row` moves to the start of the following row, the last outer axis fastest.
struct RowCursor {
  std::vector<std::uint64_t> idx;
  std::uint64_t at;

  RowCursor(const std::vector<std::uint64_t>& outer, std::uint64_t row, std::uint64_t start)
      : idx(outer.size()), at(start % row) {
    std::uint64_t q = start / row;
    for (std::size_t j = outer.size(); j-- > 0;) {
      idx[j] = q % outer[j];
      q /= outer[j];
    }
  }

  void next_row(const std::vector<std::uint64_t>& outer) {
    at = 0;
    for (std::size_t j = outer.size(); j-- > 0;) {
      if (++idx[j] < outer[j]) break;
      idx[j] = 0;
    }
  }
};

template <class T>
struct RowGen {
  const T* src;
  T gap;
  const Rows* rows;

  template <class W>
  void operator()(std::uint64_t start, std::uint64_t len, W& w) const {
    const Rows& R = *rows;
    const std::size_t k = R.outer.size();
    RowCursor cur(R.outer, R.row, start);
    const std::vector<std::uint64_t>& idx = cur.idx;
    std::uint64_t& at = cur.at;
    while (len) {
      bool inside = true;
      std::int64_t base = 0;
      for (std::size_t j = 0; j < k; ++j) {
        const std::int64_t s = std::int64_t(idx[j]) + R.offset[j];
        if (s < 0 || std::uint64_t(s) >= R.have[j]) {
          inside = false;
          break;
        }
        base += s * std::int64_t(R.stride[j]);
      }
      const std::uint64_t end = std::min(R.row, at + len);
      const std::uint64_t lo = inside ? R.lo : end, hi = inside ? R.hi : end;
      if (at < lo) w.fill(gap, std::min(lo, end) - at);
      const std::uint64_t c0 = std::max(at, lo), c1 = std::min(end, hi);
      if (c0 < c1) w.copy(src + (base + R.shift + std::int64_t(c0)), c1 - c0);
      const std::uint64_t g0 = std::max(at, hi);
      if (g0 < end) w.fill(gap, end - g0);
      len -= end - at;
      cur.next_row(R.outer);
    }
  }
};

// The result of a take or drop: shape `result`, each axis shifted by `offset` into y, gaps
// outside y.
Data gathered(const Array& y, const Shape& result, const std::vector<std::int64_t>& offset, std::uint64_t total,
              const std::optional<Array>& gap) {
  if (total == 0) return Data::empty(y.kind());
  const Rows rows = rows_of(result, y.shape, offset);
  return build_like(y.data, total, [&](auto s) {
    using T = elem_t<decltype(s)>;
    return RowGen<T>{s.data(), blocks::gap_elem<T>(gap), &rows};
  });
}

// The first `have` elements of the source, then gaps up to n.
template <class T>
struct PrefixGen {
  const T* src;
  std::uint64_t have;
  T gap;
  template <class W>
  void operator()(std::uint64_t start, std::uint64_t len, W& w) const {
    if (start < have) {
      const std::uint64_t n = std::min(len, have - start);
      w.copy(src + start, n);
      start += n;
      len -= n;
    }
    w.fill(gap, len);
  }
};

// The APL prototype's atoms: numbers become integer zeros, characters blanks, symbols the
// symbol fill, boxes their contents' zeroed forms.
Array zeroed(const Array& a0) {
  const Array a = row_major(a0);
  const std::uint64_t n = a.count();
  if (array::is_numeric(a.kind())) return Array(a.shape, Data(std::vector<std::int64_t>(n, 0)));
  if (a.kind() == DataKind::Char) return Array(a.shape, Data(std::vector<char32_t>(n, U' ')));
  if (a.kind() == DataKind::Symbol) return Array(a.shape, Data(std::vector<std::uint32_t>(n, 0)));
  std::vector<Array> boxes;
  boxes.reserve(n);
  for (const Array& b : a.data.view<Array>()) boxes.push_back(zeroed(b));
  return Array(a.shape, Data(std::move(boxes)));
}

// The count list of a reshape with its one infinite count settled; none when it has none.
// The list keeps x's shape, so that a count argument of too high a rank is still refused.
Result<std::optional<Array>> infinite_length(const Array& x, const Shape& shape, bool items, Span span) {
  if (!array::is_numeric(x.kind())) return std::nullopt;
  auto f = row_major(x).to_f64_vec();
  if (!f) return std::nullopt;
  std::size_t infinite = 0, at = 0;
  for (std::size_t i = 0; i < f->size(); ++i)
    if (std::isinf((*f)[i])) {
      infinite += (*f)[i] > 0 ? 1 : 2;
      at = i;
    }
  if (infinite == 0) return std::nullopt;
  if (infinite > 1) return fail(ErrorKind::Domain, "a reshape takes one infinite length, and only the positive one", span);
  const std::uint64_t h = items ? (shape.empty() ? 1 : shape[0]) : axes_product(shape, 0, shape.size());
  std::uint64_t m = 1;
  std::vector<std::int64_t> out(f->size());
  for (std::size_t i = 0; i < f->size(); ++i) {
    if (i == at) continue;
    const double v = (*f)[i];
    if (!(v >= 0) || v != std::trunc(v)) return fail(ErrorKind::Domain, "reshape needs integer lengths", span);
    const std::uint64_t u = v >= 18446744073709551615.0 ? UINT64_MAX : std::uint64_t(v);
    if (__builtin_mul_overflow(m, u, &m)) m = UINT64_MAX;
    out[i] = v >= 9223372036854775807.0 ? INT64_MAX : std::int64_t(v);
  }
  if (m == 0 || h % m != 0) {
    return fail(ErrorKind::Domain, "an infinite reshape length needs the other " + std::to_string(m) + " to divide " +
                                       std::to_string(h), span);
  }
  out[at] = std::int64_t(h / m);
  return Array(x.shape, Data(std::move(out)));
}

bool counts_fit(std::size_t n, std::size_t r, bool apl, bool per_axis, bool take) {
  if (apl && per_axis) return n == r;
  if (take && !apl) return n <= r && (n > 0 || r == 0);
  return n <= r;
}

Error count_error(std::size_t n, std::size_t r, const char* name, Span span) {
  return make_error(ErrorKind::Length,
                    std::to_string(n) + " " + name + " counts for a rank-" + std::to_string(r) + " argument", span);
}

// The result with y's prototype when it is an empty boxed array.
Array with_prototype(Array out, const Array& y) { return keep_proto(std::move(out), y, true); }

}  // namespace

Result<std::vector<std::int64_t>> axis_counts(const Array& x, const char* name, const array::NearInt& near, Span span) {
  if (x.rank() > 1) return fail(ErrorKind::Rank, std::string(name) + " needs a scalar or vector left argument", span);
  if (x.count() == 0) return std::vector<std::int64_t>{};
  auto v = row_major(x).to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, std::string(name) + " needs integer lengths", span);
  return std::move(*v);
}

Result<std::vector<std::int64_t>> axis_counts_reaching(const Array& x, const char* name, const array::NearInt& near,
                                                       Span span) {
  auto counts = axis_counts(x, name, near, span);
  if (counts || x.rank() > 1) return counts;
  auto f = row_major(x).to_f64_vec();
  if (!f || std::none_of(f->begin(), f->end(), [](double v) { return std::isinf(v); })) return counts;
  std::vector<std::int64_t> out;
  out.reserve(f->size());
  for (double v : *f) {
    if (std::isinf(v)) {
      out.push_back(v > 0 ? INT64_MAX : INT64_MIN);
    } else if (auto r = near.round(v)) {
      out.push_back(*r);
    } else {
      return fail(ErrorKind::Domain, std::string(name) + " needs integer lengths", span);
    }
  }
  return out;
}

Result<Array> reshape(const Array& x0, const Array& y0, bool items, bool apl, const std::optional<FillAtom>& fill,
                      const array::NearInt& rule, Span span) {
  Array y = row_major(y0);
  auto settled = infinite_length(x0, y.shape, items, span);
  if (!settled) return std::unexpected(std::move(settled.error()));
  auto counts = axis_counts(*settled ? **settled : x0, "reshape", rule, span);
  if (!counts) return std::unexpected(std::move(counts.error()));
  for (std::int64_t c : *counts)
    if (c < 0) return fail(ErrorKind::Domain, "reshape lengths must be nonnegative", span);
  Shape shape(counts->begin(), counts->end());
  if (items && y.rank() > 1) shape.insert(shape.end(), y.shape.begin() + 1, y.shape.end());
  const std::uint64_t c = items && y.rank() > 1 ? axes_product(y.shape, 1, y.rank()) : 1;
  const std::uint64_t s = items ? (y.rank() == 0 ? 1 : y.shape[0]) : y.count();
  auto total = limits::elements(shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  const std::uint64_t t = *total;
  const unsigned __int128 have = (unsigned __int128)s * c;
  std::optional<Array> gap;
  const bool filling = fill && t > 0 && have < t;
  if (filling) {
    auto f = fitted_fill(y, *fill, span);
    if (!f) return std::unexpected(std::move(f.error()));
    y = std::move(f->first);
    gap = std::move(f->second);
  }
  if (s == 0 && t > 0) {
    if (!filling && items) return fail(ErrorKind::Length, "reshape of an empty array", span);
    if (!filling && apl) gap = prototype_of(y);
    return Array(std::move(shape), build_like(y.data, t, [&](auto src) {
                   using T = elem_t<decltype(src)>;
                   return PrefixGen<T>{src.data(), 0, blocks::gap_elem<T>(gap)};
                 }));
  }
  if (filling) {
    const std::uint64_t n = std::uint64_t(have);
    return Array(std::move(shape), build_like(y.data, t, [&](auto src) {
                   using T = elem_t<decltype(src)>;
                   return PrefixGen<T>{src.data(), n, blocks::gap_elem<T>(gap)};
                 }));
  }
  if (have >= t && y.data.len() >= t) return keep_proto(Array(std::move(shape), y.data.slice(0, t)), y, apl);
  // Cell i of the result is cell i mod S: the whole source repeated.
  const std::uint64_t period = std::min<std::uint64_t>(std::uint64_t(have), y.data.len());
  if (past_digit_budget(y.data, period, t)) return std::unexpected(limits::too_large_to_allocate(span));
  return keep_proto(Array(std::move(shape), cycled(y.data, period, t)), y, apl);
}

Array section(const Array& y, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t cell = axes_product(y.shape, 1, y.rank());
  Shape shape = y.shape;
  shape[0] = b - a;
  return Array(std::move(shape), y.data.slice(a * cell, b * cell));
}

Result<Array> take(const Array& x, const Array& y0, const TakeFill& fill, bool apl, bool per_axis,
                   const array::NearInt& near, Span span) {
  auto counts = axis_counts_reaching(x, "take", near, span);
  if (!counts) return std::unexpected(std::move(counts.error()));
  Array y = row_major(y0);
  std::optional<Array> gap;
  if (fill.atom) {
    auto f = fitted_fill(y, *fill.atom, span);
    if (!f) return std::unexpected(std::move(f.error()));
    y = std::move(f->first);
    gap = std::move(f->second);
  } else if (fill.prototype) {
    gap = prototype_of(y);
  }
  const Array proto_source = y;
  const std::size_t n = counts->size();
  if (y.rank() == 0) y = Array(Shape(n, 1), y.data);
  const std::size_t r = y.rank();
  if (!counts_fit(n, r, apl, per_axis, true)) return std::unexpected(count_error(n, r, "take", span));
  const Shape& in = y.shape;
  std::vector<std::int64_t> g(*counts);
  // Infinite counts stand as the extreme integers; a finite count never reads as one.
  const bool infinite = x.kind() == DataKind::F64;
  for (std::size_t i = 0; infinite && i < n; ++i) {
    if (g[i] == INT64_MAX) g[i] = std::int64_t(in[i]);
    else if (g[i] == INT64_MIN) g[i] = -std::int64_t(in[i]);
  }
  auto finish = [&](Array out) { return fill.prototype && !fill.atom ? with_prototype(std::move(out), proto_source) : out; };
  bool view = n >= 1 && r >= 1 && magnitude(g[0]) <= in[0];
  for (std::size_t i = 1; view && i < n; ++i) view = magnitude(g[i]) == in[i];
  if (view) {
    const std::uint64_t len = magnitude(g[0]), start = g[0] < 0 ? in[0] - len : 0;
    return finish(section(y, start, start + len));
  }
  Shape shape = in;
  std::vector<std::int64_t> offset(r, 0);
  for (std::size_t i = 0; i < n; ++i) {
    shape[i] = magnitude(g[i]);
    if (g[i] < 0) offset[i] = std::int64_t(in[i]) + g[i];
  }
  auto total = limits::elements(shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  Data d = gathered(y, shape, offset, *total, gap);
  return finish(Array(std::move(shape), std::move(d)));
}

Result<Array> drop_(const Array& x, const Array& y0, bool apl, bool per_axis, const array::NearInt& near, Span span) {
  auto counts = axis_counts_reaching(x, "drop", near, span);
  if (!counts) return std::unexpected(std::move(counts.error()));
  const Array source = row_major(y0);
  const std::size_t n = counts->size();
  Array y = source.rank() == 0 ? Array(Shape(n, 1), source.data) : Array(source.shape, source.data);
  const std::size_t r = y.rank();
  if (!counts_fit(n, r, apl, per_axis, false)) return std::unexpected(count_error(n, r, "drop", span));
  auto finish = [&](Array out) { return apl ? with_prototype(std::move(out), source) : out; };
  const std::vector<std::int64_t>& c = *counts;
  bool view = n >= 1 && r >= 1;
  for (std::size_t i = 1; view && i < n; ++i) view = c[i] == 0;
  if (view) {
    const std::uint64_t m = std::min(magnitude(c[0]), y.shape[0]), s = c[0] >= 0 ? m : 0;
    return finish(section(y, s, y.shape[0] - m + s));
  }
  if (n == 0) return finish(std::move(y));
  Shape shape = y.shape;
  std::vector<std::int64_t> offset(r, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t m = std::min(magnitude(c[i]), y.shape[i]);
    shape[i] = y.shape[i] - m;
    if (c[i] > 0) offset[i] = std::int64_t(m);
  }
  const std::uint64_t total = axes_product(shape, 0, r);
  Data d = gathered(y, shape, offset, total, std::nullopt);
  return finish(Array(std::move(shape), std::move(d)));
}

std::optional<Array> prototype_of(const Array& y) {
  if (y.kind() != DataKind::Box) return std::nullopt;
  if (y.count() > 0) return zeroed(row_major(y).data.view<Array>()[0]);
  if (y.proto) return *y.proto;
  return std::nullopt;
}

Array keep_proto(Array result, const Array& y, bool apl) {
  if (!apl || result.rank() == 0 || result.count() != 0 || result.kind() != DataKind::Box) return result;
  if (auto p = prototype_of(y)) return std::move(result).with_proto(std::move(*p));
  return result;
}

Array carry_after_decode(const Array& x, const Array& y, Array result) {
  auto empty = [](const Array& a) { return a.rank() >= 1 && a.count() == 0; };
  if (empty(x) || empty(y)) return result;
  return carry_exact(carry_exact(std::move(result), x.kind()), y.kind());
}

// ---- rotate ----

namespace {

// Every result row is a source row turned left by `turn` elements; rows follow the outer axes,
// each outer axis turned by its own amount.
struct Turns {
  std::vector<std::uint64_t> outer, amount, stride;  // result lengths, turns and source strides
  std::uint64_t row = 1, turn = 0;
};

template <class T>
struct TurnGen {
  const T* src;
  const Turns* turns;
  template <class W>
  void operator()(std::uint64_t start, std::uint64_t len, W& w) const {
    const Turns& R = *turns;
    const std::size_t k = R.outer.size();
    RowCursor cur(R.outer, R.row, start);
    const std::vector<std::uint64_t>& idx = cur.idx;
    std::uint64_t& at = cur.at;
    while (len) {
      std::uint64_t base = 0;
      for (std::size_t j = 0; j < k; ++j) base += ((idx[j] + R.amount[j]) % R.outer[j]) * R.stride[j];
      const std::uint64_t end = std::min(R.row, at + len), split = R.row - R.turn;
      if (at < split) w.copy(src + base + R.turn + at, std::min(end, split) - at);
      if (end > split) {
        const std::uint64_t from = std::max(at, split);
        w.copy(src + base + (from - split), end - from);
      }
      len -= end - at;
      cur.next_row(R.outer);
    }
  }
};

// Axis j turned left by amount[j] (already reduced below its length).
Data turned(const Array& y, const std::vector<std::uint64_t>& amount) {
  const std::size_t r = y.rank();
  std::uint64_t block = 1;
  std::size_t k = r;
  while (k > 0 && amount[k - 1] == 0) block *= y.shape[--k];
  Turns t;
  if (k == 0) {
    t.row = block;
  } else {
    const std::size_t a = k - 1;
    t.row = y.shape[a] * block;
    t.turn = amount[a] * block;
    t.outer.assign(y.shape.begin(), y.shape.begin() + std::ptrdiff_t(a));
    t.amount.assign(amount.begin(), amount.begin() + std::ptrdiff_t(a));
    t.stride.resize(a);
    std::uint64_t s = t.row;
    for (std::size_t j = a; j-- > 0;) {
      t.stride[j] = s;
      s *= y.shape[j];
    }
  }
  return moved_like(y.data, y.count(), [&](auto s) {
    using T = elem_t<decltype(s)>;
    return TurnGen<T>{s.data(), &t};
  });
}

std::uint64_t reduced(std::int64_t a, std::uint64_t len) {
  if (len == 0) return 0;
  const std::int64_t m = std::int64_t(len);
  std::int64_t r = a % m;
  if (r < 0) r += m;
  return std::uint64_t(r);
}

// APL rotation of the vectors along axis k, vector j by amounts[j].
template <class T>
struct VectorTurnGen {
  const T* src;
  const std::vector<std::uint64_t>* amounts;  // one per vector, reduced
  std::uint64_t len, inner;                  // the axis length and the product of the axes after it
  template <class W>
  void operator()(std::uint64_t start, std::uint64_t n, W& w) const {
    const std::uint64_t plane = len * inner;
    for (std::uint64_t p = start; p < start + n; ++p) {
      const std::uint64_t o = p / plane, rest = p % plane, i = rest / inner, q = rest % inner;
      const std::uint64_t turn = (*amounts)[o * inner + q];
      w.put(src[o * plane + ((i + turn) % len) * inner + q]);
    }
  }
};

}  // namespace

Result<Array> rotate(const Array& x, const Array& y0, const array::NearInt& near, Span span) {
  auto counts = axis_counts(x, "rotate", near, span);
  if (!counts) return std::unexpected(std::move(counts.error()));
  const std::size_t e = counts->size();
  const Array y = row_major(y0);
  if (y.rank() == 0) return e > 1 ? Array(Shape(e, 1), y.data) : y;
  const std::size_t r = y.rank();
  if (e > r) {
    return fail(ErrorKind::Length,
                "rotate has " + std::to_string(e) + " amounts for an argument of rank " + std::to_string(r), span);
  }
  if (y.count() == 0) return Array(y.shape, Data::empty(y.kind()));
  std::vector<std::uint64_t> amount(r, 0);
  for (std::size_t j = 0; j < e; ++j) amount[j] = reduced((*counts)[j], y.shape[j]);
  return Array(y.shape, turned(y, amount));
}

Result<Array> rotate_apl(const Array& x0, const Array& y0, bool last, const array::NearInt& near, Span span) {
  const Array x = row_major(x0), y = row_major(y0);
  const std::size_t o = x.rank();
  const bool single = o == 0 || (o == 1 && x.shape[0] == 1);
  if (y.rank() == 0) {
    if (single) return y;
    return fail(ErrorKind::Rank,
                "rotate has a rank-" + std::to_string(o) + " left argument for a scalar, which needs a scalar", span);
  }
  const std::size_t r = y.rank(), k = last ? r - 1 : 0;
  Shape frame = y.shape;
  frame.erase(frame.begin() + std::ptrdiff_t(k));
  if (!single) {
    if (o != frame.size()) {
      return fail(ErrorKind::Rank, "rotate has a rank-" + std::to_string(o) + " left argument for axis " +
                                       std::to_string(k) + " of " + show_shape(y.shape) + ", which needs rank " +
                                       std::to_string(frame.size()), span);
    }
    if (x.shape != frame) {
      return fail(ErrorKind::Length, "rotate has a " + show_shape(x.shape) + " left argument for axis " +
                                         std::to_string(k) + " of " + show_shape(y.shape) + ", which needs " +
                                         show_shape(frame), span);
    }
  }
  auto amounts = x.to_i64_vec_near(near);
  if (!amounts) return fail(ErrorKind::Domain, "rotate needs integer lengths", span);
  if (y.count() == 0) return y;
  const std::uint64_t len = y.shape[k];
  if (single) {
    std::vector<std::uint64_t> amount(r, 0);
    amount[k] = reduced(amounts->empty() ? 0 : (*amounts)[0], len);
    return Array(y.shape, turned(y, amount));
  }
  std::vector<std::uint64_t> turns(amounts->size());
  for (std::size_t j = 0; j < turns.size(); ++j) turns[j] = reduced((*amounts)[j], len);
  const std::uint64_t inner = axes_product(y.shape, k + 1, r);
  if (inner == 1) {
    // One row per vector: each row turns by its own amount as two block copies.
    return Array(y.shape, moved_like(y.data, y.count(), [&](auto s) {
                   using T = elem_t<decltype(s)>;
                   return [src = s.data(), &turns, len](std::uint64_t start, std::uint64_t n, auto& w) {
                     std::uint64_t q = start / len, at = start % len;
                     while (n) {
                       const std::uint64_t t = turns[q], end = std::min(len, at + n), split = len - t;
                       const T* row = src + q * len;
                       if (at < split) w.copy(row + t + at, std::min(end, split) - at);
                       if (end > split) {
                         const std::uint64_t from = std::max(at, split);
                         w.copy(row + (from - split), end - from);
                       }
                       n -= end - at;
                       at = 0;
                       ++q;
                     }
                   };
                 }));
  }
  return Array(y.shape, moved_like(y.data, y.count(), [&](auto s) {
                 using T = elem_t<decltype(s)>;
                 return VectorTurnGen<T>{s.data(), &turns, len, inner};
               }));
}

}  // namespace vorn::verb
