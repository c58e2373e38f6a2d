#include "verb/cells.hpp"

#include <algorithm>

#include "limits/limits.hpp"
#include "verb/ctx.hpp"
#include "verb/scalar.hpp"
#include "verb/structural.hpp"

// Interim rank machinery: frames agree and cells run serially, and cell results are framed only
// when they all share one shape and kind. An empty frame, results that need fill, and cases
// without a cell meaning here answer "not supported yet". The ranked-application work replaces
// this file.

namespace vorn::verb {

namespace {

std::uint64_t product(const Shape& s, std::size_t from, std::size_t to) {
  std::uint64_t n = 1;
  for (std::size_t i = from; i < to; ++i) n *= s[i];
  return n;
}

// Frames the results of the cells of `frame`.
Result<Array> assemble(const Shape& frame, std::vector<Array> results, Span span) {
  if (results.empty()) return std::unexpected(Error::not_yet("a result over an empty frame", span));
  const Shape& cell = results[0].shape;
  const DataKind kind = results[0].kind();
  std::vector<Data> parts;
  parts.reserve(results.size());
  for (Array& r : results) {
    if (r.shape != cell || r.kind() != kind) {
      return std::unexpected(Error::not_yet("framing cell results of different shapes or kinds", span));
    }
    Array d = r.densified().to_row_major();
    parts.push_back(std::move(d.data));
  }
  Shape shape = frame;
  shape.insert(shape.end(), cell.begin(), cell.end());
  auto n = limits::elements(shape, span);
  if (!n) return std::unexpected(n.error());
  auto data = Data::join(parts, product(cell, 0, cell.size()));
  if (!data) invariant("cell results of one kind failed to join");
  return Array(std::move(shape), std::move(*data));
}

}  // namespace

std::uint64_t cell_rank(std::int64_t r, std::uint64_t R) {
  if (r >= 0) return std::min<std::uint64_t>(std::uint64_t(r), R);
  if (r == -INF) return 0;
  const std::uint64_t back = std::uint64_t(-r);
  return back >= R ? 0 : R - back;
}

Result<std::vector<Array>> each_cell(std::uint64_t n, bool, Ctx& ctx,
                                     const std::function<Result<Array>(std::uint64_t, Ctx&)>& cell) {
  std::vector<Array> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    auto r = cell(i, ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

Result<Array> assemble_each(const Shape& frame, std::vector<Array> results, Span span) {
  return assemble(frame, std::move(results), span);
}

Result<Array> rank_monad(const Verb& u, std::int64_t r, bool pure, const Array& y, Ctx& ctx, Span span) {
  const std::uint64_t c = cell_rank(r, y.rank());
  if (c == y.rank()) return u.monad(y, ctx, span);
  const std::size_t f = y.rank() - c;
  const Shape frame(y.shape.begin(), y.shape.begin() + f);
  auto results = each_cell(product(y.shape, 0, f), pure, ctx,
                           [&](std::uint64_t i, Ctx& c2) { return u.monad(y.cell_at(f, i), c2, span); });
  if (!results) return std::unexpected(std::move(results.error()));
  return assemble(frame, std::move(*results), span);
}

Result<Array> prim_monad_frame(const Prim& p, std::uint64_t f, bool pure, const Array& y, Ctx& ctx, Span span) {
  const Shape frame(y.shape.begin(), y.shape.begin() + f);
  auto results = each_cell(product(y.shape, 0, f), pure, ctx, [&](std::uint64_t i, Ctx& c2) {
    return monad_op(p.monad, y.cell_at(f, i), c2, span);
  });
  if (!results) return std::unexpected(std::move(results.error()));
  return assemble(frame, std::move(*results), span);
}

Result<Array> dyad_cell(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span) {
  if (const Prim* p = v.prim()) {
    switch (p->dyad.code) {
      case DyadOp::Scalar: return scalar_dyad(p->dyad.scalar, x, y, ctx.cfg, span);
      case DyadOp::Right: return y;
      case DyadOp::Left: return x;
      case DyadOp::NotYet: return std::unexpected(Error::not_yet(std::string(p->dyad.text), span));
      default: return std::unexpected(Error::not_yet("the dyad " + std::string(p->name), span));
    }
  }
  if (auto r = v.as<form::Rank>()) return r->u->dyad(x, y, ctx, span);
  if (auto e = v.as<form::Each>()) {
    auto r = e->u->dyad(open_cell(x), open_cell(y), ctx, span);
    if (!r) return r;
    return enclose(std::move(*r), e->rule);
  }
  if (v.as<form::Cut>() || v.as<form::Windowed>() || v.as<form::Hypergeometric>()) {
    return std::unexpected(Error::not_yet("the dyad " + v.name(), span));
  }
  return fail(ErrorKind::Internal, "dyad_cell on a verb without cell ranks");
}

Result<Array> dyad_ranked(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span) {
  const Prim* p = v.prim();
  // Scalar dyads agree their frames themselves.
  if (p && p->dyad.code == DyadOp::Scalar) return scalar_dyad(p->dyad.scalar, x, y, ctx.cfg, span);
  const RankTriple rk = v.ranks();
  const std::size_t fx = x.rank() - cell_rank(rk[1], x.rank());
  const std::size_t fy = y.rank() - cell_rank(rk[2], y.rank());
  if (fx == 0 && fy == 0) return dyad_cell(v, x, y, ctx, span);
  const bool x_longer = fx >= fy;
  const std::size_t lo = std::min(fx, fy), hi = std::max(fx, fy);
  const Shape& longer = x_longer ? x.shape : y.shape;
  bool agree;
  if (ctx.cfg.apl_agreement) agree = lo == 0 || (fx == fy && std::equal(x.shape.begin(), x.shape.begin() + fx, y.shape.begin()));
  else agree = std::equal(x.shape.begin(), x.shape.begin() + lo, y.shape.begin());
  if (!agree) return fail(ErrorKind::Length, "the frames of the arguments do not agree", span);
  const Shape frame(longer.begin(), longer.begin() + hi);
  const std::uint64_t n = product(frame, 0, hi);
  // The shorter frame's cells repeat over the rest of the longer frame.
  const std::uint64_t rep_x = product(frame, fx, hi), rep_y = product(frame, fy, hi);
  auto results = each_cell(n, v.is_pure(), ctx, [&](std::uint64_t i, Ctx& c2) {
    return dyad_cell(v, x.cell_at(fx, i / rep_x), y.cell_at(fy, i / rep_y), c2, span);
  });
  if (!results) return std::unexpected(std::move(results.error()));
  return assemble(frame, std::move(*results), span);
}

Array open_cell(const Array& a) {
  if (a.kind() == DataKind::Box && a.count() > 0) {
    Array d = a.densified().to_row_major();
    return d.data.view<Array>()[0].to_row_major();
  }
  return a;
}

Array enclose(Array a, BoxRule rule) {
  if (rule == BoxRule::ExceptSimpleScalar && a.rank() == 0 && a.kind() != DataKind::Box) return a;
  return Array::boxed(std::move(a));
}

bool opens_to_itself(const Prim& p, const Array& y, frontend::Lang lang) {
  return lang == frontend::Lang::J && p.monad.code == MonadOp::Open && y.kind() == DataKind::Box && y.rank() >= 1 &&
         y.count() == 0;
}

}  // namespace vorn::verb
