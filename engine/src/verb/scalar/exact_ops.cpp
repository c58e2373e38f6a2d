#include "verb/scalar/exact_ops.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "exact/numtheory.hpp"
#include "limits/exact_bytes.hpp"
#include "limits/interrupt.hpp"

namespace vorn::verb {

using exact::Rat;

namespace {

bool whole(const Rat& r) { return r.den == 1; }

std::optional<std::int64_t> small(const mpz_class& v) { return exact::ext_to_i64(v); }

enum class Outcome { Ok, Decline, Bound };

Outcome pow_of(const Rat& a, const Rat& b, Rat& out) {
  if (!whole(b)) return Outcome::Decline;
  auto e = small(b.num);
  if (!e) return Outcome::Decline;
  if (*e == 0) {
    out = Rat::integer(1);
    return Outcome::Ok;
  }
  auto p = a.pow(*e);
  if (!p) return *e < 0 && sgn(a.num) == 0 ? Outcome::Decline : Outcome::Bound;
  out = std::move(*p);
  return Outcome::Ok;
}

std::optional<Rat> root_of(const Rat& a, const Rat& b) {
  if (!whole(a) || !whole(b)) return std::nullopt;
  if (sgn(a.num) <= 0 || a.num > mpz_class("4294967295")) return std::nullopt;
  const auto k = static_cast<std::uint32_t>(a.num.get_ui());
  if (k == 1) return b;
  auto r = exact::exact_root(k, b.num);
  if (!r) return std::nullopt;
  return Rat::integer(*r);
}

std::optional<Rat> binomial_of(const Rat& a, const Rat& b) {
  if (!whole(a) || !whole(b)) return std::nullopt;
  if (sgn(b.num) < 0) return std::nullopt;
  if (sgn(a.num) < 0 || a.num > b.num) return Rat::integer(0);
  auto r = exact::ext_binomial(a.num, b.num);
  if (!r) return std::nullopt;
  return Rat::integer(*r);
}

std::optional<Rat> one_dyad(ScalarDyad op, const Rat& a, const Rat& b) {
  switch (op) {
    case ScalarDyad::Add: return a.add(b);
    case ScalarDyad::Sub: return a.sub(b);
    case ScalarDyad::Mul: return a.mul(b);
    case ScalarDyad::DivJ:
    case ScalarDyad::DivApl:
      if (sgn(a.num) == 0 && sgn(b.num) == 0) return Rat::integer(0);
      return a.div(b);
    case ScalarDyad::Min: return b < a ? b : a;
    case ScalarDyad::Max: return b < a ? a : b;
    case ScalarDyad::Residue: return exact::rat_residue(a, b);
    case ScalarDyad::Lcm: return exact::rat_lcm(a, b);
    case ScalarDyad::Gcd: return exact::rat_gcd(a, b);
    case ScalarDyad::Binomial: return binomial_of(a, b);
    default: return std::nullopt;
  }
}

}  // namespace

namespace {

constexpr std::size_t FLOAT_BITS = 1000;  // safely inside the float exponent range

bool beyond_float(const mpz_class& v) { return mpz_sizeinbase(v.get_mpz_t(), 2) > FLOAT_BITS; }

// ln |v| as ln(m) + e ln 2 with v = m * 2^e, 0.5 <= m < 1.
double ln_magnitude(const mpz_class& v) {
  if (sgn(v) == 0) return -std::numeric_limits<double>::infinity();
  long e = 0;
  const double m = mpz_get_d_2exp(&e, v.get_mpz_t());
  return std::log(std::fabs(m)) + static_cast<double>(e) * std::numbers::ln2;
}

}  // namespace

bool exact_beyond_float(const Data& d) {
  if (d.kind() == DataKind::Ext)
    return std::ranges::any_of(d.view<mpz_class>(), [](const mpz_class& v) { return beyond_float(v); });
  if (d.kind() == DataKind::Rat)
    return std::ranges::any_of(d.view<Rat>(), [](const Rat& r) {
      return !r.is_infinite() && (beyond_float(r.num) || beyond_float(r.den));
    });
  return false;
}

double scaled_ln(const Data& d, std::uint64_t i) {
  if (d.kind() == DataKind::Ext) return ln_magnitude(d.view<mpz_class>()[i]);
  if (d.kind() == DataKind::Rat) {
    const Rat& r = d.view<Rat>()[i];
    if (r.is_infinite()) return std::numeric_limits<double>::infinity();
    if (sgn(r.num) == 0) return -std::numeric_limits<double>::infinity();
    return ln_magnitude(r.num) - ln_magnitude(r.den);
  }
  switch (d.kind()) {
    case DataKind::Bool: return std::log(static_cast<double>(d.view<std::uint8_t>()[i]));
    case DataKind::I64: return std::log(std::fabs(static_cast<double>(d.view<std::int64_t>()[i])));
    case DataKind::F64: return std::log(std::fabs(d.view<double>()[i]));
    default: invariant("a logarithm read from non-real data");
  }
}

array::Complex scaled_ln_cx(const Data& d, std::uint64_t i) {
  if (d.kind() == DataKind::Complex) {
    const array::Complex z = d.view<array::Complex>()[i];
    const double im = z.imag() == 0 ? 0.0 : z.imag();
    return {std::log(std::hypot(z.real(), im)), std::atan2(im, z.real())};
  }
  bool negative = false;
  switch (d.kind()) {
    case DataKind::I64: negative = d.view<std::int64_t>()[i] < 0; break;
    case DataKind::F64: negative = d.view<double>()[i] < 0; break;
    case DataKind::Ext: negative = sgn(d.view<mpz_class>()[i]) < 0; break;
    case DataKind::Rat: negative = sgn(d.view<Rat>()[i].num) < 0; break;
    default: break;
  }
  return {scaled_ln(d, i), negative ? std::numbers::pi : 0.0};
}

std::optional<std::vector<Rat>> to_rat_vec(const Data& d) {
  std::vector<Rat> out;
  switch (d.kind()) {
    // Each exact number is an allocation or two: the conversions count towards the stop check.
    case DataKind::Bool:
      for (std::uint8_t b : d.view<std::uint8_t>()) {
        limits::poll_work(1);
        out.push_back(Rat::integer(b));
      }
      return out;
    case DataKind::I64:
      for (std::int64_t i : d.view<std::int64_t>()) {
        limits::poll_work(1);
        out.push_back(Rat::integer(mpz_class(static_cast<long>(i))));
      }
      return out;
    case DataKind::Ext:
      for (const mpz_class& v : d.view<mpz_class>()) {
        limits::poll_work(1 + mpz_size(v.get_mpz_t()));
        out.push_back(Rat::integer(v));
      }
      return out;
    case DataKind::Rat: {
      auto v = d.view<Rat>();
      return std::vector<Rat>(v.begin(), v.end());
    }
    default: return std::nullopt;
  }
}

std::optional<std::vector<Rat>> rat_window(const Data& d, std::uint64_t offset, std::uint64_t repeat, std::uint64_t n) {
  if (n == 0) return std::vector<Rat>{};
  const std::uint64_t last = offset + (n - 1) / repeat;
  if (offset == 0 && last + 1 == d.len()) return to_rat_vec(d);
  return to_rat_vec(d.slice(offset, last + 1));
}

Data exact_data(DataKind kind, std::vector<Rat> values) {
  if (kind == DataKind::Ext) {
    bool all_whole = true;
    for (const Rat& r : values) all_whole = all_whole && r.den == 1;
    if (all_whole) {
      std::vector<mpz_class> out;
      out.reserve(values.size());
      for (Rat& r : values) out.push_back(std::move(r.num));
      return Data(std::move(out));
    }
  }
  return Data(std::move(values));
}

namespace {

bool whole_kind(DataKind k) { return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::Ext; }

// Whole-number data read as integers: extended elements where they lie, the others converted.
struct Wholes {
  explicit Wholes(const Data& d, std::uint64_t offset) : kind(d.kind()) {
    if (kind == DataKind::Ext) ext = d.view<mpz_class>().data() + offset;
    else if (kind == DataKind::I64) ints = d.view<std::int64_t>().data() + offset;
    else bools = d.view<std::uint8_t>().data() + offset;
  }
  const mpz_class& at(std::uint64_t i) {
    if (kind == DataKind::Ext) return ext[i];
    if (kind == DataKind::I64) held = static_cast<long>(ints[i]);
    else held = static_cast<unsigned long>(bools[i]);
    return held;
  }
  DataKind kind;
  const mpz_class* ext = nullptr;
  const std::int64_t* ints = nullptr;
  const std::uint8_t* bools = nullptr;
  mpz_class held;
};

// A sum or difference of whole numbers, the same whole number the rationals give, on the
// integers themselves: no rational per operand, no common denominator.
Data whole_sums(ScalarDyad op, const Data& left, std::uint64_t lo, std::uint64_t lr, const Data& right,
                std::uint64_t ro, std::uint64_t rr, std::uint64_t n) {
  Wholes a(left, lo), b(right, ro);
  limits::Here& here = limits::here();
  std::vector<mpz_class> out(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    mpz_class& r = out[i];
    if (op == ScalarDyad::Add) mpz_add(r.get_mpz_t(), a.at(i / lr).get_mpz_t(), b.at(i / rr).get_mpz_t());
    else mpz_sub(r.get_mpz_t(), a.at(i / lr).get_mpz_t(), b.at(i / rr).get_mpz_t());
    limits::poll_work(here, 1 + mpz_size(r.get_mpz_t()));
  }
  return Data(std::move(out));
}

}  // namespace

Result<std::optional<Data>> exact_dyad_data(ScalarDyad op, DataKind kind, const Data& left, std::uint64_t lo,
                                            std::uint64_t lr, const Data& right, std::uint64_t ro, std::uint64_t rr,
                                            std::uint64_t n, Span span) {
  if (kind == DataKind::Ext && (op == ScalarDyad::Add || op == ScalarDyad::Sub) && whole_kind(left.kind()) &&
      whole_kind(right.kind()))
    return std::optional<Data>(whole_sums(op, left, lo, lr, right, ro, rr, n));
  auto lw = rat_window(left, lo, lr, n), rw = rat_window(right, ro, rr, n);
  if (!lw || !rw) return std::optional<Data>{};
  std::vector<Rat> out;
  out.reserve(n);
  // Exact work grows with the sizes of the numbers: each result counts its limbs, so that huge
  // products or powers answer a stop as soon as many small sums do.
  const auto counted = [&] {
    if (!out.empty()) limits::poll_work(1 + mpz_size(out.back().num.get_mpz_t()) + mpz_size(out.back().den.get_mpz_t()));
  };
  for (std::uint64_t i = 0; i < n; ++i) {
    const Rat& a = (*lw)[i / lr];
    const Rat& b = (*rw)[i / rr];
    counted();
    if (op == ScalarDyad::Pow) {
      Rat r;
      switch (pow_of(a, b, r)) {
        case Outcome::Decline: return std::optional<Data>{};
        case Outcome::Bound: {
          const std::int64_t e = *small(b.num);
          if (a.pow_bytes(e) > limits::exact_budget())
            return std::unexpected(limits::past_exact_budget("the exact power", a.pow_bytes(e), span));
          return std::unexpected(limits::past_one_product("the exact power", a.pow_product_bytes(e), span));
        }
        case Outcome::Ok: out.push_back(std::move(r)); continue;
      }
    }
    std::optional<Rat> r;
    if (op == ScalarDyad::Root) {
      if (kind != DataKind::Ext) return std::optional<Data>{};
      r = root_of(a, b);
    } else {
      r = one_dyad(op, a, b);
    }
    if (!r) return std::optional<Data>{};
    out.push_back(std::move(*r));
  }
  counted();
  return std::optional<Data>(exact_data(kind, std::move(out)));
}

std::optional<Data> exact_sqrt_data(const Data& left, std::uint64_t lo, std::uint64_t lr, std::uint64_t n) {
  auto w = rat_window(left, lo, lr, n);
  if (!w) return std::nullopt;
  std::vector<Rat> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    auto r = (*w)[i / lr].sqrt();
    if (!r) return std::nullopt;
    out.push_back(std::move(*r));
  }
  return exact_data(left.kind() == DataKind::Rat ? DataKind::Rat : DataKind::Ext, std::move(out));
}

std::optional<Array> exact_monad(ScalarMonad op, const Array& y) {
  const DataKind k = y.kind();
  const Layout layout = y.rank() >= 2 ? y.layout : Layout::RowMajor;
  const auto done = [&](Data d) { return Array(y.shape, std::move(d), layout); };
  if (op == ScalarMonad::Not || op == ScalarMonad::Imaginary || op == ScalarMonad::Polar || op == ScalarMonad::Pi)
    return std::nullopt;
  if ((op == ScalarMonad::Exp || op == ScalarMonad::Ln) && k == DataKind::Rat) return std::nullopt;
  auto v = to_rat_vec(y.data);
  if (!v) return std::nullopt;
  if (op == ScalarMonad::Ln) {
    if (v->empty()) return std::nullopt;
    for (const Rat& r : *v)
      if (!(r.den == 1 && r.num == 1)) return std::nullopt;
    return done(Data(std::vector<mpz_class>(v->size(), mpz_class(0))));
  }
  if (op == ScalarMonad::Exp) return std::nullopt;
  if (op == ScalarMonad::Floor || op == ScalarMonad::Ceil) {
    bool inf = false;
    std::vector<Rat> out;
    out.reserve(v->size());
    for (const Rat& r : *v) {
      if (r.is_infinite()) {
        inf = true;
        out.push_back(r);
      } else if (op == ScalarMonad::Ceil) {
        out.push_back(Rat::integer(*r.ceil()));
      } else {
        out.push_back(Rat::integer(-*r.neg().ceil()));
      }
    }
    return done(exact_data(inf ? DataKind::Rat : DataKind::Ext, std::move(out)));
  }
  if (op == ScalarMonad::Signum) {
    std::vector<mpz_class> out;
    for (const Rat& r : *v) out.emplace_back(sgn(r.num));
    return done(Data(std::move(out)));
  }
  std::vector<Rat> out;
  out.reserve(v->size());
  const Rat one = Rat::integer(1), two = Rat::integer(2);
  for (const Rat& x : *v) {
    std::optional<Rat> r;
    switch (op) {
      case ScalarMonad::Conj: r = x; break;
      case ScalarMonad::Neg: r = x.neg(); break;
      case ScalarMonad::Recip: r = sgn(x.num) == 0 ? Rat::infinity(false) : *x.recip(); break;
      case ScalarMonad::Sqrt: r = x.sqrt(); break;
      case ScalarMonad::Abs: r = x.abs(); break;
      case ScalarMonad::OneMinus: r = one.sub(x); break;
      case ScalarMonad::Inc: r = x.add(one); break;
      case ScalarMonad::Dec: r = x.sub(one); break;
      case ScalarMonad::Double: r = x.add(x); break;
      case ScalarMonad::Halve: r = x.div(two); break;
      case ScalarMonad::Square: r = x.mul(x); break;
      case ScalarMonad::Factorial:
        if (x.den == 1) {
          if (auto f = exact::ext_factorial(x.num)) r = Rat::integer(*f);
        }
        break;
      default: break;
    }
    if (!r) return std::nullopt;
    out.push_back(std::move(*r));
  }
  return done(exact_data(k, std::move(out)));
}

}  // namespace vorn::verb
