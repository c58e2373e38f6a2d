// Rank-1 results out through the Arrow C data interface. Integer and float payloads are handed
// over in place: the consumer's release drops a shared hold on the engine buffer.
#include <cstring>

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

}  // namespace

PyObject* export_capsules(const Array& value) {
  drain_released();
  const Array a = value.densified();
  const DataKind k = a.kind();
  if (k == DataKind::Symbol)
    return raise_vorn("Arrow has no carrier for symbols; use .tolist() for their names, or convert with `5 s:` first");
  if (k == DataKind::Ext || k == DataKind::Rat)
    return raise_vorn(std::string("Arrow has no carrier for ") + (k == DataKind::Ext ? "extended" : "rational") +
                      " values; use .tolist() for exact Python objects, or convert with `_1 x:` for machine numbers");
  if (a.rank() != 1 || k == DataKind::Char || k == DataKind::Box)
    return raise_vorn("cannot export a rank-" + std::to_string(a.rank()) + " " + dtype_name(k) +
                      " result through Arrow yet; use .tolist(), or ravel the result first");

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
      std::vector<SchemaPtr> fields;
      fields.push_back(new_schema("g", "re", 0));
      fields.push_back(new_schema("g", "im", 0));
      sch = new_schema("+s", "", FLAG_NULLABLE, std::move(fields));
      break;
    }
  }

  // A capsule owns its structure once made; the structures not yet handed over go with their guards.
  Ref sc(PyCapsule_New(sch.get(), "arrow_schema", schema_capsule_gone));
  if (!sc) return nullptr;
  sch.release();
  Ref ac(PyCapsule_New(arr.get(), "arrow_array", array_capsule_gone));
  if (!ac) return nullptr;
  arr.release();
  return PyTuple_Pack(2, sc.get(), ac.get());
}

}  // namespace vorn::py::data
