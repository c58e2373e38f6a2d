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

// Turns counts into repeated positions, positions back into counts, and one number into a run of
// unit steps. where_indices tries a two-pass chunked path for dense boolean or integer data. When
// a helper there answers none, control falls to a serial path that checks the counts itself and
// raises the domain error. Boxed coordinates are built only on that serial path, which shares its
// reading of the argument as row-major integers with indices_inverse.
std::optional<std::vector<std::int64_t>> counts_of(const Array& y, const array::NearInt& near) {
  const Array r = y.densified().to_row_major();
  return r.kind() == DataKind::F64 ? r.to_i64_vec_near(near) : r.to_i64_vec();
}

// Positions repeated by their counts, into a fresh block: each chunk's total first
// (total(lo, hi), none to decline), then each chunk writes from the totals before it
// (write(lo, hi, out, end) gives the number written), both passes on the pool when long. None
// when a total is none: the general path answers.
template <class Total, class Write>
std::optional<Result<Array>> positions_by_chunks(std::uint64_t n, Total&& total, Write&& write, Span span) {
  const std::uint64_t t = n >= par::LIGHT_PARALLEL_MIN ? par::threads() : 1;
  const bool parallel = t >= par::THREADS_MIN;
  // With n = 10 and c = 4, m is 3 and the chunks hold 4, 4 and 2. The floor of 1 on c keeps the
  // division valid when n is 0; m is then 0 and neither pass runs.
  const std::uint64_t c = parallel ? par::chunk_len_for(n, t) : std::max<std::uint64_t>(n, 1), m = (n + c - 1) / c;
  using Sum = std::optional<unsigned __int128>;
  auto chunk_total = [&](std::uint64_t j) -> Sum {
    const std::uint64_t lo = j * c;
    unsigned __int128 s = 0;
    bool ok = true;
    limits::in_blocks(std::min(c, n - lo), [&](std::uint64_t a, std::uint64_t b) {
      // The callback has no way to end the loop, so blocks after a declined one are skipped here.
      if (!ok) return;
      const std::optional<std::uint64_t> v = total(lo + a, lo + b);
      ok = v.has_value();
      if (ok) s += *v;
    });
    return ok ? Sum(s) : Sum();
  };
  std::vector<Sum> totals;
  if (parallel) totals = par::map_indexed(m, chunk_total);
  else if (m == 1) totals.push_back(chunk_total(0));
  unsigned __int128 sum = 0;
  for (const Sum& v : totals) {
    if (!v) return std::nullopt;
    sum += *v;
  }
  auto size = limits::count(sum, span);
  // A refused size is a final answer inside an engaged optional, so the caller returns the error
  // and does not try the general path.
  if (!size) return Result<Array>(std::unexpected(std::move(size.error())));
  // Running sums give each chunk its own output range: totals 3, 0, 2 give 0, 3, 3, 5, so chunk 2
  // writes places 3 and 4. The ranges never overlap, which lets the chunks write without locks.
  // Totals are narrowed to 64 bits only after the whole sum has been accepted.
  std::vector<std::uint64_t> before(m + 1, 0);
  for (std::uint64_t j = 0; j < m; ++j) before[j + 1] = before[j] + std::uint64_t(*totals[j]);
  array::Fresh<std::int64_t> out(*size);
  std::int64_t* o = out.span().data();
  auto put = [&](std::uint64_t j) {
    const std::uint64_t lo = j * c;
    std::uint64_t at = before[j];
    limits::in_blocks(std::min(c, n - lo), [&](std::uint64_t a, std::uint64_t b) {
      // The end passed is the chunk's, not the block's: a write may run past its own block's
      // places, which the next block overwrites, but not into the neighbouring chunk.
      at += write(lo + a, lo + b, o + at, o + before[j + 1]);
    });
    return std::uint8_t{1};
  };
  if (parallel) par::map_indexed(m, put);
  else if (m == 1) put(0);
  return Result<Array>(Array(Shape{*size}, Data(std::move(out).into_buf())));
}

// The positions of the ones of boolean data, plus origin, a vector of bytes at a time.
std::optional<Result<Array>> one_positions(std::span<const std::uint8_t> x, std::int64_t origin, Span span) {
  const simd::Kernels& k = simd::kernels();
  return positions_by_chunks(
      x.size(), [&](std::uint64_t lo, std::uint64_t hi) { return std::optional(k.count_ones(x.data() + lo, hi - lo)); },
      [&](std::uint64_t lo, std::uint64_t hi, std::int64_t* out, std::int64_t*) {
        return k.ones_at(x.data() + lo, hi - lo, origin + std::int64_t(lo), out);
      },
      span);
}

// Each position repeated by its count, plus origin, for counts in [0, 2^32); none when one is
// outside. Counts up to 4 write four places at once and advance by the count, with no branch
// on the count, while four places remain.
std::optional<Result<Array>> repeated_positions(std::span<const std::int64_t> v, std::int64_t origin, Span span) {
  constexpr std::int64_t TOP = std::int64_t{1} << 32;
  return positions_by_chunks(
      v.size(),
      [&](std::uint64_t lo, std::uint64_t hi) -> std::optional<std::uint64_t> {
        std::int64_t low = 0, high = 0;
        std::uint64_t s = 0;  // below 2^52 for a block of at most 2^20 counts
        for (std::uint64_t i = lo; i < hi; ++i) {
          low = std::min(low, v[i]);
          high = std::max(high, v[i]);
          // A negative count wraps here, but the range test below then discards the sum.
          s += std::uint64_t(v[i]);
        }
        if (low < 0 || high >= TOP) return std::nullopt;
        return s;
      },
      [&](std::uint64_t lo, std::uint64_t hi, std::int64_t* out, std::int64_t* end) {
        std::int64_t* o = out;
        for (std::uint64_t i = lo; i < hi; ++i) {
          const std::uint64_t k = std::uint64_t(v[i]);
          const std::int64_t p = origin + std::int64_t(i);
          // Counts 2 0 3 with origin 0 have five places. The first writes 0 0 0 0 and advances by
          // 2; three places remain, so the others are filled exactly, giving 0 0 2 2 2. Without
          // the room test the last writes would leave the chunk.
          if (k <= 4 && end - o >= 4) {
            o[0] = o[1] = o[2] = o[3] = p;
          } else {
            std::fill_n(o, k, p);
          }
          o += k;
        }
        return std::uint64_t(o - out);
      },
      span);
}

}  // namespace

Result<Array> where_indices(const Array& y, std::int64_t origin, bool boxed_coords, bool by_rank,
                            const array::NearInt& near, Span span) {
  const auto bad = [&] { return fail(ErrorKind::Domain, "indices needs non-negative integers", span); };
  // A vector always gets plain positions; a scalar gets boxed, empty coordinate lists only when
  // by_rank is set.
  const bool coords = boxed_coords && (y.rank() >= 2 || (y.rank() == 0 && by_rank));
  if ((y.kind() == DataKind::Bool || y.kind() == DataKind::I64) && !y.sparse && !coords) {
    const Array r = y.to_row_major();
    auto fast = r.kind() == DataKind::Bool ? one_positions(r.data.view<std::uint8_t>(), origin, span)
                                           : repeated_positions(r.data.view<std::int64_t>(), origin, span);
    // None means a count was negative or at least 2^32; the code below tells the two apart.
    if (fast) return std::move(*fast);
  }
  auto counts = counts_of(y, near);
  if (!counts) return bad();
  unsigned __int128 total = 0;
  for (std::int64_t c : *counts) {
    if (c < 0) return bad();
    total += std::uint64_t(c);
  }
  // The size is checked before anything is reserved, so huge counts fail without allocating.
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
    // Steps the coordinates in row-major order, also past zero counts, to stay level with p. For
    // shape 2 3, 0 2 carries to 1 0.
    for (std::size_t a = at.size(); a-- > 0;) {
      if (std::uint64_t(++at[a]) < y.shape[a]) break;
      at[a] = 0;
    }
  }
  const std::uint64_t k = out.size();
  // No element is left to show the kind, so an empty result is made a box array explicitly.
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
  // The list ends at the largest index; adding in 128 bits keeps the top 64-bit index from
  // overflowing.
  auto len = limits::count((unsigned __int128)(top) + 1, span);
  if (!len) return std::unexpected(std::move(len.error()));
  std::vector<std::int64_t> out(*len, 0);
  // Indices 0 2 2 give 1 0 2, whatever their order. Trailing zero counts do not survive a round
  // trip.
  for (std::int64_t x : *v) ++out[std::uint64_t(x)];
  return Array::from_i64(std::move(out));
}

Result<Array> steps(const Array& y, Span span) {
  auto v = y.densified().to_f64_vec();
  if (!v) return fail(ErrorKind::Domain, "steps needs a number", span);
  if (v->empty() || !std::isfinite((*v)[0])) return fail(ErrorKind::Domain, "steps needs a finite number", span);
  const double x = (*v)[0];
  // The number of whole steps that fit: 2.3 gives 4, hence five items from -2.3 to 1.7. Finiteness
  // is tested first because the cast to an integer needs it.
  const double t = std::floor(2 * std::fabs(x));
  if (t > 10000000) return fail(ErrorKind::Domain, "steps would produce too many items", span);
  const std::uint64_t n = std::uint64_t(t) + 1;
  const bool up = !(x < 0);
  // Whole numbers give an integer result; the limit on t already keeps the cast in range. For -2
  // the run goes down: 2 1 0 -1 -2.
  if (x == std::floor(x)) {
    const std::int64_t from = -std::int64_t(x), s = up ? 1 : -1;
    std::vector<std::int64_t> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = from + std::int64_t(i) * s;
    return Array::from_i64(std::move(out));
  }
  std::vector<double> out(n);
  // Each item comes from i directly, so rounding does not build up along the run.
  for (std::uint64_t i = 0; i < n; ++i) out[i] = (up ? double(i) : -double(i)) - x;
  return Array::from_f64(std::move(out));
}

}  // namespace vorn::verb
