#include "compile_args.hpp"

#include <cstring>

#include "convert.hpp"
#include "fmt/quoted.hpp"

namespace vorn::py {

const Setting SETTINGS[SETTING_COUNT] = {
    {"nested_model", "floating", "grounded"},
    {"first_disclose", "up-is-first", "up-is-mix"},
    {"index_form", "scalar-per-axis", "axis-vectors"},
    {"partition", "flags", "counts"},
    {"depth_sign", "unsigned", "signed"},
    {"dfn_result", "last-sentence", "first-non-assignment"},
    {"default_arg", "eager", "lazy"},
    {"complex_order", "real-then-imaginary", "magnitude-then-angle"},
    {"order_domain", "total", "numeric"},
    {"nested_grade", "apl2", "total-order"},
    {"lookup_left", "any-rank", "major-cells"},
    {"axis_counts", "per-axis", "leading"},
    {"axis_order", "ascending", "as-written"},
    {"unique_mask", "elements", "major-cells"},
    {"expansion", "boolean", "counts"},
    {"where_rank", "flattened", "by-rank"},
    {"format_spec", "plain", "padded"},
    {"gcd_rule", "tolerant", "exact"},
    {"near_count", "absolute", "tolerant"},
    {"floor_rule", "shift", "scaled"},
    {"encode_digits", "tolerant", "exact"},
    {"inner_each", "on-fold", "on-pair"},
    {"control_strictness", "lenient", "strict"},
};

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
  static const char* COMPILE_KW[] = {
      "lang", "source", "index_origin", "comparison_tolerance", "nested_model", "first_disclose", "index_form",
      "partition", "depth_sign", "dfn_result", "default_arg", "complex_order", "order_domain", "nested_grade",
      "lookup_left", "axis_counts", "axis_order", "unique_mask", "expansion", "where_rank", "format_spec",
      "gcd_rule", "near_count", "floor_rule", "encode_digits", "inner_each", "control_strictness", "trains",
      "extensions", nullptr};
  static const char* PARTS_KW[] = {
      "lang", "parts", "names", "index_origin", "comparison_tolerance", "nested_model", "first_disclose",
      "index_form", "partition", "depth_sign", "dfn_result", "default_arg", "complex_order", "order_domain",
      "nested_grade", "lookup_left", "axis_counts", "axis_order", "unique_mask", "expansion", "where_rank",
      "format_spec", "gcd_rule", "near_count", "floor_rule", "encode_digits", "inner_each",
      "control_strictness", "trains", "extensions", nullptr};
  PyObject* v[30] = {};
  int ok;
  if (parts) {
    ok = PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|OOOOOOOOOOOOOOOOOOOOOOOOOOO:compile_parts",
                                     const_cast<char**>(PARTS_KW), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                     &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15],
                                     &v[16], &v[17], &v[18], &v[19], &v[20], &v[21], &v[22], &v[23], &v[24],
                                     &v[25], &v[26], &v[27], &v[28], &v[29]);
  } else {
    ok = PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOOOOOOOOOOOOOOOOOOOOOOOOOO:compile",
                                     const_cast<char**>(COMPILE_KW), &v[0], &v[1], &v[3], &v[4], &v[5], &v[6],
                                     &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16],
                                     &v[17], &v[18], &v[19], &v[20], &v[21], &v[22], &v[23], &v[24], &v[25],
                                     &v[26], &v[27], &v[28], &v[29]);
  }
  if (!ok) return false;
  // v[0] lang, v[1] source or parts, v[2] names, v[3..] index_origin onwards.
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
  if (given(v[3])) {
    Ref idx(PyNumber_Index(v[3]));
    if (!idx) return fail_on("index_origin");
    long long x = PyLong_AsLongLong(idx.get());
    if (x == -1 && PyErr_Occurred()) return fail_on("index_origin");
    out.index_origin = x;
  }
  if (given(v[4])) {
    double d = PyFloat_AsDouble(v[4]);
    if (d == -1.0 && PyErr_Occurred()) return fail_on("comparison_tolerance");
    out.comparison_tolerance = d;
  }
  for (int k = 0; k < SETTING_COUNT; ++k) {
    PyObject* o = v[5 + k];
    if (!given(o)) continue;
    auto s = as_str(o);
    if (!s) return fail_on(SETTINGS[k].keyword);
    out.settings[k] = std::move(*s);
  }
  if (given(v[28])) {
    auto b = as_bool(v[28]);
    if (!b) return fail_on("trains");
    out.trains = *b;
  }
  if (given(v[29])) {
    auto l = as_str_list(v[29]);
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
  for (int k = 0; k < SETTING_COUNT; ++k) {
    const auto& s = a.settings[k];
    if (!s) continue;
    if (*s == SETTINGS[k].first) {
      out.switches[k] = 0;
    } else if (*s == SETTINGS[k].second) {
      out.switches[k] = 1;
    } else {
      raise_vorn(std::string("unknown ") + SETTINGS[k].keyword + ": " + fmt::quoted_literal(*s) +
                 " (this dialect setting is one of: " + SETTINGS[k].first + ", " + SETTINGS[k].second + ")");
      return false;
    }
  }
  out.index_origin = a.index_origin;
  out.comparison_tolerance = a.comparison_tolerance;
  out.trains = a.trains.value_or(true);
  return true;
}

}  // namespace vorn::py
