// Indices (J I. y, APL ⍸y), their obverse, and steps (J i: y).
#include <algorithm>
#include <cmath>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "par/map.hpp"
#include "simd/kernels.hpp"
#include "verb/search/intervals.hpp"

namespace vorn::verb {

namespace {

std::optional<std::vector<std::int64_t>> counts_of(const Array& y, const array::NearInt& near) {
  const Array r = y.densified().to_row_major();
  return r.kind() == DataKind::F64 ? r.to_i64_vec_near(near) : r.to_i64_vec();
}

// The positions of the ones of boolean data, plus origin, a vector of bytes at a time: the
// ones counted chunk by chunk, then each chunk writes its positions from the count before it.
// Both passes go to the pool when the data is long.
Array one_positions(std::span<const std::uint8_t> x, std::int64_t origin) {
  const simd::Kernels& k = simd::kernels();
  const std::uint64_t n = x.size(), t = n >= par::LIGHT_PARALLEL_MIN ? par::threads() : 1;
  const bool parallel = t >= par::THREADS_MIN;
  const std::uint64_t c = parallel ? par::chunk_len_for(n, t) : std::max<std::uint64_t>(n, 1), m = (n + c - 1) / c;
  auto count = [&](std::uint64_t j) {
    const std::uint64_t lo = j * c;
    std::uint64_t s = 0;
    limits::in_blocks(std::min(c, n - lo), [&](std::uint64_t a, std::uint64_t b) { s += k.count_ones(x.data() + lo + a, b - a); });
    return s;
  };
  std::vector<std::uint64_t> before(m + 1, 0);
  if (parallel) {
    const std::vector<std::uint64_t> counts = par::map_indexed(m, count);
    for (std::uint64_t j = 0; j < m; ++j) before[j + 1] = before[j] + counts[j];
  } else if (m == 1) {
    before[1] = count(0);
  }
  array::Fresh<std::int64_t> out(before[m]);
  std::int64_t* o = out.span().data();
  auto write = [&](std::uint64_t j) {
    const std::uint64_t lo = j * c;
    std::uint64_t at = before[j];
    limits::in_blocks(std::min(c, n - lo), [&](std::uint64_t a, std::uint64_t b) {
      at += k.ones_at(x.data() + lo + a, b - a, origin + std::int64_t(lo + a), o + at);
    });
    return std::uint8_t{1};
  };
  if (parallel) par::map_indexed(m, write);
  else if (m == 1) write(0);
  return Array(Shape{before[m]}, Data(std::move(out).into_buf()));
}

}  // namespace

Result<Array> where_indices(const Array& y, std::int64_t origin, bool boxed_coords, bool by_rank,
                            const array::NearInt& near, Span span) {
  const auto bad = [&] { return fail(ErrorKind::Domain, "indices needs non-negative integers", span); };
  const bool coords = boxed_coords && (y.rank() >= 2 || (y.rank() == 0 && by_rank));
  if (y.kind() == DataKind::Bool && !y.sparse && !coords) return one_positions(y.to_row_major().data.view<std::uint8_t>(), origin);
  auto counts = counts_of(y, near);
  if (!counts) return bad();
  unsigned __int128 total = 0;
  for (std::int64_t c : *counts) {
    if (c < 0) return bad();
    total += std::uint64_t(c);
  }
  auto size = limits::count(total, span);
  if (!size) return std::unexpected(std::move(size.error()));
  if (!coords) {
    std::vector<std::int64_t> out;
    out.reserve(*size);
    for (std::size_t p = 0; p < counts->size(); ++p) out.insert(out.end(), std::uint64_t((*counts)[p]), origin + std::int64_t(p));
    return Array::from_i64(std::move(out));
  }
  std::vector<Array> out;
  out.reserve(*size);
  std::vector<std::int64_t> at(y.rank(), 0);
  for (std::size_t p = 0; p < counts->size(); ++p) {
    if (const std::int64_t c = (*counts)[p]; c > 0) {
      std::vector<std::int64_t> co(at.size());
      for (std::size_t a = 0; a < at.size(); ++a) co[a] = at[a] + origin;
      out.insert(out.end(), std::uint64_t(c), Array::from_i64(std::move(co)));  // one list, shared by its copies
    }
    for (std::size_t a = at.size(); a-- > 0;) {
      if (std::uint64_t(++at[a]) < y.shape[a]) break;
      at[a] = 0;
    }
  }
  const std::uint64_t k = out.size();
  if (k == 0) return Array(Shape{0}, Data::empty(DataKind::Box));
  return Array(Shape{k}, Data(std::move(out)));
}

Result<Array> indices_inverse(const Array& y, const array::NearInt& near, Span span) {
  if (y.rank() >= 1 && y.count() == 0) return Array::from_i64({});
  auto v = counts_of(y, near);
  if (!v) return fail(ErrorKind::Domain, "the obverse of indices needs integers", span);
  if (std::any_of(v->begin(), v->end(), [](std::int64_t x) { return x < 0; }))
    return fail(ErrorKind::Domain, "the obverse of indices needs non-negative integers", span);
  const std::int64_t top = v->empty() ? -1 : *std::max_element(v->begin(), v->end());
  auto len = limits::count((unsigned __int128)(top) + 1, span);
  if (!len) return std::unexpected(std::move(len.error()));
  std::vector<std::int64_t> out(*len, 0);
  for (std::int64_t x : *v) ++out[std::uint64_t(x)];
  return Array::from_i64(std::move(out));
}

Result<Array> steps(const Array& y, Span span) {
  auto v = y.densified().to_f64_vec();
  if (!v) return fail(ErrorKind::Domain, "steps needs a number", span);
  if (v->empty() || !std::isfinite((*v)[0])) return fail(ErrorKind::Domain, "steps needs a finite number", span);
  const double x = (*v)[0];
  const double t = std::floor(2 * std::fabs(x));
  if (t > 10000000) return fail(ErrorKind::Domain, "steps would produce too many items", span);
  const std::uint64_t n = std::uint64_t(t) + 1;
  const bool up = !(x < 0);
  if (x == std::floor(x)) {
    const std::int64_t from = -std::int64_t(x), s = up ? 1 : -1;
    std::vector<std::int64_t> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = from + std::int64_t(i) * s;
    return Array::from_i64(std::move(out));
  }
  std::vector<double> out(n);
  for (std::uint64_t i = 0; i < n; ++i) out[i] = (up ? double(i) : -double(i)) - x;
  return Array::from_f64(std::move(out));
}

}  // namespace vorn::verb
