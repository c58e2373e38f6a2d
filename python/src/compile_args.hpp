#pragma once
// Binding and conversion of the compile functions' arguments, and the dialect settings.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "py.hpp"
#include "extensions/extensions.hpp"
#include "rules/rules.hpp"

namespace vorn::py {

// The two-valued dialect settings, as the rules list them (keyword order).
inline constexpr std::size_t SETTING_COUNT = rules::SETTINGS.size();

// The converted keywords from `index_origin` on.
struct CompileArgs {
  std::string lang;
  std::string source;                // compile
  std::vector<std::string> parts;    // compile_parts
  std::vector<std::string> names;    // compile_parts
  std::optional<std::int64_t> index_origin;
  std::optional<double> comparison_tolerance;
  std::array<std::optional<std::string>, SETTING_COUNT> settings;
  std::optional<bool> trains;
  std::optional<std::vector<std::string>> extensions;
};

// What dialect_of yields: the settled extension list and the switch values.
struct DialectChoice {
  std::optional<std::int64_t> index_origin;
  std::optional<double> comparison_tolerance;
  std::optional<extensions::Extensions> extensions;
  std::array<std::uint8_t, SETTING_COUNT> switches{};
  bool trains = true;
};

// Binds and converts; false with a Python exception set.
bool bind_compile_args(PyObject* args, PyObject* kwargs, bool parts, CompileArgs& out);
// Reads the extensions and settings; false with VornError set.
bool dialect_of(const CompileArgs& a, DialectChoice& out);
// Appends "while processing '<name>'" to the pending exception, where notes exist.
void add_processing_note(const char* name);
// A Python bool or a NumPy boolean scalar.
std::optional<bool> as_bool(PyObject* o);
// A str; TypeError otherwise.
std::optional<std::string> as_str(PyObject* o);
// A sequence of str other than a str; TypeError otherwise.
std::optional<std::vector<std::string>> as_str_list(PyObject* o);

}  // namespace vorn::py
