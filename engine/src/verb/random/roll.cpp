/*
 * Turns arguments into 64-bit whole numbers, checks their ranges, then draws from the generator
 * that rng::with picks by `fixed`. Both entry points refuse bad input before the first draw, so a
 * failed call leaves the generator where it was. Origin is added after drawing: with origin 1, a
 * range of 6 gives 1 to 6.
 */
#include <algorithm>

#include "limits/limits.hpp"
#include "rng/draw.hpp"
#include "verb/random/random.hpp"

namespace vorn::verb {

namespace {

// Row-major order makes element i of the vector line up with element i of the shape the results
// are built on. Only floats go through the near-integer rule; none comes back when the conversion
// fails.
std::optional<std::vector<std::int64_t>> whole_numbers(const Array& a, const array::NearInt& near) {
  const Array r = a.densified().to_row_major();
  return r.kind() == DataKind::F64 ? r.to_i64_vec_near(near) : r.to_i64_vec();
}

}  // namespace

Result<std::int64_t> one_whole(const Array& a, std::string_view name, const array::NearInt& near, Span span) {
  auto v = whole_numbers(a, near);
  if (!v) return fail(ErrorKind::Domain, std::string(name) + " must be a whole number", span);
  // Tested after the conversion, so a list holding a fraction gets the domain error, not the rank
  // error. An empty argument ends here too.
  if (v->size() != 1) return fail(ErrorKind::Rank, std::string(name) + " must be one number", span);
  return (*v)[0];
}

Result<Array> roll(const Array& y, std::int64_t origin, bool fixed, bool float_at_zero, const array::NearInt& near,
                   Span span) {
  const DataKind k = y.kind();
  if (!array::is_numeric(k) && y.count() == 0) return Array(y.shape, Data::empty(DataKind::Bool));
  auto v = whole_numbers(y, near);
  if (!v) return fail(ErrorKind::Domain, "roll needs whole numbers", span);
  if (std::any_of(v->begin(), v->end(), [](std::int64_t n) { return n < 0; }))
    return fail(ErrorKind::Domain, "roll needs non-negative numbers", span);
  const bool zero = std::find(v->begin(), v->end(), 0) != v->end();
  if (!float_at_zero && zero) return fail(ErrorKind::Domain, "? 0 has no value: the range is empty", span);
  if (float_at_zero && v->empty()) return Array(y.shape, Data::empty(DataKind::Bool));
  // A zero gets this far only when float_at_zero is set. One zero makes the whole answer float, as
  // an array holds one kind: for 6 0 the first draw is a whole number stored as a double, the
  // second lies in [0, 1) without the origin.
  if (zero || (float_at_zero && k == DataKind::Bool)) {
    std::vector<double> out(v->size());
    rng::with(fixed, [&](rng::Mt19937& g) {
      limits::in_blocks(v->size(), [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; i < hi; ++i) {
          const std::int64_t n = (*v)[i];
          out[i] = n == 0 ? rng::unit(g) : double(origin + std::int64_t(rng::below(g, std::uint64_t(n))));
        }
      });
    });
    return Array(y.shape, Data(std::move(out)));
  }
  // No element is zero here, so below is never asked for an empty range. Each range is read before
  // its draw overwrites it.
  rng::with(fixed, [&](rng::Mt19937& g) {
    limits::in_blocks(v->size(), [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) (*v)[i] = origin + std::int64_t(rng::below(g, std::uint64_t((*v)[i])));
    });
  });
  return Array(y.shape, Data(std::move(*v)));
}

Result<Array> deal(const Array& x, const Array& y, std::int64_t origin, bool fixed, const array::NearInt& near,
                   Span span) {
  auto k = one_whole(x, "the count dealt", near, span);
  if (!k) return std::unexpected(std::move(k.error()));
  auto n = one_whole(y, "the range dealt from", near, span);
  if (!n) return std::unexpected(std::move(n.error()));
  if (*k < 0 || *n < 0) return fail(ErrorKind::Domain, "deal needs non-negative numbers", span);
  if (*k > *n)
    return fail(ErrorKind::Domain,
                "cannot deal " + std::to_string(*k) + " distinct value(s) from " + std::to_string(*n), span);
  // Dealing nothing returns before any draw, and 0 from 0 is allowed.
  if (*k == 0) return Array::from_i64({});
  if (auto c = limits::count(std::uint64_t(*k), span); !c) return std::unexpected(std::move(c.error()));
  auto out = rng::with(fixed, [&](rng::Mt19937& g) { return rng::deal(g, std::uint64_t(*k), std::uint64_t(*n)); });
  for (std::int64_t& v : out) v += origin;
  return Array::from_i64(std::move(out));
}

}  // namespace vorn::verb
