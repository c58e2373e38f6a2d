#pragma once
// How engine failures become Python exceptions.
#include "py.hpp"

namespace vorn::py {

// The process-wide VornError type, created on first need; a borrowed reference.
PyObject* vorn_error_type();
// The type raised for a broken internal invariant; distinct from VornError.
PyObject* invariant_error_type();

// Runs body, turning escaping C++ exceptions into Python exceptions: a broken invariant is
// written to standard error and raised as its own type; running out of memory is a limit error.
template <class F>
PyObject* guarded(F&& body);

PyObject* raise_invariant(const char* what);
PyObject* raise_out_of_memory();

}  // namespace vorn::py

#include <new>

#include "error/error.hpp"

namespace vorn::py {

template <class F>
PyObject* guarded(F&& body) {
  try {
    return body();
  } catch (const Invariant& e) {
    return raise_invariant(e.what());
  } catch (const std::bad_alloc&) {
    return raise_out_of_memory();
  }
}

}  // namespace vorn::py
