// Number bases: J #. and #: (both valences) and APL ⊥ and ⊤. Whole numbers go exact (rationals
// or 128-bit integers); floats take the tolerant digit rule.
#include "verb/numbase/numbase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "array/fresh.hpp"
#include "exact/numtheory.hpp"
#include "exact/rat.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/scalar/exact_ops.hpp"
#include "verb/core/spell.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

using exact::Rat;

Array rm(const Array& a) { return a.densified().to_row_major(); }

bool complex_off_axis(const Array& a) {
  if (a.kind() != DataKind::Complex) return false;
  for (auto z : a.data.view<array::Complex>())
    if (z.imag() != 0 || std::isnan(z.imag())) return true;
  return false;
}

std::optional<std::vector<Rat>> rats_of(const Array& a) {
  std::vector<Rat> out;
  switch (a.kind()) {
    case DataKind::Bool:
      for (auto v : a.data.view<std::uint8_t>()) out.push_back(Rat::integer(v));
      return out;
    case DataKind::I64:
      for (auto v : a.data.view<std::int64_t>()) out.push_back(Rat::integer(mpz_class(static_cast<long>(v))));
      return out;
    case DataKind::Ext:
      for (const auto& v : a.data.view<mpz_class>()) out.push_back(Rat::integer(v));
      return out;
    case DataKind::Rat: {
      auto s = a.data.view<Rat>();
      return std::vector<Rat>(s.begin(), s.end());
    }
    default:
      return std::nullopt;
  }
}

// Boolean, integer and extended data as big integers; none for any other kind.
std::optional<std::vector<mpz_class>> ext_ints(const Array& a) {
  std::vector<mpz_class> out;
  switch (a.kind()) {
    case DataKind::Bool:
      for (auto v : a.data.view<std::uint8_t>()) out.emplace_back(static_cast<unsigned long>(v));
      return out;
    case DataKind::I64:
      for (auto v : a.data.view<std::int64_t>()) out.emplace_back(static_cast<long>(v));
      return out;
    case DataKind::Ext: {
      auto s = a.data.view<mpz_class>();
      return std::vector<mpz_class>(s.begin(), s.end());
    }
    default:
      return std::nullopt;
  }
}

bool inexact_kind(DataKind k) {
  return k == DataKind::Rat || k == DataKind::F64 || k == DataKind::Char || k == DataKind::Symbol;
}

Error needs_numbers(const char* what, Span span) {
  return make_error(ErrorKind::Domain, std::string(what) + " needs numeric data", span);
}

using i128 = __int128;

// A product in which a zero meets an infinity or a NaN counts as 0.
double zero_wins(double p, double q) {
  if ((p == 0 && !std::isfinite(q)) || (q == 0 && !std::isfinite(p))) return 0;
  return p * q;
}

// Complex product from four real products, each under the zero rule.
array::Complex cmul(array::Complex a, array::Complex b) {
  return {zero_wins(a.real(), b.real()) - zero_wins(a.imag(), b.imag()),
          zero_wins(a.real(), b.imag()) + zero_wins(a.imag(), b.real())};
}

// Scaled division: divide through by the larger part of r, dropping the cross term when the
// ratio is exactly 0 so that an infinite part of z does not turn into a NaN.
array::Complex cdiv(array::Complex z, array::Complex r) {
  const double a = z.real(), b = z.imag(), c = r.real(), d = r.imag();
  if (std::fabs(c) >= std::fabs(d)) {
    const double t = d / c, den = c + d * t;
    if (t == 0) return {a / den, b / den};
    return {(a + b * t) / den, (b - a * t) / den};
  }
  const double t = c / d, den = d + c * t;
  if (t == 0) return {b / den, -a / den};
  return {(a * t + b) / den, (b * t - a) / den};
}

// Floor of both parts; fractional parts summing to 1 or more push the larger one up.
array::Complex cfloor(array::Complex q) {
  double re = std::floor(q.real()), im = std::floor(q.imag());
  const double fr = q.real() - re, fi = q.imag() - im;
  if (fr + fi >= 1) {
    if (fr >= fi) re += 1;
    else im += 1;
  }
  return {re, im};
}

bool whole_in_i64(double d) {
  return std::isfinite(d) && d - std::trunc(d) == 0 && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

bool has_empty_axis(const Array& a) { return a.rank() > 0 && a.count() == 0; }

// Decode's refusal of radices against digits, on the float and complex paths.
bool radices_refuse(DataKind kx, DataKind ky) {
  const bool whole = ky == DataKind::Bool || ky == DataKind::I64;
  return kx == DataKind::Symbol || (kx == DataKind::Box && whole) || (kx == DataKind::Char && ky == DataKind::Bool);
}

Error refused_kinds(Span span) {
  return make_error(ErrorKind::Domain, "decode reads digits of a kind the radices cannot", span);
}

Error radix_count(std::uint64_t r, std::uint64_t d, Span span) {
  return make_error(ErrorKind::Length, std::to_string(r) + " radices for " + std::to_string(d) + " digits", span);
}

// Reads the values of y, and of x or `monad_radix` once per digit, then extends a scalar digit to
// every radix and a single radix to every digit (only a scalar one when `scalar_radix_only`).
template <class T, class Read>
Result<std::pair<std::vector<T>, std::vector<T>>> radices_and_digits(const std::optional<Array>& x, const Array& y,
                                                                    T monad_radix, bool scalar_radix_only,
                                                                    Read read, Span span) {
  auto dv = read(y);
  if (!dv) return std::unexpected(needs_numbers("decode", span));
  std::vector<T> d = std::move(*dv), r;
  if (!x) {
    r.assign(d.size(), monad_radix);
  } else {
    auto rv = read(*x);
    if (!rv) return std::unexpected(needs_numbers("decode", span));
    r = std::move(*rv);
    if (y.rank() == 0 && r.size() != 1) d.assign(r.size(), d[0]);
    if (r.size() == 1 && (x->rank() == 0 || !scalar_radix_only)) r.assign(d.size(), r[0]);
  }
  if (r.size() != d.size()) return std::unexpected(radix_count(r.size(), d.size(), span));
  if (x && radices_refuse(x->kind(), y.kind())) return std::unexpected(refused_kinds(span));
  return std::pair{std::move(r), std::move(d)};
}

Result<Array> decode_complex(const std::optional<Array>& x, const Array& y, Span span) {
  auto rd = radices_and_digits<array::Complex>(
      x, y, array::Complex(2, 0), false, [](const Array& a) { return a.to_complex_vec(); }, span);
  if (!rd) return std::unexpected(std::move(rd.error()));
  const auto& [r, d] = *rd;
  if (x && has_empty_axis(*x)) return Array(Shape{}, Data(std::vector<array::Complex>{{0, 0}}));
  array::Complex acc(0, 0);
  for (std::size_t i = 0; i < d.size(); ++i) acc = cmul(acc, r[i]) + d[i];
  return complex_shaped({}, {acc});
}

// One number by the complex digit rule, radices from the last; no tolerance.
void encode_complex_one(const std::vector<array::Complex>& r, array::Complex z, array::Complex* out,
                        std::uint64_t stride) {
  for (std::size_t k = r.size(); k-- > 0;) {
    array::Complex digit;
    if (r[k] == array::Complex(0, 0)) {
      digit = z;
      z = {0, 0};
    } else {
      digit = z - cmul(r[k], cfloor(cdiv(z, r[k])));
      z = cdiv(z - digit, r[k]);
    }
    out[k * stride] = digit;
  }
}

// Bit length of a magnitude, at least 1.
std::uint64_t bit_length(const mpz_class& a) { return mpz_sizeinbase(a.get_mpz_t(), 2); }

// The w lowest digits of v in radix 2, floored residues: the bits of its two's complement, which
// is how GMP reads the bits of a negative number.
template <class Out>
void ext_bits_into(const mpz_class& v, std::uint64_t w, Out* out) {
  limits::poll_work(w);
  for (std::uint64_t b = 0; b < w; ++b) out[w - 1 - b] = Out(mpz_tstbit(v.get_mpz_t(), b));
}

// Rows of bits of whole values, w digits each for the widest magnitude, as elements of `kind`;
// none past the ceiling. Written into an unzeroed block, so a large result is not cleared before
// the first stop check.
std::optional<std::pair<Data, std::uint64_t>> ext_bits(const std::vector<mpz_class>& vals, DataKind kind) {
  std::uint64_t w = 1;
  for (const auto& v : vals) w = std::max<std::uint64_t>(w, bit_length(abs(v)));
  if ((unsigned __int128)w * vals.size() > limits::ceiling()) return std::nullopt;
  auto rows = [&]<class T>(std::type_identity<T>) {
    array::Fresh<T> out(vals.size() * w);
    for (std::size_t j = 0; j < vals.size(); ++j) ext_bits_into(vals[j], w, out.span().data() + j * w);
    return Data(std::move(out).into_buf());
  };
  switch (kind) {
    case DataKind::Bool: return std::pair{rows(std::type_identity<std::uint8_t>{}), w};
    case DataKind::F64: return std::pair{rows(std::type_identity<double>{}), w};
    case DataKind::Ext: {
      std::vector<mpz_class> out(vals.size() * w);
      for (std::size_t j = 0; j < vals.size(); ++j) ext_bits_into(vals[j], w, out.data() + j * w);
      return std::pair{Data(std::move(out)), w};
    }
    default: return std::pair{rows(std::type_identity<std::int64_t>{}), w};
  }
}

}  // namespace

std::optional<std::vector<i128>> whole_i128_vec(const Array& a0) {
  const Array a = rm(a0);
  auto whole_float = [](double v) -> std::optional<i128> {
    if (!std::isfinite(v) || v != std::trunc(v) || std::fabs(v) >= 1.7e38) return std::nullopt;
    return static_cast<i128>(v);
  };
  std::vector<i128> out;
  out.reserve(a.count());
  switch (a.kind()) {
    case DataKind::Bool:
      for (auto v : a.data.view<std::uint8_t>()) out.push_back(v);
      return out;
    case DataKind::I64:
      for (auto v : a.data.view<std::int64_t>()) out.push_back(v);
      return out;
    case DataKind::Ext:
      for (const auto& v : a.data.view<mpz_class>()) {
        auto i = exact::ext_to_i64(v);
        if (!i) return std::nullopt;
        out.push_back(*i);
      }
      return out;
    case DataKind::Rat:
      for (const auto& v : a.data.view<Rat>()) {
        auto n = v.to_int();
        auto i = n ? exact::ext_to_i64(*n) : std::nullopt;
        if (!i) return std::nullopt;
        out.push_back(*i);
      }
      return out;
    case DataKind::F64:
      for (double v : a.data.view<double>()) {
        auto i = whole_float(v);
        if (!i) return std::nullopt;
        out.push_back(*i);
      }
      return out;
    case DataKind::Complex:
      for (auto z : a.data.view<array::Complex>()) {
        auto i = z.imag() == 0 ? whole_float(z.real()) : std::nullopt;
        if (!i) return std::nullopt;
        out.push_back(*i);
      }
      return out;
    default:
      if (a.count() == 0) return out;
      return std::nullopt;
  }
}

Data narrow(std::vector<double> v, bool allowed) {
  if (allowed && std::all_of(v.begin(), v.end(), whole_in_i64)) {
    std::vector<std::int64_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<std::int64_t>(v[i]);
    return Data(std::move(out));
  }
  return Data(std::move(v));
}

Array complex_shaped(Shape shape, std::vector<array::Complex> v) {
  const bool off_axis = std::any_of(v.begin(), v.end(), [](array::Complex z) { return z.imag() != 0 || std::isnan(z.imag()); });
  if (off_axis) return Array(std::move(shape), Data(std::move(v)));
  std::vector<double> re(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) re[i] = v[i].real();
  const bool whole = std::all_of(re.begin(), re.end(), whole_in_i64);
  return Array(std::move(shape), narrow(std::move(re), whole));
}

Result<std::vector<double>> digits_of(const Array& a, Span span) {
  auto v = rm(a).to_f64_vec();
  if (!v) return std::unexpected(needs_numbers("the obverse of !", span));
  return std::move(*v);
}

Result<std::vector<array::Complex>> complex_digits_of(const Array& a, Span span) {
  auto v = rm(a).to_complex_vec();
  if (!v) return std::unexpected(needs_numbers("the prime count", span));
  return std::move(*v);
}

// The digits of v in the radices r, last first: each the tolerant residue of what is left.
void encode_one(const std::vector<double>& r, std::vector<double>& out, const rules::Tol& t, double v) {
  for (std::size_t kk = r.size(); kk-- > 0;) {
    const double rk = r[kk];
    if (rk == 0) {
      out[kk] = v;
      v = 0;
      continue;
    }
    const double digit = t.residue(rk, v);
    out[kk] = digit;
    v = (v - digit) / rk;
  }
}

Result<Array> decode_nothing(const std::optional<Array>& x, DataKind ky, Span span) {
  if (!x || has_empty_axis(*x)) return Array::scalar_i64(0);
  const DataKind kx = x->kind();
  const bool exactish = ky == DataKind::Ext || ky == DataKind::Rat || ky == DataKind::F64 || ky == DataKind::Complex;
  bool refused = false;
  switch (kx) {
    case DataKind::Bool:
    case DataKind::I64:
      refused = ky == DataKind::Symbol || ky == DataKind::Box;
      break;
    case DataKind::Char:
      refused = ky != DataKind::Bool && ky != DataKind::Char;
      break;
    case DataKind::Symbol:
    case DataKind::Box:
      refused = exactish;
      break;
    default:
      refused = ky == DataKind::Symbol;
  }
  if (refused) return std::unexpected(refused_kinds(span));
  if (x->rank() == 0) return Array::scalar_i64(0);
  return fail(ErrorKind::Length, std::to_string(x->count()) + " radices for 0 digits", span);
}

Result<Array> decode(const std::optional<Array>& x0, const Array& y0, const rules::Tol& tol, Span span) {
  const Array y = rm(y0);
  const std::optional<Array> x = x0 ? std::optional<Array>(rm(*x0)) : std::nullopt;
  if (has_empty_axis(y)) return decode_nothing(x, y.kind(), span);
  // Exact path.
  auto yr = rats_of(y);
  std::optional<std::vector<Rat>> xr;
  if (x) xr = rats_of(*x);
  if (yr && (!x || xr)) {
    std::vector<Rat> d = *yr, r;
    if (!x) {
      r.assign(d.size(), Rat::integer(2));
    } else {
      r = *xr;
      if (y.rank() == 0 && r.size() != 1) d.assign(r.size(), d[0]);
      if (r.size() == 1 && x->rank() == 0) r.assign(d.size(), r[0]);
    }
    if (r.size() == d.size() && !r.empty()) {
      std::optional<Rat> acc = Rat::integer(0);
      for (std::size_t i = 0; i < d.size() && acc; ++i) {
        acc = acc->mul(r[i]).add(d[i]);
        // Each step is as long as the sum so far: many digits take time that grows with their square.
        if (acc) limits::poll_work(1 + mpz_size(acc->num.get_mpz_t()) + mpz_size(acc->den.get_mpz_t()));
      }
      if (acc) {
        const bool big = y.kind() == DataKind::Ext || y.kind() == DataKind::Rat ||
                         (x && (x->kind() == DataKind::Ext || x->kind() == DataKind::Rat));
        if (big) return Array(Shape{}, exact_data(DataKind::Ext, {*acc}));
        if (auto i = exact::ext_to_i64(acc->num)) return Array::scalar_i64(*i);
      }
    }
  }
  if (complex_off_axis(y) || (x && complex_off_axis(*x))) return decode_complex(x, y, span);
  // Float path.
  auto rd = radices_and_digits<double>(x, y, 2.0, true, [](const Array& a) { return a.to_f64_vec(); }, span);
  if (!rd) return std::unexpected(std::move(rd.error()));
  const auto& [r, d] = *rd;
  if (x && has_empty_axis(*x)) {
    const DataKind kx = x->kind(), ky = y.kind();
    auto either = [&](DataKind k) { return kx == k || ky == k; };
    if (either(DataKind::Complex)) return Array(Shape{}, Data(std::vector<array::Complex>{{0, 0}}));
    if (either(DataKind::F64)) return Array::scalar_f64(0);
    if (either(DataKind::Ext) || either(DataKind::Rat)) return Array::scalar_bool(false);
    if (kx == DataKind::Bool && ky == DataKind::Bool) return Array::scalar_i64(0);
    return Array::scalar_f64(0);
  }
  double acc = 0;
  bool nan_in = false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    nan_in = nan_in || std::isnan(d[i]) || std::isnan(r[i]);
    acc = (tol.by_smaller ? zero_wins(acc, r[i]) : acc * r[i]) + d[i];
  }
  if (std::isnan(acc) && !nan_in) return fail(ErrorKind::Nan, "this weighted sum has no value", span);
  const bool allowed = !inexact_kind(y.kind()) && !(x && inexact_kind(x->kind()));
  return Array(Shape{}, narrow({acc}, allowed));
}

Result<Array> encode(const Array& x0, const Array& y0, const rules::Tol& tol, Span span) {
  const Array x = rm(x0), y = rm(y0);
  Shape shape;
  if (x.rank() >= 1) shape.push_back(x.count());
  shape.insert(shape.end(), y.shape.begin(), y.shape.end());
  if (x.rank() >= 1 && x.count() == 0) return Array(shape, Data::empty(DataKind::I64));
  if (auto ok = limits::elements(shape, span); !ok) return std::unexpected(std::move(ok.error()));
  const std::uint64_t n = x.count(), m = y.count();
  limits::Here& here = limits::here();  // each value encoded is n digits of work
  if (complex_off_axis(x) || complex_off_axis(y)) {
    auto xv = x.to_complex_vec(), yv = y.to_complex_vec();
    if (!xv || !yv) return std::unexpected(needs_numbers("encode", span));
    std::vector<array::Complex> out(n * m);
    for (std::uint64_t j = 0; j < m; ++j) {
      limits::poll_work(here, n);
      encode_complex_one(*xv, (*yv)[j], out.data() + j, m);
    }
    return complex_shaped(std::move(shape), std::move(out));
  }
  // Exact rationals.
  if ((x.kind() == DataKind::Rat || y.kind() == DataKind::Rat) && x.rank() <= 1 && y.rank() <= 1) {
    auto xr = rats_of(x), yr = rats_of(y);
    if (xr && yr) {
      std::vector<Rat> out(n * m, Rat::integer(0));
      bool ok = true;
      for (std::uint64_t j = 0; j < m && ok; ++j) {
        limits::poll_work(here, n);
        Rat v = (*yr)[j];
        for (std::uint64_t k = n; k-- > 0 && ok;) {
          const Rat& r = (*xr)[k];
          if (r == Rat::integer(0)) {
            out[k * m + j] = v;
            v = Rat::integer(0);
            continue;
          }
          auto dg = exact::rat_residue(r, v);
          auto s = dg ? v.sub(*dg) : std::nullopt;
          auto q = s ? s->div(r) : std::nullopt;
          if (!q) {
            ok = false;
            break;
          }
          out[k * m + j] = *dg;
          v = *q;
        }
      }
      if (ok) return Array(shape, Data(std::move(out)));
    }
  }
  // Extended integers, exactly: past 64 bits neither the 128-bit nor the float path holds them.
  if (auto xe = ext_ints(x), ye = ext_ints(y);
      xe && ye && (x.kind() == DataKind::Ext || y.kind() == DataKind::Ext)) {
    auto total = limits::count((unsigned __int128)n * m, span);
    if (!total) return std::unexpected(std::move(total.error()));
    std::vector<mpz_class> out(*total);
    for (std::uint64_t j = 0; j < m; ++j) {
      mpz_class v = (*ye)[j];
      for (std::uint64_t k = n; k-- > 0;) {
        const mpz_class& r = (*xe)[k];
        // Each step divides a number as long as v: many radices take time that grows with their square.
        limits::poll_work(1 + mpz_size(v.get_mpz_t()));
        if (r == 0) {
          out[k * m + j] = v;
          v = 0;
        } else {
          // The floored quotient leaves the residue with the radix's sign.
          mpz_fdiv_qr(v.get_mpz_t(), out[k * m + j].get_mpz_t(), v.get_mpz_t(), r.get_mpz_t());
        }
      }
    }
    return Array(shape, Data(std::move(out)));
  }
  // Whole numbers in 128 bits.
  auto xi = whole_i128_vec(x), yi = whole_i128_vec(y);
  if (xi && yi) {
    // Written whole in the loop below, which checks for a stop: a zeroed block of many
    // gigabytes would take seconds to fault in before the first check.
    array::Fresh<std::int64_t> out(n * m);
    std::int64_t* const o = out.span().data();
    bool ok = true;
    for (std::uint64_t j = 0; j < m && ok; ++j) {
      limits::poll_work(here, n);
      i128 v = (*yi)[j];
      for (std::uint64_t k = n; k-- > 0;) {
        const i128 r = (*xi)[k];
        i128 dg;
        if (r == 0) {
          dg = v;
          v = 0;
        } else {
          dg = v % r;
          if (dg != 0 && ((dg < 0) != (r < 0))) dg += r;
          v = (v - dg) / r;
        }
        if (dg < INT64_MIN || dg > INT64_MAX) {
          ok = false;
          break;
        }
        o[k * m + j] = static_cast<std::int64_t>(dg);
      }
    }
    if (ok) return Array(shape, Data(std::move(out).into_buf()));
  }
  auto xv = x.to_f64_vec(), yv = y.to_f64_vec();
  if (!xv || !yv) return std::unexpected(needs_numbers("encode", span));
  std::vector<double> out(n * m), digits(n);
  for (std::uint64_t j = 0; j < m; ++j) {
    limits::poll_work(here, n);
    const double v = (*yv)[j];
    encode_one(*xv, digits, tol, v);
    for (std::uint64_t k = 0; k < n; ++k) {
      if (tol.by_smaller && !std::isnan(v) && std::isnan(digits[k])) {
        return fail(ErrorKind::Nan, "`" + j_number(v) + "` has no digits in this base", span);
      }
      out[k * m + j] = digits[k];
    }
  }
  return Array(shape, narrow(std::move(out), !inexact_kind(x.kind()) && !inexact_kind(y.kind())));
}

std::optional<Array> decode_rows(const Array& x0, const Array& y0) {
  auto whole = [](DataKind k) { return k == DataKind::Bool || k == DataKind::I64; };
  if (!whole(x0.kind()) || !whole(y0.kind()) || x0.rank() > 1 || y0.rank() < 2) return std::nullopt;
  const std::uint64_t len = y0.shape.back();
  // A single radix goes to every digit only as a scalar; any other count must be the length.
  if (len == 0 || (x0.rank() == 1 && x0.count() != len)) return std::nullopt;
  const Array x = rm(x0), y = rm(y0);
  const auto r = *x.to_i64_vec(), d = *y.to_i64_vec();
  const std::uint64_t rows = d.size() / len;
  std::vector<std::int64_t> out(rows);
  for (std::uint64_t i = 0; i < rows; ++i) {
    const std::int64_t* row = d.data() + i * len;
    std::int64_t acc = 0;
    for (std::uint64_t k = 0; k < len; ++k)
      // Past 64 bits a row's value comes out as a float, which the cells would give.
      if (__builtin_mul_overflow(acc, r[r.size() == 1 ? 0 : k], &acc) || __builtin_add_overflow(acc, row[k], &acc))
        return std::nullopt;
    out[i] = acc;
  }
  return Array(Shape(y.shape.begin(), y.shape.end() - 1), Data(std::move(out)));
}

Result<std::optional<Array>> encode_atoms(const Array& x0, const Array& y0, Span span) {
  auto whole = [](DataKind k) { return k == DataKind::Bool || k == DataKind::I64; };
  if (!whole(x0.kind()) || !whole(y0.kind()) || x0.rank() != 1 || x0.count() == 0) return std::optional<Array>{};
  const Array x = rm(x0), y = rm(y0);
  const auto r = *x.to_i64_vec(), v = *y.to_i64_vec();
  const std::uint64_t n = r.size(), m = v.size();
  auto total = limits::count((unsigned __int128)n * m, span);
  if (!total) return std::unexpected(std::move(total.error()));
  array::Fresh<std::int64_t> out(*total);  // written whole, between stop checks
  limits::Here& here = limits::here();
  for (std::uint64_t j = 0; j < m; ++j) {
    limits::poll_work(here, n);
    std::int64_t a = v[j];
    std::int64_t* digits = out.span().data() + j * n;
    for (std::uint64_t k = n; k-- > 0;) {
      const std::int64_t q = r[k];
      if (q == 2) {  // floor residue and quotient, as the shifts give them
        digits[k] = a & 1;
        a >>= 1;
      } else if (q == 0) {
        digits[k] = a;
        a = 0;
      } else {
        // The one quotient past 64 bits sends the cells to their own path.
        if (a == INT64_MIN && q == -1) return std::optional<Array>{};
        std::int64_t quo = a / q, d = a % q;
        if (d != 0 && ((d < 0) != (q < 0))) {
          d += q;
          --quo;
        }
        digits[k] = d;
        a = quo;
      }
    }
  }
  Shape shape = y.shape;
  shape.push_back(n);
  return std::optional<Array>(Array(std::move(shape), Data(std::move(out).into_buf())));
}

Result<std::uint64_t> bit_width(const std::vector<double>& v, Span span) {
  if (v.empty()) return 0;
  double top = 0;
  for (double d : v) {
    if (!std::isfinite(d)) return fail(ErrorKind::Domain, "cannot encode an infinite value", span);
    top = std::max(top, std::fabs(d));
  }
  top = std::floor(top);
  if (top < 1) return 1;
  const double w = std::floor(std::log2(top)) + 1;
  if (w > 1048576) return fail(ErrorKind::Limit, std::to_string(std::uint64_t(w)) + " binary digits is more than one array can hold", span);
  return std::uint64_t(w);
}

DataKind bit_digit_dtype(const Array& y0) {
  const Array y = rm(y0);
  if (has_empty_axis(y)) return y.kind();
  auto floats = [](const auto& vals, auto part) {
    for (const auto& v : vals) {
      const double d = part(v);
      if (!(d == std::trunc(d) && std::fabs(d) < 9e15)) return DataKind::F64;
    }
    return DataKind::I64;
  };
  switch (y.kind()) {
    case DataKind::Bool:
    case DataKind::I64: return DataKind::Bool;
    case DataKind::Ext: return DataKind::Ext;
    case DataKind::F64: return floats(y.data.view<double>(), [](double d) { return d; });
    case DataKind::Complex:
      if (complex_off_axis(y)) return DataKind::I64;
      return floats(y.data.view<array::Complex>(), [](array::Complex z) { return z.real(); });
    default: return DataKind::I64;
  }
}

Data bit_digits(std::vector<std::int64_t> d, DataKind kind) {
  switch (kind) {
    case DataKind::Bool: return Data(std::vector<std::uint8_t>(d.begin(), d.end()));
    case DataKind::Ext: return Data(std::vector<mpz_class>(d.begin(), d.end()));
    case DataKind::F64: return Data(std::vector<double>(d.begin(), d.end()));
    default: return Data(std::move(d));
  }
}

Result<Array> encode_bits(const Array& y0, const rules::Tol& tol, Span span) {
  const Array y = rm(y0);
  Shape shape = y.shape;
  if (complex_off_axis(y)) {
    auto zs = y.data.view<array::Complex>();
    std::vector<double> mags(zs.size());
    for (std::size_t i = 0; i < zs.size(); ++i) mags[i] = std::hypot(zs[i].real(), zs[i].imag());
    auto w = bit_width(mags, span);
    if (!w) return std::unexpected(std::move(w.error()));
    shape.push_back(*w);
    std::vector<array::Complex> out(zs.size() * *w);
    const array::Complex two(2, 0);
    for (std::size_t j = 0; j < zs.size(); ++j) {
      array::Complex z = zs[j];
      for (std::uint64_t b = *w; b-- > 0;) {
        const array::Complex digit = z - cmul(two, cfloor(z * 0.5));
        out[j * *w + b] = digit;
        z = (z - digit) * 0.5;
      }
    }
    return complex_shaped(std::move(shape), std::move(out));
  }
  if (auto yi = whole_i128_vec(y)) {
    std::uint64_t w = 0;
    for (i128 v : *yi) {
      const unsigned __int128 a = v < 0 ? (unsigned __int128)(-v) : (unsigned __int128)v;
      std::uint64_t bits = 1;
      while (a >> bits) ++bits;
      w = std::max(w, bits);
    }
    shape.push_back(w);
    std::vector<std::int64_t> bits;
    bits.reserve(yi->size() * w);
    for (i128 v : *yi)
      for (std::uint64_t b = w; b-- > 0;) bits.push_back(std::int64_t((v >> b) & 1));
    return Array(shape, bit_digits(std::move(bits), bit_digit_dtype(y)));
  }
  // Rationals keep their fraction in the last digit.
  if (y.kind() == DataKind::Rat) {
    auto vals = y.data.view<Rat>();
    std::uint64_t w = 1;
    bool ok = true;
    for (const Rat& u : vals) {
      if (u.is_infinite()) {
        ok = false;
        break;
      }
      const Rat a = u.abs();
      mpz_class fl;
      mpz_fdiv_q(fl.get_mpz_t(), a.num.get_mpz_t(), a.den.get_mpz_t());
      w = std::max(w, bit_length(fl));
    }
    ok = ok && (unsigned __int128)w * vals.size() <= limits::ceiling();
    std::vector<Rat> out;
    if (ok) out.resize(vals.size() * w);
    const Rat two = Rat::integer(2);
    for (std::size_t j = 0; j < vals.size() && ok; ++j) {
      Rat u = vals[j];
      for (std::uint64_t b = w; b-- > 0 && ok;) {
        auto digit = exact::rat_residue(two, u);
        auto s = digit ? u.sub(*digit) : std::nullopt;
        auto q = s ? s->div(two) : std::nullopt;
        if (!q) {
          ok = false;
          break;
        }
        out[j * w + b] = *digit;
        u = *q;
      }
    }
    if (ok) {
      shape.push_back(w);
      return Array(shape, exact_data(DataKind::Ext, std::move(out)));
    }
  }
  // Whole numbers beyond 128 bits, exactly.
  {
    std::optional<std::vector<mpz_class>> big;
    if (y.kind() == DataKind::Ext) {
      auto s = y.data.view<mpz_class>();
      big.emplace(s.begin(), s.end());
    } else if (y.kind() == DataKind::F64 || y.kind() == DataKind::Rat) {
      big.emplace();
      for (std::uint64_t i = 0; i < y.count() && big; ++i) {
        auto e = y.kind() == DataKind::F64 ? exact::f64_to_ext(y.data.view<double>()[i])
                                           : y.data.view<Rat>()[i].to_int();
        if (e) big->push_back(std::move(*e));
        else big.reset();
      }
    }
    if (big) {
      if (auto bits = ext_bits(*big, bit_digit_dtype(y))) {
        shape.push_back(bits->second);
        return Array(shape, std::move(bits->first));
      }
    }
  }
  auto v = y.to_f64_vec();
  if (!v) return std::unexpected(needs_numbers("encode", span));
  auto w = bit_width(*v, span);
  if (!w) return std::unexpected(std::move(w.error()));
  shape.push_back(*w);
  const std::vector<double> radices(*w, 2.0);
  std::vector<double> digits(*w), out;
  out.reserve(v->size() * *w);
  for (double d : *v) {
    if (auto e = exact::f64_to_ext(d)) {
      ext_bits_into(std::move(*e), *w, digits.data());
    } else {
      limits::poll_work(*w);
      encode_one(radices, digits, tol, d);
    }
    out.insert(out.end(), digits.begin(), digits.end());
  }
  return Array(shape, narrow(std::move(out), !inexact_kind(y.kind())));
}

Result<Array> decode_apl(const Array& x0, const Array& y0, Span span) {
  const Array x = rm(x0), y = rm(y0);
  Shape shape(x.shape.begin(), x.rank() ? x.shape.end() - 1 : x.shape.end());
  if (y.rank()) shape.insert(shape.end(), y.shape.begin() + 1, y.shape.end());
  std::uint64_t n = y.rank() ? y.shape[0] : 1;
  std::uint64_t c = n == 0 ? 0 : y.count() / n;
  const std::uint64_t I = x.rank() ? x.shape.back() : 0;
  // Rows are counted from the axes, since a radix axis of length 0 still leaves its rows.
  std::uint64_t R = 1;
  for (std::size_t a = 0; a + 1 < x.rank(); ++a) R *= x.shape[a];
  std::uint64_t cells = R;
  for (std::size_t a = 1; a < y.rank(); ++a) cells *= y.shape[a];
  if (y.rank() >= 1 && y.count() == 0) {
    return Array(shape, narrow(std::vector<double>(cells, 0), !inexact_kind(y.kind())));
  }
  // A single digit serves every radix.
  const bool one_digit = I > 1 && I != n && y.count() == 1;
  if (one_digit) {
    n = I;
    c = 1;
  }
  if (I >= 2 && n != 0 && I != n)
    return fail(ErrorKind::Length, std::to_string(I) + " radices for " + std::to_string(n) + " digits", span);
  const bool none = n == 0 || (x.rank() >= 1 && I == 0);
  if (auto total = limits::count((unsigned __int128)R * c, span); !total) return std::unexpected(std::move(total.error()));
  // Each row's weighted sum from its radices and a column's digits: acc = step(acc, radix, digit).
  auto sums = [&]<class T>(const std::vector<T>& rv, const std::vector<T>& dv, auto step) -> std::optional<std::vector<T>> {
    std::vector<T> out(R * c, T(0));
    if (none) return out;
    for (std::uint64_t j = 0; j < R; ++j)
      for (std::uint64_t col = 0; col < c; ++col) {
        limits::poll_work(n);
        T acc(0);
        for (std::uint64_t k = 0; k < n; ++k)
          if (!step(acc, rv[I > 1 ? j * I + k : x.rank() ? j * I : 0], dv[one_digit ? 0 : k * c + col]))
            return std::nullopt;
        out[j * c + col] = std::move(acc);
      }
    return out;
  };
  // Whole numbers stay exact: extended ones as extended integers, others while they fit 64 bits.
  if (auto xe = ext_ints(x), ye = ext_ints(y); xe && ye) {
    if (x.kind() == DataKind::Ext || y.kind() == DataKind::Ext) {
      auto out = sums(*xe, *ye, [](mpz_class& acc, const mpz_class& r, const mpz_class& d) {
        limits::poll_work(1 + mpz_size(acc.get_mpz_t()));
        acc = acc * r + d;
        return true;
      });
      return Array(shape, Data(std::move(*out)));
    }
    const auto xi = *x.to_i64_vec(), yi = *y.to_i64_vec();
    auto out = sums(xi, yi, [](std::int64_t& acc, std::int64_t r, std::int64_t d) {
      return !__builtin_mul_overflow(acc, r, &acc) && !__builtin_add_overflow(acc, d, &acc);
    });
    if (out) return Array(shape, Data(std::move(*out)));
  }
  auto dv = y.to_f64_vec(), rv = x.to_f64_vec();
  if (!dv || !rv) return std::unexpected(needs_numbers("decode", span));
  auto out = sums(*rv, *dv, [](double& acc, double r, double d) {
    acc = acc * r + d;
    return true;
  });
  return Array(shape, narrow(std::move(*out), !inexact_kind(x.kind()) && !inexact_kind(y.kind())));
}

namespace {

// Whole numbers and whole radices in integer arithmetic, as the float path would give them were
// it exact; none when an argument is not of an integer kind or a digit does not fit 64 bits.
std::optional<Data> encode_apl_ints(const Array& x, const Array& y, std::uint64_t h, std::uint64_t C) {
  auto integral = [](DataKind k) { return k == DataKind::Bool || k == DataKind::I64; };
  if (!integral(x.kind()) || !integral(y.kind())) return std::nullopt;
  auto xv = x.to_i64_vec(), yv = y.to_i64_vec();
  if (!xv || !yv) return std::nullopt;
  const std::uint64_t m = yv->size();
  std::vector<std::int64_t> out(h * C * m);
  limits::Here& here = limits::here();
  for (std::uint64_t col = 0; col < C; ++col)
    for (std::uint64_t j = 0; j < m; ++j) {
      limits::poll_work(here, h);
      __int128 v = (*yv)[j];
      for (std::uint64_t k = h; k-- > 0;) {
        const __int128 r = (*xv)[k * C + col];
        __int128 digit;
        if (r == 0) {
          digit = v;
          v = 0;
        } else {
          digit = v % r;  // the residue takes the radix's sign
          if (digit != 0 && (digit < 0) != (r < 0)) digit += r;
          v = (v - digit) / r;
        }
        if (digit < INT64_MIN || digit > INT64_MAX) return std::nullopt;
        out[k * C * m + col * m + j] = std::int64_t(digit);
      }
    }
  return Data(std::move(out));
}

}  // namespace

Result<Array> encode_apl(const Array& x0, const Array& y0, const rules::Tol& tol, Span span, double ct) {
  const Array x = rm(x0), y = rm(y0);
  Shape shape = x.shape;
  shape.insert(shape.end(), y.shape.begin(), y.shape.end());
  const std::uint64_t h = x.rank() ? x.shape[0] : 1;
  const std::uint64_t C = h == 0 ? 0 : x.count() / h;
  if (y.rank() >= 1 && y.count() == 0) return Array(shape, Data(std::vector<std::int64_t>{}));
  if (auto ok = limits::elements(shape, span); !ok) return std::unexpected(std::move(ok.error()));
  if (auto exact = encode_apl_ints(x, y, h, C)) return Array(shape, std::move(*exact));
  // Extended integers, exactly, as J's encode takes them.
  if (auto xe = ext_ints(x), ye = ext_ints(y); xe && ye) {
    const std::uint64_t m = ye->size();
    auto total = limits::count((unsigned __int128)h * C * m, span);
    if (!total) return std::unexpected(std::move(total.error()));
    std::vector<mpz_class> out(*total);
    for (std::uint64_t col = 0; col < C; ++col)
      for (std::uint64_t j = 0; j < m; ++j) {
        mpz_class v = (*ye)[j];
        for (std::uint64_t k = h; k-- > 0;) {
          limits::poll_work(1 + mpz_size(v.get_mpz_t()));
          const mpz_class& r = (*xe)[k * C + col];
          mpz_class& digit = out[k * C * m + col * m + j];
          if (r == 0) {
            digit = v;
            v = 0;
          } else {
            mpz_fdiv_qr(v.get_mpz_t(), digit.get_mpz_t(), v.get_mpz_t(), r.get_mpz_t());
          }
        }
      }
    return Array(shape, Data(std::move(out)));
  }
  auto xv = x.to_f64_vec(), yv = y.to_f64_vec();
  if (!xv || !yv) return std::unexpected(needs_numbers("encode", span));
  const std::uint64_t m = yv->size();
  std::vector<double> out(h * C * m), rad(h), digits(h);
  rules::Tol at = tol;
  at.ct = ct;
  for (std::uint64_t col = 0; col < C; ++col) {
    for (std::uint64_t k = 0; k < h; ++k) rad[k] = (*xv)[k * C + col];
    for (std::uint64_t j = 0; j < m; ++j) {
      limits::poll_work(h);
      encode_one(rad, digits, at, (*yv)[j]);
      for (std::uint64_t k = 0; k < h; ++k) out[k * C * m + col * m + j] = digits[k];
    }
  }
  return Array(shape, narrow(std::move(out), !inexact_kind(x.kind()) && !inexact_kind(y.kind())));
}

}  // namespace vorn::verb
