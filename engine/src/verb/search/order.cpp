// Item ordering, grades and the sort.
#include "verb/search/order.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "array/fresh.hpp"
#include "par/map.hpp"
#include "par/radix.hpp"
#include "symbol/symbol.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/blocks.hpp"
#include "verb/structural/structural.hpp"
#include "verb/search/words.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "limits/stack.hpp"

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
  if (t.ct != 0 && t.eq(a, b)) return 0;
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
  const Array x = row_major(x0), y = row_major(y0);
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
  limits::ensure_stack();  // boxes are ordered by recursion
  const Array x = row_major(x0), y = row_major(y0);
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
  limits::ensure_stack();  // boxes are ordered by recursion
  const Array x = row_major(x0), y = row_major(y0);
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
  limits::ensure_stack();  // boxes are ordered by recursion
  if (o.mode == OrderMode::J) return cmp_items_j(x0, y0, o);
  if (o.mode == OrderMode::AplTotal) return cmp_items_apl_total(x0, y0, o);
  const Array x = row_major(x0), y = row_major(y0);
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
    limits::poll();
    const std::size_t hi = std::min(n, lo + run);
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
      limits::poll();
      const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      std::size_t i = lo, j = mid, k = lo;
      if (mid >= hi || !less(v[mid], v[mid - 1])) {
        std::copy(v.begin() + lo, v.begin() + hi, tmp.begin() + lo);
        continue;
      }
      while (i < mid && j < hi) {
        limits::poll();  // the last merges are as long as the list
        tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
      }
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    v.swap(tmp);
  }
}

constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;
constexpr std::uint64_t RADIX_MIN = 64;  // shorter lists merge faster than they count

// The order-preserving key of a float: -0 is 0, and every NaN is the greatest key.
// Without branches: the signs of random data would mispredict half the time.
std::uint64_t float_key(double d) {
  const std::uint64_t b = std::bit_cast<std::uint64_t>(d) & (std::uint64_t{0} - std::uint64_t(d != 0));
  const std::uint64_t k = b ^ ((std::uint64_t{0} - (b >> 63)) | SIGN);
  return std::isnan(d) ? ~std::uint64_t{0} : k;
}

double key_float(std::uint64_t k) { return std::bit_cast<double>((k & ~SIGN) ^ ((k >> 63) - 1)); }

// Calls f with the order-preserving unsigned key of each element of an exact simple list,
// complemented for a descending order, and answers true; false for the other kinds.
template <class F>
bool with_keys(const Array& a, const ItemOrder& o, bool down, F&& f) {
  const std::uint64_t flip = down ? ~std::uint64_t{0} : 0;
  switch (a.kind()) {
    case DataKind::Bool: {
      const std::uint8_t* s = a.data.view<std::uint8_t>().data();
      f([s, flip](std::uint64_t i) { return std::uint64_t{s[i]} ^ flip; });
      return true;
    }
    case DataKind::I64: {
      const std::int64_t* s = a.data.view<std::int64_t>().data();
      f([s, flip](std::uint64_t i) { return std::uint64_t(s[i]) ^ SIGN ^ flip; });
      return true;
    }
    case DataKind::Char: {
      const char32_t* s = a.data.view<char32_t>().data();
      f([s, flip](std::uint64_t i) { return std::uint64_t{s[i]} ^ flip; });
      return true;
    }
    case DataKind::F64: {
      if (o.tol.ct != 0) return false;
      const double* s = a.data.view<double>().data();
      f([s, flip](std::uint64_t i) { return float_key(s[i]) ^ flip; });
      return true;
    }
    default:
      return false;
  }
}

struct Identity {
  std::uint64_t operator()(std::uint64_t i) const { return i; }
};

// A guess at the range of the finite values of a list of floats or integers (as doubles) from an
// even sample, widened by an eighth of its width on each side; +inf and -inf when the sample
// holds none.
template <class T>
std::pair<double, double> sample_float_range(std::span<const T> s) {
  const std::uint64_t n = s.size(), step = std::max<std::uint64_t>(1, n / 4096);
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  auto see = [&](T x) {
    const double v = double(x);
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  see(s[n - 1]);
  for (std::uint64_t i = 0; i < n; i += step) see(s[i]);
  const double margin = (hi - lo) / 8;
  return {lo - margin, hi + margin};
}

// The bucket of a number by its value: (v - base) * scale, truncated, within [0, last], and NaN
// in the last bucket (the first when descending). Monotone in the key: conversion to double
// and rounding never reverse the order of two values. Read from the element itself, which
// gives its key's value but for -0 (whose bucket is that of 0) and the NaNs. Whatever the
// order of the minimum and maximum, a value between them gives the same bucket; the order
// only decides where NaN goes, as both take their second operand when the first is NaN.
template <class T>
struct ValueBuckets {
  const T* vals;
  double base, scale, last;
  bool down;
  std::uint64_t flip;  // complements the keys of a descending order
  // The minimum and maximum instructions' rule: the second operand when the first is NaN.
  static double least(double a, double b) { return a < b ? a : b; }
  static double greatest(double a, double b) { return a > b ? a : b; }
  std::uint64_t operator()(std::uint64_t i, std::uint64_t) const {
    const double t = (double(vals[i]) - base) * scale;
    // Below 2^12, so the signed conversion (one instruction) serves.
    return std::uint64_t(std::int64_t(down ? least(greatest(t, 0.0), last) : greatest(least(t, last), 0.0)));
  }
#if defined(__SSE2__)
  // Two at a time: the same operations, each rounded alike.
  void block(std::uint64_t lo, std::uint64_t m, std::uint32_t* d) const {
    const __m128d b = _mm_set1_pd(base), sc = _mm_set1_pd(scale), top = _mm_set1_pd(last), zero = _mm_setzero_pd();
    const T* v = vals + lo;
    std::uint64_t j = 0;
    for (; j + 2 <= m; j += 2) {
      __m128d x;
      if constexpr (std::is_same_v<T, double>)
        x = _mm_loadu_pd(v + j);
      else
        x = _mm_set_pd(double(v[j + 1]), double(v[j]));
      const __m128d t = _mm_mul_pd(_mm_sub_pd(x, b), sc);
      const __m128d c = down ? _mm_min_pd(_mm_max_pd(t, zero), top) : _mm_max_pd(_mm_min_pd(t, top), zero);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + j), _mm_cvttpd_epi32(c));
    }
    for (; j < m; ++j) d[j] = std::uint32_t((*this)(lo + j, 0));
  }
  // The keys of the same numbers, float_key(v) ^ flip for floats (two at a time) and
  // v ^ SIGN ^ flip for integers: the scatter asks for them here when there is this member, in
  // place of key_at, and keeps them in registers rather than reading the list through it.
  void keys(std::uint64_t lo, std::uint64_t m, std::uint64_t* out) const {
    if constexpr (!std::is_same_v<T, double>) {
      const std::uint64_t f = SIGN ^ flip;
      for (std::uint64_t j = 0; j < m; ++j) out[j] = std::uint64_t(std::int64_t(vals[lo + j])) ^ f;
    } else {
      const __m128i sign = _mm_set1_epi64x(std::int64_t(SIGN)), f = _mm_set1_epi64x(std::int64_t(flip));
      const __m128d zero = _mm_setzero_pd();
      const double* v = vals + lo;
      std::uint64_t j = 0;
      for (; j + 2 <= m; j += 2) {
        const __m128d x = _mm_loadu_pd(v + j);
        const __m128i b = _mm_and_si128(_mm_castpd_si128(x), _mm_castpd_si128(_mm_cmpneq_pd(x, zero)));  // -0 is 0
        const __m128i neg = _mm_shuffle_epi32(_mm_srai_epi32(b, 31), 0xF5);  // each half's sign bit, spread
        const __m128i k = _mm_xor_si128(b, _mm_or_si128(neg, sign));
        const __m128i nan = _mm_castpd_si128(_mm_cmpunord_pd(x, x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_xor_si128(_mm_or_si128(k, nan), f));
      }
      for (; j < m; ++j) out[j] = float_key(v[j]) ^ flip;
    }
  }
#endif
};

// Buckets by value: evenly spread values leave about one L1 cache of keys to each bucket of a
// list of 10^7, while the scatter's lines for them still fit in L2.
constexpr int VALUE_BITS = 12;

// Sorts the keys of a list of floats or integers. Floats of one size crowd into few exponents,
// so the top bits of their keys make a few huge buckets; buckets by value over the range of a
// sample spread them evenly when the values do, and take no pass for the range. Values beyond
// that range go to the first or last bucket, and a bucket that still holds too many is split
// again by its key bits. A sample without a finite width goes by key bits from the start.
// key_at gives the order-preserving key complemented when descending (float_key(v) ^ flip for
// floats): the buckets work out the same keys a block at a time.
template <class T, class KeyAt, class IdxAt, class Done>
void sort_value_keys(std::span<const T> s, bool down, const KeyAt& key_at, const IdxAt& idx_at,
                     std::uint64_t* keys, std::uint64_t* idx, const Done& done) {
  const std::uint64_t n = s.size();
  const auto [lo, hi] = sample_float_range(s);
  const double width = hi - lo;
  if (!(std::isfinite(width) && width > 0)) return par::radix_sort(n, key_at, idx_at, keys, idx, done);
  const std::uint64_t nb = std::uint64_t{1} << VALUE_BITS;
  // Descending, (v - hi) * -scale is exactly (hi - v) * scale: the sign flips are exact.
  const double base = down ? hi : lo, scale = (down ? -1.0 : 1.0) * double(nb) / width, last = double(nb - 1);
  const ValueBuckets<T> bucket_of{s.data(), base, scale, last, down, down ? ~std::uint64_t{0} : 0};
  par::bucket_sort(n, nb, bucket_of, false, key_at, idx_at, keys, idx, done);
}

// Turns the exact grade of floats (keys in sorted order, complemented when descending, and
// their indices in out) into the tolerant one, or answers false. For a tolerance below a half,
// two values that match have only neighbours within twice the tolerance between them, and a
// value outside a run of such near neighbours matches none inside it. A run whose different
// values all match one another is then one class of equals, which a stable order leaves in
// index order; a run whose different values match none of each other stays as it is; any
// other run, or one of many different values, gives up.
// The most different values a run of near neighbours may hold to be settled.
constexpr std::uint64_t SETTLED_LONGEST = 32;

// Whether two floats are near enough that the tolerance might make them equal (settle_tolerant_runs).
bool near_under(double p, double q, const rules::Tol& t) {
  return p == q ||
         (std::isfinite(p) && std::isfinite(q) && std::fabs(p - q) <= 2 * t.ct * std::max(std::fabs(p), std::fabs(q)));
}

bool settle_tolerant_runs(const std::uint64_t* keys, std::uint64_t* out, std::uint64_t n, std::uint64_t flip,
                          const rules::Tol& t) {
  if (!(t.ct > 0 && t.ct < 0.5)) return false;
  constexpr std::uint64_t LONGEST = SETTLED_LONGEST;
  auto at = [&](std::uint64_t j) { return key_float(keys[j] ^ flip); };
  auto near = [&](double p, double q) { return near_under(p, q, t); };
  std::atomic<bool> failed{false};
  // Each chunk walks the runs that start in it, past its end where they go on.
  par::Chunks(n).each([&](std::uint64_t a, std::uint64_t b) {
    double run[LONGEST];
    for (std::uint64_t j = a; j < b && !failed.load(std::memory_order_relaxed);) {
      if (j > 0 && near(at(j - 1), at(j))) {
        ++j;
        continue;
      }
      std::uint64_t m = 1, e = j + 1, matching = 0;
      run[0] = at(j);
      for (; e < n && near(at(e - 1), at(e)); ++e) {
        const double v = at(e);
        if (v == run[m - 1]) continue;
        if (m == LONGEST) {
          failed.store(true, std::memory_order_relaxed);
          return;
        }
        for (std::uint64_t r = 0; r < m; ++r) matching += cmp_float(run[r], v, t) == 0;
        run[m++] = v;
      }
      const std::uint64_t pairs = m * (m - 1) / 2;
      if (matching != 0 && matching != pairs) {
        failed.store(true, std::memory_order_relaxed);
        return;
      }
      if (matching != 0) std::sort(out + j, out + e);
      j = e;
    }
  });
  return !failed.load();
}

// Integers whose keys span no more than this (and no more than their count) are counted per
// key and written out in key order, each worker counting its own chunk. The range may be a
// guess: a key beyond it gives up, before anything is written.
constexpr std::uint64_t COUNT_SPAN_MAX = std::uint64_t{1} << 16;
constexpr std::uint64_t COUNT_CELLS_MAX = std::uint64_t{1} << 21;  // counters of all chunks together

// The chunks of n keys counted apart, and each chunk's counts of the keys lo + v (v < span), with
// one counter more per chunk for keys beyond the range.
struct KeyCounts {
  par::Chunks ch;
  std::uint64_t cells;
  std::vector<std::uint64_t> counts;

  std::uint64_t* of(std::uint64_t k) { return counts.data() + k * cells; }
  bool beyond() const {
    for (std::uint64_t k = 0; k < ch.m; ++k)
      if (counts[k * cells + cells - 1] != 0) return true;
    return false;
  }
};

template <class KeyAt>
KeyCounts count_keys(std::uint64_t n, std::uint64_t lo, std::uint64_t span, const KeyAt& key_at) {
  const std::uint64_t cells = span + 1;
  KeyCounts c{par::Chunks(n, std::max<std::uint64_t>(1, COUNT_CELLS_MAX / cells)), cells, {}};
  c.counts.assign(c.ch.m * cells, 0);
  par::radix::each_chunk(c.ch.m, c.ch.parallel, [&](std::uint64_t k) {
    const auto [a, b] = c.ch.bounds(k);
    const KeyAt ka = key_at;
    const std::uint64_t first = lo;
    par::radix::count_digits(c.of(k), cells, a, b, [&](std::uint64_t i) { return std::min(ka(i) - first, span); });
  });
  return c;
}

template <class KeyAt, class ToValue, class T>
bool counting_sort(std::uint64_t n, std::pair<std::uint64_t, std::uint64_t> range, const KeyAt& key_at,
                   const ToValue& to_value, T* out) {
  const auto [lo, hi] = range;
  if (hi - lo >= COUNT_SPAN_MAX || hi - lo >= n) return false;
  const std::uint64_t span = hi - lo + 1;
  KeyCounts c = count_keys(n, lo, span, key_at);
  if (c.beyond()) return false;
  std::vector<std::uint64_t> starts(span + 1);
  std::uint64_t run = 0;
  for (std::uint64_t v = 0; v < span; ++v) {
    starts[v] = run;
    for (std::uint64_t k = 0; k < c.ch.m; ++k) run += c.of(k)[v];
  }
  starts[span] = n;
  par::Chunks(n).each([&](std::uint64_t a, std::uint64_t b) {
    std::uint64_t v = std::uint64_t(std::upper_bound(starts.begin(), starts.end(), a) - starts.begin()) - 1;
    for (std::uint64_t at = a; at < b; ++v) {
      const std::uint64_t end = std::min(b, starts[v + 1]);
      std::fill(out + at, out + end, to_value(lo + v));
      at = end;
      limits::poll();
    }
  });
  return true;
}

// The grade of keys in [lo, hi] that span no more than COUNT_SPAN_MAX (and no more than their
// count): each chunk's first place per key, keys in order and chunks in order within a key, then
// each chunk places its indices, so equal keys keep their order. Two passes over the keys where
// the radix grade of packed keys takes several.
template <class KeyAt>
bool counting_grade(std::uint64_t n, std::pair<std::uint64_t, std::uint64_t> range, const KeyAt& key_at,
                    std::int64_t origin, std::uint64_t* out) {
  const auto [lo, hi] = range;
  if (hi - lo >= COUNT_SPAN_MAX || hi - lo >= n) return false;
  const std::uint64_t span = hi - lo + 1;
  KeyCounts c = count_keys(n, lo, span, key_at);
  std::uint64_t run = 0;
  for (std::uint64_t v = 0; v < span; ++v)
    for (std::uint64_t k = 0; k < c.ch.m; ++k) {
      const std::uint64_t here = c.of(k)[v];
      c.of(k)[v] = run;
      run += here;
    }
  par::radix::each_chunk(c.ch.m, c.ch.parallel, [&](std::uint64_t k) {
    const auto [a, b] = c.ch.bounds(k);
    std::uint64_t* at = c.of(k);
    const KeyAt ka = key_at;
    const std::uint64_t first = lo, base = std::uint64_t(origin);
    par::radix::in_blocks(a, b, [&](std::uint64_t i0, std::uint64_t i1) {
      for (std::uint64_t i = i0; i < i1; ++i) out[at[ka(i) - first]++] = i + base;
    });
  });
  return true;
}

// The stable grade of a list by its keys into out (n indices, each plus origin); false when
// its kind has no keys. Tolerant floats are graded exactly and then settled where the
// tolerance makes different values equal. When a key's offset from the least key and an index fit in 64 bits
// together, the offset goes above the index and the pairs are sorted as plain keys in the
// output itself: equal keys then order by index, and no second array moves along.
bool radix_grade(const Array& a, bool down, const ItemOrder& o, std::int64_t origin, std::uint64_t* out) {
  const std::uint64_t n = a.count();
  const bool tolerant = a.kind() == DataKind::F64 && o.tol.ct != 0;
  if (tolerant && !(o.tol.ct < 0.5)) return false;
  ItemOrder exact = o;
  exact.tol.ct = 0;
  bool kept = true;
  const bool keyed = with_keys(a, exact, down, [&](const auto& key_at) {
    std::pair<std::uint64_t, std::uint64_t> range;
    if (a.kind() != DataKind::F64) {
      range = par::key_range(n, key_at);
      if (counting_grade(n, range, key_at, origin, out)) return;
      const auto [lo, hi] = range;
      const int ib = 64 - std::countl_zero(n - 1), kb = lo == hi ? 0 : 64 - std::countl_zero(hi - lo);
      if (ib + kb <= 64) {
        const std::uint64_t mask = ib == 0 ? 0 : ~std::uint64_t{0} >> (64 - ib);
        auto packed = [&](std::uint64_t i) { return ((key_at(i) - lo) << ib) | i; };
        const std::uint64_t top = kb == 0 ? mask : (((hi - lo) << ib) | mask);
        par::radix_sort_in(n, {0, top}, packed, Identity{}, out, nullptr, [&](std::uint64_t s, std::uint64_t len) {
          for (std::uint64_t j = s; j < s + len; ++j) out[j] = (out[j] & mask) + std::uint64_t(origin);
        }, ib);
        return;
      }
    }
    array::Fresh<std::uint64_t> keys(n);
    auto done = [&](std::uint64_t s, std::uint64_t len) {
      if (origin != 0)
        for (std::uint64_t j = s; j < s + len; ++j) out[j] += std::uint64_t(origin);
    };
    if (a.kind() == DataKind::F64)
      sort_value_keys(a.data.view<double>(), down, key_at, Identity{}, keys.span().data(), out, done);
    else
      par::radix_sort_in(n, range, key_at, Identity{}, keys.span().data(), out, done);
    if (tolerant) kept = settle_tolerant_runs(keys.span().data(), out, n, down ? ~std::uint64_t{0} : 0, o.tol);
  });
  return keyed && kept;
}

// The elements of src whose key is k, in their order, written back over the run of the sorted
// output that holds that key, where the conversion back from the key lost their bits (-0 and
// the NaNs). out holds float bits in key order.
void restore_run(std::span<const double> src, std::uint64_t* out, std::uint64_t flip, std::uint64_t k) {
  const std::uint64_t n = src.size();
  auto key_of_bits = [&](std::uint64_t b) { return float_key(std::bit_cast<double>(b)) ^ flip; };
  std::uint64_t* first = std::partition_point(out, out + n, [&](std::uint64_t b) { return key_of_bits(b) < k; });
  if (first == out + n || key_of_bits(*first) != k) return;
  const std::uint64_t written = *first;
  auto lost = [&](const double& d) { return (float_key(d) ^ flip) == k && std::bit_cast<std::uint64_t>(d) != written; };
  if (!par::any(src, lost)) return;
  for (std::uint64_t i = 0; i < n; ++i) {
    if ((float_key(src[i]) ^ flip) == k) *first++ = std::bit_cast<std::uint64_t>(src[i]);
    if ((i & (par::radix::POLL_BLOCK - 1)) == 0) limits::poll_now();
  }
}

// Booleans, integers and characters sorted by their own values, which are their keys: a short
// range is counted, a wider one sorted by key and turned back into values.
template <class T>
Array sort_codes(std::span<const T> s, bool down) {
  constexpr std::uint64_t bias = std::is_same_v<T, std::int64_t> ? SIGN : 0;
  const std::uint64_t n = s.size(), flip = down ? ~std::uint64_t{0} : 0;
  auto key_at = [p = s.data(), flip](std::uint64_t i) { return std::uint64_t(p[i]) ^ bias ^ flip; };
  auto to_value = [flip](std::uint64_t key) { return static_cast<T>(key ^ flip ^ bias); };
  // A sample guesses the range, so no pass reads the whole list just for it.
  const auto guess = par::sample_range(n, key_at);
  array::Fresh<T> out(n);
  T* o = out.span().data();
  if (!counting_sort(n, guess, key_at, to_value, o)) {
    // The keys go where the values will, when they are of one size.
    std::optional<array::Fresh<std::uint64_t>> room;
    std::uint64_t* keys = reinterpret_cast<std::uint64_t*>(o);
    if constexpr (sizeof(T) != sizeof(std::uint64_t)) keys = room.emplace(n).span().data();
    auto back = [&](std::uint64_t st, std::uint64_t len) {
      for (std::uint64_t j = st; j < st + len; ++j) o[j] = to_value(keys[j]);
    };
    if constexpr (std::is_same_v<T, std::int64_t>) sort_value_keys(s, down, key_at, Identity{}, keys, nullptr, back);
    else par::radix_sort(n, key_at, Identity{}, keys, nullptr, back);
  }
  return Array(Shape{n}, Data(std::move(out).into_buf()));
}

// A list sorted by its own values. Its elements are their own keys, so no permutation is kept:
// codes are sorted as above, floats by key and turned back into values in cache; a float -0
// or NaN, whose bits the key loses, is put back in its order afterwards.
std::optional<Array> sort_self(const Array& a, bool down) {
  const DataKind k = a.kind();
  const bool codes = k == DataKind::Bool || k == DataKind::I64 || k == DataKind::Char;
  if (a.rank() != 1 || a.count() < RADIX_MIN || (!codes && k != DataKind::F64)) return std::nullopt;
  const std::uint64_t n = a.count(), flip = down ? ~std::uint64_t{0} : 0;
  switch (k) {
    case DataKind::Bool: return sort_codes(a.data.view<std::uint8_t>(), down);
    case DataKind::I64: return sort_codes(a.data.view<std::int64_t>(), down);
    case DataKind::Char: return sort_codes(a.data.view<char32_t>(), down);
    default: break;
  }
  const std::span<const double> s = a.data.view<double>();
  auto key_at = [p = s.data(), flip](std::uint64_t i) { return float_key(p[i]) ^ flip; };
  array::Fresh<std::uint64_t> out(n);
  std::uint64_t* o = out.span().data();
  sort_value_keys(s, down, key_at, Identity{}, o, nullptr, [&](std::uint64_t st, std::uint64_t len) {
    for (std::uint64_t j = st; j < st + len; ++j) o[j] = std::bit_cast<std::uint64_t>(key_float(o[j] ^ flip));
  });
  restore_run(s, o, flip, float_key(0.0) ^ flip);
  restore_run(s, o, flip, ~std::uint64_t{0} ^ flip);
  return Array(Shape{n}, Data(std::move(out).into_buf_as<double>()));
}

// boxed_integers; with `kept_whole`, only integer boxes with nothing beside their number (no
// boolean, no prototype), so that boxing the numbers again gives the same boxes.
std::optional<std::vector<std::int64_t>> read_boxed_integers(const Data& data, bool kept_whole) {
  // Boxes held as their atoms are read as the atoms, with no box made.
  if (const Data* atoms = data.box_atoms()) {
    if (const auto* i = atoms->get<std::int64_t>()) {
      const auto v = i->as_slice();
      return std::vector<std::int64_t>(v.begin(), v.end());
    }
    if (const auto* u = atoms->get<std::uint8_t>(); u && !kept_whole) {
      const auto v = u->as_slice();
      return std::vector<std::int64_t>(v.begin(), v.end());
    }
    return std::nullopt;
  }
  if (data.held_boxes()) return std::nullopt;  // words: character lists
  const std::span<const Array> boxes = data.view<Array>();
  std::vector<std::int64_t> out;
  out.reserve(boxes.size());
  bool ok = true;
  limits::in_blocks(boxes.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t k = lo; ok && k < hi; ++k) {
      const Array& b = boxes[k];
      ok = b.rank() == 0 && !b.sparse && !(kept_whole && b.proto);
      if (!ok) break;
      if (const auto* i = b.data.get<std::int64_t>(); i && i->len() == 1) out.push_back(i->as_slice()[0]);
      else if (const auto* u = b.data.get<std::uint8_t>(); u && u->len() == 1 && !kept_whole) out.push_back(u->as_slice()[0]);
      else ok = false;
    }
  });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<std::int64_t>> boxed_integers(const Data& boxes) {
  return read_boxed_integers(boxes, false);
}

namespace {

// A long list of boxes that each hold one integer scalar, sorted by itself; none for other
// lists. Boxes are values: the numbers are sorted and boxed again, rather than each box copied
// from the scattered place the grade gives it.
std::optional<Array> sort_boxed_integers(const Array& a, bool down) {
  if (a.kind() != DataKind::Box || a.rank() != 1 || a.count() < BOXED_NUMBERS_MIN || a.sparse) return std::nullopt;
  const auto ints = read_boxed_integers(a.data, true);
  if (!ints) return std::nullopt;
  return boxed_elements(sort_codes(std::span<const std::int64_t>(*ints), down));
}

// Boxes that hold scalars or lists of characters or integers: compared straight from their
// atoms, in the order the general comparison gives them: J's (class, rank, atoms, length), or
// APL2's (rank, length, class, atoms).
struct FlatBoxes {
  struct Key {
    int cls, rank;
    std::uint64_t len, at;  // atoms and where they start in chars or ints
    DataKind kind;
  };
  std::vector<Key> keys;
  std::vector<char32_t> chars;
  std::vector<std::int64_t> ints;

  static std::optional<FlatBoxes> of(const Array& a) {
    FlatBoxes f;
    const auto boxes = a.data.view<Array>();
    f.keys.reserve(boxes.size());
    for (const Array& b : boxes) {
      if (b.sparse || b.rank() > 1) return std::nullopt;
      const std::uint64_t len = b.count();
      const DataKind k = b.kind();
      Key key{0, int(b.rank()), len, 0, k};
      if (len != 0) {
        // A scalar or a list reads the same in either layout, and sparse ones are turned away
        // above: the box's own elements are read, no copy of it made.
        const Array& d = b;
        if (k == DataKind::Char) {
          auto v = d.data.view<char32_t>();
          key.at = f.chars.size();
          f.chars.insert(f.chars.end(), v.begin(), v.end());
        } else if (k == DataKind::I64 || k == DataKind::Bool) {
          key.at = f.ints.size();
          if (k == DataKind::I64) {
            auto v = d.data.view<std::int64_t>();
            f.ints.insert(f.ints.end(), v.begin(), v.end());
          } else {
            for (std::uint8_t x : d.data.view<std::uint8_t>()) f.ints.push_back(x);
          }
        } else {
          return std::nullopt;
        }
        key.cls = kind_class(k, OrderMode::J);
      }
      f.keys.push_back(key);
    }
    return f;
  }

  // Whether every box holds one number, so the boxes order as those numbers do.
  bool numbers_alone() const {
    const int number = kind_class(DataKind::I64, OrderMode::J);
    for (const Key& k : keys)
      if (k.rank != 0 || k.cls != number) return false;
    return ints.size() == keys.size();
  }

  int cmp_apl2(std::uint64_t i, std::uint64_t j) const {
    const Key &x = keys[i], &y = keys[j];
    if (x.rank != y.rank) return x.rank < y.rank ? -1 : 1;
    if (x.len != y.len) return x.len < y.len ? -1 : 1;
    if (int c = sgn3(kind_class(x.kind, OrderMode::Apl2), kind_class(y.kind, OrderMode::Apl2))) return c;
    return atoms(x, y, x.len);
  }

  int cmp(std::uint64_t i, std::uint64_t j) const {
    const Key &x = keys[i], &y = keys[j];
    if (x.cls != y.cls) return x.cls < y.cls ? -1 : 1;
    if (x.rank != y.rank) return x.rank < y.rank ? -1 : 1;
    if (int c = atoms(x, y, std::min(x.len, y.len))) return c;
    return sgn3(x.len, y.len);
  }

  // The first m atoms of two boxes of one class of atoms.
  int atoms(const Key& x, const Key& y, std::uint64_t m) const {
    // Equal classes of atoms hold the same kind of atom; an empty list has none to read.
    if (m != 0) {
      if (x.cls == kind_class(DataKind::Char, OrderMode::J)) {
        for (std::uint64_t k = 0; k < m; ++k)
          if (int c = sgn3(chars[x.at + k], chars[y.at + k])) return c;
      } else {
        for (std::uint64_t k = 0; k < m; ++k)
          if (int c = sgn3(ints[x.at + k], ints[y.at + k])) return c;
      }
    }
    return 0;
  }
};

}  // namespace

std::optional<Array> sorted_list(const Array& a) { return sort_self(a, false); }

std::optional<Array> sorted_by_grade(const Array& a, bool down, const ItemOrder& o) {
  if (a.sparse) return std::nullopt;
  const bool tolerant = a.kind() == DataKind::F64 && o.tol.ct != 0;
  if (tolerant && !(o.tol.ct < 0.5)) return std::nullopt;
  std::optional<Array> r = sort_self(a, down);
  if (!r || !tolerant) return r;
  // The tolerant grade is the exact one but in the runs of near neighbours whose different values
  // all match one another, which settle_tolerant_runs puts in index order: those are put so here,
  // from the list itself. A run where only some match, or too long a run, is one the grade gives
  // up on: the order is then left to it. Each chunk walks the runs that start in it, past its end
  // where they go on.
  const std::span<const double> s = r->data.view<double>();
  const std::uint64_t n = s.size();
  const rules::Tol& t = o.tol;
  std::atomic<bool> refused{false};
  std::mutex found;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> equals;  // runs of equals, [start, end)
  // Elements in blocks of this many are first asked at once whether one is near the next: where
  // none is, no run of more than one starts in the block.
  constexpr std::uint64_t ASKED = 256;
  const double reach = 2 * t.ct;
  par::Chunks(n).each([&](std::uint64_t first, std::uint64_t end) {
    double run[SETTLED_LONGEST];
    for (std::uint64_t j = first, block = first; j < end && !refused.load(std::memory_order_relaxed);) {
      if (j >= block) {
        // The same test as near_under's, and true wherever it is (for infinities too).
        const std::uint64_t stop = std::min({j + ASKED, end, n - 1});
        bool any = false;
        for (std::uint64_t k = j; k < stop; ++k) {
          const double p = s[k], q = s[k + 1];
          const double ap = std::fabs(p), aq = std::fabs(q);
          any |= (p == q) | (std::fabs(p - q) <= reach * (ap < aq ? aq : ap));
        }
        block = j + ASKED;
        if (!any) {
          j = block;
          limits::poll();
          continue;
        }
      }
      if (j > 0 && near_under(s[j - 1], s[j], t)) {
        ++j;
        continue;
      }
      std::uint64_t m = 1, e = j + 1, matching = 0;
      run[0] = s[j];
      for (; e < n && near_under(s[e - 1], s[e], t); ++e) {
        if ((e & (par::radix::POLL_BLOCK - 1)) == 0) limits::poll_now();  // a run of equals may be long
        const double v = s[e];
        if (v == run[m - 1]) continue;
        if (m == SETTLED_LONGEST) {
          refused.store(true, std::memory_order_relaxed);
          return;
        }
        for (std::uint64_t k = 0; k < m; ++k) matching += cmp_float(run[k], v, t) == 0;
        run[m++] = v;
      }
      if (matching != 0 && matching != m * (m - 1) / 2) {
        refused.store(true, std::memory_order_relaxed);
        return;
      }
      if (matching != 0) {
        const std::lock_guard<std::mutex> hold(found);
        equals.emplace_back(j, e);
      }
      j = e;
    }
  });
  // Each run of equals costs a pass over the list.
  constexpr std::uint64_t EQUAL_RUNS_MAX = 16;
  if (refused || equals.size() > EQUAL_RUNS_MAX) return std::nullopt;
  if (equals.empty()) return r;
  const std::optional<std::span<double>> out = r->data.get<double>()->sole();
  if (!out) return std::nullopt;
  const std::span<const double> src = a.data.view<double>();
  for (const auto& [j, e] : equals) {
    // The run holds every element between its ends: those go back in their order in the list.
    const double lo = std::min(s[j], s[e - 1]), hi = std::max(s[j], s[e - 1]);
    std::uint64_t at = j;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (src[i] >= lo && src[i] <= hi) {
        if (at == e) return std::nullopt;
        (*out)[at++] = src[i];
      }
      if ((i & (par::radix::POLL_BLOCK - 1)) == 0) limits::poll_now();
    }
    if (at != e) return std::nullopt;
  }
  return r;
}

std::vector<std::uint64_t> grade_order(const Array& a0, bool down, const ItemOrder& o) {
  if (a0.rank() == 0) return {0};
  const Array a = row_major(a0);
  const std::uint64_t n = a.shape[0];
  const std::uint64_t cell = n == 0 ? 0 : a.count() / n;
  if (cell == 1 && n >= RADIX_MIN) {
    std::vector<std::uint64_t> v(n);
    if (radix_grade(a, down, o, 0, v.data())) return v;
  }
  if (cell == 1)
    if (auto ranks = word_ranks(a, o.mode)) {
      std::vector<std::uint64_t> v(n);
      if (radix_grade(*ranks, down, o, 0, v.data())) return v;
    }
  std::vector<std::uint64_t> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = i;
  // J's order and APL2's compare boxes of flat scalars and lists straight from their atoms.
  const bool in_j = o.mode == OrderMode::J, apl2 = o.mode == OrderMode::Apl2;
  if (a.kind() == DataKind::Box && (in_j || apl2) && cell != 0 && n > 1) {
    if (in_j && cell == 1 && n >= BOXED_NUMBERS_MIN)
      if (auto ints = boxed_integers(a.data))
        if (radix_grade(Array::from_i64(std::move(*ints)), down, o, 0, v.data())) return v;
    if (const auto f = FlatBoxes::of(a)) {
      if (in_j && cell == 1 && n >= RADIX_MIN && f->numbers_alone()) {
        if (radix_grade(Array::from_i64(f->ints), down, o, 0, v.data())) return v;
      }
      auto items = [&](std::uint64_t i, std::uint64_t j) {
        for (std::uint64_t k = 0; k < cell; ++k)
          if (int c = apl2 ? f->cmp_apl2(i * cell + k, j * cell + k) : f->cmp(i * cell + k, j * cell + k)) return c;
        return 0;
      };
      if (down)
        merge_sort(v, [&](std::uint64_t i, std::uint64_t j) { return items(j, i) < 0; });
      else
        merge_sort(v, [&](std::uint64_t i, std::uint64_t j) { return items(i, j) < 0; });
      return v;
    }
  }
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
  if (y.rank() == 1 && y.count() >= RADIX_MIN) {
    // Words grade as integers that order as they do.
    const Array a = word_ranks(y, o.mode).value_or(row_major(y));
    array::Fresh<std::int64_t> out(a.count());
    // The indices are written through their unsigned form, which may alias them.
    if (radix_grade(a, down, o, origin, reinterpret_cast<std::uint64_t*>(out.span().data())))
      return Array(Shape{a.count()}, Data(std::move(out).into_buf()));
  }
  const auto p = grade_order(y, down, o);
  std::vector<std::int64_t> r(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) r[i] = std::int64_t(p[i]) + origin;
  return Array::from_i64(std::move(r));
}

Array select_items(const Array& a0, const std::vector<std::uint64_t>& idx) {
  const Array a = row_major(a0);
  const std::uint64_t n = a.shape[0];
  const std::uint64_t cell = n == 0 ? 0 : a.count() / n;
  Shape shape = a.shape;
  shape[0] = idx.size();
  Data d = blocks::with_moved(a.data, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    // A long list of plain elements is gathered on the pool into storage nobody zeroes.
    if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>) {
      if (cell == 1 && idx.size() >= par::PARALLEL_MIN) {
        array::Fresh<T> out(idx.size());
        par::fill_into(out.span(), [&](std::uint64_t start, std::span<T> chunk) {
          for (std::uint64_t i = 0; i < chunk.size(); ++i) chunk[i] = s[idx[start + i]];
          return true;
        });
        return Data(std::move(out).into_buf());
      }
    }
    if constexpr (!blocks::FLAT<T>) {
      if (cell == 1) {
        const std::uint64_t* at = idx.data();
        return blocks::build<T>(idx.size(), [&](std::uint64_t start, std::uint64_t len, auto& w) {
          blocks::gather_into(s.data(), start, len, [at](std::uint64_t j) { return at[j]; }, w);
        });
      }
    }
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
  if (x.shape == y.shape && x.kind() == y.kind() && x.count() == y.count() && x.layout == y.layout && !x.sparse &&
      !y.sparse) {
    // Boxes held as atoms or words are the same when they share their hold; no box is made to ask.
    const auto *held = x.data.held_boxes(), *held_y = y.data.held_boxes();
    const bool same = held || held_y ? held == held_y : with_elems(x.data, [&](auto s) {
      using T = elem_t<decltype(s)>;
      return s.data() == y.data.view<T>().data();
    });
    if (same && o.tol.ct == 0)
      if (auto r = sort_self(x, down)) return *r;
    // Integers order exactly whatever the tolerance.
    if (same && o.mode == OrderMode::J)
      if (auto r = sort_boxed_integers(x, down)) return *r;
  }
  if (y.rank() > 0)
    if (auto n = limits::count(y.shape[0], span); !n) return std::unexpected(std::move(n.error()));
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
  const Array x = row_major(x0), y = row_major(y0);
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
