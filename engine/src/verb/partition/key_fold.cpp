// Key with an insert of + * <. >. over a list of numbers (x +//. y and the like): every group
// folded in one pass over the items, without gathering each group as an array. Integers
// accumulate in place, where no order of the steps could leave 64 bits; floats are laid out
// group after group and each group folded by the insert's own flat fold, so the bits are
// those of u/ applied to each group.
#include <cstdlib>

#include "limits/interrupt.hpp"
#include "verb/core/ctx.hpp"
#include "verb/fold/reduce_fold.hpp"
#include "verb/partition/key.hpp"
#include "verb/partition/pieces.hpp"

namespace vorn::verb {

namespace {

std::uint64_t magnitude(std::int64_t v) { return v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v); }

// Integer folds per group; none where some order of the steps could overflow: a sum whose
// largest magnitude times the item count reaches 2^63, a product whose nonzero magnitudes
// multiply to 2^63 or more.
template <class E>
std::optional<std::vector<std::int64_t>> int_groups(ScalarDyad op, std::span<const E> y, const GroupIds& g) {
  const std::uint64_t n = y.size();
  std::vector<std::int64_t> acc(g.groups);
  if (op == ScalarDyad::Add) {
    std::uint64_t top = 0;
    for (const E v : y) top = std::max(top, magnitude(std::int64_t(v)));
    if (top != 0 && n > (std::uint64_t(INT64_MAX) / top)) return std::nullopt;
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) acc[g.ids[i]] += std::int64_t(y[i]);
    });
    return acc;
  }
  if (op == ScalarDyad::Mul) {
    std::vector<std::uint64_t> mag(g.groups, 1);
    std::vector<std::uint8_t> neg(g.groups, 0), zero(g.groups, 0);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i % limits::POLL_BLOCK == 0) limits::poll_now();
      const std::int64_t v = std::int64_t(y[i]);
      const std::uint64_t k = g.ids[i];
      if (v == 0) {
        zero[k] = 1;
        continue;
      }
      neg[k] ^= v < 0;
      if (__builtin_mul_overflow(mag[k], magnitude(v), &mag[k]) || mag[k] > std::uint64_t(INT64_MAX)) return std::nullopt;
    }
    for (std::uint64_t k = 0; k < g.groups; ++k)
      acc[k] = zero[k] ? 0 : neg[k] ? -std::int64_t(mag[k]) : std::int64_t(mag[k]);
    return acc;
  }
  std::vector<std::uint8_t> seen(g.groups, 0);
  const bool min = op == ScalarDyad::Min;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i % limits::POLL_BLOCK == 0) limits::poll_now();
    const std::int64_t v = std::int64_t(y[i]);
    const std::uint64_t k = g.ids[i];
    if (!seen[k]) acc[k] = v, seen[k] = 1;
    else acc[k] = min ? std::min(acc[k], v) : std::max(acc[k], v);
  }
  return acc;
}

// Below this many items the insert's flat fold goes strictly from the right (simd's short run).
constexpr std::uint64_t SHORT_GROUP = 64;

// x op a as the flat fold steps it; false for a NaN from + or *, which the general path decides.
bool float_step(ScalarDyad op, double x, double& a) {
  switch (op) {
    case ScalarDyad::Add: a = x + a; return a == a;
    case ScalarDyad::Mul: a = x * a; return a == a;
    case ScalarDyad::Min: a = x != x ? a : (a < x ? a : x); return true;
    default: a = x != x ? a : (a > x ? a : x); return true;
  }
}

std::optional<std::vector<double>> float_groups(ScalarDyad op, std::span<const double> y, const GroupIds& g) {
  const std::uint64_t n = y.size();
  std::vector<std::uint64_t> count(g.groups, 0);
  limits::poll_work(n);
  for (std::uint64_t i = 0; i < n; ++i) ++count[g.ids[i]];
  // Short groups fold strictly from the right in one backward pass over the items; long ones
  // are laid out one after another and folded by the flat fold itself.
  std::vector<std::uint64_t> start(g.groups, 0);
  std::uint64_t laid_len = 0;
  for (std::uint64_t k = 0; k < g.groups; ++k)
    if (count[k] >= SHORT_GROUP) start[k] = laid_len, laid_len += count[k];
  std::vector<double> laid(laid_len), acc(g.groups);
  std::vector<std::uint8_t> begun(g.groups, 0);
  std::vector<std::uint64_t> next(start);
  bool ok = true;
  limits::poll_work(n);
  for (std::uint64_t i = n; i-- > 0;) {
    const std::uint64_t k = g.ids[i];
    if (count[k] >= SHORT_GROUP) continue;
    if (!begun[k]) acc[k] = y[i], begun[k] = 1;
    else ok &= float_step(op, y[i], acc[k]);
  }
  if (!ok) return std::nullopt;
  if (laid_len == 0) return acc;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t k = g.ids[i];
    if (count[k] >= SHORT_GROUP) laid[next[k]++] = y[i];
  }
  const FoldOp f = fold_op(op);
  for (std::uint64_t k = 0; k < g.groups; ++k) {
    if (count[k] < SHORT_GROUP) continue;
    limits::poll_work(count[k]);
    const auto v = fold_chunked<double>(f, laid.data() + start[k], count[k]);
    if (!v) return std::nullopt;
    acc[k] = *v;
  }
  return acc;
}

}  // namespace

std::optional<Array> key_fold(const Verb& u, const Array& x, const Array& y0, Ctx& ctx) {
  const auto* insert = monadic_insert(u);
  if (!insert) return std::nullopt;
  const Prim* p = insert->u->prim();
  if (!p || p->dyad.code != DyadOp::Scalar) return std::nullopt;
  const ScalarDyad op = p->dyad.scalar;
  if (op != ScalarDyad::Add && op != ScalarDyad::Mul && op != ScalarDyad::Min && op != ScalarDyad::Max)
    return std::nullopt;
  const Array y = as_list(y0).to_row_major();
  const DataKind k = y.kind();
  if (y.rank() != 1 || y.shape[0] == 0) return std::nullopt;
  if (k != DataKind::Bool && k != DataKind::I64 && k != DataKind::F64) return std::nullopt;
  const GroupIds g = group_ids(x, ctx.cfg.tol);
  if (g.ids.size() != y.shape[0]) return std::nullopt;
  if (k == DataKind::F64) {
    auto acc = float_groups(op, y.data.view<double>(), g);
    if (!acc) return std::nullopt;
    return Array(Shape{g.groups}, Data(std::move(*acc)));
  }
  auto acc = k == DataKind::Bool ? int_groups<std::uint8_t>(op, y.data.view<std::uint8_t>(), g)
                                 : int_groups<std::int64_t>(op, y.data.view<std::int64_t>(), g);
  if (!acc) return std::nullopt;
  if (k == DataKind::I64) return Array(Shape{g.groups}, Data(std::move(*acc)));
  // Booleans: a sum of two or more is an integer, the other folds and lone items stay boolean.
  const bool ints = op == ScalarDyad::Add && g.groups < y.shape[0];
  if (ints) return Array(Shape{g.groups}, Data(std::move(*acc)));
  std::vector<std::uint8_t> b(acc->size());
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((*acc)[i]);
  return Array(Shape{g.groups}, Data(std::move(b)));
}

}  // namespace vorn::verb
