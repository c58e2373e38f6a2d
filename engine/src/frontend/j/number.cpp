#include "frontend/j/number.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "array/fresh.hpp"
#include "frontend/j/chars.hpp"

namespace vorn::frontend::j {

namespace {

using C = std::complex<double>;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::unexpected<Error> invalid(std::string_view whole, Span span) {
  return fail(ErrorKind::Parse, "invalid number: " + std::string(whole), span);
}

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// A product in which zero times an infinity is zero rather than NaN.
double times(double a, double b) {
  if ((a == 0 && std::isinf(b)) || (b == 0 && std::isinf(a))) return 0.0;
  return a * b;
}
C cmul(C x, C y) {
  return {times(x.real(), y.real()) - times(x.imag(), y.imag()),
          times(x.real(), y.imag()) + times(x.imag(), y.real())};
}

C as_complex(const Num& n) {
  if (const C* c = std::get_if<C>(&n.v)) return *c;
  return {n.as_f64(), 0.0};
}

// B^e for a positive real B, through the exponential.
C real_base_pow(double base, C e) {
  const double l = std::log(base);
  const double mag = std::exp(e.real() * l);
  const double ang = e.imag() * l;
  if (ang == 0) return {mag, 0.0};
  return {times(mag, std::cos(ang)), times(mag, std::sin(ang))};
}

// r (cos a, sin a) for a in degrees, exact at multiples of 90.
C from_degrees(double r, double a) {
  double t = std::fmod(a, 360.0);
  if (t < 0) t += 360.0;
  if (t >= 360.0) t = 0.0;
  double c, s;
  if (t == 0) c = 1, s = 0;
  else if (t == 90) c = 0, s = 1;
  else if (t == 180) c = -1, s = 0;
  else if (t == 270) c = 0, s = -1;
  else {
    const double rad = t * (std::numbers::pi / 180.0);
    c = std::cos(rad), s = std::sin(rad);
  }
  return {r * c, r * s};
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

Result<Num> base_number(std::string_view word, std::size_t at, Span span) {
  auto base = plain_number(word.substr(0, at), word, span);
  if (!base) return std::unexpected(std::move(base.error()));
  std::string_view digits = word.substr(at + 1);
  bool negative = false;
  if (!digits.empty() && digits.front() == '_') negative = true, digits.remove_prefix(1);
  if (digits.empty()) return invalid(word, span);
  const std::size_t dot = digits.find('.');
  const std::string_view whole = digits.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : digits.substr(dot + 1);
  for (std::string_view part : {whole, frac})
    for (char c : part)
      if (digit_value(c) < 0) return invalid(word, span);

  if (base->kind() == Num::Kind::Complex) {
    const C b = std::get<C>(base->v);
    const C rb = b == C(0, 0) ? C(INF, 0) : C(1.0) / b;
    C v = 0, q = 1;
    for (char c : whole) v = cmul(v, b) + C(digit_value(c), 0);
    for (char c : frac) {
      q = cmul(q, rb);
      v += cmul(C(digit_value(c), 0), q);
    }
    return Num{negative ? -v : v};
  }
  const double b = base->as_f64();
  double v = 0, q = 1;
  for (char c : whole) v = v * b + digit_value(c);
  for (char c : frac) {
    q = q / b;
    v = v + digit_value(c) * q;
  }
  if (negative) v = -v;
  if (std::fabs(v) < 9007199254740992.0 && v == std::trunc(v)) return Num{static_cast<std::int64_t>(v)};
  return Num{v};
}

Result<Num> scaled(std::string_view word, std::size_t at, Span span) {
  const bool pi = word[at] == 'p';
  if (at + 1 == word.size()) {
    if (pi) return invalid(word, span);
    auto e = whole_digits(word.substr(0, at), word, span);
    if (!e) return std::unexpected(std::move(e.error()));
    return Num{std::move(*e)};
  }
  auto m = plain_number(word.substr(0, at), word, span);
  if (!m) return m;
  auto e = plain_number(word.substr(at + 1), word, span);
  if (!e) return e;
  const double base = pi ? std::numbers::pi : std::numbers::e;
  if (m->kind() != Num::Kind::Complex && e->kind() != Num::Kind::Complex)
    return Num{m->as_f64() * std::pow(base, e->as_f64())};
  return Num{cmul(as_complex(*m), real_base_pow(base, as_complex(*e)))};
}

// Decimal float grammar: -? digits [. digits] [e -? digits], with a digit in the mantissa.
bool float_grammar(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t mant = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mant;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mant;
  }
  if (mant == 0) return false;
  if (i < s.size() && s[i] == 'e') {
    ++i;
    if (i < s.size() && s[i] == '-') ++i;
    std::size_t exp = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// The decimal exponent of the leading digit of a valid float spelling, saturated.
std::int64_t magnitude(std::string_view s) {
  std::size_t i = s.starts_with('-') ? 1 : 0;
  std::int64_t lead = 0;
  bool seen = false, after_dot = false;
  std::int64_t before = 0, zeros = 0;
  for (; i < s.size() && s[i] != 'e'; ++i) {
    if (s[i] == '.') {
      after_dot = true;
      continue;
    }
    if (!seen && s[i] != '0') seen = true;
    if (!after_dot && seen) ++before;
    if (after_dot && !seen) ++zeros;
  }
  lead = before > 0 ? before - 1 : -(zeros + 1);
  std::int64_t e = 0;
  if (i < s.size()) {
    ++i;
    const bool neg = i < s.size() && s[i] == '-';
    if (neg) ++i;
    for (; i < s.size(); ++i) e = std::min<std::int64_t>(e * 10 + (s[i] - '0'), 1'000'000'000);
    if (neg) e = -e;
  }
  return lead + e;
}

std::optional<double> read_float(std::string_view s) {
  if (!float_grammar(s)) return std::nullopt;
  double d = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: an infinity above it, zero below it.
    d = magnitude(s) > 0 ? INF : 0.0;
    return s.starts_with('-') ? -d : d;
  }
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return d;
}

}  // namespace

double Num::as_f64() const {
  switch (kind()) {
    case Kind::I64: return static_cast<double>(std::get<std::int64_t>(v));
    case Kind::F64: return std::get<double>(v);
    case Kind::Ext: return exact::ext_to_f64(std::get<mpz_class>(v));
    case Kind::Rat: {
      const exact::Rat& r = std::get<exact::Rat>(v);
      return exact::ratio_to_f64(r.num, r.den);
    }
    case Kind::Complex: return std::get<C>(v).real();
  }
  return 0;
}

Result<Num> parse_number(std::string_view word, Span span) {
  if (word == "_.") return Num{NaN};
  if (const auto b = word.find('b'); b != std::string_view::npos) return base_number(word, b, span);
  if (const auto p = word.find_first_of("px"); p != std::string_view::npos) return scaled(word, p, span);
  if (const auto at = word.find('j'); at != std::string_view::npos) {
    auto re = plain_number(word.substr(0, at), word, span);
    if (!re) return re;
    auto im = plain_number(word.substr(at + 1), word, span);
    if (!im) return im;
    return Num{C(re->as_f64(), im->as_f64())};
  }
  auto at = word.find("ad");
  const bool degrees = at != std::string_view::npos;
  if (!degrees) at = word.find("ar");
  if (at != std::string_view::npos) {
    auto r = plain_number(word.substr(0, at), word, span);
    if (!r) return r;
    auto a = plain_number(word.substr(at + 2), word, span);
    if (!a) return a;
    const double mag = r->as_f64(), ang = a->as_f64();
    if (degrees) return Num{from_degrees(mag, ang)};
    return Num{C(mag * std::cos(ang), mag * std::sin(ang))};
  }
  if (const auto r = word.find('r'); r != std::string_view::npos)
    return rational_literal(word.substr(0, r), word.substr(r + 1), word, span);
  return plain_number(word, word, span);
}

Result<Num> plain_number(std::string_view text, std::string_view whole, Span span) {
  if (text.empty()) return invalid(whole, span);
  if (text.find_first_of("rbjpx") != std::string_view::npos || has(text, "ad") || has(text, "ar"))
    return parse_number(text, span);
  if (text == "_") return Num{INF};
  if (text == "__") return Num{-INF};
  if (text == "_.") return Num{NaN};
  std::string s(text);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '_') continue;
    if (i != 0 && s[i - 1] != 'e') return invalid(whole, span);
    s[i] = '-';
  }
  if (s.find_first_of(".e") == std::string::npos) {
    std::int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return Num{v};
  }
  if (auto d = read_float(s)) return Num{*d};
  return invalid(whole, span);
}

Result<mpz_class> whole_digits(std::string_view text, std::string_view whole, Span span) {
  std::string_view digits = text;
  const bool negative = digits.starts_with('_');
  if (negative) digits.remove_prefix(1);
  if (digits.empty()) return invalid(whole, span);
  for (char c : digits)
    if (!is_digit(c)) return invalid(whole, span);
  mpz_class v(std::string(digits), 10);
  if (negative) v = -v;
  return v;
}

Result<Num> rational_literal(std::string_view num, std::string_view den, std::string_view whole, Span span) {
  auto n = whole_digits(num, whole, span);
  if (!n) return std::unexpected(std::move(n.error()));
  auto d = whole_digits(den, whole, span);
  if (!d) return std::unexpected(std::move(d.error()));
  if (sgn(*d) == 0) {
    if (sgn(*n) == 0) return Num{std::int64_t{0}};
    return Num{sgn(*n) < 0 ? -INF : INF};
  }
  return Num{*exact::Rat::make(std::move(*n), std::move(*d))};
}

Array num_array(std::vector<Num> nums) {
  bool any[5] = {};
  bool bits = true;
  for (const Num& n : nums) {
    any[static_cast<int>(n.kind())] = true;
    if (const auto* i = std::get_if<std::int64_t>(&n.v)) bits = bits && (*i == 0 || *i == 1);
    else bits = false;
  }
  Shape shape;
  if (nums.size() != 1) shape.push_back(nums.size());
  const auto make = [&](auto&& convert) {
    using T = decltype(convert(nums.front()));
    std::vector<T> out;
    out.reserve(nums.size());
    for (Num& n : nums) out.push_back(convert(n));
    return Array(shape, Data(std::move(out)));
  };
  if (any[static_cast<int>(Num::Kind::Complex)]) return make([](const Num& n) { return as_complex(n); });
  if (any[static_cast<int>(Num::Kind::F64)]) return make([](const Num& n) { return n.as_f64(); });
  if (any[static_cast<int>(Num::Kind::Rat)])
    return make([](const Num& n) {
      if (const auto* r = std::get_if<exact::Rat>(&n.v)) return *r;
      if (const auto* e = std::get_if<mpz_class>(&n.v)) return exact::Rat::integer(*e);
      return exact::Rat::integer(mpz_class(static_cast<long>(std::get<std::int64_t>(n.v))));
    });
  if (any[static_cast<int>(Num::Kind::Ext)])
    return make([](Num& n) {
      if (auto* e = std::get_if<mpz_class>(&n.v)) return std::move(*e);  // the words are spent
      return mpz_class(static_cast<long>(std::get<std::int64_t>(n.v)));
    });
  if (bits) return make([](const Num& n) { return static_cast<std::uint8_t>(std::get<std::int64_t>(n.v)); });
  return make([](const Num& n) { return std::get<std::int64_t>(n.v); });
}

std::optional<Array> plain_decimal(std::u32string_view word) {
  const bool negative = !word.empty() && word.front() == '_';
  const bool exact = !word.empty() && word.back() == 'x';
  const std::u32string_view digits = word.substr(negative ? 1 : 0, word.size() - (negative ? 1 : 0) - (exact ? 1 : 0));
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char32_t c : digits) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');  // read only when the magnitude fits
  }
  constexpr std::uint64_t MOST = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  bool fits = digits.size() <= 18;
  if (!fits) {  // leading zeros may still bring a long word within the integers
    v = 0, fits = true;
    for (const char32_t c : digits)
      fits = fits && !__builtin_mul_overflow(v, 10, &v) && !__builtin_add_overflow(v, c - '0', &v) && v <= MOST;
  }
  if (exact) {
    mpz_class z = fits ? mpz_class(static_cast<long>(v)) : mpz_class(std::string(digits.begin(), digits.end()), 10);
    if (negative) mpz_neg(z.get_mpz_t(), z.get_mpz_t());
    // The number and its count in one block: a vector would take two allocations.
    auto held = std::allocate_shared<mpz_class>(array::BlockAllocator<mpz_class>{}, std::move(z));
    mpz_class* at = held.get();
    return Array(Shape{}, array::Buf<mpz_class>::made(std::move(held), at, 1));
  }
  if (!fits) return std::nullopt;
  const std::int64_t i = negative ? -std::int64_t(v) : std::int64_t(v);
  if (i == 0 || i == 1) return Array::scalar_bool(i == 1);
  return Array::scalar_i64(i);
}

std::optional<Array> numbers_from_text(std::u32string_view text, const Array& dflt) {
  if (dflt.data.len() == 0) return std::nullopt;
  const std::optional<Num> fallback = dflt.data.visit([](const auto& buf) -> std::optional<Num> {
    using T = std::decay_t<decltype(buf.as_slice()[0])>;
    const T& x = buf.as_slice()[0];
    if constexpr (std::is_same_v<T, std::uint8_t>) return Num{std::int64_t{x}};
    else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                       std::is_same_v<T, mpz_class> || std::is_same_v<T, exact::Rat> || std::is_same_v<T, C>)
      return Num{x};
    else return std::nullopt;
  });
  if (!fallback) return std::nullopt;
  std::vector<Num> nums;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_white(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !is_white(text[j])) ++j;
    const std::string word = to_utf8(text.substr(i, j - i));
    auto n = parse_number(word, Span{});
    nums.push_back(n ? std::move(*n) : *fallback);
    i = j;
  }
  return num_array(std::move(nums));
}

}  // namespace vorn::frontend::j
