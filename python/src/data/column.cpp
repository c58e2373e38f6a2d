// One Arrow array to element data: which types are taken, which are borrowed, and the messages.
#include <cstring>

#include "data/data.hpp"
#include "data/keep.hpp"

namespace vorn::py::data {

namespace {

thread_local const char* LANGUAGE = "J";

std::string arrow_no_missing() { return no_missing("fill_null/drop_nulls"); }

std::unexpected<std::string> nested(const std::string& name, const Type& t) {
  return std::unexpected(describe(name) + " is " + type_name(t) + "; " + boundary_language() +
                         " has no boxed/nested arrays at the data boundary yet — select the numeric columns, "
                         "or encode it as numbers first");
}

std::unexpected<std::string> unsupported(const std::string& name, const Type& t) {
  return std::unexpected(describe(name) + " is " + type_name(t) + "; that Arrow type is not supported yet");
}

template <class Src>
Src value_at(const View& v, std::int64_t i) {
  Src x;
  std::memcpy(&x, static_cast<const char*>(v.buffer(1)) + (v.offset + i) * static_cast<std::int64_t>(sizeof(Src)),
              sizeof x);
  return x;
}

// Each value widened into a new 64-bit buffer.
template <class Src, class Dst>
Data widened(const View& v) {
  std::vector<Dst> out(static_cast<std::size_t>(v.length));
  for (std::int64_t i = 0; i < v.length; ++i) out[i] = static_cast<Dst>(value_at<Src>(v, i));
  return Data(std::move(out));
}

Data bits(const View& v) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(v.length));
  const auto* b = static_cast<const std::uint8_t*>(v.buffer(1));
  for (std::int64_t i = 0; i < v.length; ++i) {
    const std::int64_t p = v.offset + i;
    out[i] = (b[p >> 3] >> (p & 7)) & 1;
  }
  return Data(std::move(out));
}

// The producer's 64-bit values as they lie, held by the owner and the adopted array.
template <class T>
Data borrowed(const View& v, PyObject* owner) {
  if (v.length == 0) return Data(std::vector<T>{});
  const char* p = static_cast<const char*>(v.buffer(1)) + v.offset * 8;
  // Misaligned producer memory cannot be read in place; such data is copied.
  if (reinterpret_cast<std::uintptr_t>(p) % alignof(T) != 0) return widened<T, T>(v);
  return Data(array::Buf<T>::foreign(keep_alive(owner, v.keep), reinterpret_cast<const T*>(p),
                                     static_cast<std::uint64_t>(v.length)));
}

Checked<Data> complex_pair(const View& v, const std::string& name) {
  auto re = v.child(0);
  if (!re) return std::unexpected("Arrow data could not be read: " + re.error());
  auto im = v.child(1);
  if (!im) return std::unexpected("Arrow data could not be read: " + im.error());
  if (re->null_count() != 0 || im->null_count() != 0)
    return std::unexpected(describe(name) + " has nulls in its re/im children; fill or filter them first");
  const std::int64_t n = std::min(re->length, im->length);
  std::vector<array::Complex> out(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) out[i] = array::Complex(value_at<double>(*re, i), value_at<double>(*im, i));
  return Data(std::move(out));
}

}  // namespace

LanguageScope::LanguageScope(bool apl) : outer_(LANGUAGE) { LANGUAGE = apl ? "APL" : "J"; }
LanguageScope::~LanguageScope() { LANGUAGE = outer_; }
const char* boundary_language() { return LANGUAGE; }

std::string no_missing(const char* how) {
  return std::string(boundary_language()) + " has no representation for missing values — fill or filter them first (e.g. " +
         how + ")";
}

std::string describe(const std::string& name) { return name.empty() ? "the input" : "column '" + name + "'"; }

std::string too_big(const std::string& name, std::uint64_t value) {
  return describe(name) + " holds " + std::to_string(value) +
         ", which does not fit a 64-bit signed integer; " + boundary_language() +
         " has no unsigned 64-bit type — rescale or cast the column first";
}

bool is_complex_pair(const std::vector<Field>& children) {
  return children.size() == 2 && children[0].name == "re" && children[1].name == "im" &&
         children[0].type.id == TypeId::Float64 && children[1].type.id == TypeId::Float64;
}

Checked<Data> column_data(const View& v, const std::string& name, PyObject* owner) {
  const Type& t = *v.type;
  if (std::int64_t nulls = v.null_count(); nulls != 0)
    return std::unexpected(describe(name) + " contains " + std::to_string(nulls) + " null(s); " + arrow_no_missing());
  switch (t.id) {
    case TypeId::Null: return std::unexpected(describe(name) + " holds nothing but nulls; " + arrow_no_missing());
    case TypeId::Bool: return bits(v);
    case TypeId::Int8: return widened<std::int8_t, std::int64_t>(v);
    case TypeId::Int16: return widened<std::int16_t, std::int64_t>(v);
    case TypeId::Int32: case TypeId::Date32: case TypeId::Time32: return widened<std::int32_t, std::int64_t>(v);
    case TypeId::UInt8: return widened<std::uint8_t, std::int64_t>(v);
    case TypeId::UInt16: return widened<std::uint16_t, std::int64_t>(v);
    case TypeId::UInt32: return widened<std::uint32_t, std::int64_t>(v);
    case TypeId::UInt64: {
      std::vector<std::int64_t> out(static_cast<std::size_t>(v.length));
      for (std::int64_t i = 0; i < v.length; ++i) {
        const std::uint64_t x = value_at<std::uint64_t>(v, i);
        if (x >> 63) return std::unexpected(too_big(name, x));
        out[i] = static_cast<std::int64_t>(x);
      }
      return Data(std::move(out));
    }
    case TypeId::Int64: case TypeId::Timestamp: case TypeId::Date64: case TypeId::Time64: case TypeId::Duration:
      return borrowed<std::int64_t>(v, owner);
    case TypeId::Float32: return widened<float, double>(v);
    case TypeId::Float64: return borrowed<double>(v, owner);
    case TypeId::Struct:
      if (is_complex_pair(t.children)) return complex_pair(v, name);
      return nested(name, t);
    case TypeId::Binary: case TypeId::LargeBinary: case TypeId::BinaryView: case TypeId::Utf8:
    case TypeId::LargeUtf8: case TypeId::Utf8View: case TypeId::List: case TypeId::ListView:
    case TypeId::LargeList: case TypeId::FixedSizeList: case TypeId::DenseUnion: case TypeId::SparseUnion:
    case TypeId::Map: case TypeId::Dictionary:
      return nested(name, t);
    case TypeId::Decimal:
      if (t.bits >= 128) return std::unexpected(describe(name) + " is " + type_name(t) + "; decimal columns are not supported yet");
      return unsupported(name, t);
    case TypeId::Float16: case TypeId::Interval: case TypeId::FixedSizeBinary: case TypeId::LargeListView:
    case TypeId::RunEndEncoded:
      return unsupported(name, t);
  }
  return unsupported(name, t);
}

std::optional<DataKind> declared_kind(const Type& t) {
  switch (t.id) {
    case TypeId::Bool: return DataKind::Bool;
    case TypeId::Int8: case TypeId::Int16: case TypeId::Int32: case TypeId::Int64: case TypeId::UInt8:
    case TypeId::UInt16: case TypeId::UInt32: case TypeId::UInt64: case TypeId::Date32: case TypeId::Date64:
    case TypeId::Time32: case TypeId::Time64: case TypeId::Timestamp: case TypeId::Duration:
      return DataKind::I64;
    case TypeId::Float32: case TypeId::Float64: return DataKind::F64;
    case TypeId::Struct:
      if (is_complex_pair(t.children)) return DataKind::Complex;
      return std::nullopt;
    default: return std::nullopt;
  }
}

Checked<Data> concat_chunks(std::vector<Data> chunks, const Type& type, const std::string& name) {
  if (chunks.size() == 1) return std::move(chunks[0]);
  // No chunks at all: the declared type still says what the elements would be.
  Data out = Data::empty(chunks.empty() ? declared_kind(type).value_or(DataKind::I64) : chunks[0].kind());
  for (const Data& c : chunks)
    if (!out.extend_from(c))
      return std::unexpected(describe(name) + " arrives in chunks of different types (" + type_name(type) +
                             "); rechunk it first");
  return out;
}

}  // namespace vorn::py::data
