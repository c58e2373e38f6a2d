#pragma once
// How engine failures become Python exceptions.
#include <string>

#include "py.hpp"

namespace vorn::py {

// The process-wide VornError type, created on first need; a borrowed reference.
PyObject* vorn_error_type();
// The type raised for a broken internal invariant; distinct from VornError.
PyObject* invariant_error_type();

// Runs body with pending signals checked now and then (Ctrl-C stops a run), turning escaping
// C++ exceptions into Python exceptions: a broken invariant is written to standard error and
// raised as its own type; running out of memory or of stack is a limit error; an interrupted
// call raises what the signal handler raised. When the last call under way ends, the engine
// gives back the large blocks it kept.
template <class F>
PyObject* guarded(F&& body);

PyObject* raise_invariant(const char* what);
PyObject* raise_out_of_memory();
// A limit error with this message.
PyObject* raise_limit(const char* what);
PyObject* raise_interrupted();
// A display text as a str; when Python cannot hold a copy of it, the limit error that says so.
PyObject* display_to_py(const std::string& text);
// The engine's stop check: runs pending signal handlers; true when one raised.
bool signal_raised();

}  // namespace vorn::py

#include <new>
#include <stdexcept>

#include "array/kept.hpp"
#include "error/error.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "limits/one_call.hpp"
#include "limits/stack.hpp"

namespace vorn::py {

template <class F>
PyObject* guarded(F&& body) {
  limits::StopCheckScope stop(&signal_raised);
  array::EngineCall call;
  try {
    return body();
  } catch (const Invariant& e) {
    return raise_invariant(e.what());
  } catch (const limits::PastCeiling& e) {
    return raise_limit(e.what());
  } catch (const limits::PastOneCall& e) {
    return raise_limit(e.what());
  } catch (const std::bad_alloc&) {
    return raise_out_of_memory();
  } catch (const std::length_error&) {
    return raise_out_of_memory();
  } catch (const limits::TooDeep& e) {
    return raise_limit(e.what());
  } catch (const limits::Interrupted&) {
    return raise_interrupted();
  }
}

}  // namespace vorn::py
