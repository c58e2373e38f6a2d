// APL A∘B: the matrix product +.× of numeric arrays of rank 2 and below, the shorter inner
// length padded with zeros.
#include "verb/core/ctx.hpp"
#include "verb/core/vocabulary.hpp"
#include "verb/matrix/matrix.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

Verb j_verb(std::string_view spelling) { return Verb(*j_primitive(spelling)); }

// A list of n items becomes 1 by n on the left (`row`) and n by 1 on the right. Rank 0 must be
// ruled out first, since shape[0] is read.
Array as_table(const Array& a, bool row) {
  const Array r = a.densified().to_row_major();
  if (r.rank() == 2) return r;
  const std::uint64_t n = r.shape[0];
  return Array(row ? Shape{1, n} : Shape{n, 1}, r.data);
}

// Both lengths asked for are at least those of `a`, so the take only extends, at the end of an
// axis.
Result<Array> padded(const Array& a, std::uint64_t rows, std::uint64_t cols, Ctx& ctx, Span span) {
  if (a.shape[0] == rows && a.shape[1] == cols) return a;
  return take(Array::from_i64({static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols)}), a, TakeFill{},
              true, false, ctx.cfg.near_rule(), span);
}

}  // namespace

Result<Array> apl_matrix_product(const Array& x, const Array& y, Ctx& ctx, Span span) {
  if (x.rank() == 0 || y.rank() == 0) return scalar_dyad(ScalarDyad::Mul, x, y, ctx.cfg, span);
  if (x.rank() > 2 || y.rank() > 2)
    return fail(ErrorKind::Rank, "a matrix product reads arguments of rank 2 and below", span);
  if (!array::is_numeric(x.kind()) || !array::is_numeric(y.kind()))
    return fail(ErrorKind::Domain, "a matrix product reads numbers", span);
  const Array a = as_table(x, true), b = as_table(y, false);
  // For a 2 by 3 and b 2 by 4, k is 3: a stays as it is and b grows to 3 by 4.
  const std::uint64_t k = std::max(a.shape[1], b.shape[0]);
  auto pa = padded(a, a.shape[0], k, ctx, span);
  if (!pa) return pa;
  auto pb = padded(b, k, b.shape[1], ctx, span);
  if (!pb) return pb;
  const Verb sum(form::Reduce{box(j_verb("+"))});
  // Both operands are tables by now, and the length-1 axis as_table gave a list is not dropped
  // from the result here.
  return inner_product(sum, j_verb("*"), true, *pa, *pb, ctx, span);
}

}  // namespace vorn::verb
