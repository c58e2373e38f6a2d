// Tables and inner products: J u/ and u . v, APL ∘.f and f.g, with the whole-matrix path for
// +/ . * on the per-level kernels.
#include <algorithm>
#include <cstring>
#include <bit>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "array/fresh.hpp"
#include "exact/product.hpp"
#include "exact/rat.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "par/fill.hpp"
#include "par/map.hpp"
#include "simd/kernels.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/structural/structural.hpp"
#include "verb/matrix/matrix.hpp"
#include "verb/matrix/strips.hpp"

namespace vorn::verb {

namespace {

Array rm(const Array& a) { return a.densified().to_row_major(); }

std::uint64_t prod(const Shape& s, std::size_t from, std::size_t to) {
  std::uint64_t n = 1;
  for (std::size_t i = from; i < to; ++i) n *= s[i];
  return n;
}

Array empty_frame(const Shape& f) { return Array(f, Data(std::vector<std::int64_t>{})); }

Array atom_of(const Array& a, std::uint64_t i) { return Array(Shape{}, a.data.slice(i, i + 1)); }

bool scalar_dyad_is(const Verb& v, ScalarDyad d) {
  const Prim* p = v.prim();
  return p && p->dyad.code == DyadOp::Scalar && p->dyad.scalar == d;
}

// Work units of one product of exact numbers, against one of floats: allocation and limbs.
constexpr std::uint64_t EXACT_UNITS = 16;

// The exact product over one numeric kind: extended integers or rationals.
std::vector<mpz_class> exact_product(const std::vector<mpz_class>& a, const std::vector<mpz_class>& b, std::uint64_t R,
                                     std::uint64_t k, std::uint64_t C) {
  std::vector<mpz_class> out(R * C, mpz_class(0));
  for (std::uint64_t i = 0; i < R; ++i)
    for (std::uint64_t j = 0; j < k; ++j) {
      limits::poll_work(C * EXACT_UNITS);
      const mpz_class& x = a[i * k + j];
      if (x == 0) continue;
      for (std::uint64_t c = 0; c < C; ++c) out[i * C + c] += exact::times(x, b[j * C + c]);
    }
  return out;
}

// None when infinities of both signs meet in one sum.
std::optional<std::vector<exact::Rat>> exact_product(const std::vector<exact::Rat>& a,
                                                     const std::vector<exact::Rat>& b, std::uint64_t R,
                                                     std::uint64_t k, std::uint64_t C) {
  std::vector<exact::Rat> out(R * C, exact::Rat::integer(0));
  for (std::uint64_t i = 0; i < R; ++i)
    for (std::uint64_t j = 0; j < k; ++j) {
      limits::poll_work(C * EXACT_UNITS);
      for (std::uint64_t c = 0; c < C; ++c) {
        auto s = out[i * C + c].add(a[i * k + j].mul(b[j * C + c]));
        if (!s) return std::nullopt;
        out[i * C + c] = std::move(*s);
      }
    }
  return out;
}

template <class T>
std::optional<std::vector<T>> as_vec(const Array& a, DataKind k) {
  auto d = a.data.cast(k);
  if (!d) return std::nullopt;
  auto s = d->view<T>();
  return std::vector<T>(s.begin(), s.end());
}

}  // namespace

std::optional<std::vector<std::int64_t>> matmul_whole(const std::vector<std::int64_t>& a,
                                                      const std::vector<std::int64_t>& b, std::uint64_t R,
                                                      std::uint64_t k, std::uint64_t C) {
  auto mag = [](const std::vector<std::int64_t>& v) {
    unsigned __int128 m = 0;
    for (auto e : v) m = std::max<unsigned __int128>(m, e < 0 ? (unsigned __int128)(-(__int128)e) : e);
    return m;
  };
  const unsigned __int128 ma = mag(a), mb = mag(b);
  unsigned __int128 bound = ma * mb;  // both below 2^64: fits
  bool fits = (mb == 0 || bound / mb == ma);
  if (fits && k != 0) {
    const unsigned __int128 t = bound * k;
    fits = bound == 0 || t / bound == k;
    bound = t;
  }
  if (fits && bound < ((unsigned __int128)1 << 63)) {
    const auto& kern = simd::kernels();
    SharedStrips strips(R, k, C, par::row_calls(R, C, R * C * k));
    return par::fill_rows<std::int64_t>(R, C, R * C * k, [&](std::uint64_t r0, std::span<std::int64_t> out) {
      kern.matmul_i64(a.data(), b.data(), k, C, r0, out.data(), out.size(), strips.get());
    });
  }
  std::vector<std::int64_t> out(R * C, 0);
  for (std::uint64_t i = 0; i < R; ++i)
    for (std::uint64_t j = 0; j < k; ++j) {
      limits::poll_work(C);
      for (std::uint64_t c = 0; c < C; ++c) {
        std::int64_t p;
        if (__builtin_mul_overflow(a[i * k + j], b[j * C + c], &p)) return std::nullopt;
        if (__builtin_add_overflow(out[i * C + c], p, &out[i * C + c])) return std::nullopt;
      }
    }
  return out;
}

namespace {

// Whether no element is an infinity or a NaN, scanned on the pool for large arguments: on one
// thread the scan of both arguments costs as much as a good part of their product there.
bool all_finite(std::span<const double> v) {
  constexpr std::uint64_t EXP = 0x7ff0000000000000ull;
  return !par::any(v, [](double d) { return (std::bit_cast<std::uint64_t>(d) & EXP) == EXP; });
}

}  // namespace

// The result is not zeroed ahead: each row block is zeroed by the thread that fills it.
array::Buf<double> matrix_product(std::span<const double> a, std::span<const double> b, std::uint64_t R,
                                  std::uint64_t k, std::uint64_t C) {
  const auto& kern = simd::kernels();
  array::Fresh<double> out(R * C);
  SharedStrips strips(R, k, C, par::row_calls_into(R, C, R * k * C));
  par::fill_rows_into<double>(out.span(), R, C, R * k * C, [&](std::uint64_t r0, std::span<double> part) {
    kern.matmul_f64(a.data(), b.data(), k, C, r0, part.data(), part.size(), strips.get());
  });
  return std::move(out).into_buf();
}

Result<Array> item_dyad(const Verb& f, const Array& a, const Array& b, Ctx& ctx, Span span) {
  auto r = f.dyad(open_cell(a), open_cell(b), ctx, span);
  if (!r) return r;
  return enclose(std::move(*r), BoxRule::ExceptSimpleScalar);
}

namespace {

bool is_scalar_dyad(const Verb& u) {
  const Prim* p = u.prim();
  return p && p->dyad.code == DyadOp::Scalar;
}

// Rows shorter than this take one whole-array call for the table: a call per row would cost more.
constexpr std::uint64_t TABLE_ROW_MIN = 256;

// The table row by row, each row one call of the whole-array dyad on x's element i against all of
// y, copied into place: the bulk kernels of every kind and code serve it, and the right side is
// never repeated into a table first. Booleans, integers and floats only; none when the rows are
// short or come out of different kinds (an integer overflow in some rows), where the one
// whole-array call decides the kind for all.
std::optional<Result<Data>> table_by_rows(ScalarDyad op, const Data& x, std::uint64_t nx, const Data& y,
                                          std::uint64_t ny, const DyadRules& rules, Span span) {
  const auto plain = [](DataKind k) {
    return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64 || k == DataKind::Char;
  };
  if (ny < TABLE_ROW_MIN || !plain(x.kind()) || !plain(y.kind()) || x.len() < nx || y.len() < ny)
    return std::nullopt;
  auto row = [&](std::uint64_t i) { return scalar_dyad_data(op, x, i, ny, y, 1, ny, rules, span); };
  auto first = row(0);
  if (!first) return Result<Data>(std::unexpected(std::move(first.error())));
  return first->visit([&](const auto& b) -> std::optional<Result<Data>> {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    if constexpr (!std::is_trivially_copyable_v<T>) {
      return std::nullopt;
    } else {
      array::Fresh<T> out(nx * ny);
      T* o = out.span().data();
      std::memcpy(o, b.as_slice().data(), ny * sizeof(T));
      for (std::uint64_t i = 1; i < nx; ++i) {
        limits::poll_work(ny);
        auto r = row(i);
        if (!r) return Result<Data>(std::unexpected(std::move(r.error())));
        const auto* same = r->template get<T>();
        if (!same) return std::nullopt;
        std::memcpy(o + i * ny, same->as_slice().data(), ny * sizeof(T));
      }
      return Result<Data>(Data(std::move(out).into_buf()));
    }
  });
}

// Tables the kernels make: of simple numbers, or of characters (compared by code).
bool by_kernels(const Array& x, const Array& y) {
  const auto chars = [](const Array& a) { return a.kind() == DataKind::Char && !a.sparse; };
  return (array::is_numeric(x.kind()) && array::is_numeric(y.kind())) || (chars(x) && chars(y));
}

// x u/ y (J) or x ∘.u y (APL) for a scalar dyad u on simple numbers or characters: the kernels write each row
// of the table in place, or each row is one whole-array call; else one whole-array application
// of u to x's atoms against rows of y repeated. Never an array per cell (a table of 10^7 cells
// would otherwise hold 10^7 arrays).
Result<Array> scalar_table(const Verb& u, const Array& x, const Array& y, const Shape& frame, Ctx& ctx, Span span) {
  const std::uint64_t nx = x.count(), ny = y.count();
  const ScalarDyad op = u.prim()->dyad.scalar;
  DyadRules rules = DyadRules::of(ctx.cfg);
  if (auto d = table_data(op, x.data, nx, y.data, ny, rules, span)) {
    if (!*d) return std::unexpected(std::move(d->error()));
    return Array(frame, std::move(**d));
  }
  {
    DyadRules by_rows = rules;
    by_rows.apl_agreement = false;
    if (auto d = table_by_rows(op, x.data, nx, y.data, ny, by_rows, span)) {
      if (!*d) return std::unexpected(std::move(d->error()));
      return Array(frame, std::move(**d));
    }
  }
  const Array counts(Shape{2}, Data(std::vector<std::int64_t>{static_cast<std::int64_t>(nx), static_cast<std::int64_t>(ny)}));
  auto rows = reshape(counts, Array(Shape{ny}, y.data), true, false, std::nullopt, ctx.cfg.near_rule(), span);
  if (!rows) return rows;
  const Array left(Shape{nx}, x.data);
  // APL extends only scalars: x's atoms meet the rows by J's agreement of leading axes.
  rules.apl_agreement = false;
  auto r = ctx.cfg.rules.is_apl() ? scalar_dyad(op, left, *rows, rules, span) : u.dyad(left, *rows, ctx, span);
  if (!r) return r;
  return Array(frame, r->to_row_major().data);
}

// An empty table of a scalar dyad on numbers or characters: of the kind the dyad gives on empty
// arguments of the same kinds (a comparison's booleans), as a table with cells would have.
Array empty_table(const Verb& u, const Array& x, const Array& y, const Shape& frame, Ctx& ctx, Span span) {
  if (!is_scalar_dyad(u) || !by_kernels(x, y)) return empty_frame(frame);
  // APL's empty results are of the widest numeric kind; the kind asked here is the cells'.
  DyadRules rules = DyadRules::of(ctx.cfg);
  rules.nesting = false;
  auto r = scalar_dyad(u.prim()->dyad.scalar, Array(Shape{0}, Data::empty(x.kind())),
                       Array(Shape{0}, Data::empty(y.kind())), rules, span);
  if (!r) return empty_frame(frame);
  return Array(frame, Data::empty(r->kind()));
}

}  // namespace

Result<Array> table(const Verb& u, const Array& x0, const Array& y0, Ctx& ctx, Span span) {
  if (ctx.cfg.rules.is_apl()) {
    const Array x = rm(x0), y = rm(y0);
    Shape f = x.shape;
    f.insert(f.end(), y.shape.begin(), y.shape.end());
    const std::uint64_t ax = x.count(), ay = y.count();
    const std::uint64_t P = ax * ay;
    if (P == 0) return empty_table(u, x, y, f, ctx, span);
    auto n = limits::count(P, span);
    if (!n) return std::unexpected(std::move(n.error()));
    if (is_scalar_dyad(u) && by_kernels(x, y))
      return scalar_table(u, x, y, f, ctx, span);
    auto res = each_cell(P, std::max({ax, ay, P}), u.is_pure(), ctx, [&](std::uint64_t p, Ctx& c) {
      return item_dyad(u, atom_of(x, p / ay), atom_of(y, p % ay), c, span);
    }, span);
    if (!res) return std::unexpected(std::move(res.error()));
    // Characters beside numbers make a mixed array, as a strand of them does.
    if (mixes_kinds(*res)) return assemble_mixed(f, std::move(*res), ctx.cfg.fill, span);
    return assemble_items(f, std::move(*res), span);
  }
  const RankTriple rk = u.ranks();
  const std::uint64_t lc = cell_rank(rk[1], x0.rank()), rc = cell_rank(rk[2], y0.rank());
  const std::size_t fx = x0.rank() - lc, fy = y0.rank() - rc;
  Shape f(x0.shape.begin(), x0.shape.begin() + fx);
  f.insert(f.end(), y0.shape.begin(), y0.shape.begin() + fy);
  const std::uint64_t nx = prod(x0.shape, 0, fx), ny = prod(y0.shape, 0, fy);
  const std::uint64_t P = nx * ny;
  if (P == 0) return empty_table(u, x0, y0, f, ctx, span);
  if (f.empty()) return u.dyad(x0, y0, ctx, span);
  auto n = limits::count(P, span);
  if (!n) return std::unexpected(std::move(n.error()));
  const Array x = rm(x0), y = rm(y0);
  if (is_scalar_dyad(u) && by_kernels(x, y))
    return scalar_table(u, x, y, f, ctx, span);
  auto res = each_cell(P, std::max({x.count(), y.count(), P}), u.is_pure(), ctx, [&](std::uint64_t p, Ctx& c) {
    return u.dyad(x.cell_at(fx, p / ny), y.cell_at(fy, p % ny), c, span);
  }, span);
  if (!res) return std::unexpected(std::move(res.error()));
  return assemble(f, std::move(*res), span);
}

namespace {

Result<Array> inner_fold(const Verb& u, bool apl, const Array& r, Ctx& ctx, Span span) {
  auto f = u.monad(r, ctx, span);
  if (!f) return f;
  if (apl && ctx.cfg.rules.inner_each == rules::InnerEach::OnFold && f->kind() == DataKind::Box)
    return boxed_elements(*f);
  return f;
}

Result<Array> inner_cells(const Verb& u, const Verb& v, bool apl, const Array& x0, const Array& y, Ctx& ctx,
                          Span span) {
  const std::int64_t lr = v.ranks()[1];
  const std::uint64_t c = lr >= 2 ? std::uint64_t(lr) : 1;
  if (x0.rank() <= c) {
    auto r = v.dyad(x0, y, ctx, span);
    if (!r) return r;
    return inner_fold(u, apl, *r, ctx, span);
  }
  const Array x = rm(x0);
  const std::size_t fx = x.rank() - c;
  const Shape f(x.shape.begin(), x.shape.begin() + fx);
  const std::uint64_t N = prod(x.shape, 0, fx);
  if (N == 0) return empty_frame(f);
  auto res = each_cell(N, std::max(x.count(), y.count()), u.is_pure() && v.is_pure(), ctx,
                       [&](std::uint64_t i, Ctx& cx) -> Result<Array> {
                         auto r = v.dyad(x.cell_at(fx, i), y, cx, span);
                         if (!r) return r;
                         return inner_fold(u, apl, *r, cx, span);
                       });
  if (!res) return std::unexpected(std::move(res.error()));
  if (apl && ctx.cfg.rules.inner_each == rules::InnerEach::OnPair) return assemble_items(f, std::move(*res), span);
  return assemble(f, std::move(*res), span);
}

Result<Array> row_by_column(const Verb& u, const Verb& g, const Array& x0, const Array& y0, Ctx& ctx, Span span) {
  if (x0.rank() >= 1 && y0.rank() >= 1 && x0.shape.back() != y0.shape[0])
    return fail(ErrorKind::Length,
                "inner product over " + std::to_string(x0.shape.back()) + " and " + std::to_string(y0.shape[0]) +
                    " elements",
                span);
  const Array x = rm(x0), y = rm(y0);
  const std::uint64_t k = x.rank() >= 1 ? x.shape.back() : (y.rank() >= 1 ? y.shape[0] : 1);
  Shape S(x.shape.begin(), x.rank() ? x.shape.end() - 1 : x.shape.end());
  if (y.rank()) S.insert(S.end(), y.shape.begin() + 1, y.shape.end());
  const std::uint64_t R = x.rank() ? prod(x.shape, 0, x.rank() - 1) : 1;
  const std::uint64_t C = y.rank() ? prod(y.shape, 1, y.rank()) : 1;
  const std::uint64_t N = R * C;
  if (N == 0) return empty_frame(S);
  const bool on_pair = ctx.cfg.rules.inner_each == rules::InnerEach::OnPair;
  const Verb each = on_pair ? Verb(form::Each{box(g), BoxRule::ExceptSimpleScalar}) : g;
  auto res = each_cell(N, std::max(x.count(), y.count()), u.is_pure() && g.is_pure(), ctx,
                       [&](std::uint64_t n, Ctx& cx) -> Result<Array> {
                         const std::uint64_t i = n / C, j = n % C;
                         Data l = Data::empty(x.kind()), r = Data::empty(y.kind());
                         for (std::uint64_t t = 0; t < k; ++t) {
                           l.push_from(x.data, x.rank() ? i * k + t : 0);
                           r.push_from(y.data, y.rank() ? t * C + j : 0);
                         }
                         auto v = each.dyad(Array(Shape{k}, std::move(l)), Array(Shape{k}, std::move(r)), cx, span);
                         if (!v) return v;
                         return inner_fold(u, true, *v, cx, span);
                       });
  if (!res) return std::unexpected(std::move(res.error()));
  if (on_pair) return assemble_items(S, std::move(*res), span);
  return assemble(S, std::move(*res), span);
}

}  // namespace

namespace {

// The rows of a boolean table (rows x k, row-major bytes) as bits, `words` words a row.
std::vector<std::uint64_t> row_bits(const std::uint8_t* t, std::uint64_t rows, std::uint64_t k, std::uint64_t words) {
  std::vector<std::uint64_t> out(rows * words, 0);
  for (std::uint64_t r = 0; r < rows; ++r) {
    limits::poll_work(k);
    for (std::uint64_t j = 0; j < k; ++j) out[r * words + j / 64] |= std::uint64_t(t[r * k + j]) << (j % 64);
  }
  return out;
}

// The columns of a boolean table (k x cols) as bits, `words` words a column: the columns of 64
// rows at a time are gathered in one word each, read row by row.
std::vector<std::uint64_t> column_bits(const std::uint8_t* t, std::uint64_t k, std::uint64_t cols,
                                       std::uint64_t words) {
  std::vector<std::uint64_t> out(cols * words), part(cols);
  for (std::uint64_t w = 0; w < words; ++w) {
    limits::poll_work(64 * cols);
    std::fill(part.begin(), part.end(), 0);
    for (std::uint64_t j = w * 64; j < std::min(k, w * 64 + 64); ++j) {
      const std::uint8_t* row = t + j * cols;
      for (std::uint64_t c = 0; c < cols; ++c) part[c] |= std::uint64_t(row[c]) << (j % 64);
    }
    for (std::uint64_t c = 0; c < cols; ++c) out[c * words + w] = part[c];
  }
  return out;
}

// Products of boolean matrices, +/ . * (or *.) counting and +./ . * (or *.) asking whether any
// pair of ones meets, worked out on bits: on booleans * and *. are both "and", and +. is "or".
// None for other verbs or kinds, and for an empty inner length, whose reduction is the general one's.
std::optional<Array> boolean_product(const Verb& u, const Verb& v, const Array& x0, const Array& y0) {
  const auto* red = u.as<form::Reduce>();
  if (!red || !(scalar_dyad_is(v, ScalarDyad::Mul) || scalar_dyad_is(v, ScalarDyad::Lcm))) return std::nullopt;
  const bool count = scalar_dyad_is(*red->u, ScalarDyad::Add);
  if (!count && !scalar_dyad_is(*red->u, ScalarDyad::Gcd)) return std::nullopt;
  if (x0.kind() != DataKind::Bool || y0.kind() != DataKind::Bool || x0.rank() == 0 || y0.rank() == 0 ||
      x0.shape.back() != y0.shape[0] || x0.shape.back() == 0)
    return std::nullopt;
  const std::uint64_t R = prod(x0.shape, 0, x0.rank() - 1), k = x0.shape.back(), C = prod(y0.shape, 1, y0.rank());
  if (R == 0 || C == 0 || R * C / C != R || !limits::count(R * C, Span{})) return std::nullopt;
  Shape S(x0.shape.begin(), x0.shape.end() - 1);
  S.insert(S.end(), y0.shape.begin() + 1, y0.shape.end());
  const Array x = rm(x0), y = rm(y0);
  const std::uint64_t words = (k + 63) / 64;
  const std::vector<std::uint64_t> a = row_bits(x.data.view<std::uint8_t>().data(), R, k, words);
  const std::vector<std::uint64_t> bt = column_bits(y.data.view<std::uint8_t>().data(), k, C, words);
  const auto& kern = simd::kernels();
  array::Fresh<std::int64_t> out(R * C);
  par::fill_rows_into<std::int64_t>(out.span(), R, C, R * C * words,
                                    [&](std::uint64_t r0, std::span<std::int64_t> part) {
                                      kern.matmul_bits(a.data(), bt.data(), words, C, r0, part.data(), part.size());
                                    });
  if (count) return Array(S, Data(std::move(out).into_buf()));
  const std::span<const std::int64_t> n = out.span();
  array::Fresh<std::uint8_t> any(R * C);
  par::fill_into(any.span(), [&](std::uint64_t start, std::span<std::uint8_t> chunk) {
    for (std::uint64_t i = 0; i < chunk.size(); ++i) chunk[i] = n[start + i] != 0;
    return true;
  });
  return Array(S, Data(std::move(any).into_buf()));
}

}  // namespace

Result<Array> inner_product(const Verb& u, const Verb& v, bool apl, const Array& x0, const Array& y0, Ctx& ctx,
                            Span span) {
  if (auto r = boolean_product(u, v, x0, y0)) return std::move(*r);
  const auto* red = u.as<form::Reduce>();
  if (red && scalar_dyad_is(*red->u, ScalarDyad::Add) && scalar_dyad_is(v, ScalarDyad::Mul) && x0.rank() >= 1 &&
      y0.rank() >= 1 && x0.shape.back() == y0.shape[0]) {
    Shape S(x0.shape.begin(), x0.shape.end() - 1);
    S.insert(S.end(), y0.shape.begin() + 1, y0.shape.end());
    const std::uint64_t R = prod(x0.shape, 0, x0.rank() - 1), k = x0.shape.back(),
                        C = prod(y0.shape, 1, y0.rank());
    if (limits::count(R * C, span) && (R == 0 || C == 0 || R * C / C == R)) {
      const Array x = rm(x0), y = rm(y0);
      const DataKind kx = x.kind(), ky = y.kind();
      auto small_int = [](DataKind d) { return d == DataKind::Bool || d == DataKind::I64; };
      if (small_int(kx) && small_int(ky)) {
        auto a = x.to_i64_vec(), b = y.to_i64_vec();
        if (a && b)
          if (auto r = matmul_whole(*a, *b, R, k, C)) return Array(S, Data(std::move(*r)));
      }
      // Exact arguments keep an exact product.
      auto exact = [](DataKind d) { return d == DataKind::Bool || d == DataKind::I64 || d == DataKind::Ext ||
                                           d == DataKind::Rat; };
      if (exact(kx) && exact(ky) && (kx == DataKind::Ext || kx == DataKind::Rat || ky == DataKind::Ext ||
                                     ky == DataKind::Rat)) {
        if (kx == DataKind::Rat || ky == DataKind::Rat) {
          auto a = as_vec<exact::Rat>(x, DataKind::Rat), b = as_vec<exact::Rat>(y, DataKind::Rat);
          if (a && b)
            if (auto r = exact_product(*a, *b, R, k, C)) return Array(S, Data(std::move(*r)));
        } else {
          auto a = as_vec<mpz_class>(x, DataKind::Ext), b = as_vec<mpz_class>(y, DataKind::Ext);
          if (a && b) return Array(S, Data(exact_product(*a, *b, R, k, C)));
        }
      }
      if (kx != DataKind::Complex && ky != DataKind::Complex) {
        // Float arguments are read where they lie; the others are converted once.
        std::optional<std::vector<double>> ca, cb;
        auto floats = [](const Array& z, std::optional<std::vector<double>>& copy)
            -> std::optional<std::span<const double>> {
          if (const auto* f = z.data.get<double>()) return f->as_slice();
          copy = z.to_f64_vec();
          if (!copy) return std::nullopt;
          return std::span<const double>(*copy);
        };
        auto a = floats(x, ca), b = floats(y, cb);
        // J's zero times an infinity is 0, which the plain kernel does not give; such
        // arguments take the cell-wise road, which costs the scan only for the rest.
        if (a && b && (apl || (all_finite(*a) && all_finite(*b))))
          return Array(S, Data(matrix_product(*a, *b, R, k, C)));
      }
    }
  }
  if (!apl) return inner_cells(u, v, false, x0, y0, ctx, span);
  if (const Prim* p = v.prim(); p && p->dyad.code == DyadOp::Scalar) {
    const bool saved = ctx.cfg.apl_agreement;
    ctx.cfg.apl_agreement = false;
    auto r = inner_cells(u, v, true, x0, y0, ctx, span);
    ctx.cfg.apl_agreement = saved;
    return r;
  }
  return row_by_column(u, v, x0, y0, ctx, span);
}

double determinant_lu(std::vector<double>& m, std::uint64_t n) {
  double det = 1.0;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t p = i;
    for (std::uint64_t r = i + 1; r < n; ++r)
      if (std::fabs(m[r * n + i]) > std::fabs(m[p * n + i])) p = r;
    if (m[p * n + i] == 0) return 0.0;
    if (p != i) {
      for (std::uint64_t c = 0; c < n; ++c) std::swap(m[p * n + c], m[i * n + c]);
      det = -det;
    }
    det = det * m[i * n + i];
    if (i + 1 == n) break;
    limits::poll_work((n - i) * (n - i));
    for (std::uint64_t r = i + 1; r < n; ++r) {
      const double factor = m[r * n + i] / m[i * n + i];
      if (factor == 0) continue;
      for (std::uint64_t c = i; c < n; ++c) {
        const double t = m[i * n + c] * factor;
        m[r * n + c] = m[r * n + c] - t;
      }
    }
  }
  return det;
}

namespace {

using Memo = std::unordered_map<std::uint64_t, Array>;

Result<Array> minors(const Verb& u, const Verb& v, const Array& y, std::uint64_t columns, std::uint64_t rows,
                     std::uint64_t mask, Memo& memo, Ctx& ctx, Span span) {
  if (auto it = memo.find(mask); it != memo.end()) return it->second;
  limits::poll_work(rows);
  const std::uint64_t depth = rows - std::uint64_t(std::popcount(mask));
  Result<Array> r;
  auto elem = [&](std::uint64_t i) { return Array(Shape{}, y.data.slice(i * columns + depth, i * columns + depth + 1)); };
  if (depth >= columns) {
    auto id = reduce_identity(v, 1, false);
    if (!id) return std::unexpected(Error::not_yet("the identity element of " + v.name() + " (a determinant with no columns)", span));
    r = Array(Shape{}, std::move(*id));
  } else if (depth + 1 == columns || mask == 0) {
    std::vector<Array> items;
    if (depth + 1 == columns)
      for (std::uint64_t i = 0; i < rows; ++i)
        if (mask >> i & 1) items.push_back(elem(i));
    const std::uint64_t n_items = items.size();
    Result<Array> list = items.empty() ? Result<Array>(Array(Shape{0}, Data(std::vector<std::int64_t>{})))
                                       : assemble(Shape{n_items}, std::move(items), span);
    if (!list) return list;
    r = u.monad(*list, ctx, span);
  } else {
    std::vector<Array> terms;
    for (std::uint64_t i = 0; i < rows; ++i) {
      if (!(mask >> i & 1)) continue;
      auto minor = minors(u, v, y, columns, rows, mask & ~(std::uint64_t(1) << i), memo, ctx, span);
      if (!minor) return minor;
      auto t = v.dyad(elem(i), *minor, ctx, span);
      if (!t) return t;
      terms.push_back(std::move(*t));
    }
    const std::uint64_t n_terms = terms.size();
    auto list = assemble(Shape{n_terms}, std::move(terms), span);
    if (!list) return list;
    r = u.monad(*list, ctx, span);
  }
  if (!r) return r;
  memo.emplace(mask, *r);
  return r;
}

}  // namespace

Result<Array> determinant(const Verb& u, const Verb& v, bool apl, const Array& y0, Ctx& ctx, Span span) {
  if (apl) return fail(ErrorKind::Domain, "an inner product has no monadic meaning in APL", span);
  const Array y = rm(y0);
  if (y.rank() > 2) {
    const std::size_t fr = y.rank() - 2;
    const Shape f(y.shape.begin(), y.shape.begin() + fr);
    const std::uint64_t N = prod(y.shape, 0, fr);
    if (N == 0) return empty_frame(f);
    auto res = each_cell(N, y.count(), u.is_pure() && v.is_pure(), ctx, [&](std::uint64_t i, Ctx& c) {
      return determinant(u, v, apl, y.cell_at(fr, i), c, span);
    });
    if (!res) return std::unexpected(std::move(res.error()));
    return assemble(f, std::move(*res), span);
  }
  const std::uint64_t rows = y.rank() == 0 ? 1 : y.shape[0];
  const std::uint64_t columns = y.rank() == 2 ? y.shape[1] : 1;
  const auto* red = u.as<form::Reduce>();
  const DataKind k = y.kind();
  if (red && scalar_dyad_is(*red->u, ScalarDyad::Sub) && scalar_dyad_is(v, ScalarDyad::Mul) && rows == columns &&
      rows >= 3 && (k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64)) {
    auto m = y.to_f64_vec();
    if (m) return Array::scalar_f64(determinant_lu(*m, rows));
  }
  if (rows > 16)
    return std::unexpected(Error::not_yet(
        "a determinant of more than 16 rows by minors (only -/ . * over machine numbers has a direct method)", span));
  Memo memo;
  const std::uint64_t all = rows == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << rows) - 1;
  return minors(u, v, y, columns, rows, all, memo, ctx, span);
}

}  // namespace vorn::verb
