#pragma once
// Interchange: arrays in through the Arrow C data interface and the array-interface protocol,
// rank-1 results out through Arrow.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "py.hpp"
#include "array/array.hpp"
#include "data/arrow.hpp"

namespace vorn::py::data {

enum class Found { No, Yes, Failed };

// Reads `obj` through __arrow_c_array__, __arrow_c_stream__ or __array_interface__. No: the
// object offers none of them. Failed: a Python exception is set. Interpreter lock held.
Found try_import(PyObject* obj, Array& out);

// The ("arrow_schema", "arrow_array") capsule pair of a rank-1 result, in the type of
// `requested` (an "arrow_schema" capsule, or null or None for the result's own type) when every
// element converts to it exactly; nullptr with an exception.
PyObject* export_capsules(const Array& a, PyObject* requested);

// The language that messages at the data boundary name ("J" or "APL"): the kernel's own while
// it converts its arguments, J otherwise.
class LanguageScope {
 public:
  explicit LanguageScope(bool apl);
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;
  ~LanguageScope();

 private:
  const char* outer_;
};
const char* boundary_language();
// "{lang} has no representation for missing values — fill or filter them first (e.g. {how})"
std::string no_missing(const char* how);

// Columns and their messages.
std::string describe(const std::string& name);
std::string too_big(const std::string& name, std::uint64_t value);
bool is_complex_pair(const std::vector<Field>& children);
Checked<Data> column_data(const View& v, const std::string& name, PyObject* owner);
// The kind that data of this type converts to; none for a type that is refused.
std::optional<DataKind> declared_kind(const Type& t);
Checked<Data> concat_chunks(std::vector<Data> chunks, const Type& type, const std::string& name);

// An exact NumPy array in a plain layout read from the array object itself, without the failed
// lookups of the other protocols. No: not one; the general way decides.
Found import_ndarray(PyObject* obj, std::optional<Array>& out);
// The same, appended to `out` where it is made (the arguments of a run).
Found import_ndarray(PyObject* obj, std::vector<Array>& out);
// Every item of a list (exactly a list) the same way, appended to an empty `out`, with no
// Python code run while the list is read, so it needs no copy of its own; what is borrowed is
// owned by `owners`. No: some item is not read so (`out` is left empty); the general way
// takes them all.
class RunOwners;
Found import_ndarray_list(PyObject* list, std::vector<Array>& out, RunOwners& owners);

// Whether `obj` is exactly a NumPy array; the type is found by name once, so NumPy need not be loaded.
bool is_ndarray(PyObject* obj);

// The array-interface import of `iface`, owned by `obj`.
Found import_array_interface(PyObject* iface, PyObject* obj, Array& out);

}  // namespace vorn::py::data
