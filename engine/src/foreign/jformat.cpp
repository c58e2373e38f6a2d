// J's dyadic format: one width.decimals specification per column, fixed or scaled fields.
// Every cell is right-justified, negative ones too, and a natural width counts the sign, so a
// value that rounds to zero (and loses its sign) never overflows its column.
#include <cmath>

#include "foreign/numfmt.hpp"
#include "limits/limits.hpp"

namespace vorn::foreign {

namespace {

std::u32string wide(const std::string& s) { return std::u32string(s.begin(), s.end()); }

// The sign goes in front only when a digit 1 to 9 survives the rounding.
std::u32string signed_text(bool negative, const std::string& body, char32_t minus) {
  std::u32string t = wide(body);
  if (negative && body.find_first_of("123456789") != std::string::npos) t.insert(t.begin(), minus);
  return t;
}

}  // namespace

std::u32string format_field(double v, std::uint64_t decimals, bool scaled, char32_t minus) {
  if (std::isnan(v)) return U"_.";
  if (std::isinf(v)) return v > 0 ? std::u32string(U"_") : std::u32string{minus, U'_'};
  if (!scaled) return signed_text(std::signbit(v), fixed_decimals(v, decimals), minus);
  auto [mantissa, e] = scaled_decimals(v, decimals);
  std::u32string t = signed_text(std::signbit(v), mantissa, minus);
  t += U'e';
  if (e < 0) t += minus;
  t += wide(std::to_string(e < 0 ? -e : e));
  return t;
}

std::u32string format_field(const mpz_class& num, const mpz_class& den, std::uint64_t decimals, bool scaled,
                            char32_t minus) {
  const bool negative = sgn(num) < 0;
  if (!scaled) return signed_text(negative, fixed_decimals(num, den, decimals), minus);
  auto [mantissa, e] = scaled_decimals(num, den, decimals);
  std::u32string t = signed_text(negative, mantissa, minus);
  t += U'e';
  if (e < 0) t += minus;
  t += wide(std::to_string(e < 0 ? -e : e));
  return t;
}

Result<std::optional<Array>> format_spec_j(const Array& x, const Array& y, char32_t minus, Span span) {
  auto spec = x.densified().to_row_major().to_complex_vec();
  if (!spec || x.kind() == DataKind::Char) return fail(ErrorKind::Domain, "a format specification is numbers", span);
  for (const array::Complex& s : *spec)
    for (double part : {s.real(), s.imag()})
      if (!std::isfinite(part) || part != std::trunc(part))
        return fail(ErrorKind::Domain, "a format specification is whole numbers", span);
  if (y.kind() == DataKind::Box) {
    if (spec->size() > 2)
      return fail(ErrorKind::Length, std::to_string(spec->size()) + " specification value(s) for boxed data", span);
    for (const array::Complex& s : *spec)
      if (s.imag() != 0 || s.real() < 0 || s.real() > 2)
        return fail(ErrorKind::Domain, "boxed data is written as it stands, and takes 0, 1 or 2 as its specification",
                    span);
    return std::optional<Array>{};
  }
  const Array a = y.densified().to_row_major();
  auto values = a.kind() == DataKind::Char || a.kind() == DataKind::Symbol ? std::nullopt : a.to_complex_vec();
  if (!values) return fail(ErrorKind::Domain, "format by specification takes numbers", span);
  const std::uint64_t cols = a.rank() == 0 ? 1 : a.shape.back();
  const std::uint64_t rows = values->size() / (cols == 0 ? 1 : cols);
  if (spec->size() != 1 && spec->size() != cols)
    return fail(ErrorKind::Length, std::to_string(spec->size()) + " specification value(s) for " + std::to_string(cols) +
                                       " column(s)",
                span);
  struct Column {
    std::int64_t w;
    std::uint64_t d;
    std::uint64_t width;
  };
  std::vector<Column> columns;
  columns.reserve(cols);
  for (std::uint64_t c = 0; c < cols; ++c) {
    const array::Complex s = (*spec)[spec->size() == 1 ? 0 : c];
    const double aw = std::fabs(s.real());
    const double d = std::max(s.imag(), 0.0);
    for (double v : {aw, d})
      if (v > static_cast<double>(limits::ceiling()))
        return std::unexpected(limits::too_many(v >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(v), std::nullopt, span));
    const auto w = static_cast<std::int64_t>(s.real());
    std::uint64_t dd = static_cast<std::uint64_t>(d);
    if (w != 0) dd = std::min<std::uint64_t>(dd, static_cast<std::uint64_t>(aw));
    if (dd > MAX_DECIMALS)
      return too_many_decimals(span);
    columns.push_back({w, dd, static_cast<std::uint64_t>(aw)});
  }
  // Extended and rational numbers are written from their exact values, not through a float.
  auto field = [&](std::uint64_t i, std::uint64_t d, bool scaled) {
    if (a.kind() == DataKind::Ext) return format_field(a.data.view<mpz_class>()[i], mpz_class(1), d, scaled, minus);
    if (a.kind() == DataKind::Rat) {
      const array::Rat& q = a.data.view<array::Rat>()[i];
      if (!q.is_infinite()) return format_field(q.num, q.den, d, scaled, minus);
    }
    return format_field((*values)[i].real(), d, scaled, minus);
  };
  // Natural widths need the texts; fixed ones are known before any text is made.
  std::vector<std::u32string> texts(values->size());
  for (std::uint64_t c = 0; c < cols; ++c) {
    Column& col = columns[c];
    if (col.w != 0) continue;
    std::uint64_t widest = 0;
    for (std::uint64_t r = 0; r < rows; ++r) {
      std::u32string& t = texts[r * cols + c];
      t = field(r * cols + c, col.d, false);
      widest = std::max<std::uint64_t>(widest, t.size());
    }
    col.width = rows == 0 ? 0 : widest + (c > 0 ? 1 : 0);
  }
  unsigned __int128 total = 0;
  for (const Column& col : columns) total += col.width;
  auto line = limits::count(total, span);
  if (!line) return std::unexpected(std::move(line.error()));
  if (auto all = limits::count(static_cast<unsigned __int128>(*line) * rows, span); !all)
    return std::unexpected(std::move(all.error()));
  std::vector<char32_t> out;
  out.reserve(*line * rows);
  // A field may be wider than many numbers' texts: it is filled in blocks a stop can end.
  auto put = [&](std::uint64_t k, char32_t ch) {
    limits::in_blocks(k, [&](std::uint64_t lo, std::uint64_t hi) { out.insert(out.end(), hi - lo, ch); });
  };
  limits::Here& here = limits::here();
  for (std::uint64_t r = 0; r < rows; ++r)
    for (std::uint64_t c = 0; c < cols; ++c) {
      const Column& col = columns[c];
      limits::poll_work(here, col.width);
      std::u32string& t = texts[r * cols + c];
      if (col.w != 0) t = field(r * cols + c, col.d, col.w < 0);
      if (t.size() > col.width) {
        put(col.width, U'*');
        continue;
      }
      put(col.width - t.size(), U' ');
      out.insert(out.end(), t.begin(), t.end());
    }
  return std::optional<Array>{Array(with_line(a.shape, *line), Data(std::move(out)))};
}

}  // namespace vorn::foreign
