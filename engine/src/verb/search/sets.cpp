// Without, intersection and union: items of the left argument against cells of the right,
// results in the arguments' own order, never sorted.
#include "verb/search/direct.hpp"
#include "verb/search/match.hpp"
#include "verb/search/matcher.hpp"
#include "verb/search/order.hpp"
#include "verb/search/sets.hpp"
#include "verb/search/words.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

// Only the APL form can fail: one argument of rank 2 or more is enough, while scalars and vectors
// pass.
std::optional<Error> set_rank(bool apl, const char* name, std::uint64_t left_rank, std::uint64_t right_rank,
                              Span span) {
  if (!apl || (left_rank < 2 && right_rank < 2)) return std::nullopt;
  return make_error(ErrorKind::Rank,
                    std::string(name) + " takes vectors, not rank " + std::to_string(left_rank) + " and rank " +
                        std::to_string(right_rank),
                    span);
}

// Expects x_list to have rank 1 or more, since the item rank is computed as rank minus one in
// unsigned arithmetic; the callers here run as_list first.
Result<std::vector<std::uint8_t>> item_marks(const Array& x_list, const Array& y, const rules::Tol& tol, Span span) {
  // Words are found as their codes.
  if (auto codes = word_codes(x_list, y)) return item_marks(codes->first, codes->second, tol, span);
  auto items = items_of(x_list, span);
  if (!items) return std::unexpected(std::move(items.error()));
  // e is the rank of one item and f the number of leading axes of y that index its cells. With a 5
  // by 3 x_list and a 4 by 3 y, e and f are both 1, so rows meet rows; a 3-element y gives f = 0
  // and counts as one cell.
  const std::size_t e = x_list.rank() - 1;
  const std::size_t f = y.rank() > e ? y.rank() - e : 0;
  auto cells = cells_of(y, f, span);
  if (!cells) return std::unexpected(std::move(cells.error()));
  const std::uint64_t n = cells->n, k = items->n;
  std::vector<std::uint8_t> marks(k);
  if (e == 0) {
    // For atoms, a position below n means found. An empty result falls through to the Matcher.
    const auto found = direct_find(cells->a.data, items->a.data, false);
    if (!found.empty()) {
      for (std::uint64_t j = 0; j < k; ++j) marks[j] = found[j] < n;
      return marks;
    }
  }
  Matcher m(*cells, *items, tol, MatchMode::Plain, false);
  // Every cell of y must be added before the first probe, or a later match would be missed. The
  // bound on the prefetch keeps its index inside the cells.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i + Matcher::AHEAD < n) m.prefetch_hay(i + Matcher::AHEAD);
    m.add(i);
  }
  for (std::uint64_t j = 0; j < k; ++j) {
    if (j + Matcher::AHEAD < k) m.prefetch_probe(j + Matcher::AHEAD);
    marks[j] = m.any(j);
  }
  return marks;
}

namespace {

// The items of x whose mark is `keep`.
Result<Array> items_marked(const Array& x, const Array& y, const rules::Tol& tol, bool keep, Span span) {
  const Array list = as_list(x);
  auto marks = item_marks(list, y, tol, span);
  if (!marks) return std::unexpected(std::move(marks.error()));
  std::vector<std::uint64_t> idx;
  for (std::uint64_t i = 0; i < marks->size(); ++i)
    if (bool((*marks)[i]) == keep) idx.push_back(i);
  return select_items(list, idx);
}

}  // namespace

Result<Array> set_less(const Array& x, const Array& y, const rules::Tol& tol, Span span) {
  return items_marked(x, y, tol, false, span);
}

Result<Array> intersect_items(const Array& x, const Array& y, const rules::Tol& tol, Span span) {
  return items_marked(x, y, tol, true, span);
}

// The marks run the other way here, items of y against cells of x. x goes in whole, duplicates
// included: 1 1 2 with 2 3 3 gives 1 1 2 3.
Result<Array> union_items(const Array& x, const Array& y, const rules::Tol& tol, bool apl, Span span) {
  const Array left = as_list(x), right = as_list(y);
  auto marks = item_marks(right, left, tol, span);
  if (!marks) return std::unexpected(std::move(marks.error()));
  auto items = items_of(right, span);
  if (!items) return std::unexpected(std::move(items.error()));
  // The new items of y, each kept unless it matches one kept before it.
  std::vector<std::uint64_t> kept;
  if (auto classes = right.rank() == 1 ? word_classes(right.data) : std::nullopt) {
    // One flag per class replaces matching, as equal words share an id.
    std::vector<std::uint8_t> seen(classes->firsts.size());
    for (std::uint64_t i = 0; i < items->n; ++i) {
      const auto c = static_cast<std::uint64_t>(classes->ids[i]);
      if (!(*marks)[i] && !seen[c]) {
        seen[c] = 1;
        kept.push_back(i);
      }
    }
  } else {
    Matcher m(*items, *items, tol, MatchMode::Plain, false);
    for (std::uint64_t i = 0; i < items->n; ++i)
      if (!(*marks)[i] && m.add_if_new(i)) kept.push_back(i);
  }
  return catenate_at(left, select_items(right, kept), 0, !apl, std::nullopt, span);
}

}  // namespace vorn::verb
