// u b. n, the characteristics of a verb, and m b., the boolean and bit-wise functions by number.
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "fmt/display.hpp"
#include "fmt/format.hpp"
#include "verb/fold/reduce.hpp"
#include "verb/inverse/obverse.hpp"
#include "verb/modifier/modifier.hpp"

namespace vorn::verb {

namespace {

std::unexpected<Error> nyi(const std::string& what, Span span) { return std::unexpected(Error::not_yet(what, span)); }

Array text_array(const std::string& s) {
  std::vector<char32_t> v(s.begin(), s.end());
  return Array::from_chars(std::move(v));
}

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(' ');
  // A blank string must leave here, since the length below cannot be worked out from npos.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The first element of a side as an integer; an empty side counts as 0.
std::optional<std::int64_t> first_int(const Array& a) {
  if (a.count() == 0) return 0;
  // Cutting out one element first means that only it has to convert to an integer; the rest of the
  // side is not examined.
  const Array one(Shape{}, a.densified().to_row_major().data.slice(0, 1));
  auto v = one.to_i64_vec();
  if (!v) return std::nullopt;
  return (*v)[0];
}

}  // namespace

Result<Array> characteristics(const Verb& u, const Array& y, Span span) {
  auto n = y.densified().to_row_major().to_i64_vec();
  const std::string other = "a verb characteristic other than 0, 1 and _1";
  if (!n || n->empty()) return nyi(other, span);
  // Only the first number selects the characteristic, though the whole of y had to convert.
  switch ((*n)[0]) {
    case 0: {
      std::vector<double> r;
      for (std::int64_t k : u.ranks()) {
        // Viewed as unsigned, a negative rank becomes huge (-1 is 2^64 - 1), so it passes the same
        // limit as the largest signed value and both are shown as infinity. Infinity is also why
        // the result is a float list.
        const auto c = static_cast<std::uint64_t>(k);
        r.push_back(c >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                        ? std::numeric_limits<double>::infinity()
                        : static_cast<double>(c));
      }
      return Array::from_f64(std::move(r));
    }
    case 1: {
      // The slice below needs one element, so an empty identity is refused along with a missing
      // one.
      auto d = reduce_identity(u, 1, false);
      if (!d || d->len() == 0)
        return nyi("the identity function of " + u.name() + " (u b. 1)", span);
      const Array atom(Shape{}, d->slice(0, 1));
      // Builds verb text from the displayed identity: an identity of 0 gives "0 $~ }.@$".
      return text_array(trimmed(fmt::format_array(atom, fmt::DisplayOptions::j())) + " $~ }.@$");
    }
    case -1: {
      auto o = obverse(u);
      if (!o) return nyi("the obverse of " + u.name() + " (no inverse is known)", span);
      return text_array(o->name());
    }
    default: return nyi(other, span);
  }
}

Result<Array> truth_table(std::int8_t function, const Array& x, const Array& y, Span span) {
  // A negative number wraps to 128 or more, so this one test rejects it before the arguments are
  // read.
  const auto m = static_cast<std::uint8_t>(function);
  if (m >= 128) return fail(ErrorKind::Domain, "m b. takes a number from 0 to 34", span);
  auto a = first_int(x);
  auto b = first_int(y);
  if (!a || !b) return fail(ErrorKind::Domain, "a boolean function takes integers", span);
  const std::int64_t l = *a, r = *b;
  const auto ul = static_cast<std::uint64_t>(l), ur = static_cast<std::uint64_t>(r);
  if (m <= 15) {
    if ((l != 0 && l != 1) || (r != 0 && r != 1)) {
      const std::string ms = std::to_string(m);
      return fail(ErrorKind::Domain, ms + " b. takes 0 and 1; " + ms + " b. + 16 is the same function on every bit",
                  span);
    }
    // The four low bits of m are the results for 00, 01, 10 and 11, highest bit first. For m = 6
    // (0110), l = 0 and r = 1 shift by 2 and give 1, while l = r = 1 shifts by 0 and gives 0.
    return Array::scalar_bool(((m >> (3 - (2 * l + r))) & 1) != 0);
  }
  std::uint64_t out = 0;
  if (m <= 31) {
    const unsigned f = m - 16;
    // Each output bit picks bit 3 - (2a + b) of f: build it from the four input-bit masks.
    if (f & 8) out |= ~ul & ~ur;
    // For m = 22, f is 6, so this mask and the next apply: 12 and 10 give 2 and 4, joined to 6.
    if (f & 4) out |= ~ul & ur;
    if (f & 2) out |= ul & ~ur;
    if (f & 1) out |= ul & ur;
  } else if (m == 32) {
    // The remainder keeps the sign of l, so 64 is added to bring the count into 0 to 63: -1
    // becomes 63, a rotation right by one.
    out = std::rotl(ur, static_cast<int>(((l % 64) + 64) % 64));
  } else if (m == 33) {
    // Shifts by 64 or more are undefined in C++, so counts beyond 63 either way match neither
    // branch and leave out at 0. Right shifts use the unsigned value and fill with zeros.
    if (l >= 0 && l <= 63) out = ur << l;
    else if (l < 0 && l >= -63) out = ur >> -l;
  } else if (m == 34) {
    // Right shifts here use the signed value and copy its sign bit. Counts below -63 are held at
    // 63, so -8 shifted by -100 gives -1, and the smallest integer is never negated.
    if (l > 63) out = 0;
    else if (l >= 0) out = ur << l;
    else out = static_cast<std::uint64_t>(r >> (l < -63 ? 63 : static_cast<int>(-l)));
  } else {
    return fail(ErrorKind::Domain, "m b. takes a number from 0 to 34", span);
  }
  return Array::scalar_i64(static_cast<std::int64_t>(out));
}

}  // namespace vorn::verb
