// Self-classification and the nub sieve. Both keep the pairwise rule's answers: a unit is new
// when it matches no unit kept before it, and a table entry is its own comparison of a kept
// item with an item; the matcher only spares the comparisons that cannot succeed.
#include <algorithm>
#include <cmath>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/search/direct.hpp"
#include "verb/search/match.hpp"
#include "verb/search/order.hpp"
#include "verb/search/matcher.hpp"
#include "verb/search/sets.hpp"
#include "verb/search/words.hpp"

namespace vorn::verb {

Array as_list(const Array& y) {
  if (y.rank() != 0) return y;
  return Array(Shape{1}, y.data, y.layout);
}

bool holds_nan(const Data& d) {
  switch (d.kind()) {
    case DataKind::F64:
      for (double v : d.view<double>())
        if (std::isnan(v)) return true;
      return false;
    case DataKind::Complex:
      for (array::Complex z : d.view<array::Complex>())
        if (std::isnan(z.real()) || std::isnan(z.imag())) return true;
      return false;
    case DataKind::Box: {
      std::vector<Data> todo{d};
      while (!todo.empty()) {
        const Data here = todo.back();
        todo.pop_back();
        for (const Array& b : here.view<Array>()) {
          limits::poll_work(1);
          const Array a = b.sparse ? b.densified() : b;
          if (a.kind() == DataKind::Box) todo.push_back(a.data);
          else if (holds_nan(a.data)) return true;
        }
      }
      return false;
    }
    default:
      return false;
  }
}

namespace {

// A boolean table of rows x n, zeroed, after the element ceiling has been checked.
Result<std::vector<std::uint8_t>> table(std::uint64_t rows, std::uint64_t n, Span span) {
  auto count = limits::count((unsigned __int128)rows * n, span);
  if (!count) return std::unexpected(std::move(count.error()));
  return std::vector<std::uint8_t>(*count, 0);
}

}  // namespace

Result<Array> self_classify(const Array& y, const rules::Tol& tol, Span span) {
  const Array list = as_list(y);
  auto cells = items_of(list, span);
  if (!cells) return std::unexpected(std::move(cells.error()));
  const std::uint64_t n = cells->n;
  std::vector<std::int64_t> row(n, -1);  // each kept item's row
  std::uint64_t rows = 0;
  if (tol.by_smaller && holds_nan(list.data)) {
    // Each item's first match under the search form; the items that are their own first match
    // make the rows, and an item that matches nothing has no row and an empty column.
    Matcher m(*cells, *cells, tol, MatchMode::Search);
    for (std::uint64_t e = 0; e < n; ++e) m.add(e);
    std::vector<std::uint64_t> first(n, n);
    for (std::uint64_t i = 0; i < n; ++i)
      if (const std::int64_t e = m.earliest(i, std::less<>{}); e >= 0) first[i] = std::uint64_t(e);
    for (std::uint64_t i = 0; i < n; ++i)
      if (first[i] == i) row[i] = std::int64_t(rows++);
    auto out = table(rows, n, span);
    if (!out) return std::unexpected(std::move(out.error()));
    // Tolerance is not transitive: an item's first match may itself match an earlier item, and
    // so make no row; that item's column stays empty.
    for (std::uint64_t j = 0; j < n; ++j)
      if (first[j] < n && row[first[j]] >= 0) (*out)[std::uint64_t(row[first[j]]) * n + j] = 1;
    return Array(Shape{rows, n}, Data(std::move(*out)));
  }
  Matcher m(*cells, *cells, tol, MatchMode::Plain);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i + Matcher::AHEAD < n) m.prefetch_hay(i + Matcher::AHEAD);
    if (m.add_if_new(i)) row[i] = std::int64_t(rows++);
  }
  auto out = table(rows, n, span);
  if (!out) return std::unexpected(std::move(out.error()));
  // Under a tolerance one item may match several kept ones: every match is marked.
  for (std::uint64_t j = 0; j < n; ++j)
    m.each(j, [&](std::uint64_t k) {
      (*out)[std::uint64_t(row[k]) * n + j] = 1;
      return false;
    });
  return Array(Shape{rows, n}, Data(std::move(*out)));
}

Result<Array> nub_sieve(const Array& y, const rules::Tol& tol, bool elements, Span span) {
  if (y.rank() == 1 && y.kind() == DataKind::Box && !y.sparse)
    if (auto classes = word_classes(y.data, false)) {
      std::vector<std::uint8_t> mask(y.shape[0]);
      for (std::uint64_t i : classes->firsts) mask[i] = 1;
      return Array(Shape{y.shape[0]}, Data(std::move(mask)));
    }
  const Array atoms = elements ? y.densified().to_row_major() : Array();
  Result<Cells> cells = elements ? cells_of(Array(Shape{atoms.count()}, atoms.data), 1, span) : items_of(y, span);
  if (!cells) return std::unexpected(std::move(cells.error()));
  const std::uint64_t n = cells->n;
  Shape shape = elements ? y.shape : Shape{n};
  if (tolerant_all_distinct(*cells, tol)) return Array(std::move(shape), Data(std::vector<std::uint8_t>(n, 1)));
  std::vector<std::uint8_t> mask(n);
  if (!elements && y.kind() == DataKind::Box && y.rank() == 1 && n >= BOXED_NUMBERS_MIN)
    if (auto ints = boxed_integers(cells->a.data)) {
      for (std::uint64_t i : first_of_each(Array::from_i64(std::move(*ints)))) mask[i] = 1;
      return Array(std::move(shape), Data(std::move(mask)));
    }
  if (const auto first = tolerant_firsts(*cells, tol)) {
    for (std::uint64_t i = 0; i < n; ++i) mask[i] = (*first)[i] == i;
    return Array(std::move(shape), Data(std::move(mask)));
  }
  // Atoms that are their own codes over a short range take the nub's table of them, which stops
  // reading once every code of the range has been met.
  if (cells->c == 1)
    if (const auto first = direct_nub(cells->a.data)) {
      for (const std::uint64_t i : *first) mask[i] = 1;
      return Array(std::move(shape), Data(std::move(mask)));
    }
  Matcher m(*cells, *cells, tol, MatchMode::Plain, false);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i + Matcher::AHEAD < n) m.prefetch_hay(i + Matcher::AHEAD);
    mask[i] = m.add_if_new(i);
  }
  return Array(std::move(shape), Data(std::move(mask)));
}

}  // namespace vorn::verb
