/*
 * Reads and checks the arguments of the system foreigns and builds a few of their results. The
 * readers return plain C++ values or an error whose text starts with the caller's `what` or names
 * the foreign, so callers can finish checking before they change anything. Array contents are
 * first made dense and row-major, which gives the lists of names the order of y's boxes.
 * boxed_names goes the other way, from strings to a boxed list.
 */
#include "verb/system/sysargs.hpp"

#include "verb/text/utf8.hpp"

namespace vorn::verb {

namespace {

Array row_major(const Array& a) { return a.densified().to_row_major(); }

std::string chars_of(const Array& a) { return to_utf8(row_major(a).data.view<char32_t>()); }

Array text_array(const std::string& s) { return Array::from_chars(from_utf8(s)); }

}  // namespace

Result<void> stream_number(const Array& y, std::int64_t expected, std::string_view what, Span span) {
  auto outside = [&] {
    return fail(ErrorKind::Sandbox,
                std::string(what) + " the standard stream " + std::to_string(expected) +
                    " only; a file is outside the program",
                span);
  };
  // A box is treated as a file name, so it gets the Sandbox refusal and not the Domain one for a
  // malformed number.
  if (y.kind() == DataKind::Box) return outside();
  auto v = row_major(y).to_i64_vec();
  if (!v || v->size() != 1) return fail(ErrorKind::Domain, std::string(what) + " one stream number", span);
  // A valid number for another stream is also refused as outside: with 1 expected, 2 fails here.
  if ((*v)[0] != expected) return outside();
  return {};
}

Result<std::string> locale_name_of(const Array& y, std::string_view what, Span span) {
  // Characters of any rank are accepted and read in row-major order; a single character is a
  // one-letter name.
  if (y.kind() == DataKind::Char) return chars_of(y);
  if (y.kind() == DataKind::Box && y.count() == 1) {
    const Array inner = row_major(y).data.view<Array>()[0];
    if (inner.kind() == DataKind::Char) return chars_of(inner);
  }
  return fail(ErrorKind::Domain, std::string(what) + ", spelled as characters", span);
}

Result<std::string> one_locale_name(const Array& y, std::string_view what, Span span) {
  // A scalar box has a count of one and passes. A list of two boxes, or of none, is a Rank error,
  // and other mistakes are left to locale_name_of.
  if (y.kind() == DataKind::Box && y.rank() >= 1 && y.count() != 1) return fail(ErrorKind::Rank, std::string(what), span);
  return locale_name_of(y, what, span);
}

Result<std::vector<std::string>> locale_names_arg(const Array& y, std::string_view what, Span span) {
  const std::string takes = std::string(what) + " takes boxed locale names";
  if (y.kind() != DataKind::Box) return fail(ErrorKind::Domain, takes, span);
  std::vector<std::string> out;
  // Each box may hold characters or one further box of characters, as locale_name_of allows. The
  // first bad box ends the reading and no partial list is returned.
  for (const Array& b : row_major(y).data.view<Array>()) {
    auto name = locale_name_of(b, takes, span);
    if (!name) return std::unexpected(std::move(name.error()));
    out.push_back(std::move(*name));
  }
  return out;
}

Result<std::vector<std::string>> boxed_name_arg(const Array& y, std::string_view what, Span span) {
  // An empty list passes whatever its kind, so this precedes the box test.
  if (y.rank() >= 1 && y.count() == 0) return std::vector<std::string>{};
  const std::string takes = std::string(what) + " takes boxed names";
  if (y.kind() != DataKind::Box) return fail(ErrorKind::Domain, takes, span);
  std::vector<std::string> out;
  for (const Array& b : row_major(y).data.view<Array>()) {
    if (b.rank() >= 2) return fail(ErrorKind::Rank, std::string(what) + " takes a name per box, which is a character list", span);
    // An empty list inside a box counts as an empty name even when it is not of character kind.
    // Adding it keeps one entry per box, which callers need to fill y's shape.
    if (b.rank() == 1 && b.shape[0] == 0) {
      out.emplace_back();
      continue;
    }
    if (b.kind() != DataKind::Char) return fail(ErrorKind::Domain, takes, span);
    out.push_back(chars_of(b));
  }
  return out;
}

Result<void> empty_argument(const Shape& shape, std::string_view what, Span span) {
  // A scalar has no axes but holds one atom, so it is not empty. Otherwise one zero axis is
  // enough: shape 2 0 passes, shape 1 does not.
  bool empty = !shape.empty();
  if (empty) {
    empty = false;
    for (std::uint64_t d : shape) empty = empty || d == 0;
  }
  if (!empty) return fail(ErrorKind::Rank, std::string(what) + " reads a setting, and is written with an empty argument", span);
  return {};
}

Result<std::int64_t> whole_setting(const Array& y, Span span) {
  auto v = row_major(y).to_i64_vec();
  if (v && v->size() == 1) return (*v)[0];
  // One item that failed the conversion, such as 2.5, is a Domain error; two numbers are a Rank
  // error.
  if (y.count() == 1) return fail(ErrorKind::Domain, "9!:11 takes a whole number", span);
  return fail(ErrorKind::Rank, "9!:11 takes one number", span);
}

Result<std::int64_t> byte_conversion_kind(const Array& x, std::string_view name, Span span) {
  auto v = row_major(x).to_i64_vec();
  // Unlike whole_setting, a wrong count and a fractional value share one error.
  if (v && v->size() == 1) return (*v)[0];
  return fail(ErrorKind::Domain, std::string(name) + " takes one whole number on the left, saying which conversion",
              span);
}

Array boxed_names(const std::vector<std::string>& names) {
  std::vector<Array> boxes;
  boxes.reserve(names.size());
  for (const std::string& n : names) boxes.push_back(text_array(n));
  // The size is read before `boxes` is moved from. No names give a list of length zero.
  Shape shape{boxes.size()};
  return Array(std::move(shape), Data(std::move(boxes)));
}

std::int64_t type_code(DataKind kind, bool sparse) {
  // Indexed by the numeric value of DataKind, so the order must follow that enumeration, and a new
  // kind needs an entry here.
  static const std::int64_t CODES[] = {1, 4, 64, 128, 8, 16, 2, 65536, 32};
  const std::int64_t code = CODES[static_cast<int>(kind)];
  // Sparse codes are the dense ones times 1024: 8 becomes 8192.
  return sparse ? code * 1024 : code;
}

}  // namespace vorn::verb
