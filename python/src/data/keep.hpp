#pragma once
// Owners of memory borrowed from Python. The last holder of a borrowed buffer may go on a pool
// thread, where no Python object may be touched: the reference (and the producer's release that
// goes with it) then waits until a thread holding the interpreter lock gives it back.
#include <memory>

#include "py.hpp"
#include "data/arrow.hpp"

namespace vorn::py::data {

// A shared owner holding a strong reference to `obj` and, when given, an adopted Arrow array.
// Called with the interpreter lock held.
std::shared_ptr<const void> keep_alive(PyObject* obj, std::shared_ptr<Adopted> arrow = nullptr);

// Gives back what was released away from the interpreter lock. Called with the lock held.
void drain_released();

}  // namespace vorn::py::data
