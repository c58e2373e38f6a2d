/*
 * Turns single elements into text: integers, floats, exact and complex numbers, characters and
 * symbols. format_atom does one element and format_atoms a run of them, both through AtomText,
 * whose overloads choose the formatter by element type. The formatters build on each other:
 * rationals use the integer and float forms, and complex numbers use the float form twice. The
 * sign, complex mark, precision and exponent rule come from the display options, so one value can
 * read differently in the J and APL styles.
 */
#include "fmt/number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "array/array.hpp"
#include "error/error.hpp"
#include "exact/product.hpp"
#include "fmt/text.hpp"
#include "limits/interrupt.hpp"
#include "symbol/symbol.hpp"

namespace vorn::fmt {

namespace {

std::string digits_u64(std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// GMP writes a leading "-"; the display writes the program's sign.
std::string signed_digits(std::string s, char32_t sign) {
  if (!s.empty() && s[0] == '-') return with_sign(std::string_view(s).substr(1), sign);
  return s;
}

// A symbol's name is UTF-8. In byte mode the raw text holds its bytes as characters, so that
// the byte decoding of the display gives the name back.
void append_name(std::string& out, std::string_view name, bool byte_mode) {
  out.push_back('`');
  if (byte_mode) {
    // Each byte becomes the character with the same number, from U+0000 to U+00FF, so a two-byte
    // letter is two characters until the display is decoded.
    for (unsigned char b : name) append_utf8(out, b);
  } else {
    out += valid_utf8(name);
  }
}

// char32_t and uint32_t are distinct types in C++, so a character and a symbol number reach
// different overloads although both are 32 bits wide. It holds opts by reference and must not
// outlive it.
struct AtomText {
  const DisplayOptions& opts;
  std::string operator()(std::uint8_t b) const { return b ? "1" : "0"; }
  std::string operator()(std::int64_t v) const { return format_i64(v, opts); }
  std::string operator()(const mpz_class& v) const { return format_ext(v, opts); }
  std::string operator()(const exact::Rat& v) const { return format_rat(v, opts); }
  std::string operator()(double v) const { return format_f64(opts, v); }
  std::string operator()(std::complex<double> v) const { return format_complex(v, opts); }
  std::string operator()(char32_t c) const {
    std::string s;
    append_utf8(s, c);
    return s;
  }
  std::string operator()(std::uint32_t sym) const {
    std::string s;
    append_name(s, *symbol::name(sym), opts.byte_mode);
    return s;
  }
  std::string operator()(const array::Array&) const { return {}; }
};

}  // namespace

// The lower bound keeps p - 1 from going negative and gives format_f64 at least one digit; the
// upper bound keeps its output well inside the 64-byte buffer.
int print_precision(const DisplayOptions& opts) { return std::clamp<int>(opts.precision, 1, 17); }

std::string with_sign(std::string_view digits, char32_t sign) {
  std::string s;
  append_utf8(s, sign);
  s += digits;
  return s;
}

std::string trim_fraction(std::string text) {
  // Without a point the zeros belong to the integer, so "100" stays as it is, while "2.500"
  // becomes "2.5" and "3.000" becomes "3".
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string format_i64(std::int64_t v, const DisplayOptions& opts) {
  if (v >= 0) return digits_u64(std::uint64_t(v));
  // Negate in unsigned arithmetic so the smallest integer keeps all its digits.
  return with_sign(digits_u64(0 - std::uint64_t(v)), opts.negative_sign);
}

// The value is first rounded to p digits, giving digits d and exponent e, and then written plainly
// or with an exponent. With p = 6, 1234567 gives d = 123457 and e = 6: the J options write
// 1.23457e6, the APL options 1234567.
std::string format_f64(const DisplayOptions& opts, double v) {
  const char32_t neg = opts.negative_sign;
  if (std::isnan(v)) return with_sign(".", neg);
  if (std::isinf(v)) {
    // With the J sign infinity is a lone underscore, and the negative one doubles it.
    if (neg == U'_') return v > 0 ? "_" : "__";
    return v > 0 ? std::string("\u221E") : with_sign("\u221E", neg);
  }
  const int p = print_precision(opts);
  // Scientific form with p significant digits, correctly rounded with ties to even.
  char buf[64];
  // The exponent is read after rounding, so a carry is already in it: 999999.9 at 6 digits is
  // 1.00000e+06, and J shows 1e6.
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, p - 1);
  const std::string_view sci(buf, r.ptr);
  const std::size_t epos = sci.find('e');
  std::string d;
  d.reserve(p);
  for (char c : sci.substr(0, epos))
    if (c != '.') d.push_back(c);
  int e = 0;
  std::string_view ex = sci.substr(epos + 1);
  // from_chars accepts a minus sign but not a plus, so the plus has to go first.
  if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), e);

  // At precision 6 the first rule writes exponents -4 to 5 plainly, and the second -5 to 11
  // whatever the precision.
  bool fixed = opts.exponent_at_precision ? (-5 < e && e < p) : (-6 < e && e < 12);
  // Integer digits past the precision are never written as zeros: a whole value is written in
  // full (it has fewer than 16 digits here), any other takes the exponent form.
  const bool pads = fixed && e >= 0 && std::size_t(e) + 1 > d.size();
  const bool whole = pads && std::trunc(v) == v;
  if (pads && !whole) fixed = false;
  std::string out;
  if (whole) {
    // Reusing buf overwrites the text that sci views, which is fine only because d and e have
    // already been taken from it.
    const auto w = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, 0);
    out.assign(buf, w.ptr);
  } else if (fixed && e < 0) {
    // For 0.00012 at 6 digits, e is -4 and d is 120000: three zeros go after the point, and
    // trimming gives 0.00012.
    out = "0." + std::string(std::size_t(-e - 1), '0') + d;
    out = trim_fraction(std::move(out));
  } else if (fixed) {
    const std::size_t n = std::size_t(e) + 1;
    if (n == d.size()) {
      out = d;
    } else {
      out = trim_fraction(d.substr(0, n) + "." + d.substr(n));
    }
  } else {
    out = trim_fraction(d.substr(0, 1) + "." + d.substr(1));
    out += 'e';
    out += e < 0 ? with_sign(digits_u64(std::uint64_t(-e)), neg) : digits_u64(std::uint64_t(e));
  }
  // Minus zero is not below zero.
  return v < 0 ? with_sign(out, neg) : out;
}

std::string format_ext(const mpz_class& v, const DisplayOptions& opts) {
  return signed_digits(exact::decimal(v), opts.negative_sign);
}

std::string format_rat(const exact::Rat& v, const DisplayOptions& opts) {
  // An infinite rational has no digits to write, so it takes the float form, with its sign from
  // the numerator.
  if (v.is_infinite()) return format_f64(opts, sgn(v.num) < 0 ? -INFINITY : INFINITY);
  std::string s = format_ext(v.num, opts);
  // A denominator of 1 is left out, so whole values read as integers; -3 over 4 gives _3r4 with
  // the J sign.
  if (v.den != 1) {
    s += 'r';
    s += exact::decimal(v.den);
  }
  return s;
}

std::string format_complex(std::complex<double> v, const DisplayOptions& opts) {
  // A zero imaginary part, minus zero included, shows the real part alone. A NaN does not equal
  // zero, so it is still written.
  if (v.imag() == 0) return format_f64(opts, v.real());
  std::string s = format_f64(opts, v.real());
  append_utf8(s, opts.complex_mark);
  s += format_f64(opts, v.imag());
  return s;
}

std::string format_atom(const array::Data& data, std::uint64_t index, const DisplayOptions& opts) {
  if (index >= data.len()) invariant("element index past the end of its data");
  return data.visit([&](const auto& buf) { return AtomText{opts}(buf.as_slice()[index]); });
}

// Gives the first n texts in storage order, which laid_out takes as row-major cells; format_raw
// converts column-major arrays before calling this.
std::vector<std::string> format_atoms(const array::Data& data, std::uint64_t n, const DisplayOptions& opts) {
  if (n > data.len()) invariant("an array holds fewer elements than its shape");
  std::vector<std::string> out;
  out.reserve(n);
  if (data.kind() == array::DataKind::Symbol) {
    // One lock for all the names.
    const auto syms = data.view<std::uint32_t>().first(n);
    for (const auto& name : symbol::names(syms)) {
      std::string s;
      append_name(s, *name, opts.byte_mode);
      limits::poll_work(s.size() + 1);
      out.push_back(std::move(s));
    }
    return out;
  }
  data.visit([&](const auto& buf) {
    const auto elems = buf.as_slice().first(n);
    const AtomText text{opts};
    // The element type is settled once for the whole buffer, so the loop calls the same overload
    // throughout.
    for (const auto& x : elems) {
      out.push_back(text(x));
      limits::poll_work(out.back().size() + 1);
    }
  });
  return out;
}

}  // namespace vorn::fmt
