// Find: a 1 wherever a copy of the pattern, laid over the array from there, fits and equals it
// element by element. A list searched for a pattern of its own exact kind runs on the pool with
// a vectorised first pass over up to three pattern elements; every other case walks the
// positions where the pattern fits and stops at the first unequal element.
#include <algorithm>

#include "array/fresh.hpp"
#include "par/fill.hpp"
#include "verb/search/match.hpp"
#include "verb/search/matcher.hpp"
#include "verb/search/sets.hpp"

namespace vorn::verb {

namespace {

template <class T>
void find_in_chunk(std::span<const T> pat, std::span<const T> y, std::uint64_t start, std::span<std::uint8_t> out) {
  const std::uint64_t n = y.size(), m = pat.size();
  const std::uint64_t fits = n - m + 1;  // positions where the pattern fits (m <= n here)
  const std::uint64_t end = std::min<std::uint64_t>(start + out.size(), fits);
  std::fill(out.begin(), out.end(), 0);
  if (start >= end) return;
  const std::uint64_t len = end - start;
  std::uint8_t* o = out.data();
  const T* p = y.data() + start;
  if (m == 0) {
    std::fill(o, o + len, 1);
    return;
  }
  const T a = pat[0];
  if (m == 1) {
    for (std::uint64_t i = 0; i < len; ++i) o[i] = p[i] == a;
    return;
  }
  const T b = pat[1];
  if (m == 2) {
    for (std::uint64_t i = 0; i < len; ++i) o[i] = (p[i] == a) & (p[i + 1] == b);
    return;
  }
  const T c = pat[2];
  for (std::uint64_t i = 0; i < len; ++i) o[i] = (p[i] == a) & (p[i + 1] == b) & (p[i + 2] == c);
  if (m == 3) return;
  for (std::uint64_t i = 0; i < len; ++i)
    if (o[i]) o[i] = std::equal(pat.begin() + 3, pat.end(), p + i + 3);
}

// A list and a pattern of one exact element type: chunked over the pool.
template <class T>
Array find_list(std::span<const T> pat, std::span<const T> y) {
  const std::uint64_t n = y.size();
  array::Fresh<std::uint8_t> out(n);
  if (pat.size() > n) {
    std::fill(out.span().begin(), out.span().end(), 0);
  } else {
    par::fill_into(out.span(), [&](std::uint64_t start, std::span<std::uint8_t> chunk) {
      find_in_chunk(pat, y, start, chunk);
      return true;
    });
  }
  return Array(Shape{n}, Data(std::move(out).into_buf()));
}

// The fast list path when both sides hold one element type whose == is the match rule's.
std::optional<Array> find_exact_list(const Array& x, const Array& y, const rules::Tol& tol) {
  if (y.rank() != 1 || x.rank() > 1 || x.kind() != y.kind()) return std::nullopt;
  switch (y.kind()) {
    case DataKind::Bool: return find_list(x.data.view<std::uint8_t>(), y.data.view<std::uint8_t>());
    case DataKind::I64: return find_list(x.data.view<std::int64_t>(), y.data.view<std::int64_t>());
    case DataKind::Char: return find_list(x.data.view<char32_t>(), y.data.view<char32_t>());
    case DataKind::Symbol: return find_list(x.data.view<std::uint32_t>(), y.data.view<std::uint32_t>());
    case DataKind::F64:
      // Exact float equality: a NaN equals nothing, -0 equals 0.
      if (tol.ct == 0) return find_list(x.data.view<double>(), y.data.view<double>());
      return std::nullopt;
    default: return std::nullopt;
  }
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
  std::vector<std::uint64_t> stride(r, 1);
  for (std::size_t a = r; a-- > 1;) stride[a - 1] = stride[a] * y.shape[a];
  const std::uint64_t m = x.count();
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
  // Walk the positions where the pattern fits, in row-major order.
  std::vector<std::uint64_t> p(r, 0);
  while (true) {
    std::uint64_t base = 0;
    for (std::size_t a = 0; a < r; ++a) base += p[a] * stride[a];
    std::uint64_t k = 0;
    while (k < m && eq.matches(k, base + off[k])) ++k;
    out[base] = k == m;
    std::size_t a = r;
    while (a-- > 0) {
      if (++p[a] + P[a] <= y.shape[a]) break;
      p[a] = 0;
    }
    if (a == std::size_t(-1)) break;
  }
  return Array(y.shape, Data(std::move(out)));
}

}  // namespace vorn::verb
