// Argument import: the bytes describe a Python value (nested lists and tuples, numbers, strings,
// fractions, deep or self-containing lists, array-interface objects); it is converted to an
// array and back. Anything may be refused with a Python exception; nothing may crash.
#include <cstring>
#include <string>
#include <vector>

#include "ceiling.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "py.hpp"
#include "reader.hpp"
#include "fmt/display.hpp"
#include "limits/interrupt.hpp"
#include "limits/stack.hpp"

namespace {

using vorn::fuzz::Reader;
using vorn::py::Ref;

PyObject* FRACTION = nullptr;
PyObject* HOLDER = nullptr;  // a plain class whose instances carry an __array_interface__

PyObject* value(Reader& r, int level);

PyObject* sequence(Reader& r, int level, bool tuple) {
  const int n = r.byte() % 6;
  Ref items(PyList_New(0));
  for (int i = 0; i < n; ++i) {
    Ref v(value(r, level + 1));
    if (!v) return nullptr;
    PyList_Append(items.get(), v.get());
  }
  return tuple ? PyList_AsTuple(items.get()) : items.release();
}

// An array interface whose buffer really holds what its shape says, or whose element count is
// past the ceiling (which must be refused before any read).
PyObject* interface(Reader& r) {
  static const char* TYPES[] = {"|b1", "<i1", "<i2", "<i4", "<i8", "|u1", "<u2", "<u4", "<u8",
                                "<f4", "<f8", "<c16", "|O8", ">i4", "<f2", "<x"};
  static const int SIZES[] = {1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 16, 8, 4, 2, 1};
  const int t = r.byte() % 16;
  const int rank = r.byte() % 5;
  std::vector<unsigned long long> shape;
  bool huge = false;
  unsigned __int128 count = 1;
  for (int k = 0; k < rank; ++k) {
    const std::uint8_t b = r.byte();
    unsigned long long axis = (b & 0x80) ? (1ull << (b & 63)) : (b & 7);
    if ((b & 0xC0) == 0xC0) axis = (1ull << 63) - 1 - (b & 1);
    shape.push_back(axis);
    count *= axis;
  }
  for (unsigned long long a : shape) huge = huge || a == 0;
  const unsigned __int128 bytes = count * SIZES[t];
  bool backed = true;
  if (!huge && bytes > 4096) {
    if (count <= (unsigned __int128)1 << 32) return PyLong_FromLong(0);  // would read memory we do not have
    backed = false;
  }
  Ref shape_o(PyTuple_New(Py_ssize_t(shape.size())));
  for (std::size_t k = 0; k < shape.size(); ++k)
    PyTuple_SET_ITEM(shape_o.get(), Py_ssize_t(k), PyLong_FromUnsignedLongLong(shape[k]));
  std::size_t len = backed && !huge ? std::size_t(bytes) : 0;
  Ref buf(PyByteArray_FromStringAndSize(nullptr, Py_ssize_t(len + 16)));
  char* base = PyByteArray_AS_STRING(buf.get());
  std::memset(base, 0, len + 16);
  for (std::size_t i = 0; i < len; ++i) base[i] = char(r.byte());
  // Align the start for the element size, as a real producer would.
  auto at = reinterpret_cast<std::uintptr_t>(base);
  at = (at + 15) & ~std::uintptr_t{15};
  if (len) std::memmove(reinterpret_cast<char*>(at), base, len);
  const std::uint8_t flags = r.byte();
  if (flags & 1) at += 1;  // misaligned on purpose
  if (!backed) at = 8;
  Ref dict(PyDict_New());
  PyDict_SetItemString(dict.get(), "shape", shape_o.get());
  PyDict_SetItemString(dict.get(), "typestr", Ref(PyUnicode_FromString(TYPES[t])).get());
  Ref data(Py_BuildValue("(KO)", (unsigned long long)at, Py_False));
  PyDict_SetItemString(dict.get(), "data", data.get());
  PyDict_SetItemString(dict.get(), "version", Ref(PyLong_FromLong(3)).get());
  if (flags & 2) {
    Ref strides(PyTuple_New(Py_ssize_t(shape.size())));
    for (std::size_t k = 0; k < shape.size(); ++k)
      PyTuple_SET_ITEM(strides.get(), Py_ssize_t(k), PyLong_FromLongLong((long long)r.word(2) - 32768));
    PyDict_SetItemString(dict.get(), "strides", strides.get());
  }
  Ref obj(PyObject_CallNoArgs(HOLDER));
  if (!obj) return nullptr;
  PyObject_SetAttrString(obj.get(), "__array_interface__", dict.get());
  PyObject_SetAttrString(obj.get(), "keep", buf.get());
  return obj.release();
}

PyObject* value(Reader& r, int level) {
  if (level > 40 || r.n == 0) return PyLong_FromLong(r.byte());
  switch (r.byte() % 14) {
    case 0: return PyLong_FromLong(static_cast<std::int8_t>(r.byte()));
    case 1: {
      std::uint8_t raw[24];
      for (auto& b : raw) b = r.byte();
      return _PyLong_FromByteArray(raw, 1 + r.byte() % 24, 1, 1);
    }
    case 2: {
      const std::uint64_t bits = r.word(8);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return PyFloat_FromDouble(d);
    }
    case 3: return PyBool_FromLong(r.byte() & 1);
    case 4: {
      std::string s;
      for (int n = r.byte() % 12; n > 0; --n) s += char(r.byte());
      return PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "surrogateescape");
    }
    case 5: return sequence(r, level, false);
    case 6: return sequence(r, level, true);
    case 7: return PyComplex_FromDoubles(double(std::int8_t(r.byte())), double(std::int8_t(r.byte())) / 3);
    case 8: {
      Ref num(value(r, 40)), den(PyLong_FromLong(1 + r.byte()));
      return PyObject_CallFunctionObjArgs(FRACTION, num.get(), den.get(), nullptr);
    }
    case 9: {
      const std::uint64_t depth = r.word(2);
      Ref v(value(r, level + 1));
      for (std::uint64_t i = 0; v && i < depth; ++i) {
        Ref outer(PyList_New(1));
        if (!outer) return nullptr;
        PyList_SET_ITEM(outer.get(), 0, v.release());  // steals the reference
        v = std::move(outer);
      }
      return v.release();
    }
    case 10: {
      Ref l(PyList_New(0));
      Ref v(value(r, level + 1));
      if (!v) return nullptr;
      PyList_Append(l.get(), v.get());
      PyList_Append(l.get(), l.get());
      return l.release();
    }
    case 11: return interface(r);
    case 12: return Py_NewRef(Py_None);
    default: return PyUnicode_FromString("");
  }
}

bool stop_never() { return false; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Py_InitializeEx(0);
  Ref mod(PyImport_ImportModule("fractions"));
  FRACTION = PyObject_GetAttrString(mod.get(), "Fraction");
  Ref builtins(PyImport_ImportModule("builtins"));
  Ref type(PyObject_GetAttrString(builtins.get(), "type"));
  HOLDER = PyObject_CallFunction(type.get(), "s(){}", "Holder");
  return FRACTION && HOLDER ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  vorn::limits::StopCheckScope stop(&stop_never);
  Ref v(value(r, 0));
  if (!v) {
    PyErr_Clear();
    return 0;
  }
  Ref back(vorn::py::guarded([&]() -> PyObject* {
    auto a = vorn::py::py_to_array(v.get());
    if (!a) return nullptr;
    Ref out(vorn::py::array_to_py(std::move(*a), vorn::fmt::DisplayOptions{}));
    if (!out) return nullptr;
    if (!PyObject_HasAttrString(out.get(), "tolist")) return out.release();
    return PyObject_CallMethod(out.get(), "tolist", nullptr);
  }));
  PyErr_Clear();
  // Self-containing lists are cycles: collect them now so memory stays flat.
  if (r.n % 7 == 0) PyGC_Collect();
  return 0;
}
