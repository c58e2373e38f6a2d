// J x u\. y: u applied to what is left of y after removing each run of x items (x >= 0,
// overlapping runs) or each block of -x items (x < 0).
#include "verb/window/windows.hpp"

#include "verb/core/ctx.hpp"
#include "verb/core/fill.hpp"
#include "verb/search/order.hpp"
#include "verb/partition/pieces.hpp"

namespace vorn::verb {

namespace {

Result<std::int64_t> outfix_width(const Array& x, const array::NearInt& near, Span span) {
  const Array a = x.densified();
  auto v = a.kind() == DataKind::F64 ? a.to_i64_vec_near(near) : a.to_i64_vec();
  if (!v || v->size() != 1) return fail(ErrorKind::Domain, "an outfix width needs an integer", span);
  return (*v)[0];
}

// An insert whose empty outfixes would never run: it is tried once on the whole list so that a
// kind it cannot reduce still fails.
bool probe_whole(const Verb& u, const Array& y, std::uint64_t items, std::uint64_t m, std::uint64_t starts) {
  const auto* r = monadic_insert(u);
  if (!r || !u.is_pure()) return false;
  const Prim* p = r->u->prim();
  if (!p || p->dyad.code != DyadOp::Scalar) return false;
  const ScalarDyad op = p->dyad.scalar;
  bool probe = false;
  if (op == ScalarDyad::Mul || op == ScalarDyad::Min || op == ScalarDyad::Max || op == ScalarDyad::Gcd)
    probe = items >= 2 && items > m;
  else if (op == ScalarDyad::Add)
    probe = items >= 2 || (items == 1 && starts > 0);
  if (!probe) return false;
  const DataKind k = y.kind();
  return k == DataKind::Char || k == DataKind::Symbol || k == DataKind::Box ||
         (k == DataKind::Complex && (op == ScalarDyad::Min || op == ScalarDyad::Max));
}

}  // namespace

Result<Array> outfix(const Verb& u, const Array& x, const Array& y0, Ctx& ctx, Span span) {
  auto width = outfix_width(x, ctx.cfg.near_rule(), span);
  if (!width) return std::unexpected(std::move(width.error()));
  const Array y = as_list(y0);
  const std::uint64_t items = y.shape[0];
  const bool blocks = *width < 0;
  const std::uint64_t m = blocks ? 0 - static_cast<std::uint64_t>(*width) : static_cast<std::uint64_t>(*width);
  std::uint64_t starts = 0;
  if (blocks)
    starts = items / m + (items % m != 0);
  else if (items >= m)
    starts = items - m + 1;
  const std::uint64_t step = blocks ? m : 1;
  if (probe_whole(u, y, items, m, starts)) {
    const Array whole = items == 1 ? select_items(y, {0, 0}) : y;
    if (auto r = u.monad(whole, ctx, span); !r) return r;
  }
  if (starts == 0) {
    std::optional<Array> model;
    if (u.is_pure()) model = select_items(y, {});
    return empty_frame(y.kind(), model, ctx.cfg.is_j(), ctx, u, span);
  }
  return apply_pieces(
      u, starts, Shape{starts},
      [&](std::uint64_t k) {
        const std::uint64_t s = k * step, e = std::min(items, s + m);
        std::vector<std::uint64_t> keep;
        keep.reserve(items - (e - s));
        for (std::uint64_t i = 0; i < s; ++i) keep.push_back(i);
        for (std::uint64_t i = e; i < items; ++i) keep.push_back(i);
        return select_items(y, keep);
      },
      ctx, span);
}

}  // namespace vorn::verb
