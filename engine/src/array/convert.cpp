// Flat conversions of element data to integer, float and complex lists.
#include <cmath>

#include "array/array.hpp"
#include "limits/interrupt.hpp"

namespace vorn::array {

namespace {

// Exactly 2^63, which a double can hold while INT64_MAX is not one, so range tests use a strict
// less-than. They take fabs first, so -2^63 is refused as well.
constexpr double TWO_63 = 9223372036854775808.0;

// NaN and the infinities fail the first test, since their difference from trunc is NaN, so the
// cast sees only whole values in range. -0.0 passes and gives 0.
std::optional<std::int64_t> whole_f64(double x) {
  if (x - std::trunc(x) == 0.0 && std::fabs(x) < TWO_63) return static_cast<std::int64_t>(x);
  return std::nullopt;
}

// NaN-ignoring max and min, as the tolerant tests want.
double nmax(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
double nmin(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

// Character, symbol and boxed data convert only when the array is empty along some axis.
bool empty_non_numeric(const Array& a) {
  // No axes means a single element, so a scalar is never empty.
  if (a.shape.empty()) return false;
  for (std::uint64_t d : a.shape)
    if (d == 0) return true;
  return false;
}

// A copy made block by block: the pages of a long one fault in for as long as a pass takes.
template <class T>
std::vector<T> copied(std::span<const T> v) {
  std::vector<T> out;
  out.reserve(v.size());
  limits::in_blocks(v.size(), [&](std::uint64_t lo, std::uint64_t hi) { out.insert(out.end(), v.begin() + lo, v.begin() + hi); });
  return out;
}

// Applies `one` to each element, and a single refusal fails the whole list. The block lambda has
// no way to report a stop, so `ok` is kept outside it: once false, the loop of any later block
// ends before its first element.
template <class Out, class F>
std::optional<std::vector<Out>> convert(const Array& a, F&& one) {
  return a.data.visit([&](const auto& buf) -> std::optional<std::vector<Out>> {
    using T = typename std::decay_t<decltype(buf)>::Vec::value_type;
    if constexpr (!is_numeric(KIND_OF<T>)) {
      // Characters of shape 0 3 give an empty list, while shape 2 3 gives nullopt.
      if (empty_non_numeric(a)) return std::vector<Out>{};
      return std::nullopt;
    } else {
      std::span<const T> v = buf.as_slice();
      std::vector<Out> out;
      out.reserve(v.size());
      bool ok = true;
      limits::in_blocks(v.size(), [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; ok && i < hi; ++i) {
          std::optional<Out> y = one(v[i]);
          if (y) out.push_back(*y);
          ok = y.has_value();
        }
      });
      if (!ok) return std::nullopt;
      return out;
    }
  });
}

}  // namespace

// Whole values skip the rule and need only the range test. Otherwise the distance to the nearest
// integer is judged by whichever rule is held. NaN fails under each rule, because its comparisons
// are all false.
std::optional<std::int64_t> NearInt::round(double x) const {
  double t = std::trunc(x);
  if (x - t == 0.0) return std::fabs(x) < TWO_63 ? std::optional<std::int64_t>(static_cast<std::int64_t>(x)) : std::nullopt;
  double r = std::round(x);
  double err = std::fabs(x - r);
  bool ok = false;
  if (std::holds_alternative<Fixed>(rule)) {
    // The allowance grows with the value: near 3 it is about 1.7e-13, so 3 + 1e-13 rounds to 3.
    // Near zero it shrinks to almost nothing, so 1e-20 is refused here though the absolute rule
    // takes it.
    ok = 5.684341886080802e-14 * nmax(std::fabs(r), std::fabs(x)) >= err;
  } else if (std::holds_alternative<Absolute>(rule)) {
    ok = 1e-10 > err;
  } else {
    const rules::Tol& tol = std::get<Tolerant>(rule).tol;
    // Finite whole values have returned above, so only an infinity equals its rounding here. The
    // range test at the end then refuses it.
    if (x == r) {
      ok = true;
    } else {
      // With by_smaller, a fraction that rounds to 0 has m = 0 and is refused whatever the
      // tolerance.
      double m = tol.by_smaller ? nmin(std::fabs(r), std::fabs(x)) : nmax(std::fabs(r), std::fabs(x));
      ok = tol.ct * m > err;
    }
  }
  if (ok && std::fabs(r) < TWO_63) return static_cast<std::int64_t>(r);
  return std::nullopt;
}

std::optional<std::vector<std::int64_t>> Array::to_i64_vec() const {
  if (const Buf<std::int64_t>* b = data.get<std::int64_t>()) return copied(b->as_slice());
  return convert<std::int64_t>(*this, [](const auto& x) -> std::optional<std::int64_t> {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, std::uint8_t>) return std::int64_t(x);
    else if constexpr (std::is_same_v<T, std::int64_t>) return x;
    else if constexpr (std::is_same_v<T, mpz_class>) return exact::ext_to_i64(x);
    else if constexpr (std::is_same_v<T, Rat>) {
      // Only the denominator is looked at, so a value held as 4/2 would be refused; this counts on
      // rationals being kept reduced.
      if (x.den != 1) return std::nullopt;
      return exact::ext_to_i64(x.num);
    } else if constexpr (std::is_same_v<T, double>) return whole_f64(x);
    else {
      if (x.imag() != 0.0) return std::nullopt;
      return whole_f64(x.real());
    }
  });
}

// The tolerance applies to float data alone. Other kinds, complex included, go through the exact
// conversion, so a complex element just off a whole number fails the list.
std::optional<std::vector<std::int64_t>> Array::to_i64_vec_near(const NearInt& n) const {
  const Buf<double>* b = data.get<double>();
  if (!b) return to_i64_vec();
  std::vector<std::int64_t> out;
  auto v = b->as_slice();
  out.reserve(v.size());
  bool ok = true;
  limits::in_blocks(v.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; ok && i < hi; ++i) {
      auto r = n.round(v[i]);
      if (r) out.push_back(*r);
      ok = r.has_value();
    }
  });
  if (!ok) return std::nullopt;
  return out;
}

// Large integers may round on the way: 9007199254740993 becomes 9007199254740992. Only a nonzero
// or NaN imaginary part, or non-numeric data that is not empty, gives nullopt.
std::optional<std::vector<double>> Array::to_f64_vec() const {
  if (const Buf<double>* b = data.get<double>()) return copied(b->as_slice());
  return convert<double>(*this, [](const auto& x) -> std::optional<double> {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, mpz_class>) return exact::ext_to_f64(x);
    else if constexpr (std::is_same_v<T, Rat>) return exact::ratio_to_f64(x.num, x.den);
    else if constexpr (std::is_same_v<T, Complex>) {
      if (x.imag() != 0.0) return std::nullopt;
      return x.real();
    } else return static_cast<double>(x);
  });
}

// Each numeric kind converts, so nullopt means non-numeric data with no zero-length axis.
std::optional<std::vector<Complex>> Array::to_complex_vec() const {
  return convert<Complex>(*this, [](const auto& x) -> std::optional<Complex> {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, mpz_class>) return Complex(exact::ext_to_f64(x), 0.0);
    else if constexpr (std::is_same_v<T, Rat>) return Complex(exact::ratio_to_f64(x.num, x.den), 0.0);
    else if constexpr (std::is_same_v<T, Complex>) return x;
    else return Complex(static_cast<double>(x), 0.0);
  });
}

}  // namespace vorn::array
