// The fold family's forms: the insert u/ y, the folds F. F.. F.: and their kin, inserts along each
// cell at once, and the column-major path of inserts and of a few primitives.
#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/scalar/lcm_gcd.hpp"

namespace vorn::verb {

namespace {

// The inserts of gcd and lcm along each run of integers, and of gcd along runs of whole floats
// within 64 bits (each step of those is an integer one, and a divisor of a float is one), each
// as the insert of a list takes it; none when a run's lcm leaves 64 bits, or for other floats,
// which the insert of that run answers. The language's gcd rule is not known here: it changes
// only the sign of a gcd that meets a zero, and a run whose answer that could change is left
// to the insert too.
std::optional<Array> gcd_runs(bool lcm, const Array& y, std::uint64_t runs, std::uint64_t len, const Shape& shape) {
  auto fold = [&](std::span<const std::int64_t> run) -> std::optional<std::int64_t> {
    // Every step has the same magnitude under both rules, and the exact rule's is never
    // negative: a gcd the tolerant rule leaves at 0 or above is both rules' answer.
    const simd::GcdRun f = fold_gcd_span(lcm, true, run);
    if (f.left != 0 || (!lcm && f.acc < 0)) return std::nullopt;
    return f.acc;
  };
  const Array rows = y.to_row_major();
  if (y.kind() == DataKind::I64) {
    const auto x = rows.data.view<std::int64_t>();
    array::Fresh<std::int64_t> out(runs);
    for (std::uint64_t r = 0; r < runs; ++r) {
      limits::poll_work(len);
      const auto v = fold(x.subspan(r * len, len));
      if (!v) return std::nullopt;
      out.span()[r] = *v;
    }
    return Array(shape, Data(std::move(out).into_buf()));
  }
  if (y.kind() != DataKind::F64 || lcm) return std::nullopt;
  const auto x = rows.data.view<double>();
  array::Fresh<double> out(runs);
  std::vector<std::int64_t> ints(len);
  for (std::uint64_t r = 0; r < runs; ++r) {
    limits::poll_work(len);
    for (std::uint64_t k = 0; k < len; ++k) {
      const double e = x[r * len + k];
      if (!whole_in_range(e)) return std::nullopt;
      ints[k] = std::int64_t(e);
    }
    const auto v = fold(ints);
    if (!v) return std::nullopt;
    out.span()[r] = double(*v);
  }
  return Array(shape, Data(std::move(out).into_buf()));
}

// The inserts of + - * <. >. (`sums`), of the boolean folds and of gcd and lcm along each run of
// the last axis, for the insert u/.
std::optional<Array> runs_of(const Verb* u, const Array& y, std::uint64_t c, std::span<const std::uint64_t> frame,
                             std::uint64_t cells, bool sums) {
  if (c != 1 || !array::is_numeric(y.kind()) || y.shape.back() == 0) return std::nullopt;
  const Prim* p = u ? u->prim() : nullptr;
  if (!p || p->dyad.code != DyadOp::Scalar) return std::nullopt;
  const ScalarDyad s = p->dyad.scalar;
  const Shape shape(frame.begin(), frame.end());
  if (y.kind() == DataKind::Bool && y.shape.back() >= 2) {
    if (auto d = bool_logic_runs(s, y.data.view<std::uint8_t>(), cells, y.shape.back())) return Array(shape, std::move(*d));
  }
  if ((s == ScalarDyad::Gcd || s == ScalarDyad::Lcm) && y.shape.back() >= 2)
    return gcd_runs(s == ScalarDyad::Lcm, y, cells, y.shape.back(), shape);
  if (sums && (s == ScalarDyad::Add || s == ScalarDyad::Sub || s == ScalarDyad::Mul || s == ScalarDyad::Min ||
               s == ScalarDyad::Max)) {
    const std::uint64_t len = y.shape.back();
    if (len == 1) return Array(shape, y.data);
    if (auto d = fold_runs_data(s, y, cells, len)) return Array(shape, std::move(*d));
  }
  return std::nullopt;
}

std::optional<Array> insert_runs(const Verb& v, const Array& y, std::uint64_t c, std::span<const std::uint64_t> frame,
                                 std::uint64_t cells) {
  const auto* r = monadic_insert(v);
  return runs_of(r ? r->u.get() : nullptr, y, c, frame, cells, true);
}

// APL's f/ is the n-wise form, whose monad is the insert. The insert of a long float row
// regroups its steps, which the run folds do not; a short float row folds strictly in both, and
// whole numbers answer alike in any order. A run whose integer sum or product overflows, or
// whose float step gives NaN, is given back to the insert of each row. Rows of this many whole
// numbers or more fold faster one by one, each in lanes.
constexpr std::uint64_t LANE_ROWS = 256;
std::optional<Array> n_wise_runs(const Verb& v, const Array& y, std::uint64_t c, std::span<const std::uint64_t> frame,
                                 std::uint64_t cells) {
  const auto* w = v.as<form::NWise>();
  const DataKind k = y.kind();
  const std::uint64_t len = y.rank() >= 1 ? y.shape.back() : 0;
  const bool sums = ((k == DataKind::Bool || k == DataKind::I64) && len < LANE_ROWS) ||
                    (k == DataKind::F64 && len < STRICT_LIST);
  return runs_of(w ? w->u.get() : nullptr, y, c, frame, cells, sums);
}

}  // namespace

void register_fold(Vocabulary& v) {
  v.form_monad<form::Reduce>([](const Verb& d, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const auto& r = *d.as<form::Reduce>();
    if (r.outer) return fail(ErrorKind::Domain, "an outer product has no monadic meaning in APL", span);
    return insert(*r.u, y, ctx, span);
  });
  v.form_cells<form::Reduce>(insert_runs);
  v.form_cells<form::NWise>(n_wise_runs);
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
