/*
 * Turns Arrow C data interface structs into typed views that can be read row by row. A schema's
 * format strings are parsed recursively into a Type tree, and an ArrowArray is then taken over and
 * its layout checked against that tree before a View is made over it. The order matters: the views
 * index buffers and children directly, relying on the counts and pointers that the check has
 * accepted. A shared handle to the adopted array travels from a view to its child views, while the
 * Type tree is only pointed at and must be kept alive by the caller. Failures come back as error
 * text in Checked rather than as exceptions.
 */
#include "data/arrow.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

namespace vorn::py::data {

namespace {

// Succeeds only if the whole text is one decimal integer that fits 64 bits: "12" and "-3" pass,
// while "", "+3", "12x" and an overflowing number fail. After a failure out may already hold a
// partial result, as 12 for "12x", so callers must not use it.
bool parse_int(std::string_view s, std::int64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Keeps empty pieces, so "1,,2" yields three and an empty input yields one empty piece; parse_int
// later refuses those. The pieces point into s and live no longer than its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t k = s.find(sep, start);
    out.push_back(s.substr(start, k == std::string_view::npos ? std::string_view::npos : k - start));
    if (k == std::string_view::npos) return out;
    start = k + 1;
  }
}

// The empty result doubles as the answer "not a time unit", which parse_format tests before it
// accepts a temporal format.
std::string unit_of(char c) {
  switch (c) {
    case 's': return "s";
    case 'm': return "ms";
    case 'u': return "us";
    case 'n': return "ns";
    default: return "";
  }
}

// The type a format string names, children aside; nothing for an unknown format.
Checked<Type> parse_format(std::string_view f) {
  Type t;
  auto unknown = [&] { return std::unexpected("unknown format string '" + std::string(f) + "'"); };
  if (f.size() == 1) {
    switch (f[0]) {
      case 'n': t.id = TypeId::Null; return t;
      case 'b': t.id = TypeId::Bool; return t;
      case 'c': t.id = TypeId::Int8; return t;
      case 'C': t.id = TypeId::UInt8; return t;
      case 's': t.id = TypeId::Int16; return t;
      case 'S': t.id = TypeId::UInt16; return t;
      case 'i': t.id = TypeId::Int32; return t;
      case 'I': t.id = TypeId::UInt32; return t;
      case 'l': t.id = TypeId::Int64; return t;
      case 'L': t.id = TypeId::UInt64; return t;
      case 'e': t.id = TypeId::Float16; return t;
      case 'f': t.id = TypeId::Float32; return t;
      case 'g': t.id = TypeId::Float64; return t;
      case 'z': t.id = TypeId::Binary; return t;
      case 'Z': t.id = TypeId::LargeBinary; return t;
      case 'u': t.id = TypeId::Utf8; return t;
      case 'U': t.id = TypeId::LargeUtf8; return t;
      default: return unknown();
    }
  }
  // The comma operator sets the id first and then yields t as the value returned.
  if (f == "vz") return t.id = TypeId::BinaryView, t;
  if (f == "vu") return t.id = TypeId::Utf8View, t;
  if (f.starts_with("w:")) {
    // A width of zero is accepted; "w:16" gives width 16.
    if (!parse_int(f.substr(2), t.width) || t.width < 0) return unknown();
    t.id = TypeId::FixedSizeBinary;
    return t;
  }
  if (f.starts_with("d:")) {
    auto parts = split(f.substr(2), ',');
    // The bit width may be left out and then stays 128: "d:10,2" means precision 10, scale 2, 128
    // bits, while "d:10,2,64" sets it to 64.
    std::int64_t p = 0, s = 0, b = 128;
    if (parts.size() < 2 || parts.size() > 3 || !parse_int(parts[0], p) || !parse_int(parts[1], s)) return unknown();
    if (parts.size() == 3 && !parse_int(parts[2], b)) return unknown();
    if (b != 32 && b != 64 && b != 128 && b != 256) return unknown();
    if (p < 1 || p > 76 || s < -1000 || s > 1000) return unknown();
    t.id = TypeId::Decimal;
    // The range checks above make these narrowing casts lossless.
    t.precision = static_cast<int>(p);
    t.scale = static_cast<int>(s);
    t.bits = static_cast<int>(b);
    return t;
  }
  // The length test comes first because the second and third characters are read right away.
  if (f.size() >= 3 && f[0] == 't') {
    const char kind = f[1], u = f[2];
    if (kind == 'd' && f.size() == 3 && (u == 'D' || u == 'm')) {
      t.id = u == 'D' ? TypeId::Date32 : TypeId::Date64;
      t.unit = u == 'D' ? "d" : "ms";
      return t;
    }
    if (kind == 't' && f.size() == 3 && !unit_of(u).empty()) {
      // Seconds and milliseconds are stored in 32 bits, microseconds and nanoseconds in 64, so
      // "ttm" becomes Time32 with unit "ms" and "ttu" becomes Time64 with "us".
      t.id = (u == 's' || u == 'm') ? TypeId::Time32 : TypeId::Time64;
      t.unit = unit_of(u);
      return t;
    }
    // Whatever follows the colon is the time zone; it may be empty and is not kept in the Type, so
    // "tsu:UTC" yields just a timestamp in "us".
    if (kind == 's' && f.size() >= 4 && f[3] == ':' && !unit_of(u).empty()) {
      t.id = TypeId::Timestamp;
      t.unit = unit_of(u);
      return t;
    }
    if (kind == 'D' && f.size() == 3 && !unit_of(u).empty()) {
      t.id = TypeId::Duration;
      t.unit = unit_of(u);
      return t;
    }
    if (kind == 'i' && f.size() == 3 && (u == 'M' || u == 'D' || u == 'n')) {
      t.id = TypeId::Interval;
      // Here the unit holds the raw format letter, not a time unit; interval_name translates it.
      t.unit = std::string(1, u);
      return t;
    }
    return unknown();
  }
  if (f == "+l") return t.id = TypeId::List, t;
  if (f == "+L") return t.id = TypeId::LargeList, t;
  if (f == "+vl") return t.id = TypeId::ListView, t;
  if (f == "+vL") return t.id = TypeId::LargeListView, t;
  if (f == "+s") return t.id = TypeId::Struct, t;
  if (f == "+m") return t.id = TypeId::Map, t;
  if (f == "+r") return t.id = TypeId::RunEndEncoded, t;
  if (f.starts_with("+w:")) {
    if (!parse_int(f.substr(3), t.width) || t.width < 0) return unknown();
    t.id = TypeId::FixedSizeList;
    return t;
  }
  if (f.starts_with("+ud:") || f.starts_with("+us:")) {
    t.id = f[2] == 'd' ? TypeId::DenseUnion : TypeId::SparseUnion;
    std::string_view ids = f.substr(4);
    // For a union, width counts the listed type ids, which children_wanted later compares with the
    // schema's child count. "+us:0,5" gives 2, and an empty list gives a union with no children.
    // The ids are range-checked but not stored.
    t.width = 0;
    if (!ids.empty()) {
      for (std::string_view id : split(ids, ',')) {
        std::int64_t v = 0;
        if (!parse_int(id, v) || v < 0 || v > 127) return unknown();
        ++t.width;
      }
    }
    return t;
  }
  return unknown();
}

// How many children a type's schema must have; -1 for any number.
std::int64_t children_wanted(const Type& t) {
  switch (t.id) {
    case TypeId::List: case TypeId::LargeList: case TypeId::ListView: case TypeId::LargeListView:
    case TypeId::FixedSizeList: case TypeId::Map:
      return 1;
    case TypeId::RunEndEncoded: return 2;
    case TypeId::DenseUnion: case TypeId::SparseUnion: return t.width;
    case TypeId::Struct: return -1;
    default: return 0;
  }
}

// Builds the field for one schema node and, through recursion, for its children and dictionary.
// The schema is only read and its release callback is not called, so ownership stays with the
// caller.
Checked<Field> import_node(const ArrowSchema* s, int depth) {
  if (!s) return std::unexpected("a schema child is missing");
  // A null release callback marks a struct as already released, so this test precedes any use of
  // the other members.
  if (!s->release) return std::unexpected("cannot import a released ArrowSchema");
  // Bounds the recursion, so a very deep or cyclic schema ends in an error instead of exhausting
  // the stack.
  if (depth > 64) return std::unexpected("the schema nests too deeply");
  if (!s->format) return std::unexpected("the schema has no format string");
  auto type = parse_format(s->format);
  if (!type) return std::unexpected(type.error());
  Field field;
  field.name = s->name ? s->name : "";
  if (s->n_children < 0 || (s->n_children > 0 && !s->children))
    return std::unexpected("the schema's children are malformed");
  const std::int64_t want = children_wanted(*type);
  if (want >= 0 && s->n_children != want)
    return std::unexpected("the format '" + std::string(s->format) + "' takes " + std::to_string(want) +
                           " children, the schema has " + std::to_string(s->n_children));
  for (std::int64_t k = 0; k < s->n_children; ++k) {
    auto child = import_node(s->children[k], depth + 1);
    if (!child) return child;
    type->children.push_back(std::move(*child));
  }
  // In a dictionary-encoded node the format describes the indices and the nested schema describes
  // the values. The type parsed so far therefore becomes the index type, and only the type of the
  // values is kept, not their field name.
  if (s->dictionary) {
    switch (type->id) {
      case TypeId::Int8: case TypeId::Int16: case TypeId::Int32: case TypeId::Int64:
      case TypeId::UInt8: case TypeId::UInt16: case TypeId::UInt32: case TypeId::UInt64:
        break;
      default:
        return std::unexpected("a dictionary's indices must be integers, not " + type_name(*type));
    }
    auto values = import_node(s->dictionary, depth + 1);
    if (!values) return values;
    Type dict;
    dict.id = TypeId::Dictionary;
    dict.index = std::make_shared<const Type>(std::move(*type));
    dict.value = std::make_shared<const Type>(std::move(values->type));
    field.type = std::move(dict);
  } else {
    field.type = std::move(*type);
  }
  return field;
}

// Buffers an array of the type carries; -1 for the views, which carry at least three.
std::int64_t buffers_wanted(const Type& t) {
  switch (t.id) {
    case TypeId::Null: case TypeId::RunEndEncoded: return 0;
    case TypeId::Struct: case TypeId::FixedSizeList: case TypeId::SparseUnion: return 1;
    case TypeId::Binary: case TypeId::LargeBinary: case TypeId::Utf8: case TypeId::LargeUtf8:
    case TypeId::ListView: case TypeId::LargeListView:
      return 3;
    case TypeId::BinaryView: case TypeId::Utf8View: return -1;
    // A dictionary array's own buffers hold its indices; the values sit in a separate array.
    case TypeId::Dictionary: return buffers_wanted(*t.index);
    default: return 2;  // validity and values (or offsets, or type ids)
  }
}

// The fixed-width types whose values this module reads.
bool reads_values(TypeId id) {
  switch (id) {
    case TypeId::Bool: case TypeId::Int8: case TypeId::Int16: case TypeId::Int32: case TypeId::Int64:
    case TypeId::UInt8: case TypeId::UInt16: case TypeId::UInt32: case TypeId::UInt64:
    case TypeId::Float16: case TypeId::Float32: case TypeId::Float64:
    case TypeId::Date32: case TypeId::Date64: case TypeId::Time32: case TypeId::Time64:
    case TypeId::Timestamp: case TypeId::Duration:
      return true;
    default: return false;
  }
}

// Must be consulted before buffers[0] is treated as a bitmap: Null and run-end encoded arrays have
// no buffers at all, and a union's first buffer holds type ids.
bool has_validity(TypeId id) {
  switch (id) {
    case TypeId::Null: case TypeId::DenseUnion: case TypeId::SparseUnion: case TypeId::RunEndEncoded: return false;
    default: return true;
  }
}

// Checks counts, pointers and lengths against the type, then recurses into children and
// dictionary. Buffer contents are not read, and the interface carries no buffer sizes to compare
// with. Success is always true; the bool carries no other meaning.
Checked<bool> check_node(const ArrowArray* a, const Type& t, int depth) {
  const std::string what = type_name(t);
  if (!a) return std::unexpected("a child array of " + what + " is missing");
  if (!a->release) return std::unexpected("cannot import a released ArrowArray");
  if (depth > 64) return std::unexpected("the array nests too deeply");
  // A null count of -1 is legal and means the producer has not computed it.
  if (a->length < 0 || a->offset < 0 || a->null_count < -1)
    return std::unexpected("an array of " + what + " has a negative length, offset or null count");
  // Written as a subtraction so that the test itself cannot overflow; from here on offset + length
  // is known to fit.
  if (a->length > INT64_MAX - a->offset) return std::unexpected("an array of " + what + " reaches past 2^63 elements");
  const std::int64_t want = buffers_wanted(t);
  if ((want >= 0 && a->n_buffers != want) || (want < 0 && a->n_buffers < 3))
    return std::unexpected("an array of " + what + " has " + std::to_string(a->n_buffers) + " buffers, expected " +
                           (want < 0 ? std::string("at least 3") : std::to_string(want)));
  if (a->n_buffers > 0 && !a->buffers) return std::unexpected("an array of " + what + " has no buffer list");
  const Type& own = t.id == TypeId::Dictionary ? *t.index : t;
  // Index 1 exists because the types reads_values accepts were just required to have exactly two
  // buffers. An empty array may leave the pointer null.
  if (reads_values(own.id) && a->length > 0 && !a->buffers[1])
    return std::unexpected("an array of " + what + " has no values buffer");
  // A missing bitmap is fine when the count is 0 or -1, and is later read as "no nulls".
  if (has_validity(t.id) && a->null_count > 0 && !a->buffers[0])
    return std::unexpected("an array of " + what + " counts " + std::to_string(a->null_count) +
                           " nulls but has no validity bitmap");
  const auto kids = static_cast<std::int64_t>(t.children.size());
  if (a->n_children != kids)
    return std::unexpected("an array of " + what + " has " + std::to_string(a->n_children) + " children, expected " +
                           std::to_string(kids));
  if (kids > 0 && !a->children) return std::unexpected("an array of " + what + " has no child list");
  for (std::int64_t k = 0; k < kids; ++k) {
    const ArrowArray* c = a->children[k];
    auto ok = check_node(c, t.children[static_cast<std::size_t>(k)].type, depth + 1);
    if (!ok) return ok;
    // The struct's offset applies to its children too, on top of their own: with offset 2 and
    // length 3, each child needs a length of at least 5. The pointer c can be read here because
    // the recursive check has already refused null.
    if (t.id == TypeId::Struct && c->length < a->offset + a->length)
      return std::unexpected("child " + std::to_string(k) + " of a struct array is shorter than the struct");
  }
  if (t.id == TypeId::Dictionary) {
    if (!a->dictionary) return std::unexpected("a dictionary-encoded array has no dictionary");
    return check_node(a->dictionary, *t.value, depth + 1);
  }
  if (a->dictionary) return std::unexpected("an array of " + what + " carries an unexpected dictionary");
  return true;
}

std::string interval_name(const std::string& u) {
  if (u == "M") return "Interval(YearMonth)";
  if (u == "D") return "Interval(DayTime)";
  return "Interval(MonthDayNano)";
}

}  // namespace

Checked<Field> import_schema(const ArrowSchema& schema) { return import_node(&schema, 0); }

// Names serve for messages and are not unique: Date32 and Date64 both read "date", and the string
// layouts share one name. Compare ids, not names, to tell types apart.
std::string type_name(const Type& t) {
  switch (t.id) {
    case TypeId::Null: return "Null";
    case TypeId::Bool: return "bool";
    case TypeId::Int8: return "int8";
    case TypeId::Int16: return "int16";
    case TypeId::Int32: return "int32";
    case TypeId::Int64: return "int64";
    case TypeId::UInt8: return "uint8";
    case TypeId::UInt16: return "uint16";
    case TypeId::UInt32: return "uint32";
    case TypeId::UInt64: return "uint64";
    case TypeId::Float16: return "Float16";
    case TypeId::Float32: return "float32";
    case TypeId::Float64: return "float64";
    case TypeId::Timestamp: return "timestamp[" + t.unit + "]";
    case TypeId::Date32: case TypeId::Date64: return "date";
    case TypeId::Time32: case TypeId::Time64: return "time[" + t.unit + "]";
    case TypeId::Duration: return "duration[" + t.unit + "]";
    case TypeId::Binary: case TypeId::LargeBinary: case TypeId::BinaryView: return "a binary column";
    case TypeId::Utf8: case TypeId::LargeUtf8: case TypeId::Utf8View: return "a string column";
    case TypeId::List: case TypeId::ListView: case TypeId::LargeList: return "a list column";
    case TypeId::Struct: return "a struct column";
    case TypeId::Decimal:
      // Two spellings by width: 128 bits and up give "decimal(10,2)", narrower ones "Decimal64(10,
      // 2)".
      if (t.bits >= 128) return "decimal(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
      return "Decimal" + std::to_string(t.bits) + "(" + std::to_string(t.precision) + ", " + std::to_string(t.scale) + ")";
    case TypeId::Interval: return interval_name(t.unit);
    case TypeId::FixedSizeBinary: return "FixedSizeBinary(" + std::to_string(t.width) + ")";
    case TypeId::FixedSizeList:
      return "FixedSizeList(" + (t.children.empty() ? std::string("?") : type_name(t.children[0].type)) + ", " +
             std::to_string(t.width) + ")";
    case TypeId::LargeListView: return "LargeListView";
    case TypeId::DenseUnion: return "Union(Dense)";
    case TypeId::SparseUnion: return "Union(Sparse)";
    case TypeId::Map: return "Map";
    case TypeId::RunEndEncoded: return "RunEndEncoded";
    // Both pointers must be set, as import_node does whenever it makes a Dictionary type.
    case TypeId::Dictionary: return "Dictionary(" + type_name(*t.index) + ", " + type_name(*t.value) + ")";
  }
  return "an unknown type";
}

// Takes the array over by copying the struct and zeroing the source, whose null release then marks
// it as moved. This happens before the check, so the caller's struct is emptied even when an error
// is returned.
Checked<std::shared_ptr<Adopted>> adopt(ArrowArray& moved, const Type& type) {
  auto held = std::make_shared<Adopted>();
  held->raw = moved;
  std::memset(&moved, 0, sizeof moved);
  auto ok = check_node(&held->raw, type, 0);
  if (!ok) return std::unexpected(ok.error());
  return held;
}

// The view stores the address of t, so the Type must outlive it and every child view made from it.
// Moving the handle into keep comes last because the lines before still read through it.
View View::whole(std::shared_ptr<Adopted> a, const Type& t) {
  View v;
  v.node = &a->raw;
  v.type = &t;
  v.offset = a->raw.offset;
  v.length = a->raw.length;
  v.keep = std::move(a);
  return v;
}

std::int64_t View::null_count() const {
  if (!has_validity(type->id) || length == 0) return 0;
  const auto* bits = static_cast<const std::uint8_t*>(node->buffers[0]);
  if (!bits) return 0;
  // The producer's count covers the array's full range, so it is used only when the view has that
  // same range; a narrower view has to count bits.
  if (node->null_count >= 0 && offset == node->offset && length == node->length) return node->null_count;
  std::int64_t set = 0, i = offset;
  const std::int64_t end = offset + length;
  // Validity bits run from the least significant bit of each byte, and a set bit means valid. This
  // loop advances to a byte boundary so the next can take 64 bits at a time. With offset 5 and
  // length 70 it takes bits 5 to 7, the word loop bits 8 to 71, and the last loop bits 72 to 74.
  for (; i < end && (i & 7); ++i) set += (bits[i >> 3] >> (i & 7)) & 1;
  for (; i + 64 <= end; i += 64) {
    std::uint64_t w;
    // Copied rather than dereferenced, since the address need not be aligned for a 64-bit read.
    // Byte order does not affect a population count.
    std::memcpy(&w, bits + (i >> 3), 8);
    set += std::popcount(w);
  }
  for (; i < end; ++i) set += (bits[i >> 3] >> (i & 7)) & 1;
  return length - set;
}

// The row i counts from the view's start and must lie within its length. With offset 5, row 6 is
// bit 11, which is bit 3 of byte 1.
bool View::is_valid(std::int64_t i) const {
  if (!has_validity(type->id)) return true;
  const auto* bits = static_cast<const std::uint8_t*>(node->buffers[0]);
  if (!bits) return true;
  const std::int64_t p = offset + i;
  return (bits[p >> 3] >> (p & 7)) & 1;
}

// Fits struct columns, where row k of the child belongs to row k of the parent. The child's
// validity comes from its own bitmap alone, so a caller must also ask the parent whether the row
// is null.
Checked<View> View::child(std::size_t i) const {
  View v;
  v.keep = keep;
  v.node = node->children[i];
  v.type = &type->children[i].type;
  // Offsets compose down a struct's children; the child must reach as far as its parent is read.
  if (v.node->length < offset + length)
    return std::unexpected("child " + std::to_string(i) + " of a struct array is shorter than the struct");
  // A child with its own offset 4, under a struct view starting at 2, starts at element 6 of its
  // buffers.
  v.offset = v.node->offset + offset;
  v.length = length;
  return v;
}

}  // namespace vorn::py::data
