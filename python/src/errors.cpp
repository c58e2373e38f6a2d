#include "errors.hpp"

#include <cstdio>

namespace vorn::py {

PyObject* vorn_error_type() {
  static PyObject* type = nullptr;  // kept for the life of the process
  if (!type) {
    type = PyErr_NewExceptionWithDoc("_vorn.VornError", "A ririvud compile or run error.", PyExc_Exception, nullptr);
  }
  return type;
}

PyObject* invariant_error_type() {
  static PyObject* type = nullptr;
  if (!type) {
    type = PyErr_NewExceptionWithDoc("_vorn.InternalInvariantError",
                                     "A broken internal invariant of the ririvud engine.", PyExc_Exception, nullptr);
  }
  return type;
}

PyObject* raise_invariant(const char* what) {
  std::fprintf(stderr, "ririvud: broken internal invariant: %s\n", what);
  std::fflush(stderr);
  if (PyObject* t = invariant_error_type()) PyErr_SetString(t, what);
  return nullptr;
}

PyObject* raise_out_of_memory() {
  if (PyObject* t = vorn_error_type()) PyErr_SetString(t, "limit error: the result is too large to allocate");
  return nullptr;
}

PyObject* raise_limit(const char* what) {
  if (PyObject* t = vorn_error_type()) PyErr_Format(t, "%s: %s", label(ErrorKind::Limit), what);
  return nullptr;
}

PyObject* raise_interrupted() {
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  return nullptr;
}

PyObject* display_to_py(const std::string& text) {
  PyObject* s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (s != nullptr || !PyErr_ExceptionMatches(PyExc_MemoryError)) return s;
  PyErr_Clear();
  const std::string what = "the display of " + std::to_string(text.size()) + " bytes is too large to allocate";
  return raise_limit(what.c_str());
}

bool signal_raised() { return PyErr_CheckSignals() != 0; }

}  // namespace vorn::py
