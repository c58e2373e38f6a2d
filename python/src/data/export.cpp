// Rank-1 results out through the Arrow C data interface. Integer and float payloads are handed
// over in place: the consumer's release drops a shared hold on the engine buffer.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "convert.hpp"
#include "objects.hpp"
#include "data/data.hpp"
#include "data/keep.hpp"

namespace vorn::py::data {

namespace {

// Where empty buffers point, so that no consumer meets a null values pointer.
alignas(64) const std::uint64_t EMPTY[8] = {};

struct ArrayNode {
  std::vector<const void*> buffers;
  std::vector<ArrowArray*> children;  // owned; a consumer may have moved one out
  std::shared_ptr<const void> hold;   // keeps the buffers alive
};

void release_array(ArrowArray* a) {
  auto* n = static_cast<ArrayNode*>(a->private_data);
  for (ArrowArray* c : n->children) {
    if (c->release) c->release(c);
    delete c;
  }
  delete n;
  a->release = nullptr;
  a->private_data = nullptr;
}

struct SchemaNode {
  std::string format, name;
  std::vector<ArrowSchema*> children;
};

void release_schema(ArrowSchema* s) {
  auto* n = static_cast<SchemaNode*>(s->private_data);
  for (ArrowSchema* c : n->children) {
    if (c->release) c->release(c);
    delete c;
  }
  delete n;
  s->release = nullptr;
  s->private_data = nullptr;
}

void free_array(ArrowArray* a) {
  if (a->release) a->release(a);
  delete a;
}

void free_schema(ArrowSchema* s) {
  if (s->release) s->release(s);
  delete s;
}

struct FreeArray {
  void operator()(ArrowArray* a) const { free_array(a); }
};
struct FreeSchema {
  void operator()(ArrowSchema* s) const { free_schema(s); }
};
using ArrayPtr = std::unique_ptr<ArrowArray, FreeArray>;
using SchemaPtr = std::unique_ptr<ArrowSchema, FreeSchema>;

ArrayPtr new_array(std::int64_t length, std::vector<const void*> buffers, std::shared_ptr<const void> hold,
                   std::vector<ArrayPtr> children = {}) {
  auto node = std::make_unique<ArrayNode>();
  node->buffers = std::move(buffers);
  node->hold = std::move(hold);
  node->children.reserve(children.size());
  ArrayPtr a(new ArrowArray{});
  for (ArrayPtr& c : children) node->children.push_back(c.release());
  a->length = length;
  a->null_count = 0;
  a->offset = 0;
  a->n_buffers = static_cast<std::int64_t>(node->buffers.size());
  a->n_children = static_cast<std::int64_t>(node->children.size());
  a->buffers = node->buffers.data();
  a->children = node->children.empty() ? nullptr : node->children.data();
  a->dictionary = nullptr;
  a->release = release_array;
  a->private_data = node.release();
  return a;
}

SchemaPtr new_schema(const char* format, const char* name, std::int64_t flags, std::vector<SchemaPtr> children = {}) {
  auto node = std::make_unique<SchemaNode>();
  node->format = format;
  node->name = name;
  node->children.reserve(children.size());
  SchemaPtr s(new ArrowSchema{});
  for (SchemaPtr& c : children) node->children.push_back(c.release());
  s->format = node->format.c_str();
  s->name = node->name.c_str();
  s->metadata = nullptr;
  s->flags = flags;
  s->n_children = static_cast<std::int64_t>(node->children.size());
  s->children = node->children.empty() ? nullptr : node->children.data();
  s->dictionary = nullptr;
  s->release = release_schema;
  s->private_data = node.release();
  return s;
}

// The engine's own 64-bit buffer, handed out with a shared hold on it.
template <class T>
ArrayPtr export_buffer(const array::Buf<T>& buf, std::int64_t n) {
  if (n == 0) return new_array(0, {nullptr, EMPTY}, nullptr);
  auto held = std::make_shared<const array::Buf<T>>(buf);
  const T* p = held->as_slice().data();  // a lazy join is made whole here, in the shared cache
  return new_array(n, {nullptr, p}, std::move(held));
}

template <class T>
ArrayPtr owned_buffer(std::vector<T> v, std::int64_t n) {
  if (n == 0) return new_array(0, {nullptr, EMPTY}, nullptr);
  auto held = std::make_shared<const std::vector<T>>(std::move(v));
  return new_array(n, {nullptr, held->data()}, held);
}

void schema_capsule_gone(PyObject* cap) {
  auto* s = static_cast<ArrowSchema*>(PyCapsule_GetPointer(cap, "arrow_schema"));
  if (!s) return PyErr_Clear();
  if (s->release) s->release(s);
  delete s;
}

void array_capsule_gone(PyObject* cap) {
  auto* a = static_cast<ArrowArray*>(PyCapsule_GetPointer(cap, "arrow_array"));
  if (!a) return PyErr_Clear();
  if (a->release) a->release(a);
  delete a;
}

// The type a consumer asked for through `requested_schema`; none when it asked for nothing.
std::optional<Checked<Type>> requested_type(PyObject* requested) {
  if (!requested || requested == Py_None) return std::nullopt;
  if (!PyCapsule_CheckExact(requested))
    return Checked<Type>(std::unexpected(std::string("requested_schema must be an 'arrow_schema' PyCapsule, not ") +
                                         Py_TYPE(requested)->tp_name));
  auto* s = static_cast<ArrowSchema*>(PyCapsule_GetPointer(requested, "arrow_schema"));
  if (!s) {
    PyErr_Clear();
    return Checked<Type>(std::unexpected(std::string("requested_schema must be an 'arrow_schema' PyCapsule")));
  }
  if (!s->release) return Checked<Type>(std::unexpected(std::string("requested_schema was already released")));
  auto field = import_schema(*s);
  if (!field) return Checked<Type>(std::unexpected("requested_schema could not be read: " + field.error()));
  return Checked<Type>(std::move(field->type));
}

// How a result of this kind leaves when nothing else is asked for.
TypeId natural_id(DataKind k) {
  switch (k) {
    case DataKind::Bool: return TypeId::Bool;
    case DataKind::I64: return TypeId::Int64;
    case DataKind::F64: return TypeId::Float64;
    default: return TypeId::Struct;
  }
}

std::string arrow_name(const Type& t) {
  return t.id == TypeId::Struct && is_complex_pair(t.children) ? "a struct of re/im float64" : type_name(t);
}

const char* format_of(TypeId id) {
  switch (id) {
    case TypeId::Bool: return "b";
    case TypeId::Int8: return "c";
    case TypeId::UInt8: return "C";
    case TypeId::Int16: return "s";
    case TypeId::UInt16: return "S";
    case TypeId::Int32: return "i";
    case TypeId::UInt32: return "I";
    case TypeId::Int64: return "l";
    case TypeId::UInt64: return "L";
    case TypeId::Float32: return "f";
    case TypeId::Float64: return "g";
    default: return nullptr;
  }
}

std::string number_text(long double x) {
  char buf[64];
  const double d = static_cast<double>(x);
  if (std::isnan(x) || static_cast<long double>(d) == x) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::string("a value");
  }
  return std::to_string(static_cast<std::int64_t>(x));
}

// Every element in the requested type, when each converts exactly. Every int64 and every double
// is exact in a long double, so one comparison there decides.
template <class T>
Checked<std::vector<T>> exact_values(std::span<const long double> xs, const Type& to) {
  std::vector<T> out(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const long double x = xs[i];
    bool ok;
    if constexpr (std::is_floating_point_v<T>) {
      out[i] = static_cast<T>(x);
      ok = std::isnan(x) || static_cast<long double>(out[i]) == x;
    } else {
      ok = x >= static_cast<long double>(std::numeric_limits<T>::min()) &&
           x <= static_cast<long double>(std::numeric_limits<T>::max()) && x == std::trunc(x);
      if (ok) out[i] = static_cast<T>(x);
    }
    if (!ok) return std::unexpected(number_text(x) + " does not convert exactly to " + type_name(to));
  }
  return out;
}

template <class T>
Checked<ArrayPtr> exact_array(std::span<const long double> xs, const Type& to) {
  auto v = exact_values<T>(xs, to);
  if (!v) return std::unexpected(v.error());
  return owned_buffer(std::move(*v), static_cast<std::int64_t>(xs.size()));
}

// A boolean, integer or float result in another integer, float or boolean type.
Checked<ArrayPtr> converted(const Array& a, const Type& to) {
  std::vector<long double> xs(static_cast<std::size_t>(a.count()));
  switch (a.kind()) {
    case DataKind::Bool: {
      auto v = a.data.view<std::uint8_t>();
      for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = v[i];
      break;
    }
    case DataKind::I64: {
      auto v = a.data.view<std::int64_t>();
      for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<long double>(v[i]);
      break;
    }
    default: {
      auto v = a.data.view<double>();
      for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = v[i];
    }
  }
  switch (to.id) {
    case TypeId::Int8: return exact_array<std::int8_t>(xs, to);
    case TypeId::UInt8: return exact_array<std::uint8_t>(xs, to);
    case TypeId::Int16: return exact_array<std::int16_t>(xs, to);
    case TypeId::UInt16: return exact_array<std::uint16_t>(xs, to);
    case TypeId::Int32: return exact_array<std::int32_t>(xs, to);
    case TypeId::UInt32: return exact_array<std::uint32_t>(xs, to);
    case TypeId::Int64: return exact_array<std::int64_t>(xs, to);
    case TypeId::UInt64: return exact_array<std::uint64_t>(xs, to);
    case TypeId::Float32: return exact_array<float>(xs, to);
    case TypeId::Float64: return exact_array<double>(xs, to);
    default: {  // bool: 0 and 1 only
      std::vector<std::uint8_t> bits((xs.size() + 7) / 8, 0);
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (xs[i] != 0 && xs[i] != 1) return std::unexpected(number_text(xs[i]) + " does not convert exactly to bool");
        if (xs[i] == 1) bits[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
      }
      return owned_buffer(std::move(bits), static_cast<std::int64_t>(xs.size()));
    }
  }
}

PyObject* pack(SchemaPtr sch, ArrayPtr arr) {
  // A capsule owns its structure once made; the structures not yet handed over go with their guards.
  Ref sc(PyCapsule_New(sch.get(), "arrow_schema", schema_capsule_gone));
  if (!sc) return nullptr;
  sch.release();
  Ref ac(PyCapsule_New(arr.get(), "arrow_array", array_capsule_gone));
  if (!ac) return nullptr;
  arr.release();
  return PyTuple_Pack(2, sc.get(), ac.get());
}

}  // namespace

PyObject* export_capsules(const Array& value, PyObject* requested) {
  drain_released();
  const Array a = value.densified();
  const DataKind k = a.kind();
  if (k == DataKind::Symbol)
    return raise_vorn("Arrow has no carrier for symbols; use .tolist() for their names, or convert with `5 s:` first");
  if (k == DataKind::Ext || k == DataKind::Rat)
    return raise_vorn(std::string("Arrow has no carrier for ") + (k == DataKind::Ext ? "extended" : "rational") +
                      " values; use .tolist() for exact Python objects, or convert with `_1 x:` for machine numbers");
  if (a.rank() != 1 || k == DataKind::Char || k == DataKind::Box) {
    // Ravelling helps only a numeric result: characters and boxes stay what they are.
    const bool ravel = a.rank() != 1 && k != DataKind::Char && k != DataKind::Box;
    return raise_vorn("cannot export a rank-" + std::to_string(a.rank()) + " " + dtype_name(k) +
                      " result through Arrow yet; use .tolist()" + (ravel ? ", or ravel the result first" : ""));
  }
  if (auto asked = requested_type(requested)) {
    if (!*asked) return raise_vorn(asked->error());
    const Type& to = **asked;
    const bool same = to.id == natural_id(k) && (k != DataKind::Complex || is_complex_pair(to.children));
    if (!same) {
      Type natural;
      natural.id = natural_id(k);
      const std::string kind = dtype_name(k);
      const std::string head = "cannot export " + std::string(kind[0] == 'i' ? "an " : "a ") + kind +
                               " result as Arrow type " + arrow_name(to);
      const std::string tail = " (the result leaves as " +
                               (k == DataKind::Complex ? std::string("a struct of re/im float64") : type_name(natural)) +
                               " when no type is asked for)";
      const char* format = format_of(to.id);
      if (k == DataKind::Complex || !format) return raise_vorn(head + tail);
      auto arr = converted(a, to);
      if (!arr) return raise_vorn(head + ": " + arr.error() + tail);
      return pack(new_schema(format, "", FLAG_NULLABLE), std::move(*arr));
    }
  }

  const auto n = static_cast<std::int64_t>(a.count());
  ArrayPtr arr;
  SchemaPtr sch;
  switch (k) {
    case DataKind::I64:
      arr = export_buffer(*a.data.get<std::int64_t>(), n);
      sch = new_schema("l", "", FLAG_NULLABLE);
      break;
    case DataKind::F64:
      arr = export_buffer(*a.data.get<double>(), n);
      sch = new_schema("g", "", FLAG_NULLABLE);
      break;
    case DataKind::Bool: {
      auto bytes = a.data.view<std::uint8_t>();
      std::vector<std::uint8_t> bits(static_cast<std::size_t>((n + 7) / 8), 0);
      for (std::int64_t i = 0; i < n; ++i)
        if (bytes[i]) bits[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
      arr = owned_buffer(std::move(bits), n);
      sch = new_schema("b", "", FLAG_NULLABLE);
      break;
    }
    default: {  // complex: a struct of two float columns
      auto z = a.data.view<array::Complex>();
      std::vector<double> re(static_cast<std::size_t>(n)), im(static_cast<std::size_t>(n));
      for (std::int64_t i = 0; i < n; ++i) re[i] = z[i].real(), im[i] = z[i].imag();
      std::vector<ArrayPtr> parts;
      parts.push_back(owned_buffer(std::move(re), n));
      parts.push_back(owned_buffer(std::move(im), n));
      arr = new_array(n, {nullptr}, nullptr, std::move(parts));
      // A consumer that asked for this struct gets the nullability it asked for, so that it
      // finds exactly its own type.
      std::int64_t re_flags = 0, im_flags = 0;
      if (requested && requested != Py_None) {
        const auto* r = static_cast<const ArrowSchema*>(PyCapsule_GetPointer(requested, "arrow_schema"));
        re_flags = r->children[0]->flags & FLAG_NULLABLE;
        im_flags = r->children[1]->flags & FLAG_NULLABLE;
      }
      std::vector<SchemaPtr> fields;
      fields.push_back(new_schema("g", "re", re_flags));
      fields.push_back(new_schema("g", "im", im_flags));
      sch = new_schema("+s", "", FLAG_NULLABLE, std::move(fields));
      break;
    }
  }

  return pack(std::move(sch), std::move(arr));
}

}  // namespace vorn::py::data
