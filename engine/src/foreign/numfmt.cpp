// Number formats. Fixed decimals are rounded on the exact binary value, so ties go to even and
// no decimal double rounding creeps in; default texts start from the shortest round-trip digits.
#include <gmpxx.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foreign/numfmt.hpp"
#include "exact/product.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"

namespace vorn::foreign {

namespace {

// What each modifier 8!: has but this system does not build yet does.
const char* unbuilt_modifier(char c) {
  switch (c) {
    case 'b': return "a text for a formatted zero";
    case 'd': return "a text for infinities and NaN";
    case 'm': return "a prefix for negative numbers";
    case 'n': return "a suffix for negative numbers";
    case 'p': return "a prefix for non-negative numbers";
    case 'q': return "a suffix for non-negative numbers";
    case 'r': return "a background fill";
    case 's': return "substitutions for the characters it writes";
    default: return nullptr;
  }
}

}  // namespace

Result<FormatSpec> parse_spec(std::string_view text, Span span) {
  const std::string whole(text);
  FormatSpec spec;
  // Modifier letters before the width: c and l take effect; the others 8!: has are refused as not
  // built yet, since one accepted and ignored would leave its text looking formatted as asked.
  std::size_t i = 0;
  for (; i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z')); ++i) {
    if (text[i] == 'c') spec.commas = true;
    else if (text[i] == 'l') spec.left = true;
    else if (const char* what = unbuilt_modifier(text[i]))
      return std::unexpected(Error::not_yet(std::string("the 8!: modifier ") + text[i] + " (" + what + ")", span));
    else
      return fail(ErrorKind::Domain,
                  "`" + whole + "` asks for the modifier " + text[i] +
                      ", which 8!: does not have: its modifiers are b c d l m n p q r s",
                  span);
  }
  const std::string_view rest = text.substr(i);
  const std::size_t dot = rest.find('.');
  const std::string_view w = dot == std::string_view::npos ? std::string_view{} : rest.substr(0, dot);
  const std::string_view d = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  auto bad = [&] {
    return fail(ErrorKind::Domain, "`" + whole + "` is not an 8!: format: write it as width.decimals", span);
  };
  auto number = [&](std::string_view part) -> Result<std::uint64_t> {
    if (part.empty()) return bad();
    for (char c : part)
      if (c < '0' || c > '9') return bad();
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec != std::errc{} || p != part.data() + part.size())
      return fail(ErrorKind::Domain, "`" + whole + "` asks for a width no format could have", span);
    return v;
  };
  if (dot != std::string_view::npos) {
    // Both parts are checked for their shape before either for its size.
    if (w.empty() || d.empty() || !std::ranges::all_of(w, [](char c) { return c >= '0' && c <= '9'; }) ||
        !std::ranges::all_of(d, [](char c) { return c >= '0' && c <= '9'; }))
      return bad();
    auto wv = number(w);
    if (!wv) return std::unexpected(std::move(wv.error()));
    spec.width = *wv;
  }
  auto dv = number(d);
  if (!dv) return std::unexpected(std::move(dv.error()));
  spec.decimals = *dv;
  return spec;
}

std::pair<std::string, std::int64_t> round_digits(std::string digits, std::int64_t exponent, std::uint64_t n) {
  if (n >= digits.size()) return {std::move(digits), exponent};
  const bool up = digits[n] >= '5';
  digits.resize(n);
  if (!up) return {std::move(digits), exponent};
  std::size_t k = n;
  while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
  if (k > 0) {
    ++digits[k - 1];
    return {std::move(digits), exponent};
  }
  return {"1" + std::string(n > 0 ? n - 1 : 0, '0'), exponent + 1};
}

namespace {

// The shortest digits that read back as |x| (x finite, non-zero), and the decimal exponent.
std::pair<std::string, std::int64_t> shortest(double x) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view s(buf, end);
  const std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  std::int64_t exponent = 0;
  std::string_view ex = s.substr(e + 1);
  if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
  return {digits, exponent};
}

}  // namespace

std::string format_number(double x) {
  if (std::isnan(x)) return "_.";
  if (std::isinf(x)) return x > 0 ? "_" : "__";
  if (x == 0) return "0";
  const std::string sign = x < 0 ? "-" : "";
  auto [digits, e] = shortest(x);
  const double a = std::fabs(x);
  if (a >= 1e-9 && a <= 2e9) {
    std::int64_t f = std::max<std::int64_t>(static_cast<std::int64_t>(digits.size()) - e - 1, 0);
    f = std::min(f, std::max<std::int64_t>(13 - e, 0));
    f = std::min<std::int64_t>(f, 9);
    const std::int64_t n = std::max<std::int64_t>(e + 1 + f, 1);
    auto [d, e2] = round_digits(digits, e, static_cast<std::uint64_t>(n));
    const auto len = static_cast<std::int64_t>(d.size());
    if (e2 < 0) return sign + "0." + std::string(static_cast<std::size_t>(-e2 - 1), '0') + d;
    if (e2 + 1 < len) return sign + d.substr(0, e2 + 1) + "." + d.substr(e2 + 1);
    return sign + d + std::string(static_cast<std::size_t>(e2 + 1 - len), '0');
  }
  auto [d, e2] = round_digits(digits, e, 10);
  std::string mantissa = d.substr(0, 1);
  if (d.size() > 1) mantissa += "." + d.substr(1);
  return sign + mantissa + "e" + std::to_string(e2);
}

mpz_class rounded_ratio(const mpz_class& num0, const mpz_class& den0, std::int64_t p) {
  mpz_class num = num0, den = den0, ten;
  mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(p < 0 ? -p : p));
  if (p >= 0) num = exact::times(num, ten);
  else den = exact::times(den, ten);
  mpz_class q, r;
  mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  const int c = cmp(mpz_class(2 * r), den);
  if (c > 0 || (c == 0 && mpz_odd_p(q.get_mpz_t()))) ++q;
  return q;
}

namespace {

// |x| = m * 2^exp exactly, as num/den.
std::pair<mpz_class, mpz_class> binary_ratio(double x) {
  int exp = 0;
  const double frac = std::frexp(std::fabs(x), &exp);
  mpz_class num(static_cast<unsigned long>(std::ldexp(frac, 53)));
  exp -= 53;
  mpz_class den(1);
  if (exp >= 0) num <<= static_cast<mp_bitcnt_t>(exp);
  else den <<= static_cast<mp_bitcnt_t>(-exp);
  return {num, den};
}

std::string fixed_text(const mpz_class& num, const mpz_class& den, std::uint64_t decimals) {
  std::string digits = exact::decimal(rounded_ratio(num, den, static_cast<std::int64_t>(decimals)));
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  if (decimals > 0) digits.insert(digits.size() - decimals, ".");
  return digits;
}

// Starting from the estimate e of the decimal exponent, moved while the rounded mantissa leaves
// [1, 10); `moves` bounds how far the estimate may be off.
std::pair<std::string, std::int64_t> scaled_text(const mpz_class& num, const mpz_class& den, std::uint64_t decimals,
                                                 std::int64_t e, int moves) {
  if (sgn(num) == 0) return {decimals > 0 ? "0." + std::string(decimals, '0') : "0", 0};
  const auto d = static_cast<std::int64_t>(decimals);
  mpz_class lo, hi;
  mpz_ui_pow_ui(lo.get_mpz_t(), 10, decimals);
  hi = lo * 10;
  mpz_class n = rounded_ratio(num, den, d - e);
  for (int i = 0; i < moves; ++i) {
    if (n >= hi) n = rounded_ratio(num, den, d - ++e);
    else if (n < lo) n = rounded_ratio(num, den, d - --e);
    else break;
  }
  // A carry can still give exactly 10^(d+1): that is 1.00...e(e+1).
  if (n >= hi) {
    n = lo;
    ++e;
  }
  std::string digits = exact::decimal(n);
  if (decimals > 0) digits.insert(1, ".");
  return {digits, e};
}

}  // namespace

mpz_class rounded_scaled(double x, std::int64_t p) {
  const auto [num, den] = binary_ratio(x);
  return rounded_ratio(num, den, p);
}

std::string fixed_decimals(double x, std::uint64_t decimals) {
  const auto [num, den] = binary_ratio(x);
  return fixed_text(num, den, decimals);
}

std::string fixed_decimals(const mpz_class& num, const mpz_class& den, std::uint64_t decimals) {
  return fixed_text(abs(num), den, decimals);
}

std::pair<std::string, std::int64_t> scaled_decimals(double x, std::uint64_t decimals) {
  if (x == 0) return scaled_text(mpz_class(0), mpz_class(1), decimals, 0, 0);
  const auto [num, den] = binary_ratio(x);
  return scaled_text(num, den, decimals, shortest(x).second, 4);
}

std::pair<std::string, std::int64_t> scaled_decimals(const mpz_class& num, const mpz_class& den,
                                                     std::uint64_t decimals) {
  const mpz_class a = abs(num);
  if (sgn(a) == 0) return scaled_text(a, den, decimals, 0, 0);
  // The digit counts put the exponent within two of the truth; the powers of ten settle it, so
  // that only a carry of the rounding moves it.
  auto e = static_cast<std::int64_t>(mpz_sizeinbase(a.get_mpz_t(), 10)) -
           static_cast<std::int64_t>(mpz_sizeinbase(den.get_mpz_t(), 10));
  auto scaled = [&](std::int64_t p) {  // a * 10^-p and den, both whole
    mpz_class t;
    mpz_ui_pow_ui(t.get_mpz_t(), 10, static_cast<unsigned long>(p < 0 ? -p : p));
    return p < 0 ? std::pair<mpz_class, mpz_class>{a * t, den} : std::pair<mpz_class, mpz_class>{a, den * t};
  };
  for (;;) {  // 10^e <= a/den < 10^(e+1)
    auto [lo_n, lo_d] = scaled(e);
    if (lo_n < lo_d) {
      --e;
      continue;
    }
    auto [hi_n, hi_d] = scaled(e + 1);
    if (hi_n >= hi_d) {
      ++e;
      continue;
    }
    break;
  }
  return scaled_text(a, den, decimals, e, 0);
}

std::string placed(const FormatSpec& spec, double x) {
  std::string t;
  if (!std::isfinite(x)) {
    t = format_number(x);
  } else {
    t = fixed_decimals(x, spec.decimals);
    const bool negative = std::signbit(x) && t.find_first_of("123456789") != std::string::npos;
    if (spec.commas)
      for (std::size_t k = std::min(t.find('.'), t.size()); k > 3; k -= 3) t.insert(k - 3, ",");
    if (negative) t.insert(0, "-");
  }
  if (spec.width == 0 || t.size() == spec.width) return t;
  if (t.size() > spec.width) return std::string(spec.width, '*');
  if (spec.left) return t + std::string(spec.width - t.size(), ' ');
  return std::string(spec.width - t.size(), ' ') + t;
}

Result<Array> format_foreign(const Array& y, int form, const std::optional<std::string>& text, Span span) {
  std::optional<FormatSpec> spec;
  if (text) {
    auto s = parse_spec(*text, span);
    if (!s) return std::unexpected(std::move(s.error()));
    if (s->decimals > MAX_DECIMALS)
      return fail(ErrorKind::Limit, "8!: writes at most " + std::to_string(MAX_DECIMALS) + " decimals", span);
    spec = *s;
  }
  const DataKind k = y.kind();
  if (k == DataKind::Char || k == DataKind::Symbol || k == DataKind::Box)
    return std::unexpected(
        Error::not_yet("the 8!: format of characters, boxes or symbols; the family formats numbers", span));
  if (k == DataKind::Complex) return fail(ErrorKind::Domain, "8!: has no format for a complex number", span);
  const Array a = y.densified().to_row_major();
  auto xs = a.to_f64_vec();
  if (!xs) return fail(ErrorKind::Domain, "the 8!: family formats numbers", span);
  const std::uint64_t cols = a.rank() == 0 || a.shape.back() == 0 ? 1 : a.shape.back();
  const std::uint64_t rows = xs->size() / cols;
  // A width is paid once per number: refuse what cannot be held before making any text.
  if (spec) {
    auto total = limits::count(static_cast<unsigned __int128>(spec->width) * std::max<std::uint64_t>(xs->size(), 1), span);
    if (!total) return std::unexpected(std::move(total.error()));
  }
  std::vector<std::string> texts;
  texts.reserve(xs->size());
  for (double x : *xs) {
    limits::poll();
    texts.push_back(spec ? placed(*spec, x) : format_number(x));
  }
  std::vector<std::uint64_t> widths(cols, 0);
  for (std::uint64_t i = 0; i < texts.size(); ++i) widths[i % cols] = std::max<std::uint64_t>(widths[i % cols], texts[i].size());
  for (std::uint64_t i = 0; i < texts.size(); ++i) {
    std::string& t = texts[i];
    const std::uint64_t pad = widths[i % cols] - t.size();
    if (spec && !spec->left) t.insert(0, pad, ' ');
    else t.append(pad, ' ');
  }
  auto chars = [](const std::string& t) { return std::vector<char32_t>(t.begin(), t.end()); };
  if (form == 0) {
    std::vector<Array> boxes;
    boxes.reserve(texts.size());
    for (const std::string& t : texts) {
      limits::poll();
      boxes.push_back(Array(Shape{t.size()}, Data(chars(t))));
    }
    return Array(a.shape, Data(std::move(boxes)));
  }
  if (form == 1) {
    std::vector<Array> boxes;
    boxes.reserve(cols);
    for (std::uint64_t c = 0; c < cols; ++c) {
      std::vector<char32_t> cells;
      cells.reserve(rows * widths[c]);
      for (std::uint64_t r = 0; r < rows; ++r) cells.insert(cells.end(), texts[r * cols + c].begin(), texts[r * cols + c].end());
      boxes.push_back(Array(Shape{rows, widths[c]}, Data(std::move(cells))));
    }
    return Array(a.rank() == 0 ? Shape{} : Shape{cols}, Data(std::move(boxes)));
  }
  std::uint64_t line = 0;
  for (std::uint64_t w : widths) line += w;
  std::vector<char32_t> out;
  out.reserve(rows * line);
  for (const std::string& t : texts) {
    limits::poll();
    out.insert(out.end(), t.begin(), t.end());
  }
  return Array(with_line(a.shape, line), Data(std::move(out)));
}

}  // namespace vorn::foreign
