// The module `_vorn`: multi-phase initialisation with one execution step.
#include "errors.hpp"
#include "array/array.hpp"
#include "array/buf.hpp"
#include "exact/rat.hpp"

namespace vorn::py {
namespace {

PyObject* joins_made(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLongLong(array::joins_made());
}

PyObject* layouts_made(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLongLong(array::layouts_made());
}

PyMethodDef JOINS_MADE_DEF = {
    "joins_made", joins_made, METH_NOARGS,
    "joins_made($module)\n--\n\n"
    "How many times a table that crossed the boundary as columns has since\n"
    "had to be copied into one block. A test asserts this does not move."};

PyMethodDef LAYOUTS_MADE_DEF = {
    "layouts_made", layouts_made, METH_NOARGS,
    "layouts_made($module)\n--\n\n"
    "How many times a column-major value has had its rows materialised. A\n"
    "test asserts which verbs make this move and which leave it alone."};

int add_function(PyObject* m, PyMethodDef* def) {
  Ref name(PyModule_GetNameObject(m));
  if (!name) return -1;
  Ref f(PyCFunction_NewEx(def, m, name.get()));
  if (!f) return -1;
  return PyModule_AddObjectRef(m, def->ml_name, f.get());
}

int exec_module(PyObject* m) {
  if (!PyModule_Check(m)) {
    PyErr_Format(PyExc_TypeError, "expected a module, got %.200s", Py_TYPE(m)->tp_name);
    return -1;
  }
  exact::install_gmp_allocator();
  if (PyModule_AddStringConstant(m, "__version__", "0.4.9") < 0) return -1;
  PyObject* err = vorn_error_type();
  if (!err || PyModule_AddObjectRef(m, "VornError", err) < 0) return -1;
  if (add_function(m, &JOINS_MADE_DEF) < 0) return -1;
  if (add_function(m, &LAYOUTS_MADE_DEF) < 0) return -1;
  return 0;
}

PyModuleDef_Slot SLOTS[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef MODULE = {
    PyModuleDef_HEAD_INIT, "_vorn", "", 0, nullptr, SLOTS, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vorn::py

PyMODINIT_FUNC PyInit__vorn(void) { return PyModuleDef_Init(&vorn::py::MODULE); }
