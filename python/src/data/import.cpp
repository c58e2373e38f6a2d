// The entry of interchange imports, and the Arrow side of it: capsules, streams, assembly.
#include <cstring>
#include <optional>

#include "convert.hpp"
#include "data/data.hpp"
#include "data/keep.hpp"

namespace vorn::py::data {

namespace {

struct SchemaGuard {
  ArrowSchema s{};
  SchemaGuard() = default;
  SchemaGuard(const SchemaGuard&) = delete;
  ~SchemaGuard() {
    release_quietly(s);
  }
};

struct ArrayGuard {
  ArrowArray a{};
  ArrayGuard() = default;
  ArrayGuard(const ArrayGuard&) = delete;
  ~ArrayGuard() {
    release_quietly(a);
  }
};

struct StreamGuard {
  ArrowArrayStream s{};
  StreamGuard() = default;
  StreamGuard(const StreamGuard&) = delete;
  ~StreamGuard() {
    release_quietly(s);
  }
};

Found fail(const std::string& msg) {
  raise_vorn(msg);
  return Found::Failed;
}

Found arrow_err(const std::string& what) { return fail("Arrow data could not be read: " + what); }

// A C string from a producer, invalid UTF-8 replaced.
std::optional<std::string> lossy_text(const char* c) {
  Ref u(PyUnicode_DecodeUTF8(c, static_cast<Py_ssize_t>(std::strlen(c)), "replace"));
  if (!u) return std::nullopt;
  Py_ssize_t n = 0;
  const char* t = PyUnicode_AsUTF8AndSize(u.get(), &n);
  if (!t) return std::nullopt;
  return std::string(t, static_cast<std::size_t>(n));
}

bool check_capsule(PyObject* capsule, const char* expected) {
  const char* name = PyCapsule_GetName(capsule);
  if (!name) {
    if (PyErr_Occurred()) return false;
    raise_vorn(std::string("expected an Arrow '") + expected + "' capsule, got an unnamed one");
    return false;
  }
  if (std::strcmp(name, expected) == 0) return true;
  auto actual = lossy_text(name);
  if (!actual) return false;
  raise_vorn(std::string("expected an Arrow '") + expected + "' capsule, got '" + *actual + "'");
  return false;
}

Found stream_error(ArrowArrayStream& st, int code) {
  if (st.get_last_error) {
    if (const char* text = st.get_last_error(&st)) {
      auto t = lossy_text(text);
      if (!t) return Found::Failed;
      return fail("the Arrow stream failed: " + *t);
    }
  }
  return fail("the Arrow stream failed with code " + std::to_string(static_cast<std::int32_t>(code)));
}

struct Column {
  Data data;
  std::string name;
  std::string type;
};

// The converted chunks of one field (or of child `k` of a struct field), joined.
Checked<Data> convert_chunks(const std::vector<std::shared_ptr<Adopted>>& chunks, const Type& type,
                             std::optional<std::size_t> k, const Field& f, PyObject* owner) {
  std::vector<Data> parts;
  parts.reserve(chunks.size());
  for (const auto& c : chunks) {
    View v = View::whole(c, type);
    if (k) {
      auto child = v.child(*k);
      if (!child) return std::unexpected("Arrow data could not be read: " + child.error());
      v = std::move(*child);
    }
    auto d = column_data(v, f.name, owner);
    if (!d) return d;
    parts.push_back(std::move(*d));
  }
  return concat_chunks(std::move(parts), f.type, f.name);
}

const char* cast_target(DataKind k) {
  switch (k) {
    case DataKind::I64: return "Int64";
    case DataKind::F64: return "Float64";
    default: return "a struct of re/im, or a _re/_im column pair";
  }
}

// Adjacent float columns "x_re" and "x_im" make one complex column "x".
std::vector<Column> pair_columns(std::vector<Column> cols) {
  std::vector<Column> out;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const std::string& n = cols[i].name;
    if (i + 1 < cols.size() && n.size() >= 3 && n.ends_with("_re")) {
      const std::string stem = n.substr(0, n.size() - 3);
      Column& im = cols[i + 1];
      if (im.name == stem + "_im" && cols[i].data.kind() == DataKind::F64 && im.data.kind() == DataKind::F64) {
        auto re_v = cols[i].data.view<double>();
        auto im_v = im.data.view<double>();
        const std::size_t len = std::min(re_v.size(), im_v.size());
        std::vector<array::Complex> z(len);
        for (std::size_t r = 0; r < len; ++r) z[r] = array::Complex(re_v[r], im_v[r]);
        out.push_back(Column{Data(std::move(z)), stem, "a _re/_im column pair"});
        ++i;
        continue;
      }
    }
    out.push_back(std::move(cols[i]));
  }
  return out;
}

Found assemble(PyObject* owner, const Field& field, const std::vector<std::shared_ptr<Adopted>>& chunks,
               Array& out) {
  std::uint64_t rows = 0;
  for (const auto& c : chunks) rows += static_cast<std::uint64_t>(c->raw.length);
  const Type& t = field.type;
  if (t.id != TypeId::Struct || is_complex_pair(t.children)) {
    auto d = convert_chunks(chunks, t, std::nullopt, field, owner);
    if (!d) return fail(d.error());
    out = Array({rows}, std::move(*d));
    return Found::Yes;
  }
  if (t.children.empty()) {
    out = Array({rows, 0}, Data::empty(DataKind::I64));
    return Found::Yes;
  }
  std::vector<Column> cols;
  for (std::size_t k = 0; k < t.children.size(); ++k) {
    const Field& child = t.children[k];
    auto d = convert_chunks(chunks, t, k, child, owner);
    if (!d) return fail(d.error());
    cols.push_back(Column{std::move(*d), child.name, type_name(child.type)});
  }
  cols = pair_columns(std::move(cols));
  auto rank = [](DataKind k) { return k == DataKind::Bool ? 0 : k == DataKind::I64 ? 1 : k == DataKind::F64 ? 2 : 3; };
  const Column* widest = &cols[0];
  for (const Column& c : cols)
    if (rank(c.data.kind()) > rank(widest->data.kind())) widest = &c;
  for (const Column& c : cols)
    if (c.data.kind() != widest->data.kind()) {
      // A stream without chunks converted nothing that could disagree.
      if (chunks.empty()) {
        out = Array({0, static_cast<std::uint64_t>(t.children.size())}, Data::empty(DataKind::I64));
        return Found::Yes;
      }
      return fail("columns disagree: '" + c.name + "' is " + c.type + " but '" + widest->name + "' is " +
                  widest->type + "; cast explicitly (e.g. " + c.name + ".cast(" + cast_target(widest->data.kind()) +
                  ")) — automatic promotion can silently damage values above 2^53");
    }
  if (cols.size() == 1) {
    out = Array({rows}, std::move(cols[0].data));
    return Found::Yes;
  }
  std::vector<Data> parts;
  parts.reserve(cols.size());
  for (Column& c : cols) parts.push_back(std::move(c.data));
  auto joined = Data::join(parts, rows);
  if (!joined) return fail("columns disagree on type or length");
  out = Array({rows, static_cast<std::uint64_t>(parts.size())}, std::move(*joined), Layout::ColMajor);
  return Found::Yes;
}

Found import_pair(PyObject* owner, PyObject* method, Array& out) {
  Ref res(PyObject_CallNoArgs(method));
  if (!res) return Found::Failed;
  if (!PyTuple_Check(res.get())) {
    PyErr_Format(PyExc_TypeError, "__arrow_c_array__ must return a tuple of two PyCapsules, not %.200s",
                 Py_TYPE(res.get())->tp_name);
    return Found::Failed;
  }
  if (PyTuple_GET_SIZE(res.get()) != 2) {
    PyErr_Format(PyExc_ValueError, "__arrow_c_array__ must return a tuple of two PyCapsules, not of %zd items",
                 PyTuple_GET_SIZE(res.get()));
    return Found::Failed;
  }
  PyObject* sc = PyTuple_GET_ITEM(res.get(), 0);
  PyObject* ac = PyTuple_GET_ITEM(res.get(), 1);
  for (PyObject* c : {sc, ac}) {
    if (!PyCapsule_CheckExact(c)) {
      PyErr_Format(PyExc_TypeError, "__arrow_c_array__ must return a tuple of two PyCapsules, not one holding %.200s",
                   Py_TYPE(c)->tp_name);
      return Found::Failed;
    }
  }
  if (!check_capsule(sc, "arrow_schema") || !check_capsule(ac, "arrow_array")) return Found::Failed;
  auto* sp = static_cast<ArrowSchema*>(PyCapsule_GetPointer(sc, "arrow_schema"));
  if (!sp) PyErr_Clear();
  auto* ap = static_cast<ArrowArray*>(PyCapsule_GetPointer(ac, "arrow_array"));
  if (!ap) PyErr_Clear();
  if (!sp || !ap) return fail("__arrow_c_array__ returned empty capsules");

  // Both structures are ours from here; the capsules keep zeroed, released copies.
  SchemaGuard schema;
  ArrayGuard array;
  schema.s = *sp;
  std::memset(sp, 0, sizeof *sp);
  array.a = *ap;
  std::memset(ap, 0, sizeof *ap);

  auto field = import_schema(schema.s);
  if (!field) return arrow_err(field.error());
  auto adopted = adopt(array.a, field->type);
  if (!adopted) return arrow_err(adopted.error());
  return assemble(owner, *field, {std::move(*adopted)}, out);
}

Found import_stream(PyObject* owner, PyObject* method, Array& out) {
  Ref res(PyObject_CallNoArgs(method));
  if (!res) return Found::Failed;
  if (!PyCapsule_CheckExact(res.get())) {
    PyErr_Format(PyExc_TypeError, "__arrow_c_stream__ must return a PyCapsule, not %.200s",
                 Py_TYPE(res.get())->tp_name);
    return Found::Failed;
  }
  if (!check_capsule(res.get(), "arrow_array_stream")) return Found::Failed;
  auto* p = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(res.get(), "arrow_array_stream"));
  if (!p) {
    PyErr_Clear();
    return fail("__arrow_c_stream__ returned an empty capsule");
  }
  StreamGuard stream;
  stream.s = *p;
  std::memset(p, 0, sizeof *p);
  if (!stream.s.release) return fail("the Arrow stream was already released");
  if (!stream.s.get_schema || !stream.s.get_next) return fail("the Arrow stream has no reader callbacks");

  SchemaGuard schema;
  if (int rc = stream.s.get_schema(&stream.s, &schema.s); rc != 0) return stream_error(stream.s, rc);
  auto field = import_schema(schema.s);
  if (!field) return arrow_err(field.error());

  std::vector<std::shared_ptr<Adopted>> chunks;
  for (;;) {
    ArrayGuard next;
    if (int rc = stream.s.get_next(&stream.s, &next.a); rc != 0) return stream_error(stream.s, rc);
    if (!next.a.release) break;
    auto adopted = adopt(next.a, field->type);
    if (!adopted) return arrow_err(adopted.error());
    chunks.push_back(std::move(*adopted));
  }
  return assemble(owner, *field, chunks, out);
}

// A numpy.ma array keeps its missing values in a mask beside the data, which its array interface
// leaves out: one with a masked element is refused as Arrow nulls are. NumPy is not loaded here.
Found refuse_masked(PyObject* obj) {
  static PyObject* name = PyUnicode_InternFromString("numpy.ma");
  if (!name) return Found::Failed;
  Ref ma(PyImport_GetModule(name));
  if (!ma) return PyErr_Occurred() ? Found::Failed : Found::No;
  Ref cls(PyObject_GetAttrString(ma.get(), "MaskedArray"));
  if (!cls) return Found::Failed;
  const int is = PyObject_IsInstance(obj, cls.get());
  if (is <= 0) return is < 0 ? Found::Failed : Found::No;
  Ref n(PyObject_CallMethod(ma.get(), "count_masked", "O", obj));
  if (!n) return Found::Failed;
  const long long count = PyLong_AsLongLong(n.get());
  if (count == -1 && PyErr_Occurred()) return Found::Failed;
  if (count == 0) return Found::No;
  return fail(describe("") + " contains " + std::to_string(count) + " masked value(s); " +
              no_missing("filled(0) or compressed()"));
}

}  // namespace

Found try_import(PyObject* obj, Array& out) {
  drain_released();
  // A lookup that fails with an ordinary error counts as no such protocol.
  if (Ref m(PyObject_GetAttrString(obj, "__arrow_c_array__")); m) return import_pair(obj, m.get(), out);
  if (!clear_ordinary_error()) return Found::Failed;
  if (Ref m(PyObject_GetAttrString(obj, "__arrow_c_stream__")); m) return import_stream(obj, m.get(), out);
  if (!clear_ordinary_error()) return Found::Failed;
  Ref iface(PyObject_GetAttrString(obj, "__array_interface__"));
  if (!iface) return clear_ordinary_error() ? Found::No : Found::Failed;
  if (Found masked = refuse_masked(obj); masked != Found::No) return masked;
  return import_array_interface(iface.get(), obj, out);
}

}  // namespace vorn::py::data
