#include "objects.hpp"

#include <new>

#include "convert.hpp"
#include "errors.hpp"
#include "fmt/format.hpp"
#include "data/data.hpp"

namespace vorn::py {

const char* dtype_name(DataKind k) {
  static const char* const NAMES[] = {"boolean", "integer",   "extended", "rational", "float",
                                      "complex", "character", "symbol",   "boxed"};
  return NAMES[static_cast<int>(k)];
}

namespace {

ValueObject* as_value(PyObject* o) { return reinterpret_cast<ValueObject*>(o); }

void value_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  as_value(self)->array.~Array();
  tp->tp_free(self);
  Py_DECREF(tp);
}

PyObject* shape_tuple(const Shape& shape) {
  Ref t(PyTuple_New(static_cast<Py_ssize_t>(shape.size())));
  if (!t) return nullptr;
  for (std::size_t k = 0; k < shape.size(); ++k) {
    PyObject* n = PyLong_FromUnsignedLongLong(shape[k]);
    if (!n) return nullptr;
    PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(k), n);
  }
  return t.release();
}

Py_ssize_t first_axis_len(const Shape& shape) {
  if (shape.empty()) return 1;
  if (shape[0] > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
    PyErr_SetNone(PyExc_OverflowError);
    return -1;
  }
  return static_cast<Py_ssize_t>(shape[0]);
}


PyObject* value_shape(PyObject* self, void*) { return shape_tuple(as_value(self)->array.shape); }
PyObject* value_dtype(PyObject* self, void*) { return PyUnicode_FromString(dtype_name(as_value(self)->array.kind())); }
PyObject* value_depth(PyObject* self, void*) { return PyLong_FromLongLong(depth(as_value(self)->array)); }

PyObject* value_tolist(PyObject* self, PyObject*) {
  return guarded([&] {
    return to_list(as_value(self)->array);
  });
}

PyObject* value_repr(PyObject* self) {
  return guarded([&] {
    return display_to_py(fmt::format_array(as_value(self)->array, as_value(self)->options));
  });
}

Py_ssize_t value_len(PyObject* self) { return first_axis_len(as_value(self)->array.shape); }

PyObject* value_richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_EQ) {
    if (!is_value(other)) Py_RETURN_FALSE;
    return guarded([&] { return PyBool_FromLong(as_value(self)->array == as_value(other)->array); });
  }
  if (op == Py_NE) {
    int eq = PyObject_RichCompareBool(self, other, Py_EQ);
    if (eq < 0) return nullptr;
    return PyBool_FromLong(!eq);
  }
  Py_RETURN_NOTIMPLEMENTED;
}

PyObject* value_arrow_c_array(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* KW[] = {"requested_schema", nullptr};
  PyObject* requested = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:__arrow_c_array__", const_cast<char**>(KW), &requested))
    return nullptr;
  return guarded([&] { return data::export_capsules(as_value(self)->array, requested); });
}

PyGetSetDef VALUE_GETSET[] = {
    {"shape", value_shape, nullptr, "The length of each axis, as a tuple of int.", nullptr},
    {"dtype", value_dtype, nullptr,
     "The element kind: boolean, integer, extended, rational, float, complex,\ncharacter, symbol or boxed.", nullptr},
    {"depth", value_depth, nullptr,
     "How deeply the value nests: 0 for a scalar, 1 for a simple array,\n"
     "one more than the deepest box for a boxed one (APL `\u2261`).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef VALUE_METHODS[] = {
    {"tolist", value_tolist, METH_NOARGS,
     "tolist($self)\n--\n\n"
     "The elements as nested lists, one level per axis: bool, int (extended\n"
     "too), Fraction, float, complex, one-character str, symbol names as str;\n"
     "a box holds its content converted the same way, a character list as a\n"
     "str. Raises VornError (a limit error) when the lists would be too many."},
    {"__arrow_c_array__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(value_arrow_c_array)),
     METH_VARARGS | METH_KEYWORDS,
     "__arrow_c_array__($self, requested_schema=None)\n--\n\n"
     "The Arrow C data interface: a rank-1 numeric result leaves as\n"
     "(\"arrow_schema\", \"arrow_array\") PyCapsules, without copying its\n"
     "integer or float payload.\n\n"
     "Booleans (bits) and complex numbers (a struct of re and im float64) are\n"
     "copied. `requested_schema`, an \"arrow_schema\" capsule, asks for another\n"
     "boolean, integer or float type: the elements are converted into a new\n"
     "buffer when every one converts exactly, else VornError names both types.\n"
     "Raises VornError for a rank other than 1 and for character, boxed,\n"
     "symbol, extended and rational results."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot VALUE_SLOTS[] = {
    {Py_tp_doc, const_cast<char*>(
                    "A non-scalar result: shape, dtype, list conversion, J or APL display as repr.\n\n"
                    "Made by runs, never directly. Immutable; len() is the length of the\n"
                    "first axis, == compares shapes and elements, repr() is the J or APL\n"
                    "display, and a rank-1 numeric Value is Arrow data (pyarrow.array(v)).\n"
                    "Passed back to a run it is read as it is, without conversion. It may\n"
                    "share the memory of a NumPy or Arrow argument it was made from.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(value_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(value_richcompare)},
    {Py_tp_getset, VALUE_GETSET},
    {Py_tp_methods, VALUE_METHODS},
    {Py_sq_length, reinterpret_cast<void*>(value_len)},
    {Py_mp_length, reinterpret_cast<void*>(value_len)},
    {0, nullptr},
};

PyType_Spec VALUE_SPEC = {
    "ririvud._vorn.Value",
    sizeof(ValueObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    VALUE_SLOTS,
};

DeviceArrayObject* as_device_array(PyObject* o) { return reinterpret_cast<DeviceArrayObject*>(o); }

void device_array_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  DeviceArrayObject* d = as_device_array(self);
  d->array.~Array();
  d->device.~Device();
  tp->tp_free(self);
  Py_DECREF(tp);
}

PyObject* device_array_shape(PyObject* self, void*) { return shape_tuple(as_device_array(self)->array.shape); }
PyObject* device_array_dtype(PyObject* self, void*) {
  return PyUnicode_FromString(dtype_name(as_device_array(self)->array.kind()));
}
PyObject* device_array_resident(PyObject* self, void*) {
  DeviceArrayObject* d = as_device_array(self);
  return PyBool_FromLong(d->device.holds(d->array));
}
Py_ssize_t device_array_len(PyObject* self) { return first_axis_len(as_device_array(self)->array.shape); }

PyObject* device_array_download(PyObject* self, PyObject*) {
  return guarded([&] {
    DeviceArrayObject* d = as_device_array(self);
    return array_to_py(Array(d->array), d->options);
  });
}

PyObject* device_array_repr(PyObject* self) {
  DeviceArrayObject* d = as_device_array(self);
  std::string text = "<DeviceArray ";
  for (std::size_t k = 0; k < d->array.shape.size(); ++k) text += (k ? " " : "") + std::to_string(d->array.shape[k]);
  text += std::string(" $ ") + dtype_name(d->array.kind()) + " on ";
  auto info = d->device.info();
  text += info ? info->name : std::string("cpu");
  text += ">";
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyGetSetDef DEVICE_ARRAY_GETSET[] = {
    {"shape", device_array_shape, nullptr, "The length of each axis, as a tuple of int.", nullptr},
    {"dtype", device_array_dtype, nullptr, "The element kind, named as Value.dtype names it.", nullptr},
    {"resident", device_array_resident, nullptr, "True while this array's buffer is still the device's own.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef DEVICE_ARRAY_METHODS[] = {
    {"download", device_array_download, METH_NOARGS,
     "download($self)\n--\n\nThe value as ordinary Python data.\n\n"
     "Returns what Kernel.run would: a scalar, a str or a Value; it is read\n"
     "from the host copy, so it costs no transfer. Raises nothing of its own."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot DEVICE_ARRAY_SLOTS[] = {
    {Py_tp_doc, const_cast<char*>(
                    "An array whose elements are resident on a device.\n\nIt reads as an ordinary value \u2014 "
                    "shape, dtype, `download()` \u2014 and it is\none: the host copy is there. What it also "
                    "carries is the device\nallocation, so passing it to a run on the same device uploads nothing.\n\n"
                    "Made by Kernel.run(..., keep_on_device=True) and Kernel.upload, never\n"
                    "directly; len() is the length of the first axis.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(device_array_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(device_array_repr)},
    {Py_tp_getset, DEVICE_ARRAY_GETSET},
    {Py_tp_methods, DEVICE_ARRAY_METHODS},
    {Py_sq_length, reinterpret_cast<void*>(device_array_len)},
    {Py_mp_length, reinterpret_cast<void*>(device_array_len)},
    {0, nullptr},
};

PyType_Spec DEVICE_ARRAY_SPEC = {
    "ririvud._vorn.DeviceArray",
    sizeof(DeviceArrayObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    DEVICE_ARRAY_SLOTS,
};

}  // namespace

PyObject* device_array_type() {
  static PyObject* type = nullptr;
  if (!type) type = PyType_FromSpec(&DEVICE_ARRAY_SPEC);
  return type;
}

bool is_device_array(PyObject* o) {
  PyObject* t = device_array_type();
  return t && Py_IS_TYPE(o, reinterpret_cast<PyTypeObject*>(t));
}

PyObject* new_device_array(Array a, const device::Device& dev, const fmt::DisplayOptions& opts) {
  PyObject* t = device_array_type();
  if (!t) return nullptr;
  PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(t);
  PyObject* self = tp->tp_alloc(tp, 0);
  if (!self) return nullptr;
  DeviceArrayObject* d = as_device_array(self);
  new (&d->array) Array(std::move(a));
  new (&d->device) device::Device(dev);
  new (&d->options) fmt::DisplayOptions(opts);
  return self;
}

PyObject* value_type() {
  static PyObject* type = nullptr;  // kept for the life of the process
  if (!type) type = PyType_FromSpec(&VALUE_SPEC);
  return type;
}

bool is_value(PyObject* o) {
  PyObject* t = value_type();
  return t && Py_IS_TYPE(o, reinterpret_cast<PyTypeObject*>(t));
}

PyObject* new_value(Array&& a, const fmt::DisplayOptions& opts) {
  PyObject* t = value_type();
  if (!t) return nullptr;
  PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(t);
  PyObject* self = tp->tp_alloc(tp, 0);
  if (!self) return nullptr;
  ValueObject* v = as_value(self);
  new (&v->array) Array(std::move(a));
  new (&v->options) fmt::DisplayOptions(opts);
  return self;
}

}  // namespace vorn::py
