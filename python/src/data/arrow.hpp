#pragma once
// Our reading of the Arrow C data interface: the types a schema describes, and checked views of
// arrays moved out of a producer's hands.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "py.hpp"
#include "data/abi.hpp"

namespace vorn::py::data {

enum class TypeId : std::uint8_t {
  Null, Bool, Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, Float16, Float32, Float64,
  Binary, LargeBinary, BinaryView, Utf8, LargeUtf8, Utf8View, FixedSizeBinary, Decimal,
  Date32, Date64, Time32, Time64, Timestamp, Duration, Interval,
  List, LargeList, ListView, LargeListView, FixedSizeList, Struct, Map, DenseUnion, SparseUnion,
  RunEndEncoded, Dictionary,
};

struct Field;

struct Type {
  TypeId id = TypeId::Null;
  std::string unit;          // time unit ("s", "ms", "us", "ns") or interval unit ("M", "D", "n")
  int precision = 0;         // decimals
  int scale = 0;
  int bits = 0;
  std::int64_t width = 0;    // fixed-size binary bytes, fixed-size list items
  std::vector<Field> children;
  std::shared_ptr<const Type> index, value;  // a dictionary's index and value types
};

struct Field {
  std::string name;
  Type type;
};

// Failures of this layer are plain texts; callers wrap them.
template <class T>
using Checked = std::expected<T, std::string>;

// Runs a producer's release callback, which may run Python code, with no exception pending:
// one raised before it is held aside and put back. Interpreter lock held; where Python is out
// of reach the producer's memory is left to the process's end.
template <class S>
void release_quietly(S& s) {
  if (!s.release || !python_reachable()) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  s.release(&s);
  if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(type, value, tb);
}

// The field a schema describes. The schema stays the caller's.
Checked<Field> import_schema(const ArrowSchema& schema);

// The description of a type in messages.
std::string type_name(const Type& t);

// One ArrowArray moved out of its producer's structure; released when the last holder goes.
struct Adopted {
  ArrowArray raw{};
  Adopted() = default;
  Adopted(const Adopted&) = delete;
  Adopted& operator=(const Adopted&) = delete;
  ~Adopted() { release_quietly(raw); }
};

// Takes the array over (zeroing `moved`) and checks it against the type.
Checked<std::shared_ptr<Adopted>> adopt(ArrowArray& moved, const Type& type);

// The elements [offset, offset + length) of one node of an adopted array.
struct View {
  std::shared_ptr<Adopted> keep;
  const ArrowArray* node = nullptr;
  const Type* type = nullptr;
  std::int64_t offset = 0;  // in the node's own elements, the node's offset included
  std::int64_t length = 0;

  static View whole(std::shared_ptr<Adopted> a, const Type& t);
  const void* buffer(std::int64_t i) const { return node->buffers[i]; }
  // The nulls among these elements, as the validity bitmap gives them.
  std::int64_t null_count() const;
  bool is_valid(std::int64_t i) const;
  // Child i of a struct, seen over this struct's elements.
  Checked<View> child(std::size_t i) const;
};

}  // namespace vorn::py::data
