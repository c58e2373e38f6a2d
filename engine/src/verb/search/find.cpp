// Find: a 1 wherever a copy of the pattern, laid over the array from there, fits and equals it
// element by element. A list searched for a pattern of its own exact kind runs on the pool with
// a vectorised first pass over up to three pattern elements, and falls back to a linear-time
// search where repetitive data would make the checks quadratic; an array of higher rank of an
// exact kind is searched row by row the same way. Every other case walks the positions where
// the pattern fits and stops at the first unequal element.
#include <algorithm>
#include <cmath>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "par/fill.hpp"
#include "simd/kernels.hpp"
#include "verb/search/match.hpp"
#include "verb/search/matcher.hpp"
#include "verb/search/sets.hpp"

namespace vorn::verb {

namespace {

// The failure table of a pattern: f[i] is the length of the longest proper prefix of
// pat[0..i] that is also a suffix of it.
template <class T>
std::vector<std::uint64_t> failure_table(std::span<const T> pat) {
  const std::uint64_t m = pat.size();
  std::vector<std::uint64_t> f(m, 0);
  for (std::uint64_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && !(pat[i] == pat[k])) k = f[k - 1];
    if (pat[i] == pat[k]) ++k;
    f[i] = k;
  }
  return f;
}

// Knuth-Morris-Pratt over the whole of y (m >= 1, m <= n): o[i] = 1 where the pattern starts
// at i, in time linear in n + m whatever the data. A stop is answered between blocks.
template <class T>
void kmp_marks(std::span<const T> pat, std::span<const T> y, std::uint8_t* o) {
  const std::uint64_t m = pat.size(), n = y.size();
  const std::vector<std::uint64_t> f = failure_table(pat);
  std::fill(o, o + n, 0);
  std::uint64_t k = 0;
  limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) {
      while (k > 0 && !(y[i] == pat[k])) k = f[k - 1];
      if (y[i] == pat[k]) ++k;
      if (k == m) {
        o[i + 1 - m] = 1;
        k = f[m - 1];
      }
    }
  });
}

// Exact equality of elements, as == gives it.
struct Same {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return a == b;
  }
};

// The candidates o[i] (i < len) that the first pass over three pattern elements left, checked in
// full from p + i. False when the checks would cost more than a few passes over the chunk
// (repetitive data, where most starts are candidates).
template <class T, class Eq>
bool check_candidates(std::span<const T> pat, const T* p, std::uint8_t* o, std::uint64_t len, const Eq& eq) {
  const std::uint64_t m = pat.size();
  if (m <= 3) return true;
  std::uint64_t budget = 4 * len;
  for (std::uint64_t i = 0; i < len; ++i) {
    if (!o[i]) continue;
    if (budget < m) return false;  // a full check may not fit in what is left
    const T* q = p + i;
    std::uint64_t k = 3;
    while (k < m && eq(q[k], pat[k])) ++k;
    o[i] = k == m;
    budget -= k;
  }
  return true;
}

// The starts in [start, start + out.size()) where the pattern occurs under `eq`: a vectorised
// first pass over up to three pattern elements, then each candidate checked in full. False when
// the checks would cost more than a few passes over the chunk (repetitive data, where most
// starts are candidates): the chunk is then left unfinished for the linear search.
template <class T, class Eq = Same>
bool find_in_chunk(std::span<const T> pat, std::span<const T> y, std::uint64_t start, std::span<std::uint8_t> out,
                   const Eq& eq = {}) {
  const std::uint64_t n = y.size(), m = pat.size();
  const std::uint64_t fits = n - m + 1;  // positions where the pattern fits (m <= n here)
  const std::uint64_t end = std::min<std::uint64_t>(start + out.size(), fits);
  std::fill(out.begin(), out.end(), 0);
  if (start >= end) return true;
  const std::uint64_t len = end - start;
  std::uint8_t* o = out.data();
  const T* p = y.data() + start;
  if (m == 0) {
    std::fill(o, o + len, 1);
    return true;
  }
  const T a = pat[0];
  if (m == 1) {
    for (std::uint64_t i = 0; i < len; ++i) o[i] = eq(p[i], a);
    return true;
  }
  const T b = pat[1];
  if (m == 2) {
    for (std::uint64_t i = 0; i < len; ++i) o[i] = eq(p[i], a) & eq(p[i + 1], b);
    return true;
  }
  const T c = pat[2];
  for (std::uint64_t i = 0; i < len; ++i) o[i] = eq(p[i], a) & eq(p[i + 1], b) & eq(p[i + 2], c);
  return check_candidates(pat, p, o, len, eq);
}

// The starts of the pattern in y (m <= n), into o[0..n): chunked over the pool, or, on data
// where the direct checks would cost more than linear time, the linear search.
template <class T>
void find_marks(std::span<const T> pat, std::span<const T> y, std::span<std::uint8_t> o) {
  const bool done = par::fill_into(o, [&](std::uint64_t start, std::span<std::uint8_t> chunk) {
    return find_in_chunk(pat, y, start, chunk);
  });
  if (!done) kmp_marks(pat, y, o.data());
}

// A list and a pattern of one exact element type.
template <class T>
Array find_list(std::span<const T> pat, std::span<const T> y) {
  const std::uint64_t n = y.size();
  array::Fresh<std::uint8_t> out(n);
  if (pat.size() > n) {
    std::fill(out.span().begin(), out.span().end(), 0);
  } else {
    find_marks(pat, y, out.span());
  }
  return Array(Shape{n}, Data(std::move(out).into_buf()));
}

// A pattern in an array of rank 2 or more, both of one exact element type, row by row: every
// row of the pattern is searched for in the rows of y where it would lie, and a start keeps its
// 1 only when all of them are found there. The cost is the number of pattern rows times the
// size of y. P is the pattern's shape padded to y's rank; it fits inside y and has no 0.
template <class T>
Array find_rows(std::span<const T> pat, const Shape& P, std::span<const T> y, const Shape& shape) {
  const std::size_t r = shape.size();
  const std::uint64_t n = y.size(), width = shape[r - 1], pw = P[r - 1];
  const std::uint64_t rows = n / width, prows = pat.size() / pw;
  // The starts that fit: leading indexes within their range, columns up to width - pw.
  std::vector<std::uint8_t> out(n, 0);
  std::vector<std::uint64_t> lead(r - 1, 0);
  std::vector<std::uint8_t> row_fits(rows, 0);
  for (std::uint64_t t = 0; t < rows; ++t) {
    bool fits = true;
    for (std::size_t a = 0; a + 1 < r; ++a) fits = fits && lead[a] + P[a] <= shape[a];
    row_fits[t] = fits;
    if (fits) std::fill(out.begin() + t * width, out.begin() + t * width + (width - pw + 1), 1);
    for (std::size_t a = r - 1; a-- > 0;) {
      if (++lead[a] < shape[a]) break;
      lead[a] = 0;
    }
  }
  // The row of y that pattern row j lies on, counted from the row of the start.
  std::vector<std::uint64_t> row_stride(r - 1, 1);
  for (std::size_t a = r - 1; a-- > 1;) row_stride[a - 1] = row_stride[a] * shape[a];
  std::vector<std::uint64_t> o(r - 1, 0);
  std::vector<std::uint8_t> marks(width);
  for (std::uint64_t j = 0; j < prows; ++j) {
    std::uint64_t shift = 0;
    for (std::size_t a = 0; a + 1 < r; ++a) shift += o[a] * row_stride[a];
    const auto prow = pat.subspan(j * pw, pw);
    for (std::uint64_t t = 0; t < rows; ++t) {
      if (!row_fits[t]) continue;
      std::uint8_t* dst = out.data() + t * width;
      if (std::find(dst, dst + (width - pw + 1), 1) == dst + (width - pw + 1)) continue;
      limits::poll_work(width);
      find_marks(prow, y.subspan((t + shift) * width, width), std::span<std::uint8_t>(marks));
      for (std::uint64_t c = 0; c + pw <= width; ++c) dst[c] &= marks[c];
    }
    for (std::size_t a = r - 1; a-- > 0;) {
      if (++o[a] < P[a]) break;
      o[a] = 0;
    }
  }
  return Array(shape, Data(std::move(out)));
}

// Calls f with the elements of x and y as spans of one type, when both hold one element type
// whose == is the match rule's; nullopt otherwise.
template <class F>
std::optional<Array> with_exact(const Array& x, const Array& y, const rules::Tol& tol, F&& f) {
  if (x.kind() != y.kind()) return std::nullopt;
  switch (y.kind()) {
    case DataKind::Bool: return f(x.data.view<std::uint8_t>(), y.data.view<std::uint8_t>());
    case DataKind::I64: return f(x.data.view<std::int64_t>(), y.data.view<std::int64_t>());
    case DataKind::Char: return f(x.data.view<char32_t>(), y.data.view<char32_t>());
    case DataKind::Symbol: return f(x.data.view<std::uint32_t>(), y.data.view<std::uint32_t>());
    case DataKind::F64:
      // Exact float equality: a NaN equals nothing, -0 equals 0.
      if (tol.ct == 0) return f(x.data.view<double>(), y.data.view<double>());
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Floats under a tolerance, whose matches are not transitive, so no linear search: none when
// the direct checks give up, for the general walk. The first pass compares a block of y with each
// of up to three pattern elements in the comparison kernel, whose tolerant = is tolerantly_equal's
// (an infinity's distance is infinite or NaN, never below the bound, so it matches only itself).
std::optional<Array> find_tolerant_list(std::span<const double> pat, std::span<const double> y, const rules::Tol& tol) {
  const std::uint64_t n = y.size(), m = pat.size();
  array::Fresh<std::uint8_t> out(n);
  if (m > n) {
    std::fill(out.span().begin(), out.span().end(), 0);
    return Array(Shape{n}, Data(std::move(out).into_buf()));
  }
  auto eq = [tol](double p, double q) { return tol.eq(p, q); };
  const simd::Kernels& kk = simd::kernels();
  const std::uint64_t fits = n - m + 1, first = std::min<std::uint64_t>(m, 3);
  constexpr std::uint64_t BLOCK = 4096;
  const bool done = par::fill_into(out.span(), [&](std::uint64_t start, std::span<std::uint8_t> chunk) {
    std::fill(chunk.begin(), chunk.end(), 0);
    const std::uint64_t end = std::min<std::uint64_t>(start + chunk.size(), fits);
    if (start >= end) return true;
    std::uint8_t* o = chunk.data();
    if (m == 0) {
      std::fill(o, o + (end - start), 1);
      return true;
    }
    std::uint8_t more[BLOCK];
    for (std::uint64_t i = start; i < end; i += BLOCK) {
      const std::uint64_t len = std::min(BLOCK, end - i);
      for (std::uint64_t k = 0; k < first; ++k) {
        const simd::Operand l{&pat[k], 1, 0, len, simd::Elem::F64};
        const simd::Operand r{y.data() + i + k, len, 0, 1, simd::Elem::F64};
        kk.compare(simd::CmpOp::Eq, l, r, 0, k == 0 ? o + (i - start) : more, len, tol.ct, tol.by_smaller, false);
        if (k != 0)
          for (std::uint64_t j = 0; j < len; ++j) o[i - start + j] &= more[j];
      }
    }
    return check_candidates(pat, y.data() + start, o, end - start, eq);
  });
  if (!done) return std::nullopt;
  return Array(Shape{n}, Data(std::move(out).into_buf()));
}

// The fast list path.
std::optional<Array> find_exact_list(const Array& x, const Array& y, const rules::Tol& tol) {
  if (y.rank() != 1 || x.rank() > 1) return std::nullopt;
  if (x.kind() == DataKind::F64 && y.kind() == DataKind::F64 && tol.ct != 0)
    return find_tolerant_list(x.data.view<double>(), y.data.view<double>(), tol);
  return with_exact(x, y, tol, [](auto pat, auto hay) -> std::optional<Array> { return find_list(pat, hay); });
}

}  // namespace

Result<Array> find_seq(const Array& x0, const Array& y0, const rules::Tol& tol, bool apl, Span span) {
  const Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  const std::size_t r = y.rank();
  if (!apl) {
    if (x.rank() == 0 && r == 0) return Array::scalar_bool(arrays_match_rule(x, y, tol, MatchMode::Plain));
    if (std::max<std::size_t>(x.rank(), 1) != r)
      return fail(ErrorKind::Rank,
                  "a rank-" + std::to_string(x.rank()) + " pattern in a rank-" + std::to_string(r) + " argument",
                  span);
  }
  const std::uint64_t n = y.count();
  if (apl && r < x.rank()) return Array(y.shape, Data(std::vector<std::uint8_t>(n, 0)));
  if (auto fast = find_exact_list(x, y, tol)) return std::move(*fast);
  // The pattern's shape with leading 1s up to y's rank, and the offset of each pattern element
  // from the position it is laid at.
  Shape P(r - x.rank(), 1);
  P.insert(P.end(), x.shape.begin(), x.shape.end());
  std::vector<std::uint8_t> out(n, 0);
  for (std::size_t a = 0; a < r; ++a)
    if (P[a] > y.shape[a]) return Array(y.shape, Data(std::move(out)));
  if (n == 0) return Array(y.shape, Data(std::move(out)));
  const std::uint64_t m = x.count();
  if (m != 0 && r >= 2) {
    auto rows = with_exact(x, y, tol, [&](auto pat, auto hay) -> std::optional<Array> {
      return find_rows(pat, P, hay, y.shape);
    });
    if (rows) return std::move(*rows);
  }
  std::vector<std::uint64_t> stride(r, 1);
  for (std::size_t a = r; a-- > 1;) stride[a - 1] = stride[a] * y.shape[a];
  std::vector<std::uint64_t> off(m, 0);
  {
    std::vector<std::uint64_t> o(r, 0);
    for (std::uint64_t k = 0; k < m; ++k) {
      for (std::size_t a = 0; a < r; ++a) off[k] += o[a] * stride[a];
      for (std::size_t a = r; a-- > 0;) {
        if (++o[a] < P[a]) break;
        o[a] = 0;
      }
    }
  }
  // Elements compared one by one as atoms, pattern element first.
  auto pat = cells_of(Array(Shape{m}, x.data), 1, span);
  if (!pat) return std::unexpected(std::move(pat.error()));
  auto hay = cells_of(Array(Shape{n}, y.data), 1, span);
  if (!hay) return std::unexpected(std::move(hay.error()));
  const Matcher eq(*hay, *pat, tol, MatchMode::Plain);
  // Walk the positions where the pattern fits, in row-major order. A position is an index of y,
  // so a pattern axis of length 0 still starts no later than the last index of its axis.
  std::vector<std::uint64_t> last(r);
  for (std::size_t a = 0; a < r; ++a) last[a] = y.shape[a] - std::max<std::uint64_t>(P[a], 1);
  std::vector<std::uint64_t> p(r, 0);
  while (true) {
    std::uint64_t base = 0;
    for (std::size_t a = 0; a < r; ++a) base += p[a] * stride[a];
    std::uint64_t k = 0;
    while (k < m && eq.matches(k, base + off[k])) ++k;
    out[base] = k == m;
    std::size_t a = r;
    while (a-- > 0) {
      if (++p[a] <= last[a]) break;
      p[a] = 0;
    }
    if (a == std::size_t(-1)) break;
  }
  return Array(y.shape, Data(std::move(out)));
}

}  // namespace vorn::verb
