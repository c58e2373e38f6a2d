// APL x ⊤[N] y: y encoded in N digits of the one radix x; ⊤[0] works the width out.
#include <cstdlib>
#include <string>

#include "limits/limits.hpp"
#include "verb/numbase/numbase.hpp"

namespace vorn::verb {

namespace {

std::optional<std::vector<std::int64_t>> read_ints(const Array& a, const array::NearInt& near) {
  return a.densified().to_row_major().to_i64_vec_near(near);
}

// Digits of |v| in radix r: the smallest k with r^k above v (at least |v| for a negative v,
// plus a sign digit); a power past 64 bits ends the count.
std::uint64_t digits_for(std::int64_t v, std::uint64_t r) {
  const bool neg = v < 0;
  const std::uint64_t mag = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  std::uint64_t k = 0, p = 1;
  while (neg ? p < mag : p <= mag) {
    if (p > UINT64_MAX / r) {
      ++k;
      break;
    }
    p *= r;
    ++k;
  }
  return neg ? k + 1 : k;
}

}  // namespace

Result<Array> encode_radix(const Array& x, const Array& y, std::uint32_t width, const array::NearInt& near,
                           Span span) {
  if (x.rank() >= 2)
    return fail(ErrorKind::Rank, "⊤[N] encodes to one repeated radix, and this one is not a single value", span);
  auto r = read_ints(x, near);
  if (!r || r->size() != 1) {
    if (x.rank() == 1 && x.count() != 1)
      return fail(ErrorKind::Length, "⊤[N] repeats ONE radix, and this one has " + std::to_string(x.count()) +
                                         " values", span);
    return fail(ErrorKind::Domain, "⊤[N] repeats one whole number as its radix", span);
  }
  const std::int64_t c = (*r)[0];
  std::uint64_t w = width;
  if (w == 0) {
    if (c > -2 && c < 2) return fail(ErrorKind::Domain, "⊤[0] works its width out, and needs a radix above 1", span);
    auto vals = read_ints(y, near);
    if (!vals) return fail(ErrorKind::Domain, "⊤[0] works its width out from whole numbers", span);
    const std::uint64_t base = c < 0 ? static_cast<std::uint64_t>(-(c + 1)) + 1 : static_cast<std::uint64_t>(c);
    for (std::int64_t v : *vals) w = std::max(w, digits_for(v, base));
  }
  auto n = limits::count(w, span);
  if (!n) return std::unexpected(std::move(n.error()));
  return Array::from_i64(std::vector<std::int64_t>(*n, c));
}

}  // namespace vorn::verb
