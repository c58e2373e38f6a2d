// APL x \ y: the items of y spread out along the first axis, fill items where x says.
#include <algorithm>

#include "limits/limits.hpp"
#include "verb/core/blocks.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

using blocks::elem_t;
using blocks::with_elems;

// Negating in unsigned arithmetic keeps the smallest integer defined: its magnitude is 2^63, which
// no int64 holds.
std::uint64_t magnitude(std::int64_t n) { return n < 0 ? 0 - std::uint64_t(n) : std::uint64_t(n); }

}  // namespace

// Walks the counts once: a positive n writes the next item of y n times, while zero or a negative
// n writes max(|n|, 1) fill items and uses up no item. Counts 1 0 2 over items a b give a, fill,
// b, b; a count of -2 would give two fills.
Result<Array> expand(const Array& x, const Array& y0, bool apl, rules::Expansion mode, const array::NearInt& near,
                     Span span) {
  const bool mask = mode == rules::Expansion::Boolean;
  const char* const unreadable = mask ? "an expansion mask holds 0s and 1s" : "an expansion count list holds integers";
  const auto v = x.densified().to_row_major().to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, unreadable, span);
  if (mask && std::any_of(v->begin(), v->end(), [](std::int64_t n) { return n != 0 && n != 1; }))
    return fail(ErrorKind::Domain, unreadable, span);
  const Array y = y0.densified().to_row_major();
  const std::uint64_t items = y.rank() == 0 ? 1 : y.shape[0];
  // A scalar has no first axis to drop, so its item shape is empty and atoms comes to 1.
  const Shape item(y.rank() == 0 ? y.shape.end() : y.shape.begin() + 1, y.shape.end());
  const std::uint64_t atoms = array::axes_product(item, 0, item.size());
  const std::uint64_t taking = std::uint64_t(std::count_if(v->begin(), v->end(), [](std::int64_t n) { return n > 0; }));
  // A single item is reused for every positive count, and is also accepted when no count is
  // positive. Otherwise the positive counts must match the items one for one, which keeps next
  // within y below.
  const bool one_serves = items == 1 && taking != 1;
  if (!one_serves && taking != items)
    return fail(ErrorKind::Length,
                "an expansion mask taking " + std::to_string(taking) + " item(s) over " + std::to_string(items), span);
  // Summed in 128 bits so large counts cannot wrap; a sum past 64 bits is clamped before the limit
  // check.
  unsigned __int128 m = 0;
  for (std::int64_t n : *v) m += n > 0 ? std::uint64_t(n) : std::max<std::uint64_t>(magnitude(n), 1);
  Shape shape{m > UINT64_MAX ? UINT64_MAX : std::uint64_t(m)};
  shape.insert(shape.end(), item.begin(), item.end());
  auto total = limits::elements(shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  if (*total == 0) return keep_proto(Array(std::move(shape), Data::empty(y.kind())), y, apl);
  const std::optional<Array> proto = apl ? prototype_of(y) : std::nullopt;
  Data out = with_elems(y.data, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    const T gap = blocks::gap_elem<T>(proto);
    std::vector<T> o;
    o.reserve(*total);
    blocks::ToEnd<T> w{&o};
    std::uint64_t next = 0;
    for (std::int64_t n : *v) {
      if (n > 0) {
        const T* src = s.data() + (one_serves ? 0 : next++) * atoms;
        for (std::uint64_t r = 0; r < std::uint64_t(n); ++r) w.copy(src, atoms);
      } else {
        w.fill(gap, std::max<std::uint64_t>(magnitude(n), 1) * atoms);
      }
    }
    return Data(std::move(o));
  });
  return keep_proto(Array(std::move(shape), std::move(out)), y, apl);
}

}  // namespace vorn::verb
