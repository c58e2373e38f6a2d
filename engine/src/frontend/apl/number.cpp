/*
 * Reads numeric literals from a decoded piece and appends them as tokens. `lex_numbers` gathers
 * neighbouring numbers through `lex_number`, picks one element type for all of them and builds the
 * arrays, while `lex_hex` handles the `$` form alone. Callers check `num_start` before a decimal
 * number. Positions are character indexes, turned into byte offsets only for spans, and each
 * reader returns the index where lexing resumes.
 */
#include "frontend/apl/number.hpp"

#include <charconv>
#include <cmath>
#include <complex>
#include <cstdlib>

namespace vorn::frontend::apl {

namespace {

constexpr char32_t HIGH_MINUS = U'¯';

bool digit(char32_t c) { return c >= '0' && c <= '9'; }

// The -1 ends the digit loop in `lex_hex`, also at the end of the piece, where `at` yields 0.
int hex_digit(char32_t c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a') + 10;
  if (c >= 'A' && c <= 'F') return int(c - 'A') + 10;
  return -1;
}

// The integer a double converts to: saturating, 0 for NaN.
std::int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // As a double this constant rounds up to 2^63, one past the largest integer, so `>=` is needed:
  // casting 2^63 itself would be undefined.
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace

// Indexes count characters and offsets count bytes. For "×1" at offset 10, × takes two bytes, so
// character 1 starts at 12 and the piece ends at 13.
Piece::Piece(std::string_view text, std::uint64_t at) : cs(j::decode_utf8(text)), bytes(text.size()), offset(at) {}

bool num_start(const Piece& p, std::size_t k) {
  const char32_t c = p.at(k);
  if (digit(c)) return true;
  if (c == HIGH_MINUS) return digit(p.at(k + 1)) || (p.at(k + 1) == '.' && digit(p.at(k + 2)));
  return c == '.' && digit(p.at(k + 1));
}

std::size_t take_digits(const Piece& p, std::size_t k, std::string& buf) {
  while (digit(p.at(k))) buf.push_back(char(p.at(k++)));
  return k;
}

Result<NumberRead> lex_number(const Piece& p, std::size_t start) {
  std::string buf;
  std::size_t k = start;
  if (p.at(k) == HIGH_MINUS) buf.push_back('-'), ++k;
  k = take_digits(p, k, buf);
  bool fraction = false;
  // A point without a digit after it is left unread, so `1.` reads as 1 and stops before the
  // point.
  if (p.at(k) == '.' && digit(p.at(k + 1))) {
    buf.push_back('.');
    k = take_digits(p, k + 1, buf);
    fraction = true;
  }
  if (p.at(k) == 'e' || p.at(k) == 'E') {
    const bool neg = p.at(k + 1) == HIGH_MINUS;
    const std::size_t d = k + 1 + (neg ? 1 : 0);
    // The exponent is taken only when a digit follows, possibly after ¯. In `2e` the number is 2
    // and `k` stays at the `e`.
    if (digit(p.at(d))) {
      buf += neg ? "e-" : "e";
      k = take_digits(p, d, buf);
    }
  }
  NumberRead r;
  r.end = k;
  // An overflowing exponent reads as infinity, which no literal may stand for.
  char* stop = nullptr;
  r.d = std::strtod(buf.c_str(), &stop);
  if (stop != buf.c_str() + buf.size() || std::isinf(r.d)) {
    std::string written;
    for (std::size_t i = start; i < k; ++i) j::append_utf8(written, p.at(i));
    return fail(ErrorKind::Parse, "cannot read the number " + written, p.span(start, k));
  }
  if (!fraction) {
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
    // Plain digits are read exactly here, with no rounding through a double. For `1e3` the parse
    // stops at the `e`, so the branch below takes the double 1000 and still marks it an integer;
    // 9223372036854775808 overflows, fails the 9e18 limit and stays a double. A literal with a
    // fraction, even `1.0`, is never an integer.
    if (ec == std::errc{} && ptr == buf.data() + buf.size()) {
      r.is_int = true, r.i = v;
    } else {
      r.is_int = r.d == std::trunc(r.d) && std::fabs(r.d) < 9e18;
      r.i = saturate(r.d);
    }
  }
  return r;
}

Array lex_number_vector(const Data& data, std::uint64_t first, std::uint64_t end) {
  Data part = data.slice(first, end);
  if (end - first == 1) return Array(Shape{}, std::move(part));
  return Array(Shape{end - first}, std::move(part));
}

Result<std::size_t> lex_numbers(const Piece& p, std::size_t k, Tokens& out) {
  std::vector<std::complex<double>> pairs;
  std::vector<std::int64_t> ints;
  std::vector<std::pair<std::size_t, std::size_t>> at;  // each number's first and end index
  bool complex = false, all_int = true;
  std::size_t next = k;
  while (true) {
    auto re = lex_number(p, next);
    if (!re) return std::unexpected(std::move(re.error()));
    std::size_t end = re->end;
    double im = 0;
    // A `j` joins two parts only if a number starts right after it, so `3j¯4` is one complex
    // number; otherwise the `j` is left for the next token.
    if ((p.at(end) == 'j' || p.at(end) == 'J') && num_start(p, end + 1)) {
      auto ir = lex_number(p, end + 1);
      if (!ir) return std::unexpected(std::move(ir.error()));
      im = ir->d, end = ir->end, complex = true;
    }
    pairs.emplace_back(re->d, im);
    if (re->is_int) ints.push_back(re->i);
    else all_int = false;
    at.emplace_back(next, end);
    std::size_t b = end;
    while (p.at(b) == ' ' || p.at(b) == '\t') ++b;
    if (b > end && num_start(p, b)) {
      next = b;
      continue;
    }
    next = end;
    break;
  }
  Data data;
  // One complex number makes the whole strand complex, and failing that one non-integer makes it
  // real. `ints` is used only when no number was skipped, so its length then matches `at`.
  if (complex) {
    data = Data(std::move(pairs));
  } else if (!all_int) {
    std::vector<double> reals;
    reals.reserve(pairs.size());
    for (const auto& z : pairs) reals.push_back(z.real());
    data = Data(std::move(reals));
  } else {
    data = Data(std::move(ints));
  }
  const std::size_t n = at.size();
  std::size_t b = next;
  while (p.at(b) == ' ' || p.at(b) == '\t') ++b;
  // In `1 2 3[1]` the tokens are the vector 1 2 and the scalar 3, so the bracket follows 3 alone.
  // Blanks before the `[` make no difference.
  if (n >= 2 && p.at(b) == '[') {
    // The index binds to the number written next to it.
    out.push_back(Token::number(lex_number_vector(data, 0, n - 1), p.span(at[0].first, at[n - 2].second)));
    out.push_back(Token::number(lex_number_vector(data, n - 1, n), p.span(at[n - 1].first, at[n - 1].second)));
  } else {
    out.push_back(Token::number(lex_number_vector(data, 0, n), p.span(at[0].first, at[n - 1].second)));
  }
  return next;
}

Result<std::size_t> lex_hex(const Piece& p, std::size_t k, Tokens& out) {
  std::size_t e = k + 1;
  std::uint64_t v = 0;
  bool too_large = false;
  for (int d; (d = hex_digit(p.at(e))) >= 0; ++e) {
    // Tests before multiplying, so `v` cannot pass the signed maximum: `$7FFFFFFFFFFFFFFF` fits,
    // `$8000000000000000` does not. The loop goes on after an overflow so that the error's span
    // covers all the digits.
    if (v > (0x7FFFFFFFFFFFFFFFull - std::uint64_t(d)) / 16) too_large = true;
    else v = v * 16 + std::uint64_t(d);
  }
  if (e == k + 1) return fail(ErrorKind::Parse, "$ opens a hexadecimal number and needs a digit", p.span(k, k + 1));
  if (too_large) return fail(ErrorKind::Parse, "this hexadecimal number is too large for 64 bits", p.span(k, e));
  out.push_back(Token::number(Array::scalar_i64(std::int64_t(v)), p.span(k, e)));
  return e;
}

}  // namespace vorn::frontend::apl
