// Interval index. The J rule bisects the bounds, O(log n) a value, values spread over the pool;
// the APL rule counts bounds, and over many bounds it counts through a sorted copy: two
// bisections and a walk through the few bounds within the tolerance give the same counts.
#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "array/fresh.hpp"
#include "par/fill.hpp"
#include "symbol/symbol.hpp"
#include "verb/core/fill.hpp"
#include "verb/search/intervals.hpp"
#include "verb/search/matcher.hpp"
#include "verb/search/tree.hpp"

namespace vorn::verb {

namespace {


// One answer per value, written chunk by chunk on the pool: answer(first, count, out).
template <class F>
Array answers(const Shape& shape, std::uint64_t m, F&& answer) {
  array::Fresh<std::int64_t> out(m);
  par::fill_into(out.span(), [&](std::uint64_t start, std::span<std::int64_t> chunk) {
    answer(start, std::uint64_t(chunk.size()), chunk.data());
    return true;
  });
  return Array(shape, Data(std::move(out).into_buf()));
}

// The elements as T, borrowed when they already are, else converted into `own`.
template <class T>
const T* elems_as(const Array& a, std::vector<T>& own) {
  if (const auto* b = a.data.get<T>()) return b->as_slice().data();
  if constexpr (std::is_same_v<T, double>) own = *a.to_f64_vec();
  else own = *a.to_i64_vec();
  return own.data();
}

// The J rule: for each value, the bounds before it, taking them as ordered. Each value follows
// its own bisection exactly; the values go in groups whose steps are taken in turn, so that the
// group's reads of the bounds are in flight together. before(x, w): bound x lies before value w.
template <class T, class Before>
void bisect_with(const T* b, std::uint64_t n, const T* v, std::uint64_t count, std::int64_t offset,
                 std::int64_t* out, Before before) {
  constexpr std::uint64_t GROUP = 16;
  for (std::uint64_t g = 0; g < count; g += GROUP) {
    const std::uint64_t k = std::min(GROUP, count - g);
    std::uint64_t lo[GROUP], hi[GROUP];
    for (std::uint64_t t = 0; t < k; ++t) lo[t] = 0, hi[t] = n;
    for (bool busy = n > 0; busy;) {
      busy = false;
      for (std::uint64_t t = 0; t < k; ++t) {
        if (lo[t] >= hi[t]) continue;
        const std::uint64_t mid = (lo[t] + hi[t] - 1) / 2;
        const bool after = before(b[mid], v[g + t]);
        hi[t] = after ? hi[t] : mid;
        lo[t] = after ? mid + 1 : lo[t];
        busy = busy || lo[t] < hi[t];
      }
    }
    for (std::uint64_t t = 0; t < k; ++t) out[g + t] = offset + std::int64_t(lo[t]);
  }
}

// The test of each step, chosen once: a bound is at or after the value when it is not below it
// (above it, descending), for floats also when unordered or tolerantly equal.
template <class T>
void bisect(const T* b, std::uint64_t n, bool down, const rules::Tol& tol, const T* v, std::uint64_t count,
            std::int64_t offset, std::int64_t* out) {
  if constexpr (std::is_floating_point_v<T>) {
    if (tol.ct != 0) {
      const auto before = [&](T x, T w) {
        return !((down ? x <= w : w <= x) || std::isnan(x) || std::isnan(w) || tol.eq(x, w));
      };
      return bisect_with(b, n, v, count, offset, out, before);
    }
  }
  // A NaN on either side compares false, so it is never before: at or after, as the rule says.
  if (down) return bisect_with(b, n, v, count, offset, out, [](T x, T w) { return x > w; });
  bisect_with(b, n, v, count, offset, out, [](T x, T w) { return x < w; });
}

// Bounds in order: ascending, or descending when `down`; a NaN is in no order. On such bounds
// every bisection finds the same answer, the count of bounds before the value.
template <class T>
bool in_order(const T* b, std::uint64_t n, bool down) {
  for (std::uint64_t i = 1; i < n; ++i)
    if (!(down ? b[i - 1] >= b[i] : b[i - 1] <= b[i])) return false;
  return true;
}

// The J rule on many values: through the tree when the bounds are in order, else bisected.
template <class T>
Array bisect_all(const Shape& shape, const T* b, std::uint64_t n, bool down, const rules::Tol& tol, const T* v,
                 std::uint64_t m, std::int64_t offset) {
  constexpr std::uint64_t TREE_BOUNDS = 1 << 12, TREE_VALUES = 1 << 14;
  const bool exact = !std::is_floating_point_v<T> || tol.ct == 0;
  if (exact && n >= TREE_BOUNDS && n < (std::uint64_t(1) << 32) && m >= TREE_VALUES && m >= n / 8 &&
      in_order(b, n, down)) {
    using lim = std::numeric_limits<T>;
    // Filled out with a value no bound order puts before anything.
    const T pad = lim::has_infinity ? (down ? -lim::infinity() : lim::infinity()) : (down ? lim::lowest() : lim::max());
    const SearchTree<T> tree(b, n, pad);
    return answers(shape, m, [&](std::uint64_t first, std::uint64_t count, std::int64_t* out) {
      if (down) tree.search(v + first, count, offset, out, [](T x, T w) { return x > w; });
      else tree.search(v + first, count, offset, out, [](T x, T w) { return x < w; });
    });
  }
  return answers(shape, m, [&](std::uint64_t first, std::uint64_t count, std::int64_t* out) {
    bisect(b, n, down, tol, v + first, count, offset, out);
  });
}

// The APL rule for one value over bounds in any order.
std::uint64_t count_direct(const double* b, std::uint64_t n, double v, bool closed, const rules::Tol& tol) {
  std::uint64_t c = 0;
  for (const double x : std::span<const double>(b, n)) {
    const bool pass = closed ? (x <= v || std::isnan(x) || std::isnan(v) || tol.eq(x, v))
                             : (x < v && !tol.eq(x, v));
    c += pass;
  }
  return c;
}

// The APL rule through the bounds sorted. The bounds tolerantly equal to a value lie in one run
// next to it in the sorted order, short for any sensible tolerance.
struct SortedBounds {
  std::vector<double> s;  // the bounds that are not NaN, ascending
  std::uint64_t nan = 0;

  explicit SortedBounds(std::span<const double> b) {
    s.reserve(b.size());
    for (double x : b) {
      if (std::isnan(x)) ++nan;
      else s.push_back(x);
    }
    std::sort(s.begin(), s.end());
  }

  // How many of s[from..] (up) or s[..from) (down) hold pred, as a run starting next to `from`.
  template <class P>
  std::uint64_t run(std::uint64_t from, bool up, P pred) const {
    const std::uint64_t room = up ? s.size() - from : from;
    auto at = [&](std::uint64_t k) { return up ? s[from + k] : s[from - 1 - k]; };
    std::uint64_t step = 1;
    while (step <= room && pred(at(step - 1))) step *= 2;
    std::uint64_t lo = step / 2, hi = std::min(step - 1, room);  // pred holds below lo, fails at hi
    while (lo < hi) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (pred(at(mid))) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  std::uint64_t count(double v, bool closed, const rules::Tol& tol) const {
    if (std::isnan(v)) return closed ? s.size() + nan : 0;
    auto near = [&](double x) { return tol.eq(x, v); };
    if (closed) {
      const std::uint64_t u = std::uint64_t(std::upper_bound(s.begin(), s.end(), v) - s.begin());
      return u + run(u, true, near) + nan;
    }
    const std::uint64_t l = std::uint64_t(std::lower_bound(s.begin(), s.end(), v) - s.begin());
    return l - run(l, false, near);
  }
};

// Below, equal, above, or incomparable (2) for a bound and a value that are not real numbers.
int cmp_atoms(const Array& x, std::uint64_t i, const Array& y, std::uint64_t j, const ItemOrder& order) {
  const DataKind kx = x.kind(), ky = y.kind();
  auto three = [](std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; };
  if (kx != ky) return 2;
  switch (kx) {
    case DataKind::Char: {
      const char32_t a = x.data.view<char32_t>()[i], b = y.data.view<char32_t>()[j];
      return a < b ? -1 : a > b ? 1 : 0;
    }
    case DataKind::Symbol:
      return three(symbol::cmp(x.data.view<std::uint32_t>()[i], y.data.view<std::uint32_t>()[j]));
    case DataKind::Complex: {
      const array::Complex a = x.data.view<array::Complex>()[i], b = y.data.view<array::Complex>()[j];
      if (int c = three(std::strong_order(a.real(), b.real()))) return c;
      return three(std::strong_order(a.imag(), b.imag()));
    }
    case DataKind::Box:
      if (order.mode != OrderMode::J) return 2;
      return cmp_items_total(Array(Shape{}, x.data.slice(i, i + 1)), Array(Shape{}, y.data.slice(j, j + 1)), order);
    default:
      return 2;
  }
}

Error kinds_error(DataKind x, DataKind y, Span span) {
  return make_error(ErrorKind::Domain,
                    std::string("interval index compares ") + kind_word(x) + " bounds with " + kind_word(y) +
                        " values",
                    span);
}

// Bisection or counting with a comparison of bound k and value j: -1, 0, 1, or 2 for none.
// Answers the position, or none when some comparison had no answer.
template <class Cmp>
std::optional<std::uint64_t> place(std::uint64_t n, bool down, bool j_rule, bool closed, Cmp cmp) {
  if (j_rule) {
    bool lost = false;
    std::uint64_t lo = 0, hi = n;
    while (lo < hi) {
      const std::uint64_t mid = (lo + hi - 1) / 2;
      const int c = cmp(mid);
      lost = lost || c == 2;
      const bool at_or_after = down ? c != 1 : c != -1;
      if (at_or_after) hi = mid;
      else lo = mid + 1;
    }
    if (lost) return std::nullopt;
    return lo;
  }
  std::uint64_t count = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    const int c = cmp(k);
    if (c == 2) return std::nullopt;
    count += c < 0 || (closed && c == 0);
  }
  return count;
}

}  // namespace

Result<Array> ordered_interval_index(const Array& x0, const Array& y0, std::int64_t offset, bool closed, bool j_rule,
                                     const ItemOrder& order, Span span) {
  const Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  const std::uint64_t n = x.count(), m = y.count();
  std::vector<std::int64_t> out(m, offset);
  if (m == 0 || n == 0) return Array(y.shape, Data(std::move(out)));
  bool down = false;
  if (n >= 2) {
    switch (x.kind()) {
      case DataKind::Char: case DataKind::Symbol: case DataKind::Complex:
        down = cmp_atoms(x, n - 1, x, 0, order) == -1;
        break;
      case DataKind::Box:
        down = cmp_items_total(Array(Shape{}, x.data.slice(n - 1, n)), Array(Shape{}, x.data.slice(0, 1)), order) < 0;
        break;
      default:
        break;
    }
  }
  for (std::uint64_t j = 0; j < m; ++j) {
    auto p = place(n, down, j_rule, closed, [&](std::uint64_t k) { return cmp_atoms(x, k, y, j, order); });
    if (!p) return std::unexpected(kinds_error(x.kind(), y.kind(), span));
    out[j] += std::int64_t(*p);
  }
  return Array(y.shape, Data(std::move(out)));
}

Result<Array> interval_index(const Array& x0, const Array& y0, std::int64_t offset, bool closed, bool j_rule,
                             const rules::Tol& tol, const ItemOrder& order, Span span) {
  const Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  const DataKind kx = x.kind(), ky = y.kind();
  auto text = [](DataKind k) { return k == DataKind::Char || k == DataKind::Symbol || k == DataKind::Box; };
  if (text(kx) || text(ky)) return ordered_interval_index(x, y, offset, closed, j_rule, order, span);
  if (kx == DataKind::Complex || ky == DataKind::Complex) {
    const Array cx(x.shape, Data(*x.to_complex_vec())), cy(y.shape, Data(*y.to_complex_vec()));
    return ordered_interval_index(cx, cy, offset, closed, j_rule, order, span);
  }
  const std::uint64_t n = x.count(), m = y.count();
  auto integer = [](DataKind k) { return k == DataKind::Bool || k == DataKind::I64; };
  if (j_rule && integer(kx) && integer(ky)) {
    std::vector<std::int64_t> bo, vo;
    const std::int64_t *b = elems_as(x, bo), *v = elems_as(y, vo);
    const bool down = n >= 2 && b[n - 1] < b[0];
    return bisect_all(y.shape, b, n, down, tol, v, m, offset);
  }
  std::vector<double> bo, vo;
  const double *b = elems_as(x, bo), *v = elems_as(y, vo);
  if (j_rule) {
    const bool down = n >= 2 && b[0] > b[n - 1] && !tol.eq(b[0], b[n - 1]);
    return bisect_all(y.shape, b, n, down, tol, v, m, offset);
  }
  if (n > 32 && m > 8 && tol.ct < 1.0 / 1024) {
    const SortedBounds sorted(std::span<const double>(b, n));
    return answers(y.shape, m, [&](std::uint64_t first, std::uint64_t count, std::int64_t* out) {
      for (std::uint64_t j = 0; j < count; ++j) out[j] = offset + std::int64_t(sorted.count(v[first + j], closed, tol));
    });
  }
  return answers(y.shape, m, [&](std::uint64_t first, std::uint64_t count, std::int64_t* out) {
    for (std::uint64_t j = 0; j < count; ++j) out[j] = offset + std::int64_t(count_direct(b, n, v[first + j], closed, tol));
  });
}

Result<Array> interval_index_cells(const char* name, const Array& x0, const Array& y0, std::int64_t offset,
                                   bool closed, bool j_rule, const ItemOrder& order, Span span) {
  if (x0.count() != 0 && array::is_numeric(x0.kind()) != array::is_numeric(y0.kind()))
    return std::unexpected(kinds_error(x0.kind(), y0.kind(), span));
  auto k = major_cell_rank(name, x0.shape, y0.shape, span);
  if (!k) return std::unexpected(std::move(k.error()));
  auto bounds = cells_of(x0, 1, span);
  if (!bounds) return std::unexpected(std::move(bounds.error()));
  auto values = cells_of(y0, y0.rank() - *k, span);
  if (!values) return std::unexpected(std::move(values.error()));
  const std::uint64_t m = bounds->n;
  const bool down = m >= 2 && cmp_items_total(bounds->cell(m - 1), bounds->cell(0), order) < 0;
  std::vector<std::int64_t> out(values->n, offset);
  for (std::uint64_t j = 0; j < values->n; ++j) {
    const Array v = values->cell(j);
    auto p = place(m, down, j_rule, closed, [&](std::uint64_t u) {
      const int c = cmp_items_total(bounds->cell(u), v, order);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    });
    out[j] += std::int64_t(*p);
  }
  const Shape frame(y0.shape.begin(), y0.shape.end() - std::ptrdiff_t(*k));
  return Array(frame, Data(std::move(out)));
}

Result<Array> interval_index_of(const Array& x, const Array& y, std::int64_t offset, bool closed,
                                const rules::Rules& rules, const rules::Tol& tol, Span span) {
  if (!rules.is_apl()) {
    // J interval index is exact, whatever the tolerance in force.
    const rules::Tol exact{0.0, true, tol.floor_rule};
    const ItemOrder order{exact, OrderMode::J};
    if (x.rank() >= 2) return interval_index_cells("I.", x, y, offset, closed, true, order, span);
    return interval_index(x, y, offset, closed, true, exact, order, span);
  }
  const ItemOrder order = item_order(rules, tol);
  if (rules.lookup_left == rules::LookupLeft::MajorCells) {
    if (x.rank() >= 2) return interval_index_cells("⍸", x, y, offset, closed, false, order, span);
    if (auto k = major_cell_rank("⍸", x.shape, y.shape, span); !k) return std::unexpected(std::move(k.error()));
  }
  return interval_index(x, y, offset, closed, false, tol, order, span);
}

}  // namespace vorn::verb
