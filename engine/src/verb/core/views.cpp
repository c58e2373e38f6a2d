#include "verb/core/views.hpp"

#include <utility>

#include "exact/rat.hpp"
#include "par/map.hpp"

namespace vorn::verb {
namespace {

using array::Buf;
using array::Complex;
using array::Rat;

double to_f64(std::uint8_t b) { return b; }
double to_f64(std::int64_t i) { return static_cast<double>(i); }
double to_f64(double x) { return x; }
double to_f64(const mpz_class& v) { return exact::ext_to_f64(v); }
double to_f64(const Rat& r) { return exact::ratio_to_f64(r.num, r.den); }


}  // namespace

std::span<const std::int64_t> borrow_i64(const Data& d, std::vector<std::int64_t>& scratch) {
  if (const auto* b = d.get<std::int64_t>()) return b->as_slice();
  if (const auto* b = d.get<std::uint8_t>()) {
    scratch = par::map(b->as_slice(), [](std::uint8_t x) { return static_cast<std::int64_t>(x); });
    return scratch;
  }
  return {};
}

std::span<const double> borrow_f64(const Data& d, std::vector<double>& scratch) {
  if (const auto* b = d.get<double>()) return b->as_slice();
  return d.visit([&](const auto& buf) -> std::span<const double> {
    using T = typename std::decay_t<decltype(buf)>::Vec::value_type;
    if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, mpz_class> ||
                  std::is_same_v<T, Rat>) {
      scratch = par::map(buf.as_slice(), [](const T& x) { return to_f64(x); });
      return scratch;
    } else {
      return {};
    }
  });
}

std::span<const std::complex<double>> borrow_cx(const Data& d, std::vector<std::complex<double>>& scratch) {
  if (const auto* b = d.get<Complex>()) return b->as_slice();
  if (const auto* b = d.get<std::uint8_t>()) {
    // Small enough per element that the pool would not pay.
    std::span<const std::uint8_t> v = b->as_slice();
    std::vector<Complex> out;
    out.reserve(v.size());
    for (std::uint8_t x : v) out.emplace_back(static_cast<double>(x), 0.0);
    scratch = std::move(out);
    return scratch;
  }
  return d.visit([&](const auto& buf) -> std::span<const Complex> {
    using T = typename std::decay_t<decltype(buf)>::Vec::value_type;
    if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, mpz_class> || std::is_same_v<T, Rat> ||
                  std::is_same_v<T, double>) {
      scratch = par::map(buf.as_slice(), [](const T& x) { return Complex(to_f64(x), 0.0); });
      return scratch;
    } else {
      return {};
    }
  });
}

}  // namespace vorn::verb
