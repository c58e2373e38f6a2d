#pragma once
// Python values to arrays and arrays back.
#include <optional>
#include <vector>

#include "py.hpp"
#include "array/array.hpp"
#include "fmt/display.hpp"

namespace vorn::py {

// One Python object to an array; nothing with a Python exception set.
std::optional<Array> py_to_array(PyObject* value);
// The same, appended to `out`; false with a Python exception set.
bool append_array(PyObject* value, std::vector<Array>& out);

// A run's value to Python: a scalar, a str or a Value.
PyObject* array_to_py(Array&& a, const fmt::DisplayOptions& opts);
PyObject* element_to_py(const Array& a, std::uint64_t i);
PyObject* nested_list(const Array& a);
// The whole of a row-major array as nested lists, or a limit error when they would be too many.
PyObject* to_list(const Array& a);
PyObject* ext_to_py(const mpz_class& n);
std::int64_t depth(const Array& a);

// Raises VornError with the text; returns nullptr.
PyObject* raise_vorn(const std::string& text);

}  // namespace vorn::py
