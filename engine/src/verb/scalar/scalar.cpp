#include "verb/scalar/scalar.hpp"

#include "verb/scalar/atom_dyad.hpp"

#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "par/fill.hpp"
#include "simd/kernels/walk.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/scalar/compare.hpp"
#include "verb/core/ctx.hpp"
#include "verb/scalar/dyad_tasks.hpp"
#include "verb/scalar/elementwise.hpp"
#include "verb/scalar/pervade.hpp"
#include "verb/scalar/exact_ops.hpp"
#include "verb/scalar/lcm_gcd.hpp"
#include "verb/core/views.hpp"

namespace vorn::verb {
namespace {

using array::Complex;

const char* const BOXED_MSG = "cannot do arithmetic on boxed values; open them first (J `>`, APL `⊃`)";
const char* const SYMBOL_MSG = "cannot do arithmetic on symbols; `5 s:` gives their names back";

bool is_comparison(ScalarDyad op) { return op >= ScalarDyad::Eq && op <= ScalarDyad::Ge; }

bool is_order(ScalarDyad op) {
  return op == ScalarDyad::Min || op == ScalarDyad::Max || op == ScalarDyad::Lt || op == ScalarDyad::Le ||
         op == ScalarDyad::Gt || op == ScalarDyad::Ge;
}

DataKind wider(DataKind a, DataKind b) { return a > b ? a : b; }

bool whole(double x) { return x - std::trunc(x) == 0.0; }

// n zeros of a kind.
Data zeros_of(DataKind k, std::uint64_t n) {
  Data d = Data::empty(k);
  for (std::uint64_t i = 0; i < n; ++i) d.push_fill();
  return d;
}

// ---- the typed drivers ----

simd::Operand int_side(const Data& d, std::uint64_t offset, std::uint64_t repeat) {
  if (const auto* b = d.get<std::uint8_t>()) return side(b->as_slice(), offset, repeat);
  return side(d.view<std::int64_t>(), offset, repeat);
}

simd::Operand float_side(const Data& d, std::uint64_t offset, std::uint64_t repeat, std::vector<double>& scratch) {
  if (const auto* b = d.get<std::uint8_t>()) return side(b->as_slice(), offset, repeat);
  if (const auto* b = d.get<std::int64_t>()) return side(b->as_slice(), offset, repeat);
  return side(borrow_f64(d, scratch), offset, repeat);
}

// Position i of the n outputs as (x, y) read as floats, in order, until f says stop.
template <class F>
void each_float_pair(const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right, std::uint64_t rr,
                     std::uint64_t n, F f) {
  std::vector<double> ls, rs;
  const std::span<const double> a = borrow_f64(left, ls), b = borrow_f64(right, rs);
  const simd::Operand l = side(a, lo, lr), r = side(b, 0, rr);
  check_sides(l, r, 0, n);
  simd::walk::each(l, r, 0, n, [&](std::uint64_t, std::uint64_t li, std::uint64_t ri) { return f(a[li], b[ri]); });
}

// Whether powers by one exponent, read by every position, leave the real line, found on the
// elements' own kinds with no floats made of them: never for a whole, infinite or NaN exponent,
// else where some base is negative. None for the kinds this does not read.
std::optional<bool> one_exponent_leaves_reals(const Data& left, std::uint64_t lo, std::uint64_t lr,
                                              const Data& right, std::uint64_t rr, std::uint64_t n) {
  if (n == 0 || right.len() == 0 || (n - 1) / rr != 0) return std::nullopt;
  if (right.kind() == DataKind::Bool || right.kind() == DataKind::I64) return false;
  const auto* e = right.get<double>();
  if (!e) return std::nullopt;
  const double y = e->as_slice()[0];
  if (!std::isfinite(y) || whole(y)) return false;
  const std::uint64_t last = lo + (n - 1) / lr;
  // No early exit, so that the loops run on vectors: a float is below 0 where its bits lie from
  // just past -0 up to -inf (a NaN's lie above).
  const auto any_negative = [&](auto v, auto below) -> std::optional<bool> {
    if (last >= v.size()) return std::nullopt;
    std::uint64_t negative = 0;
    for (std::uint64_t i = lo; i <= last; ++i) negative |= static_cast<std::uint64_t>(below(v[i]));
    return negative != 0;
  };
  if (left.kind() == DataKind::Bool) return false;
  if (const auto* b = left.get<std::int64_t>())
    return any_negative(b->as_slice(), [](std::int64_t x) { return x < 0; });
  if (const auto* b = left.get<double>())
    return any_negative(b->as_slice(), [](double x) {
      return std::bit_cast<std::uint64_t>(x) - 0x8000000000000001ull < 0x7FF0000000000000ull;
    });
  return std::nullopt;
}

bool leaves_reals(ScalarDyad op, double x, double y) {
  switch (op) {
    case ScalarDyad::Pow: return x < 0 && std::isfinite(y) && !whole(y);
    case ScalarDyad::Log: return x < 0 || y < 0;
    case ScalarDyad::Root: return x != 0 && y < 0;
    case ScalarDyad::Circle: {
      if (!whole(x)) return false;
      const double a = std::fabs(y);
      if (x == -12 || x == -11 || x == -8 || x == 8) return true;
      if (x == -7 || x == -2 || x == -1 || x == 0) return a > 1;
      if (x == -6) return y < 1;
      if (x == -4) return a < 1;
      return false;
    }
    default: return false;
  }
}

// The truth function (numbered as m b.) that op is on two booleans whose answer is boolean:
// LCM and GCD in both languages, and in J the dyads whose answers on 0 and 1 are 0 and 1.
std::optional<std::uint8_t> boolean_truth(ScalarDyad op, bool apl) {
  switch (op) {
    case ScalarDyad::Lcm: return 1;  // and
    case ScalarDyad::Gcd: return 7;  // or
    default: break;
  }
  if (apl) return std::nullopt;
  switch (op) {
    case ScalarDyad::Mul:
    case ScalarDyad::Min: return 1;        // and
    case ScalarDyad::Max: return 7;        // or
    case ScalarDyad::Pow: return 11;       // x or not y
    case ScalarDyad::Residue: return 4;    // y and not x
    case ScalarDyad::Binomial: return 13;  // not x or y
    default: return std::nullopt;
  }
}

// The boolean data of integer data that holds only 0 and 1.
std::optional<Data> as_booleans(const Data& d) {
  const auto* b = d.get<std::int64_t>();
  if (!b) return std::nullopt;
  std::span<const std::int64_t> v = b->as_slice();
  std::vector<std::uint8_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != 0 && v[i] != 1) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(v[i]);
  }
  return Data(std::move(out));
}

bool any_complex_part(const Data& d, bool (*test)(double)) {
  for (Complex z : d.view<Complex>())
    if (test(z.real()) || test(z.imag())) return true;
  return false;
}

// Logarithms where an exact operand is out of float range: each side's logarithm is scaled by
// its bit length, then the float rules of the logarithm apply.
Result<Data> huge_exact_log(const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                            std::uint64_t rr, std::uint64_t n, const rules::Tol& tol, Span span) {
  std::vector<double> ls, rs;
  const std::span<const double> a = borrow_f64(left, ls), b = borrow_f64(right, rs);
  std::vector<double> out(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t li = lo + i / lr, ri = i / rr;
    auto v = logarithm_of_logs(tol, span, a[li], b[ri], scaled_ln(right, ri), scaled_ln(left, li));
    if (!v) return std::unexpected(std::move(v.error()));
    out[i] = *v;
  }
  return Data(std::move(out));
}

// The complex logarithms of y to the bases x where an exact operand is out of float range: the
// quotients of the scaled principal logarithms, divided as the complex logarithm divides.
Result<Data> scaled_log_quotients(const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                                  std::uint64_t rr, std::uint64_t n, Span span) {
  std::vector<Complex> lx(n), ly(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    lx[i] = scaled_ln_cx(left, lo + i / lr);
    ly[i] = scaled_ln_cx(right, i / rr);
  }
  return complex_dyad_data(ScalarDyad::DivJ, Data(std::move(ly)), 0, 1, Data(std::move(lx)), 0, 1, n, span);
}

// The path of every result kind but the exact ones.
Result<Data> typed(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                   std::uint64_t rr, std::uint64_t n, const DyadRules& rules, Span span, DataKind k) {
  if (k == DataKind::I64) {
    const bool never_integer = op == ScalarDyad::DivJ || op == ScalarDyad::DivApl || op == ScalarDyad::Log ||
                               op == ScalarDyad::Root || op == ScalarDyad::Circle;
    if (!never_integer) {
      if (auto d = int_dyad_data(op, left, lo, lr, right, rr, n)) return std::move(*d);
    }
  } else if (op == ScalarDyad::Min || op == ScalarDyad::Max) {
    if (k == DataKind::Complex) {
      auto a = real_of(left, rules.tol), b = real_of(right, rules.tol);
      if (a && b) return scalar_dyad_data(op, *a, lo, lr, *b, rr, n, rules, span);
      // Complex numbers have no order, so the complex path would refuse the first element.
      if (n != 0) return std::unexpected(no_complex_order(span));
      return complex_dyad_data(op, left, lo, lr, right, 0, rr, n, span);
    }
    return float_dyad_data(op, left, lo, lr, right, rr, n, rules.tol, span);
  }
  // The roots of floats in one pass, which also finds whether some base leaves the reals.
  if (op == ScalarDyad::Pow && left.kind() == DataKind::F64 && right.kind() == DataKind::F64) {
    std::vector<double> ls, rs;
    if (auto d = real_roots(float_side(left, lo, lr, ls), float_side(right, 0, rr, rs), n)) return std::move(*d);
  }
  const bool complex = k == DataKind::Complex || op == ScalarDyad::MakeComplex || op == ScalarDyad::PolarBy ||
                       pass_leaves_reals(op, left, lo, lr, right, rr, n);
  if (!complex) return float_dyad_data(op, left, lo, lr, right, rr, n, rules.tol, span);
  // Under APL's rule zero has no negative power, also where a neighbour sends the pass to the
  // complex numbers.
  if (op == ScalarDyad::Pow && !rules.tol.by_smaller) {
    bool zero_negative = false;
    if (left.kind() != DataKind::Complex && right.kind() != DataKind::Complex) {
      each_float_pair(left, lo, lr, right, rr, n, [&](double x, double y) {
        zero_negative = x == 0 && y < 0;
        return !zero_negative;
      });
    } else {
      std::vector<Cx> ls, rs;
      const std::span<const Cx> a = borrow_cx(left, ls), b = borrow_cx(right, rs);
      for (std::uint64_t i = 0; i < n && !zero_negative; ++i) {
        const std::uint64_t li = lo + i / lr, ri = i / rr;
        if (li >= a.size() || ri >= b.size()) break;
        zero_negative = a[li] == Cx{} && b[ri].imag() == 0 && b[ri].real() < 0;
      }
    }
    if (zero_negative) return fail(ErrorKind::Domain, "zero has no negative power", span);
  }

  auto c = op == ScalarDyad::Log && (exact_beyond_float(left) || exact_beyond_float(right))
               ? scaled_log_quotients(left, lo, lr, right, rr, n, span)
               : complex_dyad_data(op, left, lo, lr, right, 0, rr, n, span);
  if (!c) return c;
  if (op == ScalarDyad::Circle) {
    if (c->kind() == DataKind::Complex && circle_reads_a_part(left, lo, lr, n)) {
      std::vector<double> re;
      re.reserve(n);
      for (Complex z : c->view<Complex>()) re.push_back(z.real());
      return Data(std::move(re));
    }
  } else if (op == ScalarDyad::Log && rules.apl) {
    if (any_complex_part(*c, [](double v) { return !std::isfinite(v); }))
      return std::unexpected(make_error(ErrorKind::Domain, "this logarithm has no value", span));
  } else if ((op == ScalarDyad::DivJ || op == ScalarDyad::Log) && !rules.apl) {
    if (any_complex_part(*c, [](double v) { return std::isnan(v); }) && !data_holds_nan(left) &&
        !data_holds_nan(right))
      return std::unexpected(make_error(ErrorKind::Nan, "this " + std::string(spelling(op)) + " has no value", span));
  }
  return c;
}

Result<Data> dispatch(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                      std::uint64_t rr, std::uint64_t n, const DyadRules& rules, Span span) {
  const DataKind lk = left.kind(), rk = right.kind();
  if (lk == DataKind::Symbol || rk == DataKind::Symbol) {
    if (is_comparison(op)) return compare_data(op, left, lo, lr, right, rr, n, rules, span);
    if ((op == ScalarDyad::Min || op == ScalarDyad::Max) && lk == rk)
      return std::unexpected(Error::not_yet("the minimum and maximum of symbols", span));
    return std::unexpected(make_error(ErrorKind::Type, SYMBOL_MSG, span));
  }
  if (is_comparison(op)) return compare_data(op, left, lo, lr, right, rr, n, rules, span);
  if (op == ScalarDyad::Log && lk != DataKind::Complex && rk != DataKind::Complex &&
      (exact_beyond_float(left) || exact_beyond_float(right)) && !pass_leaves_reals(op, left, lo, lr, right, rr, n))
    return huge_exact_log(left, lo, lr, right, rr, n, rules.tol, span);
  const bool lcm_gcd = op == ScalarDyad::Lcm || op == ScalarDyad::Gcd;
  if (op == ScalarDyad::Pow && rk == DataKind::F64 && right.len() == 1 && right.view<double>()[0] == 0.5) {
    // 0 and 1 are their own square roots.
    if (lk == DataKind::Bool && lo == 0 && lr == 1 && left.len() == n) return left;
    if (lk == DataKind::Ext || lk == DataKind::Rat) {
      if (auto d = exact_sqrt_data(left, lo, lr, n)) return std::move(*d);
    }
  }
  auto k = arith_type(lk, rk, span);
  if (!k) return std::unexpected(std::move(k.error()));
  if (*k == DataKind::Ext || *k == DataKind::Rat) {
    auto d = exact_dyad_data(op, *k, left, lo, lr, right, 0, rr, n, span);
    if (!d) return std::unexpected(std::move(d.error()));
    if (*d) return std::move(**d);
    // No exact value: the whole operation runs on floats.
    k = DataKind::F64;
  }
  if (lcm_gcd && *k != DataKind::Complex)
    return lcm_gcd_data(op, left, lo, lr, right, rr, n, rules.tol, rules.apl && !rules.gcd_exact, span);
  return typed(op, left, lo, lr, right, rr, n, rules, span, *k);
}

// ---- whole arrays ----

// Sparse sides made dense; storage order is the result's order when it serves both sides: two
// column-major arrays of one shape, or one against an atom, which has no order.
struct Prepared {
  const Array* x;
  const Array* y;
  Layout layout = Layout::RowMajor;
  std::optional<Array> own_x, own_y;  // the sides that had to change; the rest are read in place

  Prepared(const Array& x0, const Array& y0) : x(&x0), y(&y0) {
    if (x0.sparse) x = &own_x.emplace(x0.densified());
    if (y0.sparse) y = &own_y.emplace(y0.densified());
    const auto columns = [](const Array& a) { return a.layout == Layout::ColMajor; };
    const bool same_columns = columns(*x) && columns(*y) && x->shape == y->shape;
    const bool against_atom = (columns(*x) && y->rank() == 0) || (columns(*y) && x->rank() == 0);
    if (same_columns || against_atom) {
      layout = Layout::ColMajor;
    } else {
      if (x->layout != Layout::RowMajor) x = &own_x.emplace(x->to_row_major());
      if (y->layout != Layout::RowMajor) y = &own_y.emplace(y->to_row_major());
    }
  }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
};

bool has_elements(const Array& a) { return a.count() != 0; }
bool non_numeric(DataKind k) { return !array::is_numeric(k); }

// The kind of an empty result.
Result<DataKind> empty_kind(ScalarDyad op, const Array& x, const Array& y, const DyadRules& rules, Span span) {
  const DataKind xk = x.kind(), yk = y.kind();
  const auto widest_numeric = [&] {
    const bool xn = array::is_numeric(xk), yn = array::is_numeric(yk);
    if (!xn && !yn) return DataKind::I64;
    if (!xn) return yk;
    if (!yn) return xk;
    return wider(xk, yk);
  };
  if (rules.nesting) return widest_numeric();
  // A comparison is refused by its kinds alone, so its refusal stands with nothing to compare.
  if (is_comparison(op)) {
    auto d = compare_data(op, x.data, 0, 1, y.data, 1, 0, rules, span);
    if (!d) return std::unexpected(std::move(d.error()));
    return DataKind::Bool;
  }

  if (non_numeric(xk) && has_elements(x) && (op == ScalarDyad::Log || op == ScalarDyad::Root))
    return std::unexpected(wrong_type(xk, span));
  if (non_numeric(yk) && has_elements(y)) {
    bool refused = op == ScalarDyad::Log || op == ScalarDyad::MakeComplex || op == ScalarDyad::PolarBy;
    if (op == ScalarDyad::Root && !non_numeric(xk))
      refused = !(xk == DataKind::Bool || (xk == DataKind::I64 && yk == DataKind::Box));
    if (refused) return std::unexpected(wrong_type(yk, span));
  }
  DataKind ex = xk, ey = yk;
  if (non_numeric(xk) || non_numeric(yk)) {
    ex = non_numeric(xk) || !has_elements(x) ? DataKind::Bool : xk;
    ey = non_numeric(yk) || !has_elements(y) ? DataKind::Bool : yk;
  }
  const auto int_like = [](DataKind k) { return k == DataKind::Bool || k == DataKind::I64; };
  switch (op) {
    case ScalarDyad::Pow:
      if (int_like(ex) && ey == DataKind::I64) return DataKind::F64;
      break;
    case ScalarDyad::Residue:
      if (ex == DataKind::I64 && ey == DataKind::F64) return DataKind::I64;
      break;
    case ScalarDyad::Log: return xk == DataKind::Complex || yk == DataKind::Complex ? DataKind::Complex : DataKind::F64;
    case ScalarDyad::Binomial: {
      const auto either = [&](DataKind k) { return ex == k || ey == k; };
      if (either(DataKind::Complex)) return DataKind::Complex;
      if (either(DataKind::F64)) return DataKind::F64;
      if (either(DataKind::Ext) || either(DataKind::Rat)) return DataKind::Ext;
      if (either(DataKind::I64)) return DataKind::F64;
      return DataKind::Bool;
    }
    case ScalarDyad::MakeComplex:
      if (non_numeric(xk)) return DataKind::I64;
      break;
    case ScalarDyad::PolarBy:
      if (non_numeric(xk)) return DataKind::Bool;
      break;
    default: break;
  }
  // The kind the dyad gives on one zero of each side.
  const ScalarDyad probe_op = op == ScalarDyad::Root ? ScalarDyad::DivJ : op;
  auto probe = scalar_dyad_data(probe_op, zeros_of(ex, 1), 0, 1, zeros_of(ey, 1), 1, 1, rules, span);
  if (probe) return probe->kind();
  return widest_numeric();
}

// One element of an array as the array it stands for: a box's contents, or a scalar.
}  // namespace

DyadRules DyadRules::of(const EvalCfg& cfg) {
  const bool apl = cfg.rules.is_apl();
  return {cfg.tol, apl, apl, cfg.apl_agreement, cfg.rules.order_domain == rules::OrderDomain::Numeric,
          cfg.rules.gcd_rule == rules::GcdRule::Exact};
}

Error wrong_type(DataKind kind, Span span) {
  if (kind == DataKind::Symbol) return make_error(ErrorKind::Type, SYMBOL_MSG, span);
  if (kind == DataKind::Box) return make_error(ErrorKind::Type, BOXED_MSG, span);
  return make_error(ErrorKind::Type, "cannot do arithmetic on characters", span);
}

std::optional<Array> as_real(const Array& a) {
  if (a.kind() != DataKind::Complex) return a;
  const Array rm = a.to_row_major();
  auto re = rm.densified().to_f64_vec();
  if (!re) return std::nullopt;
  return Array(a.shape, Data(std::move(*re)));
}

Result<DataKind> arith_type(DataKind left, DataKind right, Span span) {
  if (left == DataKind::Box || right == DataKind::Box) return fail(ErrorKind::Type, BOXED_MSG, span);
  if (left == DataKind::Symbol || right == DataKind::Symbol) return fail(ErrorKind::Type, SYMBOL_MSG, span);
  if (left == DataKind::Char && right == DataKind::Char)
    return fail(ErrorKind::Type, "cannot do arithmetic on characters", span);
  if (left == DataKind::Char || right == DataKind::Char)
    return fail(ErrorKind::Type, "cannot mix character and numeric data", span);
  if (left == DataKind::Bool && right == DataKind::Bool) return DataKind::I64;
  return wider(wider(left, right), DataKind::I64);
}

std::optional<Data> int_dyad_data(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr,
                                  const Data& right, std::uint64_t rr, std::uint64_t n) {
  const simd::Operand l = int_side(left, lo, lr), r = int_side(right, 0, rr);
  return fill_result<std::int64_t>(
      n, [&](std::uint64_t start, std::span<std::int64_t> chunk) { return dyad_i64_chunk(op, l, r, start, chunk); },
      dyad_parallel_from(op));
}

std::optional<Result<Data>> table_data(ScalarDyad op, const Data& x, std::uint64_t nx, const Data& y,
                                       std::uint64_t ny, const DyadRules& rules, Span span) {
  const auto plain = [](DataKind k) { return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64; };
  const DataKind xk = x.kind(), yk = y.kind();
  // Characters are equal when their codes are; their order is a matter of the rules.
  const bool chars = xk == DataKind::Char && yk == DataKind::Char && (op == ScalarDyad::Eq || op == ScalarDyad::Ne);
  if (!(chars || (plain(xk) && plain(yk))) || nx == 0 || ny == 0 || x.len() < nx || y.len() < ny) return std::nullopt;
  if (nx > std::numeric_limits<std::uint64_t>::max() / ny) return std::nullopt;
  const bool floats = xk == DataKind::F64 || yk == DataKind::F64;
  const bool compare = is_comparison(op);
  const bool division = op == ScalarDyad::DivJ || op == ScalarDyad::DivApl;
  const bool cheap = op == ScalarDyad::Add || op == ScalarDyad::Sub || op == ScalarDyad::Mul ||
                     op == ScalarDyad::Min || op == ScalarDyad::Max;
  if (!compare && !cheap && !division) return std::nullopt;
  if (!compare && !rules.apl && xk == DataKind::Bool && yk == DataKind::Bool) return std::nullopt;
  const std::uint64_t n = nx * ny;
  // Output p lies in row p / ny: x's side stays on the row's element (a repeat no row reaches),
  // y's runs from the row's start, so each run of a chunk within one row is one kernel call.
  constexpr std::uint64_t EVER = std::numeric_limits<std::uint64_t>::max();
  std::vector<double> xs, ys;
  const simd::Operand l0 = chars ? side(x.view<char32_t>(), 0, EVER) : float_side(x, 0, EVER, xs);
  const simd::Operand r = chars ? side(y.view<char32_t>(), 0, 1) : float_side(y, 0, 1, ys);
  auto rows = [&](std::uint64_t start, std::uint64_t count, auto&& run) {
    for (std::uint64_t p = start, end = start + count; p < end;) {
      const std::uint64_t i = p / ny, j = p % ny, m = std::min(ny - j, end - p);
      simd::Operand l = l0;
      l.offset = i;
      check_sides(l, r, j, m);
      if (!run(l, j, p - start, m)) return false;
      p += m;
    }
    return true;
  };
  if (compare) {
    // The right side is read once per row from the cache; the left one once.
    const bool stream = streams(n + nx * elem_bytes(l0.elem) + ny * elem_bytes(r.elem));
    return Result<Data>(*fill_result<std::uint8_t>(n, [&](std::uint64_t start, std::span<std::uint8_t> chunk) {
      return rows(start, chunk.size(), [&](const simd::Operand& l, std::uint64_t j, std::uint64_t at, std::uint64_t m) {
        simd::kernels().compare(static_cast<simd::CmpOp>(op), l, r, j, chunk.data() + at, m, rules.tol.ct,
                                rules.tol.by_smaller, stream);
        return true;
      });
    }, par::LIGHT_PARALLEL_MIN));
  }
  if (!floats && !division) {
    auto d = fill_result<std::int64_t>(n, [&](std::uint64_t start, std::span<std::int64_t> chunk) {
      return rows(start, chunk.size(), [&](const simd::Operand& l, std::uint64_t j, std::uint64_t at, std::uint64_t m) {
        return dyad_i64_chunk(op, l, r, j, chunk.subspan(at, m));
      });
    }, dyad_parallel_from(op));
    if (!d) return std::nullopt;
    return Result<Data>(std::move(*d));
  }
  return try_fill_result<double>(n, [&](std::uint64_t start, std::span<double> chunk) -> std::optional<Error> {
    std::optional<Error> e;
    rows(start, chunk.size(), [&](const simd::Operand& l, std::uint64_t j, std::uint64_t at, std::uint64_t m) {
      e = dyad_f64_chunk(op, l, r, j, chunk.subspan(at, m), rules.tol, span);
      return !e;
    });
    return e;
  }, dyad_parallel_from(op));
}

Result<Data> float_dyad_data(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                             std::uint64_t rr, std::uint64_t n, const rules::Tol& tol, Span span) {
  std::vector<double> ls, rs;
  const simd::Operand l = float_side(left, lo, lr, ls), r = float_side(right, 0, rr, rs);
  return try_fill_result<double>(n, [&](std::uint64_t start, std::span<double> chunk) {
    return dyad_f64_chunk(op, l, r, start, chunk, tol, span);
  }, dyad_parallel_from(op));
}

bool pass_leaves_reals(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                       std::uint64_t rr, std::uint64_t n) {
  if (op != ScalarDyad::Pow && op != ScalarDyad::Log && op != ScalarDyad::Root && op != ScalarDyad::Circle) return false;
  if (op == ScalarDyad::Pow)
    if (auto hit = one_exponent_leaves_reals(left, lo, lr, right, rr, n)) return *hit;
  bool hit = false;
  each_float_pair(left, lo, lr, right, rr, n, [&](double x, double y) {
    hit = leaves_reals(op, x, y);
    return !hit;
  });
  return hit;
}

bool circle_reads_a_part(const Data& left, std::uint64_t lo, std::uint64_t lr, std::uint64_t n) {
  if (left.kind() == DataKind::Complex) return false;
  if (n == 0) return true;
  std::vector<double> scratch;
  const std::span<const double> a = borrow_f64(left, scratch);
  const std::uint64_t last = lo + (n - 1) / lr;
  if (last >= a.size()) invariant("a circle function reads outside its operand");
  for (std::uint64_t i = lo; i <= last; ++i)
    if (!(whole(a[i]) && a[i] >= 9 && a[i] <= 12)) return false;
  return true;
}

bool data_holds_nan(const Data& d) {
  if (const auto* b = d.get<double>()) {
    for (double x : b->as_slice())
      if (std::isnan(x)) return true;
    return false;
  }
  if (d.kind() == DataKind::Complex) return any_complex_part(d, [](double v) { return std::isnan(v); });
  return false;
}

std::optional<Data> real_of(const Data& d, const rules::Tol& tol) {
  const auto* b = d.get<Complex>();
  if (!b) return d;
  std::span<const Complex> v = b->as_slice();
  std::vector<double> out;
  out.reserve(v.size());
  for (Complex z : v) {
    const double re = z.real(), im = z.imag();
    const double m = tol.by_smaller ? std::fabs(re) : std::hypot(re, im);
    const bool real = (std::isinf(re) && std::isfinite(im)) || (im == 0 && !std::isnan(re)) || std::fabs(im) < tol.ct * m;
    if (!real) return std::nullopt;
    out.push_back(re);
  }
  return Data(std::move(out));
}

Result<Data> scalar_dyad_data(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                              std::uint64_t rr, std::uint64_t n, const DyadRules& rules, Span span) {
  if (left.kind() == DataKind::Bool && right.kind() == DataKind::Bool) {
    if (auto f = boolean_truth(op, rules.apl))
      return truth_bool_data(*f, side(left.view<std::uint8_t>(), lo, lr), side(right.view<std::uint8_t>(), 0, rr), n);
  }
  // J gives booleans back where two booleans can only make 0 and 1.
  const bool boolean_op = op == ScalarDyad::Mul || op == ScalarDyad::Min || op == ScalarDyad::Max ||
                          op == ScalarDyad::Pow || op == ScalarDyad::Residue || op == ScalarDyad::Binomial;
  if (rules.apl || !boolean_op || left.kind() != DataKind::Bool || right.kind() != DataKind::Bool)
    return dispatch(op, left, lo, lr, right, rr, n, rules, span);  // returned as made, never moved
  auto d = dispatch(op, left, lo, lr, right, rr, n, rules, span);
  if (!d) return d;
  if (auto b = as_booleans(*d)) return std::move(*b);
  return d;
}

namespace {

// The float results of op written over `spare`, a side of the prepared arguments whose storage it
// alone holds, where the whole path gives floats of that side's length and kind: the dyads with
// float kernels, on a float spare against booleans, integers or floats, read at each position
// (no repeat). The same chunk kernels as float_dyad_data, so the same bits and errors. None where
// the whole path is to decide.
std::optional<Result<Array>> over_int_spare(ScalarDyad op, const Prepared& p, Agreement& ag, Array& spare, bool left);

std::optional<Result<Array>> over_spare(ScalarDyad op, const Prepared& p, Agreement& ag, Array& spare,
                                        const DyadRules& rules, Span span) {
  const bool left = p.x == &spare, right = p.y == &spare;
  if (!left && !right) return std::nullopt;
  if (spare.kind() == DataKind::I64) return over_int_spare(op, p, ag, spare, left);
  if (op != ScalarDyad::Add && op != ScalarDyad::Sub && op != ScalarDyad::Mul && op != ScalarDyad::DivJ &&
      op != ScalarDyad::DivApl && op != ScalarDyad::Min && op != ScalarDyad::Max)
    return std::nullopt;
  const Array& other = left ? *p.y : *p.x;
  const DataKind ok = other.kind();
  if (spare.kind() != DataKind::F64 || spare.proto || (ok != DataKind::Bool && ok != DataKind::I64 && ok != DataKind::F64))
    return std::nullopt;
  if ((left ? ag.left_repeat : ag.right_repeat) != 1 || spare.data.len() != ag.cells) return std::nullopt;
  auto own = spare.data.get<double>()->sole();
  if (!own || own->size() != ag.cells) return std::nullopt;
  std::vector<double> ls, rs;
  const simd::Operand l = float_side(p.x->data, 0, ag.left_repeat, ls), r = float_side(p.y->data, 0, ag.right_repeat, rs);
  auto e = try_fill_over<double>(*own, [&](std::uint64_t start, std::span<double> block) {
    return dyad_f64_chunk(op, l, r, start, block, rules.tol, span);
  }, dyad_parallel_from(op));
  if (e) return Result<Array>(std::unexpected(std::move(*e)));
  return Result<Array>(std::in_place, std::move(ag.frame), std::move(spare.data), p.layout);
}

// The same for an integer spare (the left side when `left`): the sums, differences, minima and
// maxima of integers and booleans, by the integer path's own chunks. A sum or difference that
// leaves 64 bits is written wrapped, as every other element is, so once the pass is over the
// spare is made what it was by the wrapped inverse (a sum less the other side, ...) and the
// whole path answers, in floats.
std::optional<Result<Array>> over_int_spare(ScalarDyad op, const Prepared& p, Agreement& ag, Array& spare, bool left) {
  if (op != ScalarDyad::Add && op != ScalarDyad::Sub && op != ScalarDyad::Min && op != ScalarDyad::Max)
    return std::nullopt;
  const DataKind ok = (left ? *p.y : *p.x).kind();
  if (spare.proto || (ok != DataKind::Bool && ok != DataKind::I64)) return std::nullopt;
  if ((left ? ag.left_repeat : ag.right_repeat) != 1 || spare.data.len() != ag.cells) return std::nullopt;
  auto own = spare.data.get<std::int64_t>()->sole();
  if (!own || own->size() != ag.cells) return std::nullopt;
  const simd::Operand l = int_side(p.x->data, 0, ag.left_repeat), r = int_side(p.y->data, 0, ag.right_repeat);
  const auto over = [&](ScalarDyad f, const simd::Operand& a, const simd::Operand& b) {
    std::atomic<bool> wrapped{false};
    (void)try_fill_over<std::int64_t>(*own, [&](std::uint64_t start, std::span<std::int64_t> block) {
      if (!dyad_i64_chunk(f, a, b, start, block)) wrapped.store(true, std::memory_order_relaxed);
      return std::optional<Error>();
    }, dyad_parallel_from(f));
    return wrapped.load(std::memory_order_relaxed);
  };
  if (!over(op, l, r)) return Result<Array>(std::in_place, std::move(ag.frame), std::move(spare.data), p.layout);
  const simd::Operand done = side(std::span<const std::int64_t>(*own), 0, 1);
  if (op == ScalarDyad::Add) (void)over(ScalarDyad::Sub, done, left ? r : l);
  else if (left) (void)over(ScalarDyad::Add, done, r);
  else (void)over(ScalarDyad::Sub, l, done);
  return std::nullopt;
}

// What both entries below do once their arguments are found not to be two plain atoms, each
// entry having tried those first. `spare`: as scalar_dyad takes it.
Result<Array> scalar_dyad_arrays(ScalarDyad op, const Array& x0, const Array& y0, const DyadRules& rules, Span span,
                                 Array* spare = nullptr) {
  if (rules.nesting && (x0.kind() == DataKind::Box || y0.kind() == DataKind::Box))
    return pervade_dyad(op, x0, y0, rules, span);
  if (is_order(op) && (x0.kind() == DataKind::Complex || y0.kind() == DataKind::Complex)) {
    auto a = as_real(x0), b = as_real(y0);
    if (a && b) return scalar_dyad(op, *a, *b, rules, span);
  }
  const Prepared p(x0, y0);
  auto ag = agree(p.x->shape, p.y->shape, p.x->shape, p.y->shape, rules.apl_agreement, span);
  if (!ag) return std::unexpected(std::move(ag.error()));
  if (ag->cells == 0) {
    auto k = empty_kind(op, *p.x, *p.y, rules, span);
    if (!k) return std::unexpected(std::move(k.error()));
    return Array(std::move(ag->frame), Data::empty(*k));
  }
  if (spare)
    if (auto r = over_spare(op, p, *ag, *spare, rules, span)) return std::move(*r);
  auto d = scalar_dyad_data(op, p.x->data, 0, ag->left_repeat, p.y->data, ag->right_repeat, ag->cells, rules, span);
  if (!d) return std::unexpected(std::move(d.error()));
  return Result<Array>(std::in_place, std::move(ag->frame), std::move(*d), p.layout);  // made in place
}

}  // namespace

Result<Array> scalar_dyad(ScalarDyad op, const Array& x, const Array& y, const DyadRules& rules, Span span) {
  // Two plain atoms: the answer is made as the result, with no optional array between.
  if (auto a = atom_dyad_value(op, x, y, rules.tol)) return a->answer();
  return scalar_dyad_arrays(op, x, y, rules, span);
}

Result<Array> scalar_dyad(ScalarDyad op, const Array& x, const Array& y, const EvalCfg& cfg, Span span,
                          Array* spare) {
  // Two plain atoms read only the tolerance: the other rules are gathered for the rest.
  if (auto a = atom_dyad_value(op, x, y, cfg.tol)) return a->answer();
  return scalar_dyad_arrays(op, x, y, DyadRules::of(cfg), span, spare);
}

Result<Array> frame_pervaded(const Shape& frame, std::vector<Array> answers, Span span) {
  for (const Array& a : answers) {
    if (a.rank() != 0 || a.kind() == DataKind::Box) return Array(frame, Data(std::move(answers)));
  }
  return assemble(frame, std::move(answers), span);
}

Result<Array> pervade_dyad(ScalarDyad op, const Array& x, const Array& y, const DyadRules& rules, Span span) {
  using Node = std::pair<Array, Array>;
  using Step = Result<std::variant<Array, PervadeSplit<Node>>>;
  auto step = [&](Node& v) -> Step {
    if (v.first.kind() != DataKind::Box && v.second.kind() != DataKind::Box) {
      auto answer = scalar_dyad(op, v.first, v.second, rules, span);
      if (!answer) return std::unexpected(std::move(answer.error()));
      return std::move(*answer);
    }
    const Array a = v.first.densified().to_row_major(), b = v.second.densified().to_row_major();
    auto ag = agree(a.shape, b.shape, a.shape, b.shape, rules.apl_agreement, span);
    if (!ag) return std::unexpected(std::move(ag.error()));
    PervadeSplit<Node> split{std::move(ag->frame), {}};
    split.children.reserve(ag->cells);
    for (std::size_t k = 0; k < ag->cells; ++k)
      split.children.emplace_back(pervade_element(a, k / ag->left_repeat), pervade_element(b, k / ag->right_repeat));
    return split;
  };
  return pervade_nodes(Node{x, y}, step, span);
}

}  // namespace vorn::verb
