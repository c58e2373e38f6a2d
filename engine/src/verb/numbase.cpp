// Number bases: J #. and #: (both valences) and APL ⊥ and ⊤. Whole numbers go exact (rationals
// or 128-bit integers); floats take the tolerant digit rule.
#include "verb/numbase.hpp"

#include <cmath>

#include "exact/numtheory.hpp"
#include "exact/rat.hpp"
#include "verb/spell.hpp"
#include "verb/structural.hpp"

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

bool inexact_kind(DataKind k) {
  return k == DataKind::Rat || k == DataKind::F64 || k == DataKind::Char || k == DataKind::Symbol;
}

Error needs_numbers(const char* what, Span span) {
  return make_error(ErrorKind::Domain, std::string(what) + " needs numeric data", span);
}

using i128 = __int128;

std::optional<std::vector<i128>> whole_i128(const Array& a) {
  std::vector<i128> out;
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
    case DataKind::F64:
      for (double v : a.data.view<double>()) {
        if (!std::isfinite(v) || v != std::trunc(v) || std::fabs(v) >= 1.7e38) return std::nullopt;
        out.push_back(static_cast<i128>(v));
      }
      return out;
    default:
      if (a.count() == 0) return out;
      return std::nullopt;
  }
}

}  // namespace

Data narrow(std::vector<double> v, bool allowed) {
  if (allowed) {
    bool ok = true;
    for (double d : v)
      if (!(std::isfinite(d) && d - std::trunc(d) == 0 && d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        ok = false;
        break;
      }
    if (ok) {
      std::vector<std::int64_t> out(v.size());
      for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<std::int64_t>(v[i]);
      return Data(std::move(out));
    }
  }
  return Data(std::move(v));
}

void encode_one(const std::vector<double>& r, std::vector<double>& out, bool by_smaller, double v, double ct) {
  for (std::size_t kk = r.size(); kk-- > 0;) {
    const double rk = r[kk];
    double digit;
    if (rk == 0) {
      out[kk] = v;
      v = 0;
      continue;
    }
    if (std::isinf(rk)) {
      digit = (!std::isnan(v) && (v == 0 || std::signbit(v) == std::signbit(rk))) ? v : rk;
    } else if (by_smaller) {
      if (std::isinf(v)) {
        digit = NAN;
      } else {
        const double q = v / rk;
        double c = std::ceil(q);
        if (q != c && !(ct * std::min(std::fabs(c), std::fabs(q)) > std::fabs(c - q))) c = std::floor(q);
        const double m = c * rk;
        if (v == m) {
          digit = 0;
        } else {
          const double e = v - m;
          digit = ct * std::min(std::fabs(v), std::fabs(m)) > std::fabs(e) ? 0 : e;
        }
      }
    } else {
      const double q = v / rk;
      double c = std::ceil(q);
      const double d = c - q;
      if (!(d <= ct || ct * std::max(std::fabs(q), std::fabs(c)) > d)) c = std::floor(q);
      const double e = v - c * rk;
      if (std::fabs(rk) * ct > std::fabs(e))
        digit = 0;
      else
        digit = (e == 0 || std::signbit(e) == std::signbit(rk)) ? e : e + rk;
    }
    out[kk] = digit;
    v = (v - digit) / rk;
  }
}

Result<Array> decode(const std::optional<Array>& x0, const Array& y0, const Tol& tol, Span span) {
  const Array y = rm(y0);
  const std::optional<Array> x = x0 ? std::optional<Array>(rm(*x0)) : std::nullopt;
  if (complex_off_axis(y) || (x && complex_off_axis(*x)))
    return std::unexpected(Error::not_yet("decode of complex digits", span));
  const std::uint64_t nd = y.count();
  if (nd == 0 && y.rank() > 0) {
    if (!x || x->rank() == 0 || x->count() == 0) return Array::scalar_i64(0);
    return fail(ErrorKind::Length, std::to_string(x->count()) + " radices for 0 digits", span);
  }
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
      for (std::size_t i = 0; i < d.size() && acc; ++i) acc = acc->mul(r[i]).add(d[i]);
      if (acc) {
        const bool big = y.kind() == DataKind::Ext || y.kind() == DataKind::Rat ||
                         (x && (x->kind() == DataKind::Ext || x->kind() == DataKind::Rat));
        if (big) {
          if (acc->den == 1) return Array(Shape{}, Data(std::vector<mpz_class>{acc->num}));
          return Array(Shape{}, Data(std::vector<Rat>{*acc}));
        }
        if (auto i = exact::ext_to_i64(acc->num)) return Array::scalar_i64(*i);
      }
    }
  }
  // Float path.
  auto dv = y.to_f64_vec();
  if (!dv) return std::unexpected(needs_numbers("decode", span));
  std::vector<double> d = *dv, r;
  if (!x) {
    r.assign(d.size(), 2.0);
  } else {
    auto rv = x->to_f64_vec();
    if (!rv) return std::unexpected(needs_numbers("decode", span));
    r = *rv;
    if (y.rank() == 0 && r.size() != 1) d.assign(r.size(), d.empty() ? 0 : d[0]);
    if (r.size() == 1 && x->rank() == 0) r.assign(d.size(), r[0]);
  }
  if (r.size() != d.size())
    return fail(ErrorKind::Length, std::to_string(r.size()) + " radices for " + std::to_string(d.size()) + " digits",
                span);
  if (x && x->rank() >= 1 && x->count() == 0) {
    const DataKind kx = x->kind(), ky = y.kind();
    if (kx == DataKind::F64 || ky == DataKind::F64) return Array::scalar_f64(0);
    if (kx == DataKind::Ext || kx == DataKind::Rat || ky == DataKind::Ext || ky == DataKind::Rat)
      return Array::scalar_bool(false);
    if (kx == DataKind::Bool && ky == DataKind::Bool) return Array::scalar_i64(0);
    return Array::scalar_f64(0);
  }
  double acc = 0;
  bool nan_in = false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    nan_in = nan_in || std::isnan(d[i]) || std::isnan(r[i]);
    double p = acc * r[i];
    if (tol.by_smaller && ((acc == 0 && (std::isinf(r[i]) || std::isnan(r[i]))) ||
                           (r[i] == 0 && (std::isinf(acc) || std::isnan(acc)))))
      p = 0;
    acc = p + d[i];
  }
  if (std::isnan(acc) && !nan_in) return fail(ErrorKind::Nan, "this weighted sum has no value", span);
  const bool allowed = !inexact_kind(y.kind()) && !(x && inexact_kind(x->kind()));
  return Array(Shape{}, narrow({acc}, allowed));
}

Result<Array> encode(const Array& x0, const Array& y0, const Tol& tol, Span span) {
  const Array x = rm(x0), y = rm(y0);
  Shape shape;
  if (x.rank() >= 1) shape.push_back(x.count());
  shape.insert(shape.end(), y.shape.begin(), y.shape.end());
  if (x.rank() >= 1 && x.count() == 0) return Array(shape, Data::empty(DataKind::I64));
  if (complex_off_axis(x) || complex_off_axis(y))
    return std::unexpected(Error::not_yet("encode of complex numbers", span));
  const std::uint64_t n = x.count(), m = y.count();
  // Exact rationals.
  if ((x.kind() == DataKind::Rat || y.kind() == DataKind::Rat) && x.rank() <= 1 && y.rank() <= 1) {
    auto xr = rats_of(x), yr = rats_of(y);
    if (xr && yr) {
      std::vector<Rat> out(n * m, Rat::integer(0));
      bool ok = true;
      for (std::uint64_t j = 0; j < m && ok; ++j) {
        Rat v = (*yr)[j];
        for (std::uint64_t k = n; k-- > 0 && ok;) {
          const Rat& r = (*xr)[k];
          if (r == Rat::integer(0)) {
            out[k * m + j] = v;
            v = Rat::integer(0);
            continue;
          }
          auto dg = exact::rat_residue(r, v);
          if (!dg) { ok = false; break; }
          auto s = v.sub(*dg);
          auto q = s ? s->div(r) : std::nullopt;
          if (!q) { ok = false; break; }
          out[k * m + j] = *dg;
          v = *q;
        }
      }
      if (ok) return Array(shape, Data(std::move(out)));
    }
  }
  // Whole numbers in 128 bits.
  auto xi = whole_i128(x), yi = whole_i128(y);
  if (xi && yi) {
    std::vector<std::int64_t> out(n * m);
    bool ok = true;
    for (std::uint64_t j = 0; j < m && ok; ++j) {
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
        if (dg < INT64_MIN || dg > INT64_MAX) { ok = false; break; }
        out[k * m + j] = static_cast<std::int64_t>(dg);
      }
    }
    if (ok) return Array(shape, Data(std::move(out)));
  }
  auto xv = x.to_f64_vec(), yv = y.to_f64_vec();
  if (!xv || !yv) return std::unexpected(needs_numbers("encode", span));
  std::vector<double> out(n * m), digits(n);
  for (std::uint64_t j = 0; j < m; ++j) {
    const double v = (*yv)[j];
    encode_one(*xv, digits, tol.by_smaller, v, tol.ct);
    for (std::uint64_t k = 0; k < n; ++k) {
      if (tol.by_smaller && !std::isnan(v) && std::isnan(digits[k])) {
        return fail(ErrorKind::Nan, "`" + j_number(v) + "` has no digits in this base", span);
      }
      out[k * m + j] = digits[k];
    }
  }
  return Array(shape, narrow(std::move(out), !inexact_kind(x.kind()) && !inexact_kind(y.kind())));
}

Result<Array> encode_bits(const Array& y0, const Tol& tol, Span span) {
  const Array y = rm(y0);
  if (complex_off_axis(y)) return std::unexpected(Error::not_yet("binary digits of complex numbers", span));
  Shape shape = y.shape;
  auto yi = whole_i128(y);
  if (yi && y.kind() != DataKind::F64) {
    std::uint64_t w = 0;
    for (i128 v : *yi) {
      unsigned __int128 a = v < 0 ? (unsigned __int128)(-v) : (unsigned __int128)v;
      std::uint64_t bits = 1;
      while (a >> bits) ++bits;
      w = std::max(w, bits);
    }
    shape.push_back(w);
    const bool as_bool = y.kind() == DataKind::Bool || y.kind() == DataKind::I64;
    std::vector<std::uint8_t> bools;
    std::vector<std::int64_t> ints;
    for (i128 v : *yi)
      for (std::uint64_t b = w; b-- > 0;) {
        const int bit = int((v >> b) & 1);
        if (as_bool) bools.push_back(std::uint8_t(bit)); else ints.push_back(bit);
      }
    if (as_bool) return Array(shape, Data(std::move(bools)));
    if (y.kind() == DataKind::Ext) {
      std::vector<mpz_class> e(ints.begin(), ints.end());
      return Array(shape, Data(std::move(e)));
    }
    return Array(shape, Data(std::move(ints)));
  }
  auto v = y.to_f64_vec();
  if (!v) return std::unexpected(needs_numbers("encode", span));
  double top = 0;
  for (double d : *v) {
    if (!std::isfinite(d)) return fail(ErrorKind::Domain, "cannot encode an infinite value", span);
    top = std::max(top, std::floor(std::fabs(d)));
  }
  const std::uint64_t w = v->empty() ? 0 : (top < 1 ? 1 : std::uint64_t(std::floor(std::log2(top))) + 1);
  shape.push_back(w);
  const std::vector<double> radices(w, 2.0);
  std::vector<double> digits(w), out;
  bool all_small = true;
  for (double d : *v) {
    all_small = all_small && d == std::trunc(d) && std::fabs(d) < 9e15;
    encode_one(radices, digits, tol.by_smaller, d, tol.ct);
    out.insert(out.end(), digits.begin(), digits.end());
  }
  if (y.kind() == DataKind::F64 && all_small) return Array(shape, narrow(std::move(out), true));
  return Array(shape, narrow(std::move(out), !inexact_kind(y.kind())));
}

Result<Array> decode_apl(const Array& x0, const Array& y0, Span span) {
  const Array x = rm(x0), y = rm(y0);
  Shape shape(x.shape.begin(), x.rank() ? x.shape.end() - 1 : x.shape.end());
  if (y.rank()) shape.insert(shape.end(), y.shape.begin() + 1, y.shape.end());
  std::uint64_t n = y.rank() ? y.shape[0] : 1;
  std::uint64_t c = n == 0 ? 0 : y.count() / n;
  const std::uint64_t I = x.rank() ? x.shape.back() : 0;
  const std::uint64_t R = x.rank() ? (I == 0 ? 0 : x.count() / I) : 1;
  std::uint64_t cells = R;
  for (std::size_t a = 1; a < y.rank(); ++a) cells *= y.shape[a];
  if (y.rank() >= 1 && y.count() == 0) {
    return Array(shape, narrow(std::vector<double>(cells, 0), !inexact_kind(y.kind())));
  }
  auto dv = y.to_f64_vec(), rv = x.to_f64_vec();
  if (!dv || !rv) return std::unexpected(needs_numbers("decode", span));
  if (I > 1 && I != n && y.count() == 1) {
    dv->assign(I, (*dv)[0]);
    n = I;
    c = 1;
  }
  if (I >= 2 && n != 0 && I != n)
    return fail(ErrorKind::Length, std::to_string(I) + " radices for " + std::to_string(n) + " digits", span);
  std::vector<double> out(R * c, 0);
  if (!(n == 0 || (x.rank() >= 1 && I == 0)))
    for (std::uint64_t j = 0; j < R; ++j)
      for (std::uint64_t col = 0; col < c; ++col) {
        double acc = 0;
        for (std::uint64_t k = 0; k < n; ++k) {
          const double r = I > 1 ? (*rv)[j * I + k] : (*rv)[x.rank() ? j * I : 0];
          acc = acc * r + (*dv)[k * c + col];
        }
        out[j * c + col] = acc;
      }
  return Array(shape, narrow(std::move(out), !inexact_kind(x.kind()) && !inexact_kind(y.kind())));
}

Result<Array> encode_apl(const Array& x0, const Array& y0, const Tol& tol, Span span, double ct) {
  const Array x = rm(x0), y = rm(y0);
  Shape shape = x.shape;
  shape.insert(shape.end(), y.shape.begin(), y.shape.end());
  const std::uint64_t h = x.rank() ? x.shape[0] : 1;
  const std::uint64_t C = h == 0 ? 0 : x.count() / h;
  if (y.rank() >= 1 && y.count() == 0) return Array(shape, Data(std::vector<std::int64_t>{}));
  auto xv = x.to_f64_vec(), yv = y.to_f64_vec();
  if (!xv || !yv) return std::unexpected(needs_numbers("encode", span));
  const std::uint64_t m = yv->size();
  std::vector<double> out(h * C * m), rad(h), digits(h);
  for (std::uint64_t col = 0; col < C; ++col) {
    for (std::uint64_t k = 0; k < h; ++k) rad[k] = (*xv)[k * C + col];
    for (std::uint64_t j = 0; j < m; ++j) {
      encode_one(rad, digits, tol.by_smaller, (*yv)[j], ct);
      for (std::uint64_t k = 0; k < h; ++k) out[k * C * m + col * m + j] = digits[k];
    }
  }
  return Array(shape, narrow(std::move(out), !inexact_kind(x.kind()) && !inexact_kind(y.kind())));
}

}  // namespace vorn::verb
