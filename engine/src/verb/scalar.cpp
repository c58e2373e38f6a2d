/*
 * Evaluates negation, and five arithmetic and six comparison dyads, over whole arrays. A dyad
 * first passes the code and kind gate, then settles the result shape through agree, and then takes
 * one of four loops: exact integer comparison, tolerant float comparison, boolean, or integer
 * arithmetic. Float arithmetic sits in a closure because two paths end in it: float arguments, and
 * integer arithmetic that overflows. All the loops share one indexing scheme, in which the side
 * with fewer atoms repeats each of them over a run of result cells.
 */
#include "verb/scalar.hpp"

#include <algorithm>
#include <cmath>

#include "limits/limits.hpp"
#include "verb/ctx.hpp"

// Interim scalar primitives: a few codes on boolean, integer and float data, enough for the
// interpreter and the application entry to run. Every other code or kind answers "not supported
// yet"; the scalar-primitive work replaces this file.

namespace vorn::verb {

namespace {

std::string what_dyad(ScalarDyad code) { return "the scalar dyad " + std::string(spelling(code)) + " here"; }

// Code past this test dereferences casts and vector conversions without checking them, so
// admitting another kind here means checking those first.
bool plain_numeric(DataKind k) { return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64; }

// Tolerant equality: within ct of the larger magnitude (by_smaller: the smaller).
bool teq(double a, double b, const Tol& t) {
  // Lets an infinity equal itself before the next line turns infinities away.
  if (a == b) return true;
  // Without this, infinity and 5 would pass the test below for a positive ct, since the difference
  // and the allowance are both infinite.
  if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b)) return false;
  // With ct 0.1, 100 and 111 differ by 11: the larger magnitude allows 11.1 and they are equal,
  // the smaller allows 10 and they are not.
  double m = t.by_smaller ? std::min(std::fabs(a), std::fabs(b)) : std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= t.ct * m;
}

// Frames agree when the shorter shape is a prefix of the longer (J) or one side is a scalar (APL).
Result<Shape> agree(const Array& x, const Array& y, bool apl, Span span) {
  const Shape& a = x.shape;
  const Shape& b = y.shape;
  // Only an empty shape extends here: a one-element list against three elements is a length error.
  if (apl) {
    if (a.empty()) return b;
    if (b.empty() || a == b) return a;
    if (a.size() != b.size()) return fail(ErrorKind::Rank, "the arguments have different ranks", span);
    return fail(ErrorKind::Length, "the arguments have different lengths", span);
  }
  // Shapes 2 and 2 3 agree and give 2 3, while 3 and 2 3 fail on the first axis. Taking the
  // shorter as lo keeps std::equal from reading past the end of hi.
  const Shape& lo = a.size() <= b.size() ? a : b;
  const Shape& hi = a.size() <= b.size() ? b : a;
  if (!std::equal(lo.begin(), lo.end(), hi.begin())) {
    return fail(ErrorKind::Length, "the frames of the arguments do not agree", span);
  }
  return hi;
}

}  // namespace

Result<Array> scalar_monad(ScalarMonad code, const Array& y, const EvalCfg&, Span span) {
  if (code != ScalarMonad::Neg || !plain_numeric(y.kind())) {
    return std::unexpected(Error::not_yet("the scalar monad " + std::string(code_name(code)) + " here", span));
  }
  if (y.kind() == DataKind::F64) {
    auto v = y.data.view<double>();
    std::vector<double> out(v.begin(), v.end());
    for (double& d : out) d = -d;
    return Array(y.shape, Data(std::move(out)));
  }
  // Booleans are widened to integers first, so that negating 1 can give -1.
  auto v = *Array(y.shape, y.data).cast(DataKind::I64);
  auto s = v.data.view<std::int64_t>();
  std::vector<std::int64_t> out;
  std::vector<double> wide;
  bool over = false;
  for (std::int64_t i : s) {
    if (i == INT64_MIN) over = true;
    out.push_back(-i);
  }
  if (over) {
    for (std::int64_t i : s) wide.push_back(-double(i));
    return Array(y.shape, Data(std::move(wide)));
  }
  return Array(y.shape, Data(std::move(out)));
}

Result<Array> scalar_dyad(ScalarDyad code, const Array& x, const Array& y, const EvalCfg& cfg, Span span) {
  const bool arith = code == ScalarDyad::Add || code == ScalarDyad::Sub || code == ScalarDyad::Mul ||
                     code == ScalarDyad::Min || code == ScalarDyad::Max;
  const bool compare = code == ScalarDyad::Eq || code == ScalarDyad::Ne || code == ScalarDyad::Lt ||
                       code == ScalarDyad::Le || code == ScalarDyad::Gt || code == ScalarDyad::Ge;
  if ((!arith && !compare) || !plain_numeric(x.kind()) || !plain_numeric(y.kind())) {
    return std::unexpected(Error::not_yet(what_dyad(code), span));
  }
  auto shape = agree(x, y, cfg.apl_agreement, span);
  if (!shape) return std::unexpected(shape.error());
  // The element count is checked before any result buffer is sized from it.
  auto n = limits::elements(*shape, span);
  if (!n) return std::unexpected(n.error());
  // For shapes 2 and 2 3 there are 6 cells, so rx is 3 and ry is 1, and cell 4 pairs x[1] with
  // y[4]. An empty side makes the result empty too, so the loops never divide by a zero repeat.
  const std::uint64_t nx = x.count(), ny = y.count();
  // Each side repeats its atoms over the cells of the longer frame.
  const std::uint64_t rx = nx ? *n / nx : 0, ry = ny ? *n / ny : 0;
  const bool floats = x.kind() == DataKind::F64 || y.kind() == DataKind::F64;

  if (compare && !floats) {
    // Integers compare exactly: no tolerance, and no rounding through floats.
    auto ix = *x.to_i64_vec(), iy = *y.to_i64_vec();
    std::vector<std::uint8_t> out(*n);
    for (std::uint64_t i = 0; i < *n; ++i) {
      const std::int64_t a = ix[i / rx], b = iy[i / ry];
      switch (code) {
        case ScalarDyad::Eq: out[i] = a == b; break;
        case ScalarDyad::Ne: out[i] = a != b; break;
        case ScalarDyad::Lt: out[i] = a < b; break;
        case ScalarDyad::Le: out[i] = a <= b; break;
        case ScalarDyad::Gt: out[i] = a > b; break;
        default: out[i] = a >= b; break;
      }
    }
    return Array(*shape, Data(std::move(out)));
  }
  // Integer arguments are converted as well, because the overflow fallback reads these vectors.
  auto fx = *x.to_f64_vec(), fy = *y.to_f64_vec();
  if (compare) {
    std::vector<std::uint8_t> out(*n);
    for (std::uint64_t i = 0; i < *n; ++i) {
      double a = fx[i / rx], b = fy[i / ry];
      // Tolerant equality is taken out of the strict comparisons and added to the inclusive ones,
      // so for numbers other than NaN exactly one of Lt, Eq and Gt holds. With a NaN on either
      // side only Ne is true.
      bool eq = teq(a, b, cfg.tol);
      bool r = false;
      switch (code) {
        case ScalarDyad::Eq: r = eq; break;
        case ScalarDyad::Ne: r = !eq; break;
        case ScalarDyad::Lt: r = a < b && !eq; break;
        case ScalarDyad::Le: r = a < b || eq; break;
        case ScalarDyad::Gt: r = a > b && !eq; break;
        default: r = a > b || eq; break;
      }
      out[i] = r;
    }
    return Array(*shape, Data(std::move(out)));
  }
  auto float_result = [&]() {
    std::vector<double> out(*n);
    for (std::uint64_t i = 0; i < *n; ++i) {
      double a = fx[i / rx], b = fy[i / ry];
      switch (code) {
        case ScalarDyad::Add: out[i] = a + b; break;
        case ScalarDyad::Sub: out[i] = a - b; break;
        case ScalarDyad::Mul: out[i] = a * b; break;
        case ScalarDyad::Min: out[i] = std::min(a, b); break;
        default: out[i] = std::max(a, b); break;
      }
    }
    return Array(*shape, Data(std::move(out)));
  };
  if (floats) return float_result();
  // On 0 and 1 the product equals the minimum, so Mul shares the min branch. Add and Sub go on to
  // the integer loop, as 1+1 is 2 and 0-1 is -1.
  if (x.kind() == DataKind::Bool && y.kind() == DataKind::Bool && code != ScalarDyad::Add &&
      code != ScalarDyad::Sub) {
    // Product, minimum and maximum of 0s and 1s stay boolean.
    auto bx = x.data.view<std::uint8_t>(), by = y.data.view<std::uint8_t>();
    std::vector<std::uint8_t> out(*n);
    for (std::uint64_t i = 0; i < *n; ++i) {
      std::uint8_t a = bx[i / rx], b = by[i / ry];
      out[i] = code == ScalarDyad::Max ? std::max(a, b) : std::min(a, b);
    }
    return Array(*shape, Data(std::move(out)));
  }
  auto ix = *x.to_i64_vec(), iy = *y.to_i64_vec();
  std::vector<std::int64_t> out(*n);
  for (std::uint64_t i = 0; i < *n; ++i) {
    std::int64_t a = ix[i / rx], b = iy[i / ry], r = 0;
    bool over = false;
    switch (code) {
      case ScalarDyad::Add: over = __builtin_add_overflow(a, b, &r); break;
      case ScalarDyad::Sub: over = __builtin_sub_overflow(a, b, &r); break;
      case ScalarDyad::Mul: over = __builtin_mul_overflow(a, b, &r); break;
      case ScalarDyad::Min: r = std::min(a, b); break;
      default: r = std::max(a, b); break;
    }
    // The integers computed so far are dropped and every cell is redone in floats, so the result
    // has one kind: a single INT64_MAX + 1 makes all its neighbours doubles too.
    if (over) return float_result();  // an integer result left the 64-bit range
    out[i] = r;
  }
  return Array(*shape, Data(std::move(out)));
}

// Answers "not supported yet" whatever the arguments.
Result<Array> stope(const Array&, const Array&, bool, double, Span span) {
  return std::unexpected(Error::not_yet("the stope (x ^!.s y)", span));
}

}  // namespace vorn::verb
