#include "array/fresh.hpp"
#include "verb/scan/scan.hpp"

#include <cmath>
#include <limits>

#include "complex/complex.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "simd/level.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/core.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/fill.hpp"
#include "verb/fold/reduce_fold.hpp"
#include "verb/scan/blocks.hpp"
#include "verb/structural/structural.hpp"
#include "verb/core/views.hpp"

namespace vorn::verb {

const simd::Kernels& scan_build(std::uint64_t atoms) {
  return atoms >= SCAN_WIDE_ITEM ? simd::kernels() : simd::kernels_at(simd::BASELINE);
}

std::optional<array::Buf<double>> scan_f64(ScalarDyad op, std::span<const double> x, std::uint64_t items,
                                           std::uint64_t atoms, bool suffix) {
  if (!served_op(op)) return std::nullopt;
  if (items == 0 || items * atoms > x.size()) invariant("a float scan over a source of the wrong length");
  const simd::Kernels& k = scan_build(atoms);
  return scan_blocked<double>(x.data(), items, atoms, suffix, [&](const double* b, auto n, auto w, auto carry, auto out) {
    return k.scan_f64(fold_op(op), b, n, w, suffix, carry, out);
  });
}

std::optional<array::Buf<Cx>> scan_cx(ScalarDyad op, std::span<const Cx> x, std::uint64_t items, std::uint64_t atoms,
                                      bool suffix) {
  if (op != ScalarDyad::Add && op != ScalarDyad::Sub && op != ScalarDyad::Mul) return std::nullopt;
  if (items == 0 || items * atoms > x.size()) invariant("a complex scan over a source of the wrong length");
  const simd::Kernels& k = scan_build(atoms);
  return scan_blocked<Cx>(x.data(), items, atoms, suffix, [&](const Cx* b, auto n, auto w, const Cx* carry, Cx* out) {
    return k.scan_cx(fold_op(op), reinterpret_cast<const double*>(b), n, w, suffix,
                     reinterpret_cast<const double*>(carry), reinterpret_cast<double*>(out));
  });
}

namespace {

// The ops with a running form: + * <. >. in both directions, - for suffixes only (a prefix
// minus-insert alternates signs from the front and has no running value).
constexpr unsigned PREFIX_OPS = 0x65, SUFFIX_OPS = 0x67;

bool running_op(ScalarDyad s, bool suffix) {
  const auto c = static_cast<unsigned>(s);
  return c <= 6 && ((suffix ? SUFFIX_OPS : PREFIX_OPS) >> c & 1) != 0;
}

// The scalar dyad of a primitive verb.
std::optional<ScalarDyad> scalar_of(const Verb& v) {
  const Prim* p = v.prim();
  if (!p || p->dyad.code != DyadOp::Scalar) return std::nullopt;
  return p->dyad.scalar;
}

bool all_ranks(const Prim& p, std::int64_t r) { return p.ranks[0] == r && p.ranks[1] == r && p.ranks[2] == r; }

bool is_scalar_prim(const Verb& v, ScalarDyad s) {
  const Prim* p = v.prim();
  return p && p->dyad.code == DyadOp::Scalar && p->dyad.scalar == s && all_ranks(*p, 0);
}

bool is_prim_code(const Verb& v, DyadOp::Code c) {
  const Prim* p = v.prim();
  return p && p->dyad.code == c && all_ranks(*p, INF);
}

// The typed running scan of the data's kind; none when the kind has no such scan or the
// scan declined (overflow that the float re-run could not mend, or a NaN).
std::optional<Data> typed(ScalarDyad op, const Array& y, std::uint64_t items, std::uint64_t atoms, bool suffix) {
  switch (y.kind()) {
    case DataKind::Bool: {
      const auto x = y.data.view<std::uint8_t>();
      if (auto r = scan_i64(op, x, items, atoms, suffix)) return Data(std::move(*r));
      if (auto f = scan_f64(op, x, items, atoms, suffix)) return Data(std::move(*f));
      return std::nullopt;
    }
    case DataKind::I64: {
      const auto x = y.data.view<std::int64_t>();
      if (auto r = scan_i64(op, x, items, atoms, suffix)) return Data(std::move(*r));
      if (auto f = scan_f64(op, x, items, atoms, suffix)) return Data(std::move(*f));
      return std::nullopt;
    }
    case DataKind::F64:
      if (auto f = scan_f64(op, y.data.view<double>(), items, atoms, suffix)) return Data(std::move(*f));
      return std::nullopt;
    case DataKind::Complex:
      if (auto c = scan_cx(op, y.data.view<Cx>(), items, atoms, suffix)) return Data(std::move(*c));
      return std::nullopt;
    default: return std::nullopt;
  }
}

// A scan of no items: never an error. Where u runs on the empty argument, its result's
// shape gives the shape of the result's items.
Array empty_scan(const Verb& u, const Array& y, bool suffix, Ctx& ctx, Span span) {
  const DataKind k = y.kind();
  if (ctx.cfg.rules.is_apl()) return Array(y.shape, Data::empty(k));
  if (suffix && u.as<form::Cycle>()) return Array(Shape{0}, Data::empty(DataKind::Box));
  if (!u.is_pure()) return Array(Shape{0}, Data::empty(k));
  auto framed = [](const Array& r, DataKind kind) {
    Shape s{0};
    s.insert(s.end(), r.shape.begin(), r.shape.end());
    return Array(std::move(s), Data::empty(kind));
  };
  const Array refused(suffix ? Shape{0} : Shape{0, 0}, Data::empty(k));
  auto r = u.monad(y, ctx, span);
  if (r) return framed(*r, r->kind() == DataKind::Bool ? k : r->kind());
  const ErrorKind e = r.error().kind;
  if (e == ErrorKind::Rank || e == ErrorKind::Length || e == ErrorKind::Shape) return refused;
  auto r2 = u.monad(numeric_like(y.shape), ctx, span);
  if (r2) return framed(*r2, k);
  return refused;
}

// Suffixes of a pure insert v/: each suffix's result is item i v (the next suffix's result).
Result<Array> incremental_suffixes(const Verb& v, const Array& y, Span span, Ctx& ctx) {
  const std::uint64_t items = y.shape[0];
  // One application per item: past the ceiling they cannot all run.
  if (auto ok = limits::cells(std::span<const std::uint64_t>(&items, 1), span); !ok)
    return std::unexpected(std::move(ok.error()));
  std::vector<Array> results(items);
  Array acc = y.cell_at(1, items - 1);
  results[items - 1] = acc;
  for (std::uint64_t i = items - 1; i-- > 0;) {
    limits::poll();
    auto r = v.dyad(y.cell_at(1, i), acc, ctx, span);
    if (!r) return r;
    acc = std::move(*r);
    results[i] = acc;
  }
  return assemble(Shape{items}, std::move(results), span);
}

// u applied to every prefix or suffix, on the pool for a pure u over a large argument.
Result<Array> general(const Verb& u, const Array& y, bool suffix, Ctx& ctx, Span span) {
  const std::uint64_t items = y.shape[0];
  auto results = each_cell(items, y.count(), u.is_pure(), ctx, [&](std::uint64_t a, Ctx& c) {
    return in_turn(u, a).monad(suffix ? section(y, a, items) : section(y, 0, a + 1), c, span);
  }, span);
  if (!results) return std::unexpected(std::move(results.error()));
  if (ctx.cfg.rules.is_apl()) {
    // Characters beside numbers make a mixed array, as a strand of them does.
    if (mixes_kinds(*results)) return assemble_mixed(Shape{items}, std::move(*results), ctx.cfg.fill, span);
    return assemble_items(Shape{items}, std::move(*results), span);
  }
  return assemble(Shape{items}, std::move(*results), span);
}

// The coefficient c of the tine `c * ]`, a numeric scalar; none for any other verb.
const Array* scaled(const Verb& v) {
  const auto* nf = v.as<form::NounFork>();
  if (!nf || nf->n.rank() != 0) return nullptr;
  const DataKind k = nf->n.kind();
  if (k != DataKind::Bool && k != DataKind::I64 && k != DataKind::F64 && k != DataKind::Complex) return nullptr;
  if (!is_scalar_prim(*nf->g, ScalarDyad::Mul) || !is_prim_code(*nf->h, DyadOp::Right)) return nullptr;
  return &nf->n;
}

bool finite(double d) { return std::fabs(d) <= std::numeric_limits<double>::max(); }

}  // namespace

std::optional<Array> affine_scan(const Verb& v, const Array& y, std::uint64_t items, std::uint64_t atoms, bool suffix) {
  const auto* fork = v.as<form::Fork>();
  if (!fork || !is_scalar_prim(*fork->g, ScalarDyad::Add)) return std::nullopt;
  const Verb* tine = is_prim_code(*fork->f, DyadOp::Left)   ? fork->h.get()
                     : is_prim_code(*fork->h, DyadOp::Left) ? fork->f.get()
                                                            : nullptr;
  if (!tine) return std::nullopt;
  const Array* c = scaled(*tine);
  if (!c) return std::nullopt;
  auto fits = [](DataKind k) {
    return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64 || k == DataKind::Complex;
  };
  const DataKind ck = c->kind(), yk = y.kind();
  if (!fits(ck) || !fits(yk)) return std::nullopt;
  const std::uint64_t n = items * atoms;
  if (ck == DataKind::Complex || yk == DataKind::Complex) {
    std::vector<Cx> cs, ys;
    const Cx k = borrow_cx(c->data, cs)[0];
    const auto x = borrow_cx(y.data, ys);
    std::vector<Cx> out(n);
    if (suffix) {
      for (std::uint64_t j = 0; j < atoms; ++j) out[n - atoms + j] = x[n - atoms + j];
      for (std::uint64_t i = items - 1; i-- > 0;) {
        limits::poll_work(atoms);
        for (std::uint64_t j = 0; j < atoms; ++j) {
          const Cx s = complex::mul(k, out[(i + 1) * atoms + j]), e = x[i * atoms + j];
          out[i * atoms + j] = Cx(e.real() + s.real(), e.imag() + s.imag());
        }
      }
    } else {
      for (std::uint64_t j = 0; j < atoms; ++j) out[j] = x[j];
      Cx p(1.0, 0.0);
      for (std::uint64_t i = 1; i < items; ++i) {
        limits::poll_work(atoms);
        p = complex::mul(k, p);
        if (!finite(p.real()) || !finite(p.imag())) return std::nullopt;
        for (std::uint64_t j = 0; j < atoms; ++j) {
          const Cx s = complex::mul(x[i * atoms + j], p), r = out[(i - 1) * atoms + j];
          out[i * atoms + j] = Cx(r.real() + s.real(), r.imag() + s.imag());
        }
      }
    }
    return Array(y.shape, Data(std::move(out)));
  }
  if (ck != DataKind::F64 && yk != DataKind::F64) return std::nullopt;
  std::vector<double> cs, ys;
  const double k = borrow_f64(c->data, cs)[0];
  const auto x = borrow_f64(y.data, ys);
  std::vector<double> out(n);
  if (suffix) {
    for (std::uint64_t j = 0; j < atoms; ++j) out[n - atoms + j] = x[n - atoms + j];
    for (std::uint64_t i = items - 1; i-- > 0;) {
      limits::poll_work(atoms);
      const double* next = out.data() + (i + 1) * atoms;
      const double* e = x.data() + i * atoms;
      double* r = out.data() + i * atoms;
      for (std::uint64_t j = 0; j < atoms; ++j) r[j] = e[j] + k * next[j];
    }
  } else {
    for (std::uint64_t j = 0; j < atoms; ++j) out[j] = x[j];
    double p = 1.0;
    for (std::uint64_t i = 1; i < items; ++i) {
      limits::poll_work(atoms);
      p = p * k;
      if (!finite(p)) return std::nullopt;
      const double* prev = out.data() + (i - 1) * atoms;
      const double* e = x.data() + i * atoms;
      double* r = out.data() + i * atoms;
      for (std::uint64_t j = 0; j < atoms; ++j) r[j] = prev[j] + e[j] * p;
    }
  }
  return Array(y.shape, Data(std::move(out)));
}

Result<Array> runs(const Verb& u, const Array& arg, bool suffix, Ctx& ctx, Span span) {
  // A scalar scans as a list of one item.
  const Array y = arg.rank() == 0 ? Array(Shape{1}, arg.data) : arg;
  const std::uint64_t items = y.shape[0];
  if (items == 0) return empty_scan(u, arg, suffix, ctx, span);
  const std::uint64_t atoms = array::axes_product(y.shape, 1, y.rank());
  const auto* insert = u.as<form::Reduce>();
  if (!insert) return general(u, y, suffix, ctx, span);
  const bool numeric = array::is_numeric(y.kind());
  // Extended and rational data stay exact: no integer or float scan takes them.
  const bool inexact = numeric && y.kind() != DataKind::Ext && y.kind() != DataKind::Rat;
  if (auto op = scalar_of(*insert->u); op && inexact) {
    const bool tolerant_gcd = ctx.cfg.rules.is_apl() && ctx.cfg.rules.gcd_rule != rules::GcdRule::Exact;
    // A list of booleans under * <. >. runs as and or or: decided at one element.
    if (y.kind() == DataKind::Bool)
      if (auto d = logic_scan(*op, y, items, atoms, suffix, tolerant_gcd)) return Array(y.shape, std::move(*d));
    if (running_op(*op, suffix)) {
      if (auto d = typed(*op, y, items, atoms, suffix)) return Array(y.shape, std::move(*d));
    }
    if (auto d = logic_scan(*op, y, items, atoms, suffix, tolerant_gcd)) return Array(y.shape, std::move(*d));
    if ((*op == ScalarDyad::Gcd || *op == ScalarDyad::Lcm) && !suffix && y.kind() == DataKind::F64) {
      const Array rows = y.to_row_major();
      if (auto d = float_gcd_prefix_scan(*op == ScalarDyad::Lcm, tolerant_gcd, ctx.cfg.tol, rows.data.view<double>(),
                                         items, atoms))
        return Array(y.shape, std::move(*d));
      if (atoms == 1)
        if (auto d = float_gcd_prefix_walks(*op == ScalarDyad::Lcm, tolerant_gcd, ctx.cfg.tol,
                                            rows.data.view<double>().first(items)))
          return Array(y.shape, std::move(*d));
    }
    if (*op == ScalarDyad::Lcm && !suffix && atoms == 1 && y.kind() == DataKind::I64)
      if (auto d = lcm_prefix_scan(y.data.view<std::int64_t>().first(items), tolerant_gcd, ctx.cfg.tol, span)) {
        if (!*d) return std::unexpected(std::move(d->error()));
        return Array(y.shape, std::move(**d));
      }
    // Prefix + - * that the typed scans declined: NaN or infinities met, or integer minus
    // beyond its bound, or float minus.
    const bool sum_or_product = *op == ScalarDyad::Add || *op == ScalarDyad::Sub || *op == ScalarDyad::Mul;
    const bool j_rules = ctx.cfg.tol.by_smaller;
    if (!suffix && sum_or_product && items >= 2 && y.kind() != DataKind::Complex &&
        (y.kind() == DataKind::F64 || *op != ScalarDyad::Sub)) {
      auto d = float_prefix_scan(*op, y, items, atoms, j_rules, span);
      if (!d) return std::unexpected(std::move(d.error()));
      return Array(y.shape, std::move(*d));
    }
  }
  if (auto op = scalar_of(*insert->u); op && numeric && !inexact && !suffix) {
    if (auto d = exact_prefix_scan(*op, y, items, atoms)) return Array(y.shape, std::move(*d));
  }
  if (numeric) {
    if (auto a = affine_scan(*insert->u, y, items, atoms, suffix)) return std::move(*a);
  }
  if (suffix && u.is_pure()) return incremental_suffixes(*insert->u, y, span, ctx);
  return general(u, y, suffix, ctx, span);
}

}  // namespace vorn::verb
