#pragma once
// Small RAII helpers over the CPython C API.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace vorn::py {

// Whether this thread may touch Python objects: always while the interpreter runs; once it is
// finalising, only with the interpreter lock. A daemon thread that waits for the lock then is
// ended by unwinding its stack, and what its frames own is left to the process's end.
inline bool python_reachable() { return Py_IsInitialized() || PyGILState_Check(); }

// An owned reference; released on destruction.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* o) : o_(o) {}  // steals
  static Ref borrow(PyObject* o) {
    Py_XINCREF(o);
    return Ref(o);
  }
  Ref(const Ref& r) : o_(r.o_) { Py_XINCREF(o_); }
  Ref(Ref&& r) noexcept : o_(std::exchange(r.o_, nullptr)) {}
  Ref& operator=(Ref r) noexcept {
    std::swap(o_, r.o_);
    return *this;
  }
  ~Ref() {
    if (o_ && python_reachable()) Py_DECREF(o_);
  }
  PyObject* get() const { return o_; }
  PyObject* release() { return std::exchange(o_, nullptr); }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  PyObject* o_ = nullptr;
};

// Clears the pending exception when it is an ordinary error, which a failed lookup may leave,
// and answers true; an interrupt, an exit or a MemoryError stays set for the caller to pass on.
inline bool clear_ordinary_error() {
  if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) return false;
  PyErr_Clear();
  return true;
}

}  // namespace vorn::py
