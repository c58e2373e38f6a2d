// APL's dyadic format by specification: (width, decimals) pairs per column, fixed or scaled
// fields, under the two rounding regimes of the `format_spec` switch.
#include <charconv>
#include <cmath>

#include "fmt/text.hpp"
#include "foreign/numfmt.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"

namespace vorn::foreign {

// Rounds a nonnegative decimal text to d places by its digits alone, half up, with no binary
// arithmetic. The text must be free of a sign and an exponent. For "9.96" and d = 1 the kept
// digits are "99" and the first dropped digit is 6; the carry turns them into "00", a 1 is put in
// front, and the result is "10.0".
std::string round_decimal_text(std::string_view text, std::uint64_t d) {
  const std::size_t dot = text.find('.');
  std::string whole(text.substr(0, dot));
  std::string frac = dot == std::string_view::npos ? std::string{} : std::string(text.substr(dot + 1));
  std::string digits;
  if (frac.size() > d) {
    digits = whole + frac.substr(0, d);
    if (frac[d] >= '5') {
      std::size_t k = digits.size();
      while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
      if (k > 0) ++digits[k - 1];
      else digits.insert(0, "1");
    }
  } else {
    digits = whole + frac + std::string(d - frac.size(), '0');
  }
  // The last d digits are the fraction, however far a carry has lengthened the text in front of
  // them.
  std::string integer = digits.substr(0, digits.size() - d);
  const std::size_t nz = integer.find_first_not_of('0');
  integer = nz == std::string::npos ? "0" : integer.substr(nz);
  return d > 0 ? integer + "." + digits.substr(digits.size() - d) : integer;
}

namespace {

std::string shortest_text(double x, std::chars_format f) {
  // Large enough for the fixed notation of the tiniest doubles, which needs over 300 zeros before
  // its digits.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, f);
  return std::string(buf, end);
}

}  // namespace

// The two regimes differ on ties. With padded, the shortest decimal text is rounded, so 1.005 to 2
// places gives 1.01. Otherwise the scaled binary value is rounded: 1.005 * 100 falls just below
// 100.5, which gives 1.00.
std::string fixed_digits(double x, std::uint64_t d, bool padded) {
  if (padded) return round_decimal_text(shortest_text(x, std::chars_format::fixed), d);
  const double y = x * std::pow(10.0, static_cast<double>(d));
  // Near 2^53 a double has no room left for the added half, so larger products go to
  // fixed_decimals, as do those that overflowed.
  if (y >= 9e15 || !std::isfinite(y)) return fixed_decimals(x, d);
  std::string digits = std::to_string(static_cast<std::uint64_t>(std::floor(y + 0.5)));
  // Guarantees a digit before the point: 0.05 with d = 2 gives "5", then "005", then "0.05".
  if (digits.size() < d + 1) digits.insert(0, d + 1 - digits.size(), '0');
  if (d > 0) digits.insert(digits.size() - d, ".");
  return digits;
}

// Returns s significant digits without a point, and the decimal exponent of the first one. s must
// be at least 1, because s - 1 is formed unsigned.
std::pair<std::string, std::int64_t> scaled_digits(double x, std::uint64_t s) {
  if (x == 0 || !std::isfinite(x)) return {std::string(s, '0'), 0};
  const std::string sci = shortest_text(x, std::chars_format::scientific);
  const std::size_t e = sci.find('e');
  std::int64_t exponent = 0;
  std::string_view ex = std::string_view(sci).substr(e + 1);
  // std::from_chars accepts a minus but no plus, and to_chars writes a plus before exponents that
  // are not negative.
  if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
  std::string digits = round_decimal_text(sci.substr(0, e), s - 1);
  std::erase(digits, '.');
  // A carry made the mantissa one digit longer: 9.96 with s = 2 rounds to "10.0", so the digits
  // "100" are cut to "10" and the exponent rises from 0 to 1.
  if (digits.size() > s) {
    digits.resize(s);
    ++exponent;
  } else if (digits.size() < s) {
    digits.append(s - digits.size(), '0');
  }
  return {digits, exponent};
}

// Works in two stages: the specification is turned into one checked (width, decimals) pair per
// column, then the cells are formatted and laid out row by row. Size limits are checked before the
// output is reserved.
Result<Array> format_spec(const Array& x, const Array& y, char32_t minus, bool padded, Span span) {
  std::vector<std::int64_t> spec;
  const Array xs = x.densified().to_row_major();
  if (xs.kind() == DataKind::Complex) {
    for (const array::Complex& c : xs.data.view<array::Complex>())
      for (double part : {c.real(), c.imag()}) {
        // A complex number supplies a pair, its real part the width and its imaginary part the
        // decimals. The bound lies just under 2^63, so the cast below is defined.
        if (!std::isfinite(part) || part != std::trunc(part) || std::fabs(part) >= 9.2e18)
          return fail(ErrorKind::Domain, "a format specification is whole numbers", span);
        spec.push_back(static_cast<std::int64_t>(part));
      }
  } else {
    auto v = xs.kind() == DataKind::Char ? std::nullopt : xs.to_i64_vec();
    if (!v) return fail(ErrorKind::Domain, "a format specification is whole numbers", span);
    spec = std::move(*v);
  }
  if (y.kind() == DataKind::Box)
    return std::unexpected(Error::not_yet("format by specification of a nested array", span));
  const Array a = y.densified().to_row_major();
  const std::uint64_t cols = a.rank() == 0 ? 1 : a.shape.back();
  const std::uint64_t count = a.count();
  // With zero columns the count is zero too; dividing by 1 then gives zero rows.
  const std::uint64_t rows = count / (cols == 0 ? 1 : cols);
  const std::uint64_t n = spec.size();
  struct Pair {
    std::int64_t w, d;
  };
  std::vector<Pair> pairs(cols);
  if (n == 1 || n == 2) {
    // A single value is the decimals, with width 0 for "fit the column"; two values serve every
    // column.
    for (Pair& p : pairs) p = n == 1 ? Pair{0, spec[0]} : Pair{spec[0], spec[1]};
  } else if (n == 2 * cols) {
    for (std::uint64_t c = 0; c < cols; ++c) pairs[c] = {spec[2 * c], spec[2 * c + 1]};
  } else {
    return fail(ErrorKind::Length,
                std::to_string(n) + " specification value(s) for " + std::to_string(cols) + " column(s)", span);
  }
  for (const Pair& p : pairs)
    if (p.w < 0) return fail(ErrorKind::Domain, "a format width is nonnegative", span);
  for (const Pair& p : pairs) {
    // Negated as unsigned, since the most negative value has no positive twin.
    const std::uint64_t dm = p.d < 0 ? 0 - static_cast<std::uint64_t>(p.d) : static_cast<std::uint64_t>(p.d);
    for (std::uint64_t v : {static_cast<std::uint64_t>(p.w), dm})
      if (v > limits::ceiling()) return std::unexpected(limits::too_many(v, std::nullopt, span));
    if (dm > MAX_DECIMALS)
      return too_many_decimals(span);
  }
  const bool chars = a.kind() == DataKind::Char;
  std::optional<std::vector<double>> values;
  if (!chars) {
    values = a.kind() == DataKind::Symbol ? std::nullopt : a.to_f64_vec();
    if (!values) return fail(ErrorKind::Domain, "format by specification takes numbers or characters", span);
  }
  struct Cell {
    std::u32string text;
    std::size_t exp_len = 0;
  };
  // Formats one element without padding. A negative d asks for scaled form with -d significant
  // digits: 1234 with d = -3 gives the digits "123" and exponent 3, hence 1.23E3. exp_len counts
  // the characters after the E, a minus included, for the alignment below.
  auto cell = [&](std::uint64_t i, std::int64_t d) {
    Cell c;
    if (chars) {
      c.text.push_back(a.data.view<char32_t>()[i]);
      return c;
    }
    const double v = (*values)[i];
    if (std::isnan(v)) return Cell{std::u32string{minus, U'.'}};
    if (std::isinf(v)) return Cell{v > 0 ? std::u32string(U"∞") : std::u32string{minus, U'∞'}};
    if (v < 0) c.text.push_back(minus);
    const double m = std::fabs(v);
    if (d >= 0) {
      const std::string t = fixed_digits(m, static_cast<std::uint64_t>(d), padded);
      c.text.append(t.begin(), t.end());
      return c;
    }
    const std::uint64_t s = 0 - static_cast<std::uint64_t>(d);
    auto [digits, e] = scaled_digits(m, s);
    c.text.push_back(static_cast<char32_t>(digits[0]));
    if (s > 1 || padded) c.text.push_back(U'.');
    c.text.append(digits.begin() + 1, digits.end());
    c.text.push_back(U'E');
    std::u32string exp;
    if (e < 0) exp.push_back(minus);
    const std::string ed = std::to_string(e < 0 ? -e : e);
    exp.append(ed.begin(), ed.end());
    c.exp_len = exp.size();
    c.text += exp;
    return c;
  };
  std::vector<std::uint64_t> widths(cols);
  // Holds the cells of columns with width 0, which must be formatted to find their width; the
  // layout loop moves them out instead of formatting them twice. Columns with a given width are
  // formatted there.
  std::vector<Cell> natural(count);
  for (std::uint64_t c = 0; c < cols; ++c) {
    if (pairs[c].w > 0) {
      widths[c] = static_cast<std::uint64_t>(pairs[c].w);
      continue;
    }
    std::uint64_t widest = 0;
    for (std::uint64_t r = 0; r < rows; ++r) {
      limits::poll();
      natural[r * cols + c] = cell(r * cols + c, pairs[c].d);
      widest = std::max<std::uint64_t>(widest, natural[r * cols + c].text.size());
    }
    // The extra position keeps at least one blank before each entry of a fitted column.
    widths[c] = widest + 1;
  }
  // Summed in 128 bits, because many widths that each pass the ceiling could wrap 64 bits
  // together.
  unsigned __int128 total = 0;
  for (std::uint64_t w : widths) total += w;
  if (total > limits::ceiling()) return std::unexpected(limits::too_many(total, std::nullopt, span));
  const auto line = static_cast<std::uint64_t>(total);
  if (auto all = limits::count(static_cast<unsigned __int128>(line) * rows, span); !all)
    return std::unexpected(std::move(all.error()));
  std::vector<char32_t> out;
  out.reserve(line * rows);
  for (std::uint64_t r = 0; r < rows; ++r)
    for (std::uint64_t c = 0; c < cols; ++c) {
      limits::poll_work(widths[c]);
      const std::uint64_t i = r * cols + c;
      const std::uint64_t W = widths[c];
      Cell t = pairs[c].w > 0 ? cell(i, pairs[c].d) : std::move(natural[i]);
      // An entry too wide for its field fails the whole call in one regime; with padded it only
      // fills its own field with stars.
      if (t.text.size() > W) {
        if (!padded) {
          std::string utf8;
          for (char32_t ch : t.text) fmt::append_utf8(utf8, ch);
          return fail(ErrorKind::Domain, utf8 + " does not fit a field " + std::to_string(W) + " wide", span);
        }
        out.insert(out.end(), W, U'*');
        continue;
      }
      std::uint64_t pad = 0;
      // Reserves four places for the exponent, so that the E lines up down a scaled column of
      // given width. 1.23E3 in width 10 has an exponent of length 1: it gets 3 blanks behind and 1
      // in front. The blanks never exceed the free room.
      if (padded && !chars && pairs[c].d < 0 && pairs[c].w >= 1 && t.exp_len > 0)
        pad = std::min<std::uint64_t>(t.exp_len >= 4 ? 0 : 4 - t.exp_len, W - t.text.size());
      out.insert(out.end(), W - t.text.size() - pad, U' ');
      out.insert(out.end(), t.text.begin(), t.text.end());
      out.insert(out.end(), pad, U' ');
    }
  return Array(with_line(a.shape, line), Data(std::move(out)));
}

}  // namespace vorn::foreign
