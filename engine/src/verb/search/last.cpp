// Index of last occurrence: the items of x are added last first, so that among equal items the
// last one answers; where several may match (under a tolerance, or in boxes) the largest wins.
#include "verb/search/intervals.hpp"
#include "verb/search/match.hpp"
#include "verb/search/matcher.hpp"

namespace vorn::verb {

Result<Array> index_of_last(const Array& x, const Array& y, std::int64_t origin, const rules::Tol& tol, Span span) {
  auto items = items_of(x, span);
  if (!items) return std::unexpected(std::move(items.error()));
  const std::size_t cell_rank = x.rank() == 0 ? 0 : x.rank() - 1;
  const std::size_t frame = y.rank() >= cell_rank ? y.rank() - cell_rank : 0;
  auto cells = cells_of(y, frame, span);
  if (!cells) return std::unexpected(std::move(cells.error()));
  const std::uint64_t n = items->n;
  Matcher m(*items, *cells, tol, MatchMode::Search);
  for (std::uint64_t u = n; u-- > 0;) {
    if (u >= Matcher::AHEAD) m.prefetch_hay(u - Matcher::AHEAD);
    m.add(u);
  }
  std::vector<std::int64_t> out(cells->n);
  for (std::uint64_t j = 0; j < cells->n; ++j) {
    if (j + Matcher::AHEAD < cells->n) m.prefetch_probe(j + Matcher::AHEAD);
    const std::int64_t last = m.earliest(j, std::greater<>{});
    out[j] = (last < 0 ? std::int64_t(n) : last) + origin;
  }
  return Array(Shape(y.shape.begin(), y.shape.begin() + std::ptrdiff_t(frame)), Data(std::move(out)));
}

}  // namespace vorn::verb
