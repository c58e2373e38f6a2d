// The module `_vorn`: multi-phase initialisation with one execution step.
#include "compile_args.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "memory.hpp"
#include "objects.hpp"
#include "data/keep.hpp"
#include "array/array.hpp"
#include "array/buf.hpp"
#include "device/gpu/gpu.hpp"
#include "device/mod/device.hpp"
#include "exact/rat.hpp"
#include "extensions/extensions.hpp"
#include "fmt/quoted.hpp"
#include "frontend/mod/driver.hpp"

namespace vorn::py {
namespace {

std::optional<rules::Lang> parse_lang(const std::string& name) {
  auto lang = rules::Lang::from_name(name);
  if (!lang) PyErr_Format(PyExc_TypeError, "unknown language: %s", fmt::quoted_literal(name).c_str());
  return lang;
}

std::optional<rules::Dialect> to_dialect(const DialectChoice& c) {
  rules::Dialect d;
  d.index_origin = c.index_origin;
  d.comparison_tolerance = c.comparison_tolerance;
  d.extensions = c.extensions;
  for (std::size_t k = 0; k < SETTING_COUNT; ++k)
    if (!d.set(k, c.switches[k])) invariant("a dialect setting out of range");
  d.trains = c.trains;
  return d;
}

PyObject* wrap_program(Result<ir::Program> prog, std::string_view text) {
  if (!prog) return raise_vorn(prog.error().render(text));
  return new_kernel(std::make_shared<const ir::Program>(std::move(*prog)), std::nullopt);
}

PyObject* compile_common(PyObject* args, PyObject* kwargs, bool parts) {
  CompileArgs a;
  if (!bind_compile_args(args, kwargs, parts, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    auto lang = parse_lang(a.lang);
    if (!lang) return nullptr;
    DialectChoice choice;
    if (!dialect_of(a, choice)) return nullptr;
    auto dialect = to_dialect(choice);
    if (!parts) return wrap_program(frontend::compile(*lang, a.source, *dialect), a.source);
    auto joined = frontend::SourceParts::from_parts(a.parts, a.names);
    if (!joined) {
      PyErr_SetString(PyExc_ValueError, joined.error().message().c_str());
      return nullptr;
    }
    auto prog = frontend::compile_parts(*lang, a.parts, a.names, *dialect);
    if (!prog) {
      PyErr_SetString(PyExc_ValueError, prog.error().message().c_str());
      return nullptr;
    }
    return wrap_program(std::move(*prog), joined->text);
  });
}

}  // namespace

void hint_gpu_library() {
  // The interpreter lock guards the flag; the lookup runs Python code, which may let another
  // thread in, and that thread must not run it again.
  static bool done = false;
  if (done) return;
  done = true;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // find_spec locates the package without importing it.
  Ref util(PyImport_ImportModule("importlib.util"));
  Ref spec(util ? PyObject_CallMethod(util.get(), "find_spec", "s", "wgpu") : nullptr);
  Ref dirs(spec && spec.get() != Py_None ? PyObject_GetAttrString(spec.get(), "submodule_search_locations") : nullptr);
  Ref list(dirs && dirs.get() != Py_None ? PySequence_List(dirs.get()) : nullptr);
  if (list) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
      PyObject* dir = PyList_GET_ITEM(list.get(), i);
      Py_ssize_t n = 0;
      const char* text = PyUnicode_Check(dir) ? PyUnicode_AsUTF8AndSize(dir, &n) : nullptr;
      if (text) device::gpu::add_library_hint(std::string(text, n) + "/resources/libwgpu_native-release.so");
    }
  }
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

namespace {

PyObject* compile(PyObject*, PyObject* args, PyObject* kwargs) { return compile_common(args, kwargs, false); }
PyObject* compile_parts(PyObject*, PyObject* args, PyObject* kwargs) { return compile_common(args, kwargs, true); }

PyObject* devices(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    hint_gpu_library();
    auto list = device::available();
    Ref out(PyList_New(0));
    if (!out) return nullptr;
    for (const auto& d : list) {
      Ref t(Py_BuildValue("(sssO)", d.name.c_str(), d.backend.c_str(), d.kind.c_str(), d.has_f64 ? Py_True : Py_False));
      if (!t || PyList_Append(out.get(), t.get()) < 0) return nullptr;
    }
    return out.release();
  });
}

PyObject* extensions_list(PyObject*, PyObject*) {
  Ref out(PyList_New(0));
  if (!out) return nullptr;
  for (const auto& e : extensions::Extensions::catalogue()) {
    Ref t(Py_BuildValue("(sss)", e.name.c_str(), e.env_var.c_str(), e.description.c_str()));
    if (!t || PyList_Append(out.get(), t.get()) < 0) return nullptr;
  }
  return out.release();
}

// The signature's dialect settings come from the rules' own list.
#define VORN_SIG_SETTING(field, Enum, A, a, B, b) #field "=None, "
#define VORN_COMPILE_SIG(lead)                                                        \
  "(" lead ", index_origin=None, comparison_tolerance=None, "                         \
  VORN_DIALECT_SETTINGS(VORN_SIG_SETTING) "trains=None, extensions=None)"

// What the two compile functions share after their first paragraph.
#define VORN_COMPILE_DOC                                                                          \
  "index_origin: APL's origin (default 1); a J program always counts from 0.\n"                   \
  "comparison_tolerance: a finite float at or above zero (default J 2^-44,\n"                      \
  "APL 1e-13).\n"                                                                                 \
  "nested_model ... control_strictness: the 23 dialect settings, each one of\n"                   \
  "its two spellings (a str); None means the first. The README's \"Options\n"                     \
  "and environment\" lists them.\n"                                                               \
  "trains: False makes APL read a parenthesised row of functions as an error\n"                   \
  "instead of a train (default True).\n"                                                          \
  "extensions: names from extensions(); None takes those that their\n"                            \
  "environment variables switch on.\n\n"                                                          \
  "Returns a Kernel, immutable and shareable between threads.\n\n"                               \
  "Raises TypeError for an unknown language or an argument of the wrong\n"                        \
  "type, VornError for an unknown extension or setting value, and VornError\n"                    \
  "with the message rendered against the source (line and carets) for any\n"                      \
  "error of the program text."

PyMethodDef COMPILE_DEF = {
    "compile", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(compile)),
    METH_VARARGS | METH_KEYWORDS,
    "compile" VORN_COMPILE_SIG("lang, source") "\n--\n\n"
    "Compile J or APL source once into a Kernel to run many times.\n\n"
    "lang: \"j\" or \"apl\", in any ASCII case.\n"
    "source: the program text. Each {name} hole in it is a parameter, in the\n"
    "order of first appearance (Kernel.params); equal names are one parameter.\n" VORN_COMPILE_DOC};
PyMethodDef COMPILE_PARTS_DEF = {
    "compile_parts", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(compile_parts)),
    METH_VARARGS | METH_KEYWORDS,
    "compile_parts" VORN_COMPILE_SIG("lang, parts, names") "\n--\n\n"
    "Compile a program given as text parts with named holes between them.\n\n"
    "lang: \"j\" or \"apl\", in any ASCII case.\n"
    "parts, names: sequences of str, one more part than names; the program is\n"
    "parts[0] {names[0]} parts[1] ... and the names are not checked. Equal\n"
    "names are one parameter. A wrong count raises ValueError.\n" VORN_COMPILE_DOC};
PyMethodDef DEVICES_DEF = {"devices", devices, METH_NOARGS,
                           "devices($module)\n--\n\n"
                           "Every adapter this machine offers, as (name, backend, kind, has f64).\n"
                           "Empty where there is no GPU, which is not an error.\n\n"
                           "Empty too when the WebGPU library is not installed (pip install\n"
                           "'ririvud[gpu]'); Kernel.deploy(\"gpu\") then says which is missing.\n"
                           "Raises nothing."};
PyMethodDef EXTENSIONS_DEF = {"extensions", extensions_list, METH_NOARGS,
                              "extensions($module)\n--\n\n"
                              "Every non-standard extension this build has, as (name, environment\n"
                              "variable, what switching it on does).\n\n"
                              "A name goes in compile(..., extensions=[name]); without that keyword a\n"
                              "compile switches on those whose variable is 1, on, yes or true,\n"
                              "read once per process. Raises nothing."};

PyObject* joins_made(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLongLong(array::joins_made());
}

PyObject* layouts_made(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLongLong(array::layouts_made());
}

PyMethodDef JOINS_MADE_DEF = {
    "joins_made", joins_made, METH_NOARGS,
    "joins_made($module)\n--\n\n"
    "How many times a table that crossed the boundary as columns has since\n"
    "had to be copied into one block. A test asserts this does not move."};

PyMethodDef LAYOUTS_MADE_DEF = {
    "layouts_made", layouts_made, METH_NOARGS,
    "layouts_made($module)\n--\n\n"
    "How many times a column-major value has had its rows materialised. A\n"
    "test asserts which verbs make this move and which leave it alone."};

int add_function(PyObject* m, PyMethodDef* def) {
  Ref name(PyModule_GetNameObject(m));
  if (!name) return -1;
  Ref f(PyCFunction_NewEx(def, m, name.get()));
  if (!f) return -1;
  return PyModule_AddObjectRef(m, def->ml_name, f.get());
}

int exec_module(PyObject* m) {
  if (!PyModule_Check(m)) {
    PyErr_Format(PyExc_TypeError, "expected a module, got %.200s", Py_TYPE(m)->tp_name);
    return -1;
  }
  exact::install_gmp_allocator();
  give_way_to_python();
  if (!data::watch_interpreter_exit()) return -1;
  if (PyModule_AddStringConstant(m, "__version__", "0.4.9") < 0) return -1;
  PyObject* err = vorn_error_type();
  if (!err || PyModule_AddObjectRef(m, "VornError", err) < 0) return -1;
  for (auto [name, type] : {std::pair{"Kernel", kernel_type()}, std::pair{"Value", value_type()},
                            std::pair{"DeviceArray", device_array_type()}}) {
    if (!type || PyModule_AddObjectRef(m, name, type) < 0) return -1;
  }
  for (PyMethodDef* def : {&COMPILE_DEF, &COMPILE_PARTS_DEF, &DEVICES_DEF, &EXTENSIONS_DEF})
    if (add_function(m, def) < 0) return -1;
  if (add_function(m, &JOINS_MADE_DEF) < 0) return -1;
  if (add_function(m, &LAYOUTS_MADE_DEF) < 0) return -1;
  return 0;
}

PyModuleDef_Slot SLOTS[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef MODULE = {
    PyModuleDef_HEAD_INIT, "_vorn", "", 0, nullptr, SLOTS, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vorn::py

PyMODINIT_FUNC PyInit__vorn(void) { return PyModuleDef_Init(&vorn::py::MODULE); }
