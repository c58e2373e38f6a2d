// Item ordering, grades and the sort.
#include "verb/search/order.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "symbol/symbol.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/blocks.hpp"
#include "verb/structural/structural.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"

namespace vorn::verb {

using blocks::elem_t;
using blocks::with_elems;

namespace {

template <class T>
int sgn3(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The float rule of the grades: NaN greatest and equal to NaN; tolerant equality, else exact.
int cmp_float(double a, double b, const rules::Tol& t) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  if (a == b) return 0;
  if (t.ct != 0 && std::isfinite(a) && std::isfinite(b)) {
    const double m = t.by_smaller ? std::min(std::fabs(a), std::fabs(b)) : std::max(std::fabs(a), std::fabs(b));
    if (t.ct * m > std::fabs(a - b)) return 0;
  }
  return a < b ? -1 : 1;
}

int cmp_complex(array::Complex a, array::Complex b, const rules::Tol& t) {
  if (int c = cmp_float(a.real(), b.real(), t)) return c;
  return cmp_float(a.imag(), b.imag(), t);
}

int kind_class(DataKind k, OrderMode m) {
  switch (k) {
    case DataKind::Symbol: return m == OrderMode::J ? 1 : (m == OrderMode::Apl2 ? 0 : 2);
    case DataKind::Char: return m == OrderMode::J ? 2 : (m == OrderMode::Apl2 ? 0 : 2);
    case DataKind::Box: return m == OrderMode::J ? 3 : (m == OrderMode::Apl2 ? 2 : 1);
    default: return m == OrderMode::Apl2 ? 1 : 0;
  }
}

Array rm(const Array& a) { return a.densified().to_row_major(); }

// Two elements of one span by the element kind's order.
template <class T>
int cmp_elem(const T& a, const T& b, const ItemOrder& o) {
  if constexpr (std::is_same_v<T, double>) {
    return cmp_float(a, b, o.tol);
  } else if constexpr (std::is_same_v<T, array::Complex>) {
    return cmp_complex(a, b, o.tol);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    auto c = symbol::cmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else if constexpr (std::is_same_v<T, Array>) {
    return cmp_items_total(a, b, o);
  } else if constexpr (std::is_same_v<T, mpz_class>) {
    int c = cmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    return sgn3(a, b);
  }
}

// The atoms of the first n of two simple numeric arrays in one common kind.
int cmp_numbers_n(const Array& x, const Array& y, std::uint64_t n, const ItemOrder& o) {
  const DataKind kx = x.kind(), ky = y.kind();
  auto run = [&](DataKind k) -> int {
    auto a = x.data.cast(k), b = y.data.cast(k);
    if (!a || !b) return 0;
    return a->visit([&](const auto& ba) -> int {
      using T = elem_t<decltype(ba.as_slice())>;
      auto sa = ba.as_slice();
      auto sb = b->template view<T>();
      for (std::uint64_t i = 0; i < n; ++i) {
        int c;
        if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(sa[i]) || std::isnan(sb[i])) continue;  // a NaN counts as equal here
          c = cmp_float(sa[i], sb[i], o.tol);
        } else if constexpr (std::is_same_v<T, array::Complex>) {
          auto part = [&](double p, double q) {
            return (std::isnan(p) || std::isnan(q)) ? 0 : cmp_float(p, q, o.tol);
          };
          c = part(sa[i].real(), sb[i].real());
          if (!c) c = part(sa[i].imag(), sb[i].imag());
        } else {
          c = cmp_elem(sa[i], sb[i], o);
        }
        if (c) return c;
      }
      return 0;
    });
  };
  if (kx == DataKind::Complex || ky == DataKind::Complex) return run(DataKind::Complex);
  if (kx == DataKind::F64 || ky == DataKind::F64) return run(DataKind::F64);
  if (kx == DataKind::Ext || ky == DataKind::Ext || kx == DataKind::Rat || ky == DataKind::Rat)
    return run(DataKind::Rat);
  return run(DataKind::I64);
}

int cmp_shapes_from_last(const Shape& a, const Shape& b) {
  std::size_t i = a.size(), j = b.size();
  while (i > 0 && j > 0) {
    --i, --j;
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
  }
  if (i == 0 && j == 0) return 0;
  return i == 0 ? -1 : 1;
}

}  // namespace

ItemOrder item_order(const rules::Rules& rules, const rules::Tol& tol) {
  ItemOrder o{tol, OrderMode::J};
  if (!rules.is_apl()) {
    o.tol.ct = 0;
  } else if (rules.nested_grade == rules::NestedGrade::Apl2) {
    o.mode = OrderMode::Apl2;
  } else {
    o.mode = OrderMode::AplTotal;
    o.tol.ct = 0;
  }
  return o;
}

int cmp_items(const Array& a, std::uint64_t i, std::uint64_t j, std::uint64_t cell, const ItemOrder& o) {
  return with_elems(a.data, [&](auto s) -> int {
    const auto* p = s.data() + i * cell;
    const auto* q = s.data() + j * cell;
    for (std::uint64_t k = 0; k < cell; ++k)
      if (int c = cmp_elem(p[k], q[k], o)) return c;
    return 0;
  });
}

Array atom_array(const Array& a, std::uint64_t i) {
  if (a.kind() == DataKind::Box) return a.data.view<Array>()[i];
  Data d = Data::empty(a.kind());
  d.push_from(a.data, i);
  return Array(Shape{}, std::move(d));
}

std::optional<Array> proto_item(DataKind k, const std::optional<Array>& proto) {
  if (proto) return *proto;
  if (k == DataKind::Box) return std::nullopt;
  Data d = Data::empty(k);
  d.push_fill();
  return Array(Shape{}, std::move(d));
}

int cmp_atoms_n(const Array& x0, const Array& y0, std::uint64_t n, const ItemOrder& o) {
  if (n == 0) return 0;
  const Array x = rm(x0), y = rm(y0);
  if (x.kind() == DataKind::Box || y.kind() == DataKind::Box) {
    for (std::uint64_t i = 0; i < n; ++i)
      if (int c = cmp_items_total(atom_array(x, i), atom_array(y, i), o)) return c;
    return 0;
  }
  const DataKind kx = x.kind(), ky = y.kind();
  if (int c = sgn3(kind_class(kx, o.mode), kind_class(ky, o.mode))) return c;
  if (kx == DataKind::Char && ky == DataKind::Char) {
    auto a = x.data.view<char32_t>(), b = y.data.view<char32_t>();
    for (std::uint64_t i = 0; i < n; ++i)
      if (int c = sgn3(a[i], b[i])) return c;
    return 0;
  }
  if (kx == DataKind::Symbol && ky == DataKind::Symbol) {
    auto a = x.data.view<std::uint32_t>(), b = y.data.view<std::uint32_t>();
    for (std::uint64_t i = 0; i < n; ++i)
      if (int c = cmp_elem(a[i], b[i], o)) return c;
    return 0;
  }
  if (kx == DataKind::Char || kx == DataKind::Symbol || ky == DataKind::Char || ky == DataKind::Symbol) return 0;
  return cmp_numbers_n(x, y, n, o);
}

int cmp_items_j(const Array& x0, const Array& y0, const ItemOrder& o) {
  const Array x = rm(x0), y = rm(y0);
  auto cls = [&](const Array& a) { return a.rank() > 0 && a.count() == 0 ? 0 : kind_class(a.kind(), o.mode); };
  if (int c = sgn3(cls(x), cls(y))) return c;
  if (int c = sgn3(x.rank(), y.rank())) return c;
  if (x.rank() == 0) return cmp_atoms_n(x, y, 1, o);
  if (x.shape == y.shape) return cmp_atoms_n(x, y, x.count(), o);
  const bool boxed = x.kind() == DataKind::Box || y.kind() == DataKind::Box;
  if (!boxed && std::equal(x.shape.begin() + 1, x.shape.end(), y.shape.begin() + 1, y.shape.end())) {
    if (int c = cmp_atoms_n(x, y, std::min(x.count(), y.count()), o)) return c;
  } else {
    const std::uint64_t k = std::min(x.shape[0], y.shape[0]);
    for (std::uint64_t i = 0; i < k; ++i)
      if (int c = cmp_items_j(x.cell_at(1, i), y.cell_at(1, i), o)) return c;
  }
  return cmp_shapes_from_last(x.shape, y.shape);
}

int cmp_items_apl_total(const Array& x0, const Array& y0, const ItemOrder& o) {
  const Array x = rm(x0), y = rm(y0);
  if (x.rank() == 0 && y.rank() == 0 && x.kind() != DataKind::Box && y.kind() != DataKind::Box)
    return cmp_atoms_n(x, y, 1, o);
  const std::size_t g = std::max(x.rank(), y.rank());
  Shape px(g, 1), py(g, 1), s(g);
  std::copy(x.shape.begin(), x.shape.end(), px.begin() + (g - x.rank()));
  std::copy(y.shape.begin(), y.shape.end(), py.begin() + (g - y.rank()));
  bool any_zero = false;
  for (std::size_t k = 0; k < g; ++k) {
    s[k] = std::max(px[k], py[k]);
    any_zero = any_zero || s[k] == 0;
  }
  if (!any_zero) {
    std::vector<std::uint64_t> idx(g, 0);
    std::uint64_t total = 1;
    for (auto e : s) total *= e;
    for (std::uint64_t step = 0; step < total; ++step) {
      bool in_x = true, in_y = true;
      std::uint64_t p = 0, q = 0;
      for (std::size_t k = 0; k < g; ++k) {
        in_x = in_x && idx[k] < px[k];
        in_y = in_y && idx[k] < py[k];
        p = p * px[k] + idx[k];
        q = q * py[k] + idx[k];
      }
      if (in_x && in_y) {
        if (int c = cmp_items_apl_total(atom_array(x, p), atom_array(y, q), o)) return c;
      } else if (in_x) {
        return 1;
      } else if (in_y) {
        return -1;
      }
      for (std::size_t k = g; k-- > 0;) {
        if (++idx[k] < s[k]) break;
        idx[k] = 0;
      }
    }
  }
  const auto qx = proto_item(x.kind(), x.proto ? std::optional<Array>(*x.proto) : std::nullopt);
  const auto qy = proto_item(y.kind(), y.proto ? std::optional<Array>(*y.proto) : std::nullopt);
  if (qx && qy) {
    if (int c = cmp_items_apl_total(*qx, *qy, o)) return c;
  } else if (int c = sgn3(kind_class(x.kind(), o.mode), kind_class(y.kind(), o.mode))) {
    return c;
  }
  return cmp_shapes_from_last(x.shape, y.shape);
}

int cmp_items_total(const Array& x0, const Array& y0, const ItemOrder& o) {
  if (o.mode == OrderMode::J) return cmp_items_j(x0, y0, o);
  if (o.mode == OrderMode::AplTotal) return cmp_items_apl_total(x0, y0, o);
  const Array x = rm(x0), y = rm(y0);
  if (int c = sgn3(x.rank(), y.rank())) return c;
  for (std::size_t k = 0; k < x.rank(); ++k)
    if (int c = sgn3(x.shape[k], y.shape[k])) return c;
  if (x.rank() == 0) return cmp_atoms_n(x, y, 1, o);
  const std::uint64_t n = x.count();
  if (int c = cmp_atoms_n(x, y, n, o)) return c;
  if (n != 0) return 0;
  return sgn3(kind_class(x.kind(), o.mode), kind_class(y.kind(), o.mode));
}

// ---- the grade ----

namespace {

// Stable bottom-up merge sort of indices; it finishes with a permutation whatever the comparator.
template <class Less>
void merge_sort(std::vector<std::uint64_t>& v, Less less) {
  const std::size_t n = v.size();
  std::vector<std::uint64_t> tmp(n);
  // Short runs by insertion first.
  constexpr std::size_t run = 16;
  for (std::size_t lo = 0; lo < n; lo += run) {
    const std::size_t hi = std::min(n, lo + run);
    limits::poll_work(hi - lo);
    for (std::size_t i = lo + 1; i < hi; ++i) {
      const std::uint64_t t = v[i];
      std::size_t j = i;
      while (j > lo && less(t, v[j - 1])) {
        v[j] = v[j - 1];
        --j;
      }
      v[j] = t;
    }
  }
  for (std::size_t width = run; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      limits::poll_work(hi - lo);
      std::size_t i = lo, j = mid, k = lo;
      if (mid >= hi || !less(v[mid], v[mid - 1])) {
        std::copy(v.begin() + lo, v.begin() + hi, tmp.begin() + lo);
        continue;
      }
      while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    v.swap(tmp);
  }
}

// Order-preserving unsigned keys of exact simple lists; none for the other kinds.
std::optional<std::vector<std::uint64_t>> radix_keys(const Array& a, const ItemOrder& o) {
  std::vector<std::uint64_t> k;
  switch (a.kind()) {
    case DataKind::Bool: {
      auto s = a.data.view<std::uint8_t>();
      k.assign(s.begin(), s.end());
      return k;
    }
    case DataKind::I64: {
      auto s = a.data.view<std::int64_t>();
      k.resize(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) k[i] = std::uint64_t(s[i]) ^ (std::uint64_t(1) << 63);
      return k;
    }
    case DataKind::Char: {
      auto s = a.data.view<char32_t>();
      k.assign(s.begin(), s.end());
      return k;
    }
    case DataKind::F64: {
      if (o.tol.ct != 0) return std::nullopt;
      auto s = a.data.view<double>();
      k.resize(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) {
        double d = s[i];
        std::uint64_t b;
        if (std::isnan(d)) {
          b = ~std::uint64_t(0);
        } else {
          if (d == 0) d = 0.0;
          std::memcpy(&b, &d, 8);
          b = (b >> 63) ? ~b : (b | (std::uint64_t(1) << 63));
        }
        k[i] = b;
      }
      return k;
    }
    default:
      return std::nullopt;
  }
}

constexpr int RADIX_BITS = 11;
constexpr std::size_t BUCKETS = std::size_t(1) << RADIX_BITS;
constexpr int PASSES = (64 + RADIX_BITS - 1) / RADIX_BITS;

// Every pass's digit counts in one read of the keys.
std::vector<std::size_t> histograms(const std::vector<std::uint64_t>& keys) {
  std::vector<std::size_t> h(PASSES * BUCKETS, 0);
  for (std::uint64_t k : keys)
    for (int p = 0; p < PASSES; ++p) ++h[p * BUCKETS + ((k >> (p * RADIX_BITS)) & (BUCKETS - 1))];
  return h;
}

// Stable LSD radix sort of keys, carrying indices when asked; passes with one digit are skipped.
void radix_sort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>* idx) {
  const std::size_t n = keys.size();
  std::vector<std::size_t> h = histograms(keys);
  std::vector<std::uint64_t> keys2(n);
  std::vector<std::uint32_t> idx2(idx ? n : 0);
  for (int p = 0; p < PASSES; ++p) {
    std::size_t* count = h.data() + p * BUCKETS;
    if (std::any_of(count, count + BUCKETS, [&](std::size_t c) { return c == n; })) continue;
    std::size_t sum = 0;
    for (std::size_t b = 0; b < BUCKETS; ++b) {
      const std::size_t t = count[b];
      count[b] = sum;
      sum += t;
    }
    const int shift = p * RADIX_BITS;
    limits::in_blocks(n, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        const std::size_t pos = count[(keys[i] >> shift) & (BUCKETS - 1)]++;
        keys2[pos] = keys[i];
        if (idx) idx2[pos] = (*idx)[i];
      }
    });
    keys.swap(keys2);
    if (idx) idx->swap(idx2);
  }
}

std::vector<std::uint64_t> radix_grade(std::vector<std::uint64_t> keys, bool down) {
  const std::size_t n = keys.size();
  if (down)
    for (auto& k : keys) k = ~k;
  std::vector<std::uint32_t> idx(n);
  for (std::size_t i = 0; i < n; ++i) idx[i] = std::uint32_t(i);
  radix_sort(keys, &idx);
  return std::vector<std::uint64_t>(idx.begin(), idx.end());
}

// A list sorted by its own values, when the keys give the values back exactly (no -0, no NaN).
// Integers of a range no wider than their count: counted per value and written out in order,
// one pass each way instead of the radix passes. None for a wider range.
std::optional<Array> counting_sort(std::span<const std::int64_t> s, bool down) {
  std::int64_t lo = s[0], hi = s[0];
  for (const std::int64_t v : s) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const unsigned __int128 span = (unsigned __int128)((__int128)hi - (__int128)lo) + 1;
  if (span > s.size()) return std::nullopt;
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(span));
  for (const std::int64_t v : s) ++counts[std::uint64_t(v) - std::uint64_t(lo)];
  std::vector<std::int64_t> out(s.size());
  std::size_t at = 0;
  for (std::uint64_t j = 0; j < counts.size(); ++j) {
    const std::uint64_t d = down ? counts.size() - 1 - j : j;
    std::fill_n(out.begin() + std::ptrdiff_t(at), counts[d], std::int64_t(std::uint64_t(lo) + d));
    at += counts[d];
  }
  return Array::from_i64(std::move(out));
}

std::optional<Array> radix_sort_self(const Array& a, bool down) {
  const DataKind k = a.kind();
  if (a.rank() != 1 || a.count() < 64 || (k != DataKind::I64 && k != DataKind::F64)) return std::nullopt;
  if (k == DataKind::I64)
    if (auto r = counting_sort(a.data.view<std::int64_t>(), down)) return r;
  std::vector<std::uint64_t> keys(a.count());
  if (k == DataKind::I64) {
    auto s = a.data.view<std::int64_t>();
    for (std::size_t i = 0; i < s.size(); ++i) keys[i] = std::uint64_t(s[i]) ^ (std::uint64_t(1) << 63);
  } else {
    auto s = a.data.view<double>();
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double d = s[i];
      if (std::isnan(d) || (d == 0 && std::signbit(d))) return std::nullopt;
      std::uint64_t b;
      std::memcpy(&b, &d, 8);
      keys[i] = (b >> 63) ? ~b : (b | (std::uint64_t(1) << 63));
    }
  }
  if (down)
    for (auto& key : keys) key = ~key;
  radix_sort(keys, nullptr);
  if (down)
    for (auto& key : keys) key = ~key;
  if (k == DataKind::I64) {
    std::vector<std::int64_t> out(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) out[i] = std::int64_t(keys[i] ^ (std::uint64_t(1) << 63));
    return Array::from_i64(std::move(out));
  }
  std::vector<double> out(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::uint64_t b = keys[i];
    b = (b >> 63) ? (b & ~(std::uint64_t(1) << 63)) : ~b;
    std::memcpy(&out[i], &b, 8);
  }
  return Array::from_f64(std::move(out));
}

}  // namespace

std::vector<std::uint64_t> grade_order(const Array& a0, bool down, const ItemOrder& o) {
  if (a0.rank() == 0) return {0};
  const Array a = rm(a0);
  const std::uint64_t n = a.shape[0];
  const std::uint64_t cell = n == 0 ? 0 : a.count() / n;
  if (cell == 1 && n < (std::uint64_t(1) << 32) && n > 64)
    if (auto keys = radix_keys(a, o)) return radix_grade(std::move(*keys), down);
  std::vector<std::uint64_t> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = i;
  if (down)
    merge_sort(v, [&](std::uint64_t i, std::uint64_t j) { return cmp_items(a, j, i, cell, o) < 0; });
  else
    merge_sort(v, [&](std::uint64_t i, std::uint64_t j) { return cmp_items(a, i, j, cell, o) < 0; });
  return v;
}

Result<Array> grade_monad(const Array& y, bool down, std::int64_t origin, bool apl, const ItemOrder& o, Span span) {
  if (apl && y.rank() == 0) return fail(ErrorKind::Domain, "a grade needs an array, not a scalar", span);
  if (y.rank() > 0)
    if (auto n = limits::count(y.shape[0], span); !n) return std::unexpected(std::move(n.error()));
  const auto p = grade_order(y, down, o);
  std::vector<std::int64_t> r(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) r[i] = std::int64_t(p[i]) + origin;
  return Array::from_i64(std::move(r));
}

Array select_items(const Array& a0, const std::vector<std::uint64_t>& idx) {
  const Array a = rm(a0);
  const std::uint64_t n = a.shape[0];
  const std::uint64_t cell = n == 0 ? 0 : a.count() / n;
  Shape shape = a.shape;
  shape[0] = idx.size();
  Data d = with_elems(a.data, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    std::vector<T> out;
    out.reserve(idx.size() * cell);
    if (cell == 1) {
      for (auto k : idx) out.push_back(s[k]);
    } else {
      for (auto k : idx) out.insert(out.end(), s.begin() + k * cell, s.begin() + (k + 1) * cell);
    }
    return Data(std::move(out));
  });
  return Array(std::move(shape), std::move(d));
}

Result<Array> grade_select(const Array& x, const Array& y, bool down, const rules::Rules& rules, const rules::Tol& tol,
                           Span span) {
  const ItemOrder o = item_order(rules, tol);
  // Sorting a list by itself needs no permutation when its values are their own keys.
  if (o.tol.ct == 0 && x.shape == y.shape && x.kind() == y.kind() && x.count() == y.count() &&
      x.layout == y.layout && !x.sparse && !y.sparse) {
    const bool same = with_elems(x.data, [&](auto s) {
      using T = elem_t<decltype(s)>;
      return s.data() == y.data.view<T>().data();
    });
    if (same)
      if (auto r = radix_sort_self(x, down)) return *r;
  }
  const auto p = grade_order(y, down, o);
  if (x.rank() >= 1) {
    const std::uint64_t m = x.shape[0];
    for (auto i : p)
      if (i >= m)
        return fail(ErrorKind::Domain,
                    "index " + std::to_string(i) + " is out of range: the argument has " + std::to_string(m) + " items",
                    span);
    return select_items(x, p);
  }
  for (auto i : p)
    if (i != 0)
      return fail(ErrorKind::Domain, "index " + std::to_string(i) + " is out of range: the argument has 1 item", span);
  return select_items(Array(Shape{1}, x.data), p);
}

Result<Array> collate_grade(const Array& x0, const Array& y0, bool down, std::int64_t origin, Span span) {
  if (x0.kind() != DataKind::Char || y0.kind() != DataKind::Char)
    return fail(ErrorKind::Domain, "a collating grade takes characters", span);
  const Array x = rm(x0), y = rm(y0);
  const Shape cs = x.rank() == 0 ? Shape{1} : x.shape;
  const std::size_t r = cs.size();
  std::vector<std::uint64_t> strides(r, 1);
  for (std::size_t k = r; k-- > 1;) strides[k - 1] = strides[k] * cs[k];
  std::unordered_map<char32_t, std::vector<std::uint64_t>> pos;
  auto xs = x.data.view<char32_t>();
  for (std::uint64_t p = 0; p < xs.size(); ++p) {
    if (pos.count(xs[p])) continue;
    std::vector<std::uint64_t> c;
    for (std::size_t k = r; k-- > 0;) c.push_back((p / strides[k]) % cs[k]);
    pos.emplace(xs[p], std::move(c));
  }
  std::vector<std::uint64_t> absent(cs.rbegin(), cs.rend());
  auto ys = y.data.view<char32_t>();
  const std::uint64_t n = y.rank() == 0 ? 1 : y.shape[0];
  const std::uint64_t per = n == 0 ? 0 : ys.size() / n;
  std::vector<std::vector<std::uint64_t>> keys(n);
  for (std::uint64_t i = 0; i < n; ++i)
    for (std::uint64_t j = 0; j < per; ++j) {
      auto it = pos.find(ys[i * per + j]);
      const auto& c = it == pos.end() ? absent : it->second;
      keys[i].insert(keys[i].end(), c.begin(), c.end());
    }
  std::vector<std::uint64_t> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = i;
  if (down)
    merge_sort(v, [&](std::uint64_t i, std::uint64_t j) { return keys[j] < keys[i]; });
  else
    merge_sort(v, [&](std::uint64_t i, std::uint64_t j) { return keys[i] < keys[j]; });
  std::vector<std::int64_t> out(n);
  for (std::uint64_t i = 0; i < n; ++i) out[i] = std::int64_t(v[i]) + origin;
  return Array::from_i64(std::move(out));
}

}  // namespace vorn::verb
