#pragma once
// The module's classes. Types are process-wide, created once on first need.
#include "py.hpp"
#include "array/array.hpp"
#include "fmt/display.hpp"

namespace vorn::py {

struct ValueObject {
  PyObject_HEAD
  Array array;  // dense, row-major, rank 1 or more
  fmt::DisplayOptions options;
};

PyObject* value_type();
// A new Value holding the array; nullptr with an exception set on failure.
PyObject* new_value(Array a, const fmt::DisplayOptions& opts);
bool is_value(PyObject* o);

// The dtype name of an element kind.
const char* dtype_name(DataKind k);

}  // namespace vorn::py
