// The scalar monads over whole arrays: pervasion into boxes (APL), the empty-result kinds (J),
// the complex path, the exact path for extended and rational data, and the real path with its
// integer attempt and float re-run.
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "array/fresh.hpp"
#include "complex/complex.hpp"
#include "exact/numtheory.hpp"
#include "limits/exact_bytes.hpp"
#include "par/fill.hpp"
#include "par/map.hpp"
#include "rules/round.hpp"
#include "simd/kernels.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/atom.hpp"
#include "verb/scalar/dyad_tasks.hpp"
#include "verb/scalar/elementwise.hpp"
#include "verb/scalar/exact_ops.hpp"
#include "verb/scalar/gamma.hpp"
#include "verb/scalar/pervade.hpp"
#include "verb/scalar/scalar.hpp"
#include "verb/core/monads.hpp"
#include "verb/core/views.hpp"

namespace vorn::verb {

namespace {

using complex::Cx;
using M = ScalarMonad;

constexpr double PI = 3.141592653589793;
constexpr double TINY = 4.9406564584124654e-324;
constexpr double INF = std::numeric_limits<double>::infinity();

bool numeric(DataKind k) { return array::is_numeric(k); }

// Not of booleans: the truth function "not x", with the argument on both sides.
Data negated_booleans(const Data& d) {
  const simd::Operand y = side(d.view<std::uint8_t>(), 0, 1);
  constexpr std::uint8_t NOT_X = 12;
  return truth_bool_data(NOT_X, y, y, d.len());
}

// Element functions are pure, so the pool may carry them in any order. Plain results are
// written chunk by chunk into fresh storage, in loops the compiler can widen.
template <class T, class F>
Data map_to(std::span<const T> v, F f) {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  if constexpr (array::PLAIN_ELEM<R>) {
    array::Fresh<R> out(v.size());
    par::fill_into(out.span(), [&](std::uint64_t start, std::span<R> chunk) {
      const T* x = v.data() + start;
      for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = f(x[k]);
      return true;
    });
    return Data(std::move(out).into_buf());
  } else {
    return Data(par::map(v, f));
  }
}

// The same for a rule that can fail: f gives the element and clears `ok` when it failed;
// none when an element failed.
template <class R, class T, class F>
std::optional<Data> try_map_to(std::span<const T> v, F f) {
  array::Fresh<R> out(v.size());
  const bool ok = par::fill_into(out.span(), [&](std::uint64_t start, std::span<R> chunk) {
    const T* x = v.data() + start;
    bool all = true;
    for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = f(x[k], all);
    return all;
  });
  if (!ok) return std::nullopt;
  return Data(std::move(out).into_buf());
}

// The monads with per-level kernels: the same element rules, written once per level without a
// call per element, into fresh memory that the pool's chunks fault in where they write it.
bool has_f64_kernel(M op) {
  switch (op) {
    case M::Neg: case M::Abs: case M::Square: case M::Sqrt: case M::Exp: case M::Inc: case M::Dec:
    case M::Double: case M::Halve: case M::OneMinus: case M::Recip: return true;
    default: return false;
  }
}
bool has_i64_kernel(M op) {
  switch (op) {
    case M::Neg: case M::Abs: case M::Square: case M::Inc: case M::Dec: case M::Double: case M::OneMinus: return true;
    default: return false;
  }
}

// Square roots, exponentials and reciprocals cost enough per element to pay for the pool on
// smaller arrays than the rest, which are one cheap operation each.
std::uint64_t f64_kernel_from(M op) {
  return op == M::Sqrt || op == M::Exp || op == M::Recip ? par::PARALLEL_MIN : par::LIGHT_PARALLEL_MIN;
}

// A NaN is an ordinary result here (zeros were refused before); without_nan, when given, says
// whether no result is a NaN.
Data f64_kernel_map(M op, std::span<const double> v, const rules::Tol& t, bool* without_nan = nullptr) {
  array::Fresh<double> out(v.size());
  const simd::Kernels& kk = simd::kernels();
  const bool clean = par::fill_into(out.span(), [&](std::uint64_t start, std::span<double> chunk) {
    return kk.block_monad_f64(static_cast<std::uint8_t>(op), v.data() + start, chunk.size(), chunk.data(),
                              chunk.size(), t.ct, t.by_smaller);
  }, f64_kernel_from(op));
  if (without_nan != nullptr) *without_nan = clean;
  return Data(std::move(out).into_buf());
}

// The same written over `spare`, float data of y's length that nothing else holds: None where
// the whole path is to decide (a square root, which may leave the reals; an APL reciprocal,
// which first looks for zeros).
std::optional<Data> f64_kernel_over(M op, Array& spare, const rules::Tol& t) {
  if (!has_f64_kernel(op) || op == M::Sqrt || (op == M::Recip && !t.by_smaller)) return std::nullopt;
  if (spare.kind() != DataKind::F64 || spare.sparse || spare.proto) return std::nullopt;
  auto own = spare.data.get<double>()->sole();
  if (!own || own->empty()) return std::nullopt;
  const double* v = own->data();
  const simd::Kernels& kk = simd::kernels();
  (void)try_fill_over<double>(*own, [&](std::uint64_t start, std::span<double> block) {
    kk.block_monad_f64(static_cast<std::uint8_t>(op), v + start, block.size(), block.data(), block.size(), t.ct,
                       t.by_smaller);
    return std::optional<Error>();
  }, f64_kernel_from(op));
  return std::move(spare.data);
}

// None when an element leaves 64 bits.
std::optional<Data> i64_kernel_map(M op, std::span<const std::int64_t> v) {
  array::Fresh<std::int64_t> out(v.size());
  const simd::Kernels& kk = simd::kernels();
  const bool ok = par::fill_into(out.span(), [&](std::uint64_t start, std::span<std::int64_t> chunk) {
    return kk.block_monad_i64(static_cast<std::uint8_t>(op), v.data() + start, chunk.data(), chunk.size());
  }, par::LIGHT_PARALLEL_MIN);
  if (!ok) return std::nullopt;
  return Data(std::move(out).into_buf());
}

// The integer rule, or none when an element leaves 64 bits.
template <class F>
std::optional<Data> try_ints(std::span<const std::int64_t> v, F f) {
  auto out = par::try_map(v, f);
  if (!out) return std::nullopt;
  return Data(std::move(*out));
}

using rules::tol_ceil;
using rules::tol_floor;

Cx exp_guarded(double e, double angle) {
  if (e <= TINY) return {0, 0};
  const double c = std::cos(angle), s = std::sin(angle);
  return {c == 0 ? 0.0 : e * c, s == 0 ? 0.0 : e * s};
}

Cx cx_signum(Cx z, const rules::Tol& t) {
  const double m = std::hypot(z.real(), z.imag());
  if (t.by_smaller && t.ct > m) return {0, 0};
  if (m == 0) return {0, 0};
  if (std::isinf(m) && !std::isnan(z.real()) && !std::isnan(z.imag())) {
    // Infinite magnitude: the direction comes from the signs of the infinite parts alone.
    const double re = std::isinf(z.real()) ? std::copysign(1.0, z.real()) : 0.0;
    const double im = std::isinf(z.imag()) ? std::copysign(1.0, z.imag()) : 0.0;
    const double n = std::hypot(re, im);
    return {re / n, im / n};
  }
  return {z.real() / m, z.imag() / m};
}

Cx cx_square(Cx z) {
  const double re = z.real(), im = z.imag();
  const double p = complex::zmul(re, im);
  return {re * re - im * im, 2 * p};
}

Cx cx_one(M op, Cx z) {
  const double re = z.real(), im = z.imag();
  switch (op) {
    case M::Conj: return {re, -im};
    case M::Neg: return {-re, -im};
    case M::Recip: return complex::recip(z);
    case M::Sqrt: return complex::sqrt(z);
    case M::Exp: return complex::exp(z);
    case M::Floor: return complex::floor(z);
    case M::Ceil: return complex::ceil(z);
    case M::OneMinus: return {1 - re, -im};
    case M::Inc: return {re + 1, im};
    case M::Dec: return {re - 1, im};
    case M::Double: return {re + re, im + im};
    case M::Halve: return {re * 0.5, im * 0.5};
    case M::Square: return cx_square(z);
    case M::Ln: return complex::ln(z);
    case M::Pi: return {re * PI, im * PI};
    case M::Factorial: return complex::factorial(z);
    case M::Imaginary: return {complex::zmul(0, re) - im, complex::zmul(0, im) + re};
    case M::Polar: return exp_guarded(std::exp(-im), re);
    default: return z;
  }
}

struct Job {
  const Array& y;
  const EvalCfg& cfg;
  Span span;
  Layout layout() const { return y.rank() >= 2 ? y.layout : Layout::RowMajor; }
  Array done(Data d) const { return Array(y.shape, std::move(d), layout()); }
};

Result<Array> complex_path(M op, const Job& j) {
  std::vector<Cx> scratch;
  const std::span<const Cx> v = borrow_cx(j.y.data, scratch);
  if (j.y.count() != 0 && v.empty()) return std::unexpected(wrong_type(j.y.kind(), j.span));
  if (op == M::Exp || op == M::Polar) {
    for (Cx z : v) {
      const double e = op == M::Exp ? std::exp(z.real()) : std::exp(-z.imag());
      if (e > TINY || std::isnan(e))
        if (auto err = turns(j.span, op == M::Exp ? z.imag() : z.real())) return std::unexpected(std::move(*err));
    }
  }
  if (op == M::Not) return fail(ErrorKind::Domain, "logical negation needs values of 0 or 1", j.span);
  const rules::Tol& t = j.cfg.tol;
  if (op == M::Signum) return j.done(map_to(v, [&](Cx z) { return cx_signum(z, t); }));
  if (op == M::Abs) return j.done(map_to(v, [](Cx z) { return std::hypot(z.real(), z.imag()); }));
  return j.done(map_to(v, [op](Cx z) { return cx_one(op, z); }));
}

// Integer rules with the float rule as the fallback.
std::optional<std::int64_t> int_rule(M op, std::int64_t x) {
  std::int64_t r;
  switch (op) {
    case M::Neg: if (__builtin_sub_overflow(std::int64_t{0}, x, &r)) return std::nullopt; return r;
    case M::Abs: if (x == INT64_MIN) return std::nullopt; return x < 0 ? -x : x;
    case M::OneMinus: if (__builtin_sub_overflow(std::int64_t{1}, x, &r)) return std::nullopt; return r;
    case M::Inc: if (__builtin_add_overflow(x, std::int64_t{1}, &r)) return std::nullopt; return r;
    case M::Dec: if (__builtin_sub_overflow(x, std::int64_t{1}, &r)) return std::nullopt; return r;
    case M::Double: if (__builtin_add_overflow(x, x, &r)) return std::nullopt; return r;
    case M::Square: if (__builtin_mul_overflow(x, x, &r)) return std::nullopt; return r;
    default: return std::nullopt;
  }
}

double float_rule(M op, double x, const rules::Tol& t) {
  switch (op) {
    case M::Conj: return x;
    case M::Neg: return -x;
    case M::Recip: return 1 / x;
    case M::Sqrt: return std::sqrt(x);
    case M::Exp: return std::exp(x);
    case M::Abs: return std::fabs(x);
    case M::Floor: return tol_floor(x, t);
    case M::Ceil: return tol_ceil(x, t);
    case M::OneMinus: return 1 - x;
    case M::Inc: return x + 1;
    case M::Dec: return x - 1;
    case M::Double: return x + x;
    case M::Halve: return x * 0.5;
    case M::Square: return x * x;
    case M::Ln: return std::log(x);
    case M::Pi: return x * PI;
    case M::Factorial: {
      const double r = factorial(x);
      if (t.by_smaller && std::isnan(r) && !std::isnan(x) && x != -INF) return INF;
      return r;
    }
    default: return x;
  }
}

// The elements as floats: float data in place, booleans and integers widened into `widened`
// in one pass, exact numbers into `scratch`.
Result<std::span<const double>> as_f64(const Array& y, std::optional<Data>& widened, std::vector<double>& scratch,
                                       Span span) {
  if (!numeric(y.kind()) || y.kind() == DataKind::Complex) return std::unexpected(wrong_type(y.kind(), span));
  const auto to_double = [](auto x) { return static_cast<double>(x); };
  if (y.kind() == DataKind::Bool) return (widened = map_to(y.data.view<std::uint8_t>(), to_double))->view<double>();
  if (y.kind() == DataKind::I64) return (widened = map_to(y.data.view<std::int64_t>(), to_double))->view<double>();
  return borrow_f64(y.data, scratch);
}

Result<Array> real_path(M op, const Job& j) {
  const Array& y = j.y;
  const DataKind k = y.kind();
  const rules::Tol& t = j.cfg.tol;
  const bool is_bool = k == DataKind::Bool, is_int = k == DataKind::I64, is_float = k == DataKind::F64;
  if (op == M::Conj) {
    if (!numeric(k)) return std::unexpected(wrong_type(k, j.span));
    return y;
  }
  if (is_bool && (op == M::Signum || op == M::Abs || op == M::Floor || op == M::Ceil || op == M::Sqrt ||
                  op == M::Square))
    return j.done(y.data);
  if (is_bool && op == M::Factorial) return j.done(Data(std::vector<std::uint8_t>(y.count(), 1)));
  if (op == M::Not) {
    const auto bad = [&] { return fail(ErrorKind::Domain, "logical negation needs values of 0 or 1", j.span); };
    if (is_bool) return j.done(negated_booleans(y.data));
    const auto negated = [](auto v, bool& ok) {
      ok = ok && (v == 0 || v == 1);
      return std::uint8_t(v == 0);
    };
    std::optional<Data> out;
    if (is_int) out = try_map_to<std::uint8_t>(y.data.view<std::int64_t>(), negated);
    else if (is_float) out = try_map_to<std::uint8_t>(y.data.view<double>(), negated);
    if (!out) return bad();
    return j.done(std::move(*out));
  }
  if ((op == M::Floor || op == M::Ceil) && is_int) return j.done(y.data);
  if (is_bool) {
    const auto v = y.data.view<std::uint8_t>();
    using I = std::int64_t;
    switch (op) {
      case M::Neg: return j.done(map_to(v, [](std::uint8_t b) { return -I(b); }));
      case M::Inc: return j.done(map_to(v, [](std::uint8_t b) { return I(b) + 1; }));
      case M::Dec: return j.done(map_to(v, [](std::uint8_t b) { return I(b) - 1; }));
      case M::Double: return j.done(map_to(v, [](std::uint8_t b) { return I(b) + I(b); }));
      case M::OneMinus: return j.done(negated_booleans(y.data));
      default: break;
    }
  }
  if (is_int) {
    switch (op) {
      case M::Neg: case M::Abs: case M::OneMinus: case M::Inc: case M::Dec: case M::Double: case M::Square: {
        auto v = y.data.view<std::int64_t>();
        if (has_i64_kernel(op)) {
          if (auto d = i64_kernel_map(op, v)) return j.done(std::move(*d));
        } else if (auto d = try_ints(v, [op](std::int64_t x) { return int_rule(op, x); })) {
          return j.done(std::move(*d));
        }
        return j.done(map_to(v, [&](std::int64_t x) { return float_rule(op, double(x), t); }));
      }
      case M::Signum:
        return j.done(map_to(y.data.view<std::int64_t>(), [](std::int64_t x) { return std::int64_t((x > 0) - (x < 0)); }));
      default: break;
    }
  }
  if (is_float && (op == M::Floor || op == M::Ceil)) {
    auto v = y.data.view<double>();
    const auto round = [&](double x) { return op == M::Floor ? tol_floor(x, t) : tol_ceil(x, t); };
    array::Fresh<std::int64_t> ints(v.size());
    const simd::Kernels& kk = simd::kernels();
    const bool fit = par::fill_into(ints.span(), [&](std::uint64_t start, std::span<std::int64_t> chunk) {
      return kk.round_i64(op == M::Ceil, v.data() + start, chunk.data(), chunk.size(), t);
    }, par::LIGHT_PARALLEL_MIN);
    if (fit) return j.done(Data(std::move(ints).into_buf()));
    return j.done(map_to(v, round));
  }
  if (is_float && op == M::Signum) {
    auto v = y.data.view<double>();
    if (t.by_smaller)
      return j.done(map_to(v, [&](double x) -> std::int64_t {
        if (std::isnan(x) || std::fabs(x) < t.ct) return 0;
        return x > 0 ? 1 : -1;
      }));
    return j.done(map_to(v, [](double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }));
  }
  if (!numeric(k) || k == DataKind::Complex) return std::unexpected(wrong_type(k, j.span));
  std::optional<Data> widened;
  std::vector<double> scratch;
  auto v = as_f64(y, widened, scratch, j.span);
  if (!v) return std::unexpected(std::move(v.error()));
  if (has_f64_kernel(op)) return j.done(f64_kernel_map(op, *v, t));
  Data d = map_to(*v, [&](double x) { return float_rule(op, x, t); });
  if (op == M::Factorial) {
    auto r = d.view<double>();
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (t.by_smaller && std::isnan(r[i]) && !std::isnan((*v)[i]))
        return fail(ErrorKind::Nan, "`! __` has no value", j.span);
      if (!t.by_smaller && !std::isfinite(r[i])) return fail(ErrorKind::Domain, "this factorial has no value", j.span);
    }
  }
  return j.done(std::move(d));
}

bool has_negative(const Array& y) {
  switch (y.kind()) {
    case DataKind::I64: return par::any(y.data.view<std::int64_t>(), [](std::int64_t v) { return v < 0; });
    case DataKind::F64: return par::any(y.data.view<double>(), [](double v) { return v < 0; });
    case DataKind::Ext:
      for (const mpz_class& v : y.data.view<mpz_class>()) if (sgn(v) < 0) return true;
      return false;
    case DataKind::Rat:
      for (const exact::Rat& v : y.data.view<exact::Rat>()) if (sgn(v.num) < 0) return true;
      return false;
    default: return false;
  }
}

bool has_zero(const Array& y) {
  switch (y.kind()) {
    case DataKind::Bool: return par::any(y.data.view<std::uint8_t>(), [](std::uint8_t v) { return v == 0; });
    case DataKind::I64: return par::any(y.data.view<std::int64_t>(), [](std::int64_t v) { return v == 0; });
    case DataKind::F64: return par::any(y.data.view<double>(), [](double v) { return v == 0; });
    case DataKind::Complex: return par::any(y.data.view<Cx>(), [](Cx v) { return v == Cx{}; });
    case DataKind::Ext:
      for (const mpz_class& v : y.data.view<mpz_class>()) if (sgn(v) == 0) return true;
      return false;
    case DataKind::Rat:
      for (const exact::Rat& v : y.data.view<exact::Rat>()) if (sgn(v.num) == 0) return true;
      return false;
    default: return false;
  }
}

// The first whole number whose factorial's digits alone would pass the budget of exact numbers.
std::optional<mpz_class> factorial_too_large(const Array& y) {
  auto past = [](const mpz_class& v) {
    const std::uint64_t bytes = exact::factorial_bytes(v);
    return bytes > limits::exact_budget() || bytes > limits::PRODUCT_BYTES;
  };
  if (y.kind() == DataKind::Ext) {
    for (const mpz_class& v : y.data.view<mpz_class>()) if (past(v)) return v;
  } else {
    for (const exact::Rat& v : y.data.view<exact::Rat>()) if (v.den == 1 && past(v.num)) return v.num;
  }
  return std::nullopt;
}

Result<Array> pervade_monad(M op, const Array& y, const EvalCfg& cfg, Span span) {
  using Step = Result<std::variant<Array, PervadeSplit<Array>>>;
  auto step = [&](Array& v) -> Step {
    if (v.kind() != DataKind::Box) {
      auto answer = scalar_monad(op, v, cfg, span);
      if (!answer) return std::unexpected(std::move(answer.error()));
      return std::move(*answer);
    }
    const Array a = v.densified().to_row_major();
    PervadeSplit<Array> split{a.shape, {}};
    auto boxes = a.data.view<Array>();
    split.children.reserve(boxes.size());
    for (const Array& box : boxes) split.children.push_back(box.to_row_major());
    return split;
  };
  return pervade_nodes(y, step, span);
}

// A plain integer or float atom under a monad that the whole path gives to its kernel on every
// element: the kernel on the one element, without the block and the pool around it. None where
// the whole path would decide otherwise (an integer step that overflows, a root, a reciprocal).
std::optional<Atom> kernel_atom(M op, const Array& y, const rules::Tol& t) {
  Atom a;
  if (y.kind() == DataKind::Bool || !atom_of(y, a)) return std::nullopt;
  return scalar_monad_atom(op, a, t);
}

}  // namespace

std::optional<Atom> scalar_monad_atom(M op, const Atom& y, const rules::Tol& t) {
  const simd::Kernels& kk = simd::kernels();
  if (op == M::Floor || op == M::Ceil) {
    // Booleans and integers are their own floor; a float's is an integer where it fits, as
    // the whole path's rounding kernel gives it, else the float rule's.
    if (y.kind != DataKind::F64) return y;
    std::int64_t r = 0;
    if (kk.round_i64(op == M::Ceil, &y.f, &r, 1, t)) return Atom{DataKind::I64, r, 0};
    return Atom{DataKind::F64, 0, op == M::Floor ? tol_floor(y.f, t) : tol_ceil(y.f, t)};
  }
  if (y.kind == DataKind::I64 && has_i64_kernel(op)) {
    std::int64_t r = 0;
    if (!kk.block_monad_i64(static_cast<std::uint8_t>(op), &y.i, &r, 1)) return std::nullopt;
    return Atom{DataKind::I64, r, 0};
  }
  // Halving has no integer rule: the whole path reads booleans and integers as floats for it.
  const bool widened = y.kind != DataKind::F64 && op == M::Halve;
  if ((y.kind == DataKind::F64 || widened) && has_f64_kernel(op) && op != M::Sqrt && op != M::Recip) {
    const double v = widened ? double(y.i) : y.f;
    double r = 0;
    kk.block_monad_f64(static_cast<std::uint8_t>(op), &v, 1, &r, 1, t.ct, t.by_smaller);
    return Atom{DataKind::F64, 0, r};
  }
  return std::nullopt;
}

Result<Array> scalar_monad(ScalarMonad op, const Array& y0, const EvalCfg& cfg, Span span, Array* spare) {
  // The answer is made as the result, with no optional array between.
  if (auto a = kernel_atom(op, y0, cfg.tol)) return a->answer();
  if (spare == &y0) {
    const Layout layout = y0.rank() >= 2 ? y0.layout : Layout::RowMajor;  // as the real path's result
    if (auto d = f64_kernel_over(op, *spare, cfg.tol)) return Array(y0.shape, std::move(*d), layout);
  }
  const bool apl = cfg.rules.is_apl();
  if (apl && y0.kind() == DataKind::Box) return pervade_monad(op, y0, cfg, span);
  const Array y = y0.sparse ? y0.densified() : y0;
  const DataKind k = y.kind();
  const std::uint64_t n = y.count();
  if (!apl && n == 0 && op != M::Floor && op != M::Ceil && op != M::Not) {
    const auto kind = empty_monad_type(MonadOp::of_scalar(op), k);
    return Array(y.shape, Data::empty(kind ? *kind : DataKind::F64));
  }
  if (n == 0 && !numeric(k)) return scalar_monad(op, Array(y.shape, Data::empty(DataKind::Bool)), cfg, span);
  const Job j{y, cfg, span};
  // Under APL's rule zero has neither; checked before a path is chosen, so that a negative
  // neighbour sending the list to the complex path cannot turn the error into an infinity.
  if (!cfg.tol.by_smaller && (op == M::Recip || op == M::Ln) && has_zero(y))
    return fail(ErrorKind::Domain, op == M::Recip ? "zero has no reciprocal" : "zero has no logarithm", span);
  if (op == M::Factorial && k == DataKind::Complex) {
    if (auto r = as_real(y)) {
      bool real = true;
      for (Cx z : y.data.view<Cx>()) real = real && z.imag() == 0;
      if (real) return scalar_monad(op, Array(y.shape, r->data, y.layout), cfg, span);
    }
  }
  if (k == DataKind::Complex) return complex_path(op, j);
  if (op == M::Imaginary || op == M::Polar) {
    if (!numeric(k)) return std::unexpected(wrong_type(k, span));
    return complex_path(op, j);
  }
  const bool exact = k == DataKind::Ext || k == DataKind::Rat;
  if (op == M::Ln && exact && exact_beyond_float(y.data)) {
    // Read as floats these would be infinities or zeros; their logarithms are finite.
    const Layout layout = y.rank() >= 2 ? y.layout : Layout::RowMajor;
    const std::uint64_t n = y.data.len();
    if (!has_negative(y)) {
      std::vector<double> out(n);
      for (std::uint64_t i = 0; i < n; ++i) out[i] = scaled_ln(y.data, i);
      return Array(y.shape, Data(std::move(out)), layout);
    }
    std::vector<Cx> out(n);
    const auto negative = [&](std::uint64_t i) {
      return k == DataKind::Ext ? sgn(y.data.view<mpz_class>()[i]) < 0 : sgn(y.data.view<exact::Rat>()[i].num) < 0;
    };
    for (std::uint64_t i = 0; i < n; ++i) out[i] = {scaled_ln(y.data, i), negative(i) ? std::numbers::pi : 0.0};
    return Array(y.shape, Data(std::move(out)), layout);
  }
  if (op == M::Sqrt && k == DataKind::F64) {
    // One pass: a negative element makes a NaN, and only then is the list searched for one.
    bool without_nan = false;
    Data d = f64_kernel_map(op, y.data.view<double>(), cfg.tol, &without_nan);
    if (!without_nan && has_negative(y)) return complex_path(op, j);
    return j.done(std::move(d));
  }
  if ((op == M::Ln || op == M::Sqrt) && has_negative(y)) return complex_path(op, j);
  if (op == M::Factorial && exact) {
    if (auto n = factorial_too_large(y)) {
      const std::string what =
          mpz_sizeinbase(n->get_mpz_t(), 10) <= 40 ? "the factorial of " + n->get_str() : std::string("this factorial");
      const std::uint64_t bytes = exact::factorial_bytes(*n);
      return std::unexpected(bytes > limits::exact_budget() ? limits::past_exact_budget(what, bytes, span)
                                                            : limits::past_one_product(what, bytes, span));
    }
  }
  if (exact) {
    if (auto r = exact_monad(op, y)) return std::move(*r);
  }
  return real_path(op, j);
}

}  // namespace vorn::verb
