#include "compile_args.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "convert.hpp"
#include "fmt/quoted.hpp"

namespace vorn::py {

namespace {

// The places of the bound arguments: lang, source (or parts and names), then the keywords from
// index_origin on; compile leaves the names' place empty.
constexpr std::size_t INDEX_ORIGIN = 3, TOLERANCE = 4, FIRST_SETTING = 5;
constexpr std::size_t TRAINS = FIRST_SETTING + SETTING_COUNT, EXTENSIONS = TRAINS + 1, PLACES = EXTENSIONS + 1;

// A setting's keyword is a whole literal, so its view ends where the literal's NUL stands.
static_assert(std::ranges::all_of(rules::SETTINGS, [](const rules::SettingInfo& s) {
  return s.keyword.data()[s.keyword.size()] == '\0';
}));

// The keyword list of compile or compile_parts, the settings read from the rules.
template <bool Parts>
constexpr auto keywords() {
  std::array<const char*, PLACES - (Parts ? 0 : 1) + 1> kw{};
  std::size_t i = 0;
  kw[i++] = "lang";
  if constexpr (Parts) {
    kw[i++] = "parts";
    kw[i++] = "names";
  } else {
    kw[i++] = "source";
  }
  kw[i++] = "index_origin";
  kw[i++] = "comparison_tolerance";
  for (const rules::SettingInfo& s : rules::SETTINGS) kw[i++] = s.keyword.data();
  kw[i++] = "trains";
  kw[i++] = "extensions";
  kw[i] = nullptr;
  return kw;
}

// The argument format: every argument an object, those past the leading ones optional.
template <bool Parts>
constexpr auto format() {
  constexpr std::string_view name = Parts ? ":compile_parts" : ":compile";
  constexpr std::size_t leading = Parts ? 3 : 2, optional = PLACES - 3;
  std::array<char, leading + 1 + optional + name.size() + 1> f{};
  std::size_t i = 0;
  for (std::size_t k = 0; k < leading; ++k) f[i++] = 'O';
  f[i++] = '|';
  for (std::size_t k = 0; k < optional; ++k) f[i++] = 'O';
  for (char c : name) f[i++] = c;
  f[i] = '\0';
  return f;
}

template <bool Parts, std::size_t... I>
bool parse(PyObject* args, PyObject* kwargs, PyObject** v, std::index_sequence<I...>) {
  static constexpr auto KW = keywords<Parts>();
  static constexpr auto FORMAT = format<Parts>();
  // compile has no names: its arguments from the source on fill the places after it.
  constexpr auto place = [](std::size_t k) { return Parts || k < 2 ? k : k + 1; };
  return PyArg_ParseTupleAndKeywords(args, kwargs, FORMAT.data(), const_cast<char**>(KW.data()), &v[place(I)]...) !=
         0;
}

}  // namespace

void add_processing_note(const char* name) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value) {
    std::string note = std::string("while processing '") + name + "'";
    Ref r(PyObject_CallMethod(value, "add_note", "s", note.c_str()));
    if (!r) PyErr_Clear();  // interpreters without exception notes
  }
  PyErr_Restore(type, value, tb);
}

std::optional<bool> as_bool(PyObject* o) {
  if (PyBool_Check(o)) return o == Py_True;
  PyTypeObject* t = Py_TYPE(o);
  if (std::strcmp(t->tp_name, "numpy.bool_") == 0 || std::strcmp(t->tp_name, "numpy.bool") == 0) {
    int r = PyObject_IsTrue(o);
    if (r < 0) return std::nullopt;
    return r == 1;
  }
  PyErr_Format(PyExc_TypeError, "expected a bool, got %.200s", t->tp_name);
  return std::nullopt;
}

std::optional<std::string> as_str(PyObject* o) {
  if (!PyUnicode_Check(o)) {
    PyErr_Format(PyExc_TypeError, "expected a str, got %.200s", Py_TYPE(o)->tp_name);
    return std::nullopt;
  }
  Py_ssize_t n = 0;
  const char* c = PyUnicode_AsUTF8AndSize(o, &n);
  if (!c) return std::nullopt;
  return std::string(c, static_cast<std::size_t>(n));
}

std::optional<std::vector<std::string>> as_str_list(PyObject* o) {
  if (PyUnicode_Check(o) || !PySequence_Check(o)) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of str, got %.200s", Py_TYPE(o)->tp_name);
    return std::nullopt;
  }
  Ref fast(PySequence_Fast(o, "expected a sequence of str"));
  if (!fast) return std::nullopt;
  std::vector<std::string> out;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto s = as_str(PySequence_Fast_GET_ITEM(fast.get(), i));
    if (!s) return std::nullopt;
    out.push_back(std::move(*s));
  }
  return out;
}

bool bind_compile_args(PyObject* args, PyObject* kwargs, bool parts, CompileArgs& out) {
  PyObject* v[PLACES] = {};
  const bool ok = parts ? parse<true>(args, kwargs, v, std::make_index_sequence<PLACES>())
                        : parse<false>(args, kwargs, v, std::make_index_sequence<PLACES - 1>());
  if (!ok) return false;
  auto given = [](PyObject* o) { return o && o != Py_None; };
  auto fail_on = [](const char* name) {
    add_processing_note(name);
    return false;
  };
  if (auto s = given(v[0]) ? as_str(v[0]) : std::nullopt) {
    out.lang = *s;
  } else {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "expected a str, got NoneType");
    return fail_on("lang");
  }
  if (parts) {
    auto p = given(v[1]) ? as_str_list(v[1]) : std::nullopt;
    if (!p) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "expected a sequence of str, got NoneType");
      return fail_on("parts");
    }
    out.parts = std::move(*p);
    auto n = given(v[2]) ? as_str_list(v[2]) : std::nullopt;
    if (!n) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "expected a sequence of str, got NoneType");
      return fail_on("names");
    }
    out.names = std::move(*n);
  } else {
    auto s = given(v[1]) ? as_str(v[1]) : std::nullopt;
    if (!s) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "expected a str, got NoneType");
      return fail_on("source");
    }
    out.source = std::move(*s);
  }
  if (given(v[INDEX_ORIGIN])) {
    Ref idx(PyNumber_Index(v[INDEX_ORIGIN]));
    if (!idx) return fail_on("index_origin");
    long long x = PyLong_AsLongLong(idx.get());
    if (x == -1 && PyErr_Occurred()) return fail_on("index_origin");
    out.index_origin = x;
  }
  if (given(v[TOLERANCE])) {
    double d = PyFloat_AsDouble(v[TOLERANCE]);
    if (d == -1.0 && PyErr_Occurred()) return fail_on("comparison_tolerance");
    out.comparison_tolerance = d;
  }
  for (std::size_t k = 0; k < SETTING_COUNT; ++k) {
    PyObject* o = v[FIRST_SETTING + k];
    if (!given(o)) continue;
    auto s = as_str(o);
    if (!s) return fail_on(rules::SETTINGS[k].keyword.data());
    out.settings[k] = std::move(*s);
  }
  if (given(v[TRAINS])) {
    auto b = as_bool(v[TRAINS]);
    if (!b) return fail_on("trains");
    out.trains = *b;
  }
  if (given(v[EXTENSIONS])) {
    auto l = as_str_list(v[EXTENSIONS]);
    if (!l) return fail_on("extensions");
    out.extensions = std::move(*l);
  }
  return true;
}

bool dialect_of(const CompileArgs& a, DialectChoice& out) {
  if (a.extensions) {
    std::string joined;
    for (std::size_t i = 0; i < a.extensions->size(); ++i) joined += (i ? "|" : "") + (*a.extensions)[i];
    std::string err;
    auto e = extensions::Extensions::parse(joined, &err);
    if (!e) {
      raise_vorn(err);
      return false;
    }
    out.extensions = *e;
  }
  for (std::size_t k = 0; k < SETTING_COUNT; ++k) {
    const auto& s = a.settings[k];
    if (!s) continue;
    const rules::SettingInfo& info = rules::SETTINGS[k];
    if (*s == info.first) {
      out.switches[k] = 0;
    } else if (*s == info.second) {
      out.switches[k] = 1;
    } else {
      raise_vorn("unknown " + std::string(info.keyword) + ": " + fmt::quoted_literal(*s) +
                 " (this dialect setting is one of: " + std::string(info.first) + ", " + std::string(info.second) +
                 ")");
      return false;
    }
  }
  out.index_origin = a.index_origin;
  out.comparison_tolerance = a.comparison_tolerance;
  out.trains = a.trains.value_or(true);
  return true;
}

}  // namespace vorn::py
