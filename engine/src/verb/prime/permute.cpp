// Permutations: J's A. (anagram index and anagram) and C. (cycle form and permute).
#include <algorithm>
#include <unordered_set>
#include <charconv>
#include <string>
#include <utility>

#include "limits/limits.hpp"
#include "verb/prime/permute.hpp"
#include "verb/search/order.hpp"
#include "verb/search/sets.hpp"

namespace vorn::verb {

namespace {

using I128 = __int128;

// Converts between three ways to write a permutation, namely its index among all orderings, a
// direct list of positions and boxed cycles, and applies them to the items of an array.
// direct_permutation_of checks and completes direct lists, read_cycles and cycles_to_direct handle
// cycles, and select_items then picks the items. anagram_index and anagram_from work with the same
// factorial digits in opposite directions.
std::string ceiling_text() { return std::to_string(limits::ceiling()); }

// Integers of any numeric kind; floats one by one under the near-integer rule.
std::optional<std::vector<std::int64_t>> read_ints(const Array& a, const array::NearInt& near) {
  return a.densified().to_row_major().to_i64_vec_near(near);
}

std::string i128_text(I128 v) {
  if (v < 0) return "-" + limits::decimal(static_cast<unsigned __int128>(-v));
  return limits::decimal(static_cast<unsigned __int128>(v));
}

Array item_list(const Array& y) { return as_list(y).densified().to_row_major(); }

// The count is 128 bits wide so that callers can add one to the largest 64-bit index without
// overflow.
std::unexpected<Error> past_ceiling(I128 count, Span span) {
  return fail(ErrorKind::Limit, "a result of " + i128_text(count) + " elements is past the " + ceiling_text() +
                                    "-element ceiling", span);
}

Array indices_array(const std::vector<std::uint64_t>& p) {
  return Array::from_i64(std::vector<std::int64_t>(p.begin(), p.end()));
}

}  // namespace

namespace {

std::unexpected<Error> not_in_permutation(std::int64_t v, std::uint64_t n, Span span) {
  return fail(ErrorKind::Domain,
              std::to_string(v) + " does not belong to a permutation of " + std::to_string(n) + " items", span);
}

// The checks of a direct permutation of n items, by the values alone: n may be far larger
// than the list of values.
Result<void> check_direct(const std::vector<std::int64_t>& vals, std::uint64_t n, Span span) {
  // Cost follows the length of vals, where direct_permutation_of spends a byte on each of the n
  // items. A failed insert is what reveals a repeated value.
  std::unordered_set<std::int64_t> seen;
  seen.reserve(vals.size());
  for (std::int64_t v : vals)
    if (v < 0 || static_cast<std::uint64_t>(v) >= n || !seen.insert(v).second) return not_in_permutation(v, n, span);
  return {};
}

}  // namespace

Result<std::vector<std::uint64_t>> direct_permutation_of(const std::vector<std::int64_t>& vals, std::uint64_t n,
                                                         Span span) {
  std::vector<std::uint8_t> seen(n, 0);
  for (std::int64_t v : vals) {
    if (v < 0 || static_cast<std::uint64_t>(v) >= n || seen[static_cast<std::uint64_t>(v)])
      return not_in_permutation(v, n, span);
    seen[static_cast<std::uint64_t>(v)] = 1;
  }
  std::vector<std::uint64_t> p;
  p.reserve(n);
  // Indices that vals leaves out come first in ascending order, then vals itself: 1 3 of 5 items
  // becomes 0 2 4 1 3. As vals has no repeats by now, p ends with exactly n entries.
  for (std::uint64_t i = 0; i < n; ++i)
    if (!seen[i]) p.push_back(i);
  for (std::int64_t v : vals) p.push_back(static_cast<std::uint64_t>(v));
  return p;
}

namespace {

struct Cycles {
  std::vector<std::vector<std::uint64_t>> cycles;
  std::uint64_t extent = 0;  // one past the largest position named
};

Result<Cycles> read_cycles(const Array& boxes0, std::optional<std::uint64_t> count, const array::NearInt& near,
                           Span span) {
  const Array boxes = boxes0.densified().to_row_major();
  std::vector<std::vector<std::uint64_t>> cycles;
  std::uint64_t e = 0;
  for (const Array& box : boxes.data.view<Array>()) {
    auto vals = read_ints(box, near);
    if (!vals) return fail(ErrorKind::Domain, "a cycle is a list of integers", span);
    std::vector<std::uint64_t> cycle;
    cycle.reserve(vals->size());
    for (std::int64_t w : *vals) {
      // w is kept beside v so that an error names the index as it was written. A negative one
      // counts from the end: with 5 items, -1 means 4.
      std::int64_t v = w;
      if (count) {
        const auto n = static_cast<std::int64_t>(*count);
        if (v < 0) v += n;
        if (v < 0 || v >= n)
          return fail(ErrorKind::Domain, std::to_string(w) + " is not an index into " + std::to_string(n) + " item(s)",
                      span);
      } else {
        // With no array to set a length there is no end to count back from, so negatives fail. The
        // ceiling is checked before the extent grows because cycles_to_direct allocates that many
        // entries.
        if (v < 0) return fail(ErrorKind::Domain, std::to_string(w) + " is not an index", span);
        if (static_cast<std::uint64_t>(v) >= limits::ceiling()) return past_ceiling(static_cast<I128>(v) + 1, span);
      }
      cycle.push_back(static_cast<std::uint64_t>(v));
      e = std::max(e, static_cast<std::uint64_t>(v) + 1);
    }
    cycles.push_back(std::move(cycle));
  }
  return Cycles{std::move(cycles), e};
}

}  // namespace

Result<std::vector<std::uint64_t>> cycles_to_direct(const Array& boxes, std::optional<std::uint64_t> count,
                                                    const array::NearInt& near, Span span) {
  auto read = read_cycles(boxes, count, near, span);
  if (!read) return std::unexpected(std::move(read.error()));
  const auto& cycles = read->cycles;
  const std::uint64_t e = read->extent;
  // The cycles act in turn, the last one first, as (<a) C. (<b) C. y would: each is a run of
  // swaps of neighbouring positions, so shared or repeated elements still give a permutation.
  std::vector<std::uint64_t> p(e);
  for (std::uint64_t i = 0; i < e; ++i) p[i] = i;
  // The cycle 2 0 1 turns 0 1 2 into 2 1 0 and then 1 2 0, so each position takes the next element
  // of its cycle and the last takes the first. An element next to itself swaps with itself and
  // changes nothing.
  for (auto c = cycles.rbegin(); c != cycles.rend(); ++c)
    for (std::size_t j = 1; j < c->size(); ++j) std::swap(p[(*c)[j - 1]], p[(*c)[j]]);
  return p;
}

Result<Array> anagram_index(const Array& y, const rules::Rules& rules, const rules::Tol& tol, Span span) {
  const DataKind k = y.kind();
  // Empty arrays pass whatever their kind, as they hold no value to refuse.
  if (y.count() != 0 && (k == DataKind::Char || k == DataKind::Symbol || k == DataKind::Box))
    return fail(ErrorKind::Domain, "an anagram index needs numbers", span);
  const Array list = item_list(y);
  const std::uint64_t n = list.shape.empty() ? 1 : list.shape[0];
  // No items have a single ordering, numbered 0.
  if (n == 0) return Array::scalar_i64(0);
  if (auto c = limits::count(n, span); !c) return std::unexpected(std::move(c.error()));
  const std::vector<std::uint64_t> g = grade_order(list, false, item_order(rules, tol));
  // Inverting the grade makes r[i] the place of item i in sorted order: 30 10 20 has ranks 2 0 1.
  // Ranks stay distinct even for equal items, because the grade lists each item once.
  std::vector<std::uint64_t> r(n);
  for (std::uint64_t i = 0; i < n; ++i) r[g[i]] = i;
  // Lehmer digits from the right, counting smaller ranks already seen with a Fenwick tree.
  std::vector<std::uint64_t> tree(n + 1, 0), digit(n);
  for (std::uint64_t i = n; i-- > 0;) {
    std::uint64_t c = 0;
    // q & (~q + 1) is the lowest set bit of q. The tree counts from 1, so this walk sums ranks 0
    // to r[i] - 1, and the next one records rank r[i] at entry r[i] + 1.
    for (std::uint64_t q = r[i]; q > 0; q -= q & (~q + 1)) c += tree[q];
    digit[i] = c;
    for (std::uint64_t q = r[i] + 1; q <= n; q += q & (~q + 1)) ++tree[q];
  }
  I128 acc = 0;
  // Horner's scheme over factorial weights: digits 2 0 0 give 2, then 2 * 2 + 0 = 4, then 4 * 1 +
  // 0 = 4, the place of 30 10 20 among its six orderings. Leading zero digits keep acc at 0, so a
  // long list that starts in order can still have an index.
  for (std::uint64_t i = 0; i < n; ++i) {
    I128 next;
    if (__builtin_mul_overflow(acc, static_cast<I128>(n - i), &next) ||
        __builtin_add_overflow(next, static_cast<I128>(digit[i]), &next))
      return std::unexpected(Error::not_yet("an anagram index too large for an integer", span));
    acc = next;
  }
  if (acc > static_cast<I128>(INT64_MAX))
    return std::unexpected(Error::not_yet("an anagram index too large for an integer", span));
  return Array::scalar_i64(static_cast<std::int64_t>(acc));
}

Result<Array> anagram_from(const Array& x, const Array& y, const array::NearInt& near, Span span) {
  const Array list = item_list(y);
  const std::uint64_t n = list.shape[0];
  // 33! fits in a signed 128-bit integer and 34! does not, so 34 or more items stop in this loop.
  I128 fact = 1;
  for (std::uint64_t i = 2; i <= n; ++i)
    if (__builtin_mul_overflow(fact, static_cast<I128>(i), &fact))
      return std::unexpected(Error::not_yet("permuting more items than an integer counts", span));
  const char* const NOT_INT = "an anagram index must be an integer";
  auto ints = read_ints(x, near);
  if (!ints || ints->empty()) {
    // Only an empty list goes on with an index that could not be read as an integer.
    if (n > 0) return fail(ErrorKind::Domain, NOT_INT, span);
    auto f = x.densified().to_row_major().to_f64_vec();
    if (!f || f->empty()) return fail(ErrorKind::Domain, NOT_INT, span);
    const double v = (*f)[0];
    // The one ordering of no items is reached by 0 and, counted from the end, by -1. Floats from
    // -1 up to but not including 1 are therefore accepted: -0.5 becomes 0.5 and passes, while 1.5
    // fails.
    const double g = v < 0 ? v + 1 : v;
    if (g >= 0 && g < 1) return list;
    // The largest finite double takes 309 digits in fixed notation, so the buffer has room for it
    // and a sign.
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    const std::string text = res.ec == std::errc{} ? std::string(buf, res.ptr) : std::to_string(v);
    return fail(ErrorKind::Domain, "permutation " + text + " is out of range: 0 items have 1 of them", span);
  }
  const std::int64_t given = (*ints)[0];
  // A negative index counts back from the last ordering: with 3 items, -1 becomes 5. given keeps
  // the original for the error text.
  I128 k = given;
  if (k < 0) k += fact;
  if (k < 0 || k >= fact)
    return fail(ErrorKind::Domain, "permutation " + std::to_string(given) + " is out of range: " + std::to_string(n) +
                                       " items have " + i128_text(fact) + " of them", span);
  std::vector<std::uint64_t> rest(n), perm;
  for (std::uint64_t i = 0; i < n; ++i) rest[i] = i;
  perm.reserve(n);
  I128 f = fact;
  for (std::uint64_t pos = 0; pos < n; ++pos) {
    // f becomes the number of orderings of the places after this one, and k stays below the
    // previous f, so d is a valid index into rest. For k = 4 and 3 items, f runs 2, 1, 1 and d
    // runs 2, 0, 0, which picks 2, 0, 1.
    f /= static_cast<I128>(n - pos);
    const auto d = static_cast<std::uint64_t>(k / f);
    k -= static_cast<I128>(d) * f;
    perm.push_back(rest[d]);
    // Erasing in place keeps rest ascending, so the next digit again counts the smaller unused
    // indices.
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(d));
  }
  return select_items(list, perm);
}

Result<Array> cycle_form(const Array& y, const array::NearInt& near, Span span) {
  // Boxed input goes the other way, from cycles to a direct list, whose length is one past the
  // largest index named.
  if (y.kind() == DataKind::Box) {
    auto p = cycles_to_direct(y, std::nullopt, near, span);
    if (!p) return std::unexpected(std::move(p.error()));
    return indices_array(*p);
  }
  auto vals = read_ints(y, near);
  if (!vals) return fail(ErrorKind::Domain, "a permutation is a list of integers", span);
  std::int64_t m = -1;
  for (std::int64_t v : *vals) m = std::max(m, v);
  // Has to come before direct_permutation_of, which allocates in proportion to the greatest value,
  // however short the list is.
  if (m >= 0 && static_cast<std::uint64_t>(m) >= limits::ceiling()) return past_ceiling(static_cast<I128>(m) + 1, span);
  const std::uint64_t t = m < 0 ? 0 : static_cast<std::uint64_t>(m + 1);
  // The list's length exceeds one past the greatest value only when values repeat or are negative,
  // and direct_permutation_of then refuses them.
  auto p = direct_permutation_of(*vals, std::max<std::uint64_t>(t, vals->size()), span);
  if (!p) return std::unexpected(std::move(p.error()));
  const std::uint64_t n = p->size();
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::vector<std::int64_t>> cycles;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (visited[i]) continue;
    std::vector<std::int64_t> c;
    // Follows j to p[j] until it is back at i, which must happen because p is a permutation. 1 2 0
    // gives the walk 0 1 2, rotated below to 2 0 1 so that the greatest element leads. An index
    // that maps to itself becomes a cycle of one.
    for (std::uint64_t j = i; !visited[j]; j = (*p)[j]) {
      visited[j] = 1;
      c.push_back(static_cast<std::int64_t>(j));
    }
    std::rotate(c.begin(), std::max_element(c.begin(), c.end()), c.end());
    cycles.push_back(std::move(c));
  }
  // No two cycles share an element, so their leading elements differ and the order has no ties.
  std::stable_sort(cycles.begin(), cycles.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  std::vector<Array> boxes;
  boxes.reserve(cycles.size());
  for (auto& c : cycles) boxes.push_back(Array::from_i64(std::move(c)));
  Shape shape{boxes.size()};
  return Array(std::move(shape), Data(std::move(boxes)));
}

Result<Array> permute(const Array& x, const Array& y, const array::NearInt& near, Span span) {
  // Returned before item_list is applied, so a scalar y keeps its rank.
  if (x.rank() > 0 && x.count() == 0) return y;
  const Array list = item_list(y);
  const std::uint64_t n = list.shape[0];
  if (n > 0 && list.count() == 0) {
    // Items without atoms: every permutation gives this value, and there may be far more items
    // than a permutation could list. The left argument is still checked.
    if (x.kind() == DataKind::Box) {
      if (auto ok = read_cycles(x, n, near, span); !ok) return std::unexpected(std::move(ok.error()));
    } else {
      auto vals = read_ints(as_list(x), near);
      if (!vals) return fail(ErrorKind::Domain, "a permutation is a list of integers", span);
      if (auto ok = check_direct(*vals, n, span); !ok) return std::unexpected(std::move(ok.error()));
    }
    return list;
  }
  Result<std::vector<std::uint64_t>> p = std::vector<std::uint64_t>{};
  if (x.kind() == DataKind::Box) {
    p = cycles_to_direct(x, n, near, span);
    // The direct form ends at the greatest index named, and the items beyond it stay in place: the
    // cycle 2 0 1 on five items gives 1 2 0, then 3 4.
    if (p)
      for (std::uint64_t i = p->size(); i < n; ++i) p->push_back(i);
  } else {
    // as_list lets a single number serve as x: 0 on three items becomes 1 2 0, which moves the
    // first item to the end.
    auto vals = read_ints(as_list(x), near);
    if (!vals) return fail(ErrorKind::Domain, "a permutation is a list of integers", span);
    p = direct_permutation_of(*vals, n, span);
  }
  if (!p) return std::unexpected(std::move(p.error()));
  return select_items(list, *p);
}

}  // namespace vorn::verb
