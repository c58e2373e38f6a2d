// The fold family's forms: the insert u/ y, the folds F. F.. F.: and their kin, inserts along each
// cell at once, and the column-major path of inserts and of a few primitives.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/fold/reduce.hpp"

namespace vorn::verb {

namespace {

// The inserts of + - * <. >. (and of the boolean folds) along each run of the last axis.
std::optional<Array> insert_runs(const Verb& v, const Array& y, std::uint64_t c, std::span<const std::uint64_t> frame,
                                 std::uint64_t cells) {
  if (c != 1 || !array::is_numeric(y.kind()) || y.shape.back() == 0) return std::nullopt;
  const auto* r = monadic_insert(v);
  const Prim* p = r ? r->u->prim() : nullptr;
  if (!p || p->dyad.code != DyadOp::Scalar) return std::nullopt;
  const ScalarDyad s = p->dyad.scalar;
  const Shape shape(frame.begin(), frame.end());
  if (y.kind() == DataKind::Bool && y.shape.back() >= 2) {
    if (auto d = bool_logic_runs(s, y.data.view<std::uint8_t>(), cells, y.shape.back())) return Array(shape, std::move(*d));
  }
  if (s == ScalarDyad::Add || s == ScalarDyad::Sub || s == ScalarDyad::Mul || s == ScalarDyad::Min ||
      s == ScalarDyad::Max) {
    const std::uint64_t len = y.shape.back();
    if (len == 1) return Array(shape, y.data);
    if (auto d = fold_runs_data(s, y, cells, len)) return Array(shape, std::move(*d));
  }
  return std::nullopt;
}

}  // namespace

void register_fold(Vocabulary& v) {
  v.form_monad<form::Reduce>([](const Verb& d, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const auto& r = *d.as<form::Reduce>();
    if (r.outer) return fail(ErrorKind::Domain, "an outer product has no monadic meaning in APL", span);
    return insert(*r.u, y, ctx, span);
  });
  v.form_cells<form::Reduce>(insert_runs);
  v.form_monad<form::NWise>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    return insert(*d.as<form::NWise>()->u, y, ctx, span);
  });
  v.form_monad<form::Fold>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Fold>();
    return fold_family(*c.u, *c.v, c.multiple, c.reverse, nullptr, y, ctx, span);
  });
  v.form_dyad<form::Fold>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Fold>();
    return fold_family(*c.u, *c.v, c.multiple, c.reverse, &x, y, ctx, span);
  });
  v.columns(monad_columns);
}

}  // namespace vorn::verb
