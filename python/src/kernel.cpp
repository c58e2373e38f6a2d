// The Kernel class: a compiled program, optionally placed on a device.
#include <new>

#include "compile_args.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "extensions/extensions.hpp"
#include "fmt/format.hpp"
#include "fmt/quoted.hpp"
#include "objects.hpp"
#include "data/data.hpp"
#include "data/keep.hpp"
#include "device/gpu/gpu.hpp"

namespace vorn::py {

namespace {

KernelObject* as_kernel(PyObject* o) { return reinterpret_cast<KernelObject*>(o); }

// One Python exception kept aside while a run goes on.
struct Held {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* tb = nullptr;
  bool set() const { return type != nullptr; }
  void take() { PyErr_Fetch(&type, &value, &tb); }
  PyObject* raise() {
    PyErr_Restore(std::exchange(type, nullptr), std::exchange(value, nullptr), std::exchange(tb, nullptr));
    return nullptr;
  }
  ~Held() {
    if (!python_reachable()) return;
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
  }
};

// A Ctrl-C or an exit raised inside a callback ends the run at once: the exception stays set
// and reaches the caller as the run unwinds. Other exceptions are held until the run ends.
void stop_if_leaving() {
  if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) || PyErr_ExceptionMatches(PyExc_SystemExit))
    throw limits::Interrupted();
}

const char* NOT_DEPLOYED = "this kernel is not deployed on a device";

bool is_sequence_arg(PyObject* o) {
  if (PyUnicode_Check(o)) return false;
  if (PyList_Check(o) || PyTuple_Check(o)) return true;
  Ref abc(PyImport_ImportModule("collections.abc"));
  if (!abc) return false;
  Ref seq(PyObject_GetAttrString(abc.get(), "Sequence"));
  if (!seq) return false;
  return PyObject_IsInstance(o, seq.get()) == 1;
}

// The values of a run, one array per element, into `out` (empty); false with an exception set.
// `owners` owns what a list of NumPy arrays lends.
bool convert_values(PyObject* values, std::vector<Array>& out, data::RunOwners& owners) {
  if (PyList_CheckExact(values)) {  // the common call: a list of NumPy arrays, read in place
    switch (data::import_ndarray_list(values, out, owners)) {
      case data::Found::Yes: return true;
      case data::Found::Failed: return false;
      case data::Found::No: break;
    }
  }
  if (!is_sequence_arg(values)) {
    if (!PyErr_Occurred())
      PyErr_Format(PyExc_TypeError, "expected a sequence of values, got %.200s", Py_TYPE(values)->tp_name);
    add_processing_note("values");
    return false;
  }
  // A tuple of its own holds the items: converting one may run Python code that changes the list.
  Ref held(PySequence_Tuple(values));
  if (!held) {
    add_processing_note("values");
    return false;
  }
  Py_ssize_t n = PyTuple_GET_SIZE(held.get());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!append_array(PyTuple_GET_ITEM(held.get(), i), out)) return false;
  return true;
}

// The vector that the runs on one thread share.
struct SpareValues {
  std::vector<Array> values;
  bool busy = false;
};
thread_local SpareValues SPARE;

// The values of one run. The calls on a thread share one vector, whose block a run hands back
// for the next, so a call makes no vector of its own; a call made while one is under way on the
// same thread (from Python code that the first one runs) uses a vector of its own.
class RunValues {
 public:
  RunValues() : spare_(&SPARE) {  // the thread's vector found once: each reach costs a call
    if (spare_->busy) spare_ = nullptr;
    else spare_->busy = true;
  }
  RunValues(const RunValues&) = delete;
  RunValues& operator=(const RunValues&) = delete;
  ~RunValues() {
    std::vector<Array>& v = get();
    v.clear();  // may run Python code (an owner's release), so before the vector is free again
    if (!spare_) return;
    if (v.capacity() > KEEP) std::vector<Array>().swap(v);  // a long list's block is not kept
    spare_->busy = false;
  }
  std::vector<Array>& get() { return spare_ ? spare_->values : own_; }

 private:
  static constexpr std::size_t KEEP = 16;
  SpareValues* spare_;
  std::vector<Array> own_;
};

PyObject* raise_engine_error(const Error& e, std::string_view source) { return raise_vorn(e.render(source)); }

// The arguments of `run` as the vectorcall protocol passes them. Positional calls, the common
// case, are read in place; a call with keywords is parsed as a tuple and a mapping, so that every
// mistake is reported as for any other method.
bool run_args(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** values, PyObject** out,
              PyObject** want_o, PyObject** keep_o, PyObject** inp) {
  if (!kwnames && nargs >= 3 && nargs <= 5) {
    *values = args[0];
    *out = args[1];
    *want_o = args[2];
    if (nargs > 3) *keep_o = args[3];
    if (nargs > 4) *inp = args[4];
    return true;
  }
  static const char* KW[] = {"values", "out", "want_display", "keep_on_device", "inp", nullptr};
  Ref tuple(PyTuple_New(nargs));
  if (!tuple) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(tuple.get(), i, Py_NewRef(args[i]));
  Ref kwargs;
  if (kwnames) {
    kwargs = Ref(PyDict_New());
    if (!kwargs) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i)
      if (PyDict_SetItem(kwargs.get(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) != 0) return false;
  }
  // The parsed objects are borrowed from the caller's own arguments, which outlive the call.
  return PyArg_ParseTupleAndKeywords(tuple.get(), kwargs.get(), "OOO|OO:run", const_cast<char**>(KW), values, out,
                                     want_o, keep_o, inp) != 0;
}

PyObject* kernel_run(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  PyObject *values, *out, *want_o, *keep_o = nullptr, *inp = nullptr;
  if (!run_args(args, PyVectorcall_NARGS(nargsf), kwnames, &values, &out, &want_o, &keep_o, &inp)) return nullptr;
  return guarded([&]() -> PyObject* {
    KernelObject* k = as_kernel(self);
    auto want = as_bool(want_o);
    if (!want) return add_processing_note("want_display"), nullptr;
    bool keep = false;
    if (keep_o) {
      auto kb = as_bool(keep_o);
      if (!kb) return add_processing_note("keep_on_device"), nullptr;
      keep = *kb;
    }
    if (inp == Py_None) inp = nullptr;
    data::LanguageScope lang(k->program->rules.is_apl());
    data::RunOwners owners;  // declared first: ends after every value of the run
    RunValues arrays;
    if (!convert_values(values, arrays.get(), owners)) return nullptr;

    Held held_out, held_in;
    ir::OutSink sink = [&](std::string_view text) {
      if (held_out.set()) return;
      if (out == Py_None) {
        PyErr_SetString(PyExc_TypeError,
                        "the program prints (J `echo`, APL `\u2395\u2190`) but `out` is None; pass a callable "
                        "that takes each piece of output as a str");
        held_out.take();
        return;
      }
      Ref s(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
      Ref r(s ? PyObject_CallOneArg(out, s.get()) : nullptr);
      if (!r) {
        stop_if_leaving();
        held_out.take();
      }
    };
    ir::InSource source = [&]() -> std::optional<std::string> {
      if (held_in.set()) return std::nullopt;
      Ref r(PyObject_CallNoArgs(inp));
      if (!r) {
        stop_if_leaving();
        held_in.take();
        return std::nullopt;
      }
      if (r.get() == Py_None) return std::nullopt;
      if (!PyUnicode_Check(r.get())) {
        PyErr_Format(PyExc_TypeError, "the input callback must return a str or None, not %.200s",
                     Py_TYPE(r.get())->tp_name);
        held_in.take();
        return std::nullopt;
      }
      Py_ssize_t n = 0;
      const char* c = PyUnicode_AsUTF8AndSize(r.get(), &n);
      if (!c) {
        held_in.take();
        return std::nullopt;
      }
      return std::string(c, static_cast<std::size_t>(n));
    };
    const device::Device* dev = k->device ? &*k->device : nullptr;
    auto res = k->program->run_taking(arrays.get(), sink, inp ? &source : nullptr, dev);
    if (held_in.set()) return held_in.raise();
    if (held_out.set()) return held_out.raise();
    if (!res) return raise_engine_error(res.error(), k->program->source);

    Ref display(Py_NewRef(Py_None));
    if (*want && res->value) {
      std::string text = fmt::format_array(*res->value, res->display);
      if (!text.empty()) {
        display = Ref(display_to_py(text));
        if (!display) return nullptr;
      }
    }
    Ref result;
    if (keep) {
      if (!k->device) return raise_vorn(NOT_DEPLOYED);
      if (!res->value) {
        result = Ref(Py_NewRef(Py_None));
      } else {
        auto up = k->device->upload(*res->value);
        if (!up) return raise_vorn(up.error().message);
        result = Ref(new_device_array(std::move(*up), *k->device, res->display));
      }
    } else {
      result = res->value ? Ref(array_to_py(std::move(*res->value), res->display)) : Ref(Py_NewRef(Py_None));
    }
    if (!result) return nullptr;
    PyObject* pair = PyTuple_New(2);
    if (!pair) return nullptr;
    PyTuple_SET_ITEM(pair, 0, result.release());  // the references move into the pair
    PyTuple_SET_ITEM(pair, 1, display.release());
    return pair;
  });
}

PyObject* kernel_explain(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* KW[] = {"values", nullptr};
  PyObject* values = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:explain", const_cast<char**>(KW), &values)) return nullptr;
  return guarded([&]() -> PyObject* {
    KernelObject* k = as_kernel(self);
    data::RunOwners owners;
    std::optional<std::vector<Array>> arrays;
    if (values && values != Py_None) {
      data::LanguageScope lang(k->program->rules.is_apl());
      arrays.emplace();
      if (!convert_values(values, *arrays, owners)) return nullptr;
    }
    const std::string text = k->device ? k->program->explain_on(*k->device, arrays) : k->program->explain(arrays);
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

PyObject* kernel_deploy(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* KW[] = {"place", "precision", nullptr};
  PyObject *place_o, *prec_o = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:deploy", const_cast<char**>(KW), &place_o, &prec_o))
    return nullptr;
  return guarded([&]() -> PyObject* {
    auto place = as_str(place_o);
    if (!place) return add_processing_note("place"), nullptr;
    std::optional<std::string> prec;
    if (prec_o && prec_o != Py_None) {
      prec = as_str(prec_o);
      if (!prec) return add_processing_note("precision"), nullptr;
    }
    std::string where = ascii_lower(extensions::trim_unicode(*place));
    device::Device dev;
    if (where == "gpu" || where == "default") {
      hint_gpu_library();
      auto gpu = device::Device::default_gpu();
      if (!gpu) {
        switch (device::gpu::library()) {
          case device::gpu::Library::Missing:
            return raise_vorn("the WebGPU library was not found; install it with: pip install 'ririvud[gpu]'");
          case device::gpu::Library::Unusable:
            return raise_vorn("the WebGPU library found is not the release this build uses; install that one with: "
                              "pip install 'ririvud[gpu]'");
          case device::gpu::Library::Loaded: break;
        }
        return raise_vorn("no GPU adapter was found; vorn.devices() lists what this machine offers");
      }
      dev = *gpu;
    } else if (where != "cpu") {
      return raise_vorn("unknown device: " + fmt::quoted_literal(where) + " (expected 'gpu' or 'cpu')");
    }
    if (prec) {
      auto p = device::precision_from_name(*prec);
      if (!p) return raise_vorn("unknown precision: " + fmt::quoted_literal(*prec) + " (expected 'f64' or 'f32')");
      dev = dev.with_precision(*p);
    }
    return new_kernel(as_kernel(self)->program, dev);
  });
}

PyObject* kernel_upload(PyObject* self, PyObject* value) {
  return guarded([&]() -> PyObject* {
    KernelObject* k = as_kernel(self);
    if (!k->device) return raise_vorn(NOT_DEPLOYED);
    data::LanguageScope lang(k->program->rules.is_apl());
    auto a = py_to_array(value);
    if (!a) return nullptr;
    auto up = k->device->upload(*a);
    if (!up) return raise_vorn(up.error().message);
    return new_device_array(std::move(*up), *k->device, k->program->display);
  });
}

PyObject* kernel_device(PyObject* self, void*) {
  KernelObject* k = as_kernel(self);
  if (!k->device) Py_RETURN_NONE;
  auto info = k->device->info();
  if (!info) return Py_BuildValue("(sssOs)", "cpu", "", "CPU", Py_True, "f64");
  return Py_BuildValue("(sssOs)", info->name.c_str(), info->backend.c_str(), info->kind.c_str(),
                       info->has_f64 ? Py_True : Py_False, device::precision_name(k->device->precision));
}

PyObject* kernel_params(PyObject* self, void*) {
  const auto& params = as_kernel(self)->program->params;
  Ref list(PyList_New(static_cast<Py_ssize_t>(params.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < params.size(); ++i) {
    PyObject* s = PyUnicode_FromStringAndSize(params[i].name.data(), static_cast<Py_ssize_t>(params[i].name.size()));
    if (!s) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}

void kernel_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  KernelObject* k = as_kernel(self);
  k->program.~shared_ptr();
  k->device.~optional();
  tp->tp_free(self);
  Py_DECREF(tp);
}

PyMethodDef KERNEL_METHODS[] = {
    {"run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(kernel_run)), METH_FASTCALL | METH_KEYWORDS,
     "run($self, values, out, want_display, keep_on_device=False, inp=None)\n--\n\n"
     "Run with positional values (one per parameter). `out` receives\n"
     "explicit output (echo / \u2395\u2190); `inp` answers what the program reads\n"
     "(\u235e, \u2395, 1!:1) with one line per call, or None at the end of the\n"
     "input. `inp` None is a run with no input source at all. Returns\n"
     "(result, display) where `display` is the formatted last value when\n"
     "`want_display` is set.\n\n"
     "values: a sequence, one value per parameter in the order of `params`:\n"
     "bool, int, float, complex, Fraction, str, nested lists and tuples, a\n"
     "Value or DeviceArray of an earlier run, or anything offering Arrow data\n"
     "(__arrow_c_array__, __arrow_c_stream__) or __array_interface__.\n"
     "out: called with each piece of explicit output as a str; may be None\n"
     "when the program writes nothing.\n"
     "want_display: a bool; keep_on_device: a bool, True for a DeviceArray\n"
     "result (deployed kernels only).\n\n"
     "The result is None when the program ends without a value; a scalar\n"
     "is a bool, int, float, complex, Fraction or one-character str; a\n"
     "character list is a str; anything else is a Value. `display` is None\n"
     "unless asked for.\n\n"
     "Raises VornError for an error of the program (message rendered against\n"
     "the source) or a value that cannot be converted; TypeError for an\n"
     "argument of a type no conversion takes; whatever `out` or `inp` raise."},
    {"explain", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(kernel_explain)),
     METH_VARARGS | METH_KEYWORDS,
     "explain($self, values=None)\n--\n\n"
     "Describe what the expression became. With `values` (one per\n"
     "parameter) the program is also run and every node is annotated with\n"
     "the shape and dtype it produced; without them, structure only.\n\n"
     "Returns the description as a str (a program without parameters is\n"
     "also run once). Raises what converting `values` raises; an error of\n"
     "the run is written into the description, not raised."},
    {"deploy", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(kernel_deploy)),
     METH_VARARGS | METH_KEYWORDS,
     "deploy($self, place, precision=None)\n--\n\n"
     "A copy of this kernel placed on a device. `place` is \"gpu\" or \"cpu\";\n"
     "`precision` is \"f64\" (the default) or \"f32\".\n\n"
     "\"default\" is \"gpu\"; case and surrounding blanks are ignored.\n"
     "Returns a new Kernel sharing the compiled program; this one is\n"
     "unchanged. Raises VornError for an unknown place or precision, when\n"
     "the WebGPU library is not installed (pip install 'ririvud[gpu]'), and\n"
     "when it finds no adapter."},
    {"upload", kernel_upload, METH_O,
     "upload($self, value)\n--\n\n`value` with its elements resident on this kernel's device.\n\n"
     "value: anything `run` takes as a value. Returns a DeviceArray; a later\n"
     "run on the same device reads it without uploading it again. Raises\n"
     "VornError when the kernel is not deployed, or when the value is not a\n"
     "boolean, integer or float array (on a GPU device); TypeError as `run`."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef KERNEL_GETSET[] = {
    {"device", kernel_device, nullptr, "What this kernel is deployed on, or None for the plain CPU path.", nullptr},
    {"params", kernel_params, nullptr, "The names of the program's parameters, in the order `run` takes them.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot KERNEL_SLOTS[] = {
    {Py_tp_doc,
     const_cast<char*>("A compiled program. Immutable and shareable; default values live on the\nPython side.\n\n"
                       "Made by compile() and compile_parts(), never directly. `run` runs it,\n"
                       "`explain` describes it, `deploy` places a copy on a device, `upload`\n"
                       "puts a value on that device; `params` and `device` describe it.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(kernel_dealloc)},
    {Py_tp_methods, KERNEL_METHODS},
    {Py_tp_getset, KERNEL_GETSET},
    {0, nullptr},
};

PyType_Spec KERNEL_SPEC = {
    "ririvud._vorn.Kernel",
    sizeof(KernelObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    KERNEL_SLOTS,
};

}  // namespace

PyObject* kernel_type() {
  static PyObject* type = nullptr;
  if (!type) type = PyType_FromSpec(&KERNEL_SPEC);
  return type;
}

PyObject* new_kernel(std::shared_ptr<const ir::Program> program, std::optional<device::Device> device) {
  PyObject* t = kernel_type();
  if (!t) return nullptr;
  PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(t);
  PyObject* self = tp->tp_alloc(tp, 0);
  if (!self) return nullptr;
  KernelObject* k = as_kernel(self);
  new (&k->program) std::shared_ptr<const ir::Program>(std::move(program));
  new (&k->device) std::optional<device::Device>(std::move(device));
  return self;
}

}  // namespace vorn::py
