// J u: and APL ⎕UCS: characters to code points and back, and the numbered conversion forms of x u: y.
#include <string>

#include "array/fresh.hpp"
#include "fmt/text.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "par/fill.hpp"
#include "simd/kernels.hpp"
#include "verb/text/text.hpp"

namespace vorn::verb {

namespace {

constexpr std::int64_t MAX_CODE_POINT = 0x10FFFF;

// The Unicode scalar values: 0 to 0x10FFFF without the surrogates 0xD800 to 0xDFFF.
bool acceptable(std::int64_t c) { return c >= 0 && c <= MAX_CODE_POINT && !(c >= 0xD800 && c <= 0xDFFF); }

// The loops here walk the data straight through, which matches the shape only for dense row-major
// arrays.
Array dense(const Array& y) { return y.densified().to_row_major(); }

std::unexpected<Error> not_code_point(std::int64_t v, Span span) {
  return fail(ErrorKind::Domain, std::to_string(v) + " is not a Unicode codepoint", span);
}

std::unexpected<Error> form_error(ErrorKind kind, std::int64_t t, std::string_view rest, Span span) {
  return fail(kind, "form " + std::to_string(t) + std::string(rest), span);
}

// Numbers read as whole code points: floats under the near-integer rule, other kinds exactly.
Result<std::vector<std::int64_t>> read_codes(const Array& y, const array::NearInt& near, Span span) {
  auto v = array::is_numeric(y.kind()) ? y.to_i64_vec_near(near) : std::nullopt;
  if (!v) return fail(ErrorKind::Domain, "a codepoint must be an integer", span);
  return std::move(*v);
}

bool has_empty_axis(const Shape& s) {
  for (auto n : s)
    if (n == 0) return true;
  return false;
}

bool all_bytes(const std::vector<char32_t>& chars) {
  for (char32_t c : chars)
    if (c > 0xFF) return false;
  return true;
}

Array chars_array(Shape shape, std::vector<char32_t> chars) { return Array(std::move(shape), Data(std::move(chars))); }

// Form 6: little-endian byte pairs to 16-bit code units, a lone surrogate unit becoming U+FFFD.
Result<Array> byte_pairs(const std::vector<char32_t>& chars, Span span) {
  if (!all_bytes(chars)) return fail(ErrorKind::Domain, "form 6 reads bytes, and these are wider", span);
  if (chars.size() % 2 != 0) return fail(ErrorKind::Length, "form 6 reads bytes two at a time", span);
  std::vector<char32_t> out;
  out.reserve(chars.size() / 2);
  for (std::size_t i = 0; i < chars.size(); i += 2) {
    // The low byte comes first: 0x41 followed by 0x26 gives 65 + 256 * 38 = 9793, that is 0x2641.
    // Surrogate pairs are not joined; each half becomes U+FFFD.
    const char32_t unit = chars[i] + 256 * chars[i + 1];
    out.push_back(unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
  }
  // The result is a list whatever shape the bytes had, half as long as their count.
  const auto n = out.size();
  return chars_array({n}, std::move(out));
}

// Form 9: byte text read as strict UTF-8.
Result<Array> decode_utf8(const Array& y, const std::vector<char32_t>& chars, Span span) {
  // Narrowing to char loses nothing only because the caller has checked that every character is at
  // most 0xFF.
  std::string bytes(chars.begin(), chars.end());
  if (!fmt::is_utf8(bytes)) return fail(ErrorKind::Domain, "form 9 reads UTF-8, and these bytes are not", span);
  std::vector<char32_t> out;
  // An upper bound, as every character takes at least one byte.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) out.push_back(fmt::next_char(bytes, i));
  const auto n = out.size();
  // The shape survives only when the count does, as for plain ASCII; an ASCII atom stays an atom.
  return chars_array(recoded_shape(y.shape, n), std::move(out));
}

Result<Array> from_chars_form(std::int64_t t, const Array& y, const std::vector<char32_t>& chars, Span span) {
  switch (t) {
    case 1: {
      std::vector<char32_t> out(chars);
      // Keeps the low byte: 321 becomes 65.
      for (char32_t& c : out) c %= 256;
      return chars_array(y.shape, std::move(out));
    }
    case 3: return chars_to_codes(y);
    case 4: return form_error(ErrorKind::Domain, 4, " converts numbers, not characters", span);
    case 6: return byte_pairs(chars, span);
    case 8:
      // Characters that all fit a byte are taken to be bytes already and are returned unchanged,
      // so a second use of form 8 does not encode them again.
      if (all_bytes(chars)) return y;
      return utf8_bytes(chars, y.shape, y.count(), span);
    case 9:
      // A character above 0xFF cannot be a byte, so such text counts as decoded and passes
      // unchanged.
      if (!all_bytes(chars)) return y;
      return decode_utf8(y, chars, span);
    default: return y;  // 2, 5, 7 and 10 keep characters as they are
  }
}

Result<Array> from_numbers_form(std::int64_t t, const Array& y, const array::NearInt& near, Span span) {
  switch (t) {
    case 3: return form_error(ErrorKind::Domain, 3, " converts characters to codepoints", span);
    case 4: return codes_to_chars_width(y, 16, near, span);
    case 8: {
      auto c = codes_to_chars(y, near, span);
      if (!c) return c;
      const auto chars = chars_of(*c);
      // The count of -1 matches no size, so the bytes always come back as a list, even for a
      // single number.
      return utf8_bytes(*chars, {}, -1, span);
    }
    case 9: case 10: return codes_to_chars_width(y, 32, near, span);
    default: return form_error(ErrorKind::Domain, t, " converts characters, not numbers", span);  // 1, 2, 5, 6, 7
  }
}

}  // namespace

Array chars_to_codes(const Array& y0) {
  // Other kinds pass through untouched; from here on the data is known to be characters.
  if (y0.kind() != DataKind::Char) return y0;
  const Array y = dense(y0);
  const std::uint64_t n = y.count();
  const char32_t* in = y.data.view<char32_t>().data();
  array::Fresh<std::int64_t> out(n);
  const bool stream = simd::streams_pass<char32_t, std::int64_t>(n);
  // Each chunk reads the input at its own offset, so the chunks do not depend on one another.
  // Widening has no bad input, hence the constant true.
  par::fill_into(out.span(), [in, stream](std::uint64_t start, std::span<std::int64_t> chunk) {
    simd::kernels().widen_codes(in + start, chunk.data(), chunk.size(), UINT32_MAX, 0, stream);
    return true;
  });
  return Array(y.shape, Data(std::move(out).into_buf()));
}

namespace {

// Booleans and integers read in place and written as characters in one pass, the codes taken
// modulo 2^width (0: as they are); none when a code has no character, for the general way to
// name it in its error, or for codes of another kind.
std::optional<Array> whole_codes_to_chars(const Array& y0, int width) {
  // Floats and other kinds are left to the callers' general path, which applies the near-integer
  // rule.
  if (y0.kind() != DataKind::Bool && y0.kind() != DataKind::I64) return std::nullopt;
  const Array y = dense(y0);
  const std::uint64_t n = y.count();
  array::Fresh<char32_t> out(n);
  char32_t* o = out.span().data();
  // Booleans are only 0 and 1, both valid characters, so this branch needs no check and the width
  // is irrelevant.
  if (y.kind() == DataKind::Bool) {
    const std::uint8_t* in = y.data.view<std::uint8_t>().data();
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) o[i] = char32_t(in[i]);
    });
    return Array(y.shape, Data(std::move(out).into_buf()));
  }
  const std::int64_t* in = y.data.view<std::int64_t>().data();
  // The modulus is 65536 for width 16 and 0 for no wrapping. Both fit the kernel's 32-bit
  // argument; 2^32 for width 32 does not and takes the loop further down.
  const std::int64_t m = width == 0 ? 0 : std::int64_t(1) << width;
  // No branch on the codes: the loop runs whole, and a bad code sends all of it the general way.
  if (m <= (std::int64_t(1) << 30)) {
    const bool stream = simd::streams_pass<std::int64_t, char32_t>(n);
    const bool ok = par::fill_into(out.span(), [in, m, stream](std::uint64_t start, std::span<char32_t> chunk) {
      return simd::kernels().narrow_codes(in + start, chunk.data(), chunk.size(), std::uint32_t(m), true, stream);
    });
    // A failure from the kernel discards the whole buffer, including the parts already written.
    if (!ok) return std::nullopt;
    return Array(y.shape, Data(std::move(out).into_buf()));
  }
  bool bad = false;
  limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
    std::uint8_t any = 0;
    for (std::uint64_t i = lo; i < hi; ++i) {
      const std::int64_t c = in[i];
      // A negative code counts back from the modulus: at width 32, -4294967231 becomes 65.
      const std::int64_t w = c < 0 ? c + m : c;
      any |= std::uint8_t(!acceptable(w) || (m != 0 && (c >= m || c < -m)));
      // Written even for a bad code; that does no harm because the buffer is dropped once bad is
      // set.
      o[i] = char32_t(w);
    }
    bad = bad || any;
  });
  if (bad) return std::nullopt;
  return Array(y.shape, Data(std::move(out).into_buf()));
}

}  // namespace

Result<Array> codes_to_chars(const Array& y0, const array::NearInt& near, Span span) {
  // Nothing from the fast path means either another kind or a bad code. The slow path then starts
  // over, and its loop finds the first bad code for the message.
  if (auto chars = whole_codes_to_chars(y0, 0)) return std::move(*chars);
  const Array y = dense(y0);
  auto v = read_codes(y, near, span);
  if (!v) return std::unexpected(std::move(v.error()));
  std::vector<char32_t> out;
  out.reserve(v->size());
  for (std::int64_t c : *v) {
    if (!acceptable(c)) return not_code_point(c, span);
    out.push_back(char32_t(c));
  }
  return chars_array(y.shape, std::move(out));
}

Result<Array> codes_to_chars_width(const Array& y0, int width, const array::NearInt& near, Span span) {
  if (auto chars = whole_codes_to_chars(y0, width)) return std::move(*chars);
  const Array y = dense(y0);
  auto v = read_codes(y, near, span);
  if (!v) return std::unexpected(std::move(v.error()));
  const std::int64_t m = std::int64_t(1) << width;
  std::vector<char32_t> out;
  out.reserve(v->size());
  for (std::int64_t c : *v) {
    // The range is tested on the code as given, before wrapping: at width 16 from -65536 to 65535.
    // Within it -65471 becomes 65.
    if (c >= m || c < -m) return not_code_point(c, span);
    const std::int64_t w = c < 0 ? c + m : c;
    // Wrapping can land on a surrogate: at width 16, -10240 becomes 55296 (0xD800), and the error
    // names 55296, not the number given.
    if (!acceptable(w)) return not_code_point(w, span);
    out.push_back(char32_t(w));
  }
  return chars_array(y.shape, std::move(out));
}

std::optional<std::vector<char32_t>> chars_of(const Array& y) {
  if (y.kind() != DataKind::Char) return std::nullopt;
  const Array d = dense(y);  // held: a short text lives inside the array, not in a shared block
  const auto v = d.data.view<char32_t>();
  return std::vector<char32_t>(v.begin(), v.end());
}

Result<Array> utf8_bytes(const std::vector<char32_t>& chars, const Shape& shape, std::int64_t expected, Span span) {
  // Up to four bytes a character: the count is checked before anything is written.
  unsigned __int128 total = 0;
  // The text a, U+00E9, U+20AC counts 1 + 2 + 3 = 6 bytes. The sum is 128 bits wide so that it
  // cannot wrap before the limit check.
  for (char32_t c : chars) total += c < 0x80 ? 1 : c < 0x800 ? 2 : (c < 0x10000 || c > MAX_CODE_POINT) ? 3 : 4;
  auto size = limits::count(total, span);
  if (!size) return std::unexpected(std::move(size.error()));
  std::vector<char32_t> out;
  out.reserve(*size);
  std::string one;
  for (char32_t c : chars) {
    one.clear();
    fmt::append_utf8(one, c);
    // Each byte becomes a character of its own. Reading it as unsigned matters: where char is
    // signed, 0xE2 would turn negative and widen to a huge value.
    for (unsigned char b : one) out.push_back(b);
  }
  const auto n = out.size();
  return chars_array(std::int64_t(n) == expected ? shape : Shape{n}, std::move(out));
}

Shape recoded_shape(const Shape& shape, std::uint64_t count) {
  // An atom has no axes and a product of 1, so it keeps its shape exactly when one character
  // results.
  return array::axes_product(shape, 0, shape.size()) == count ? shape : Shape{count};
}

Result<Array> unicode(const Array& y, bool pass_ch, const array::NearInt& near, Span span) {
  // With pass_ch characters stay and numbers go through the 16-bit wrap; without it characters
  // become numbers, and numbers must be code points as they stand.
  if (y.kind() == DataKind::Char) return pass_ch ? y : chars_to_codes(y);
  return pass_ch ? codes_to_chars_width(y, 16, near, span) : codes_to_chars(y, near, span);
}

Result<Array> unicode_form(const Array& x, const Array& y, const array::NearInt& near, Span span) {
  const auto xs = dense(x).to_i64_vec();
  if (!xs) return fail(ErrorKind::Domain, "a conversion form is an integer", span);
  // Only the first number counts; an empty x reads as 0, which the next test turns away.
  const std::int64_t t = xs->empty() ? 0 : xs->front();
  if (t < 1 || t > 10) return std::unexpected(Error::not_yet("the unicode conversion form (" + std::to_string(t) + " u:)", span));
  // Comes before the test for emptiness, so an empty table of shape 0 3 is still a rank error
  // under forms 7 to 9.
  if (t >= 7 && t <= 9 && y.rank() >= 2) return form_error(ErrorKind::Rank, t, " converts an atom or a list", span);
  // Answered before the kind is looked at, so an empty argument of any kind succeeds and keeps its
  // shape, with integers for form 3 and characters otherwise.
  if (y.rank() >= 1 && has_empty_axis(y.shape))
    return Array(y.shape, Data::empty(t == 3 ? DataKind::I64 : DataKind::Char));
  if (t == 3 && y.kind() == DataKind::Char) return chars_to_codes(y);  // no copy of the characters first
  // chars_of yields nothing for data that is not characters, so this one test also picks between
  // the two families of forms.
  if (auto chars = chars_of(y)) return from_chars_form(t, y, *chars, span);
  return from_numbers_form(t, y, near, span);
}

}  // namespace vorn::verb
