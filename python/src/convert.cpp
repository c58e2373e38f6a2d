#include "convert.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "array/fresh.hpp"
#include "errors.hpp"
#include "objects.hpp"
#include "data/data.hpp"
#include "limits/limits.hpp"
#include "limits/stack.hpp"
#include "simd/kernels.hpp"
#include "symbol/symbol.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::py {

PyObject* raise_vorn(const std::string& text) {
  if (PyObject* t = vorn_error_type()) {
    Ref msg(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (msg) PyErr_SetObject(t, msg.get());
  }
  return nullptr;
}

namespace {

using array::Complex;
using array::Rat;

Array ext_scalar(mpz_class v) { return Array({}, Data(std::vector<mpz_class>{std::move(v)})); }

// An int's own value, from its two's complement bytes: a subclass's `str`, `__index__` and
// `__int__` are never asked, so no Python code runs and no override can change the number,
// whatever its size.
std::optional<mpz_class> int_value(PyObject* o) {
  if (!PyLong_Check(o)) {
    PyErr_Format(PyExc_TypeError, "cannot read a %.200s as an integer", Py_TYPE(o)->tp_name);
    return std::nullopt;
  }
#if PY_VERSION_HEX >= 0x030D0000
  constexpr int flags = Py_ASNATIVEBYTES_LITTLE_ENDIAN;
  const Py_ssize_t need = PyLong_AsNativeBytes(o, nullptr, 0, flags);
  if (need < 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(std::max<Py_ssize_t>(need, 1));
  std::vector<unsigned char> bytes(size);
  if (PyLong_AsNativeBytes(o, bytes.data(), static_cast<Py_ssize_t>(size), flags) < 0) return std::nullopt;
#else
  const std::size_t bits = _PyLong_NumBits(o);
  if (bits == static_cast<std::size_t>(-1) && PyErr_Occurred()) return std::nullopt;
  const std::size_t size = bits / 8 + 1;  // room for the sign bit
  std::vector<unsigned char> bytes(size);
  if (_PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(o), bytes.data(), size, 1, 1) < 0) return std::nullopt;
#endif
  mpz_class v;
  mpz_import(v.get_mpz_t(), size, -1, 1, 0, 0, bytes.data());
  if (bytes.back() & 0x80) {  // negative: the bytes hold v + 2^(8 size)
    mpz_class wrap;
    mpz_ui_pow_ui(wrap.get_mpz_t(), 2, 8 * size);
    v -= wrap;
  }
  return v;
}

std::optional<Array> int_to_array(PyObject* o) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  if (!overflow) return Array::scalar_i64(v);
  auto big = int_value(o);
  if (!big) return std::nullopt;
  return ext_scalar(std::move(*big));
}

namespace {

// The code points of a str of one storage width, widened into characters; false (nothing
// kept) at a surrogate, which no character list holds.
template <class U>
bool widen_codes(const U* src, char32_t* dst, std::uint64_t n) {
  if constexpr (sizeof(U) == 1) {
    for (std::uint64_t i = 0; i < n; ++i) dst[i] = src[i];
    return true;
  } else {
    std::uint32_t surrogates = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      dst[i] = src[i];
      surrogates |= std::uint32_t(src[i] - 0xD800u < 0x800u);
    }
    return surrogates == 0;
  }
}

// The characters of a str written at dst; false, with the encoder's own error raised, at a
// surrogate.
bool str_codes(PyObject* o, char32_t* dst) {
  const std::uint64_t n = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(o));
  const int kind = PyUnicode_KIND(o);
  const void* data = PyUnicode_DATA(o);
  const bool plain = kind == PyUnicode_1BYTE_KIND   ? widen_codes(static_cast<const Py_UCS1*>(data), dst, n)
                     : kind == PyUnicode_2BYTE_KIND ? widen_codes(static_cast<const Py_UCS2*>(data), dst, n)
                                                    : widen_codes(static_cast<const Py_UCS4*>(data), dst, n);
  if (!plain) PyUnicode_AsUTF8AndSize(o, nullptr);
  return plain;
}

}  // namespace

std::optional<Array> str_to_array(PyObject* o) {
  const std::uint64_t n = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(o));
  array::Fresh<char32_t> cs(n);
  if (!str_codes(o, cs.span().data())) return std::nullopt;
  Array a(Shape{n}, std::move(cs).into_buf());
  if (n == 1) a.shape = Shape{};
  return a;
}

// Fraction, looked up afresh for each object that reaches this test.
// The class is looked up once and kept: the check runs for most arguments of every call.
int is_fraction(PyObject* o) {
  static PyObject* cls = nullptr;
  if (!cls) {
    Ref mod(PyImport_ImportModule("fractions"));
    if (!mod) return -1;
    cls = PyObject_GetAttrString(mod.get(), "Fraction");
    if (!cls) return -1;
  }
  if (Py_IS_TYPE(o, reinterpret_cast<PyTypeObject*>(cls))) return 1;
  return PyObject_IsInstance(o, cls);
}

std::optional<Array> fraction_to_array(PyObject* o) {
  Ref num(PyObject_GetAttrString(o, "numerator"));
  if (!num) return std::nullopt;
  auto n = int_value(num.get());
  if (!n) return std::nullopt;
  Ref den(PyObject_GetAttrString(o, "denominator"));
  if (!den) return std::nullopt;
  auto d = int_value(den.get());
  if (!d) return std::nullopt;
  auto r = Rat::make(std::move(*n), std::move(*d));
  if (!r) {
    raise_vorn("a Fraction with a zero denominator is not a number");
    return std::nullopt;
  }
  return Array({}, Data(std::vector<Rat>{std::move(*r)}));
}

std::optional<DataKind> join_kinds(DataKind a, DataKind b) {
  if (array::is_numeric(a) && array::is_numeric(b)) return std::max(a, b);
  if (a == b) return a;
  return std::nullopt;
}

// Tens of millions of Python objects take seconds, read or made: each counts towards the stop
// check as the work of this many engine elements.
constexpr std::uint64_t OBJECT = 16;

// The items of a list read in place are borrowed from it, and the stop check runs signal
// handlers, Python code that could change the list under them. Such a loop only looks, as often
// as the check would be asked, whether Ctrl-C waits, running no Python code; when it does, the
// loop gives up and the caller asks the check itself once nothing is borrowed.
class StopWaiting {
 public:
  // Counts `units` of work; true once Ctrl-C waits.
  bool after(std::uint64_t units) {
    here_.work_since_check += units;
    if (here_.work_since_check < limits::POLL_BLOCK) return false;
    here_.work_since_check = 0;
    if (!PyOS_InterruptOccurred()) return false;
    PyErr_SetInterrupt();  // looking took the signal: it stays for the handler
    seen_ = true;
    return true;
  }
  bool seen() const { return seen_; }

 private:
  limits::Here& here_ = limits::here();
  bool seen_ = false;
};

// Lists of plain Python scalars are common and large: build them without an array per item.
std::optional<Array> flat_scalars(PyObject* seq, StopWaiting& stop) {
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  PyObject** items = PySequence_Fast_ITEMS(seq);
  bool any_float = false, any_int = false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (stop.after(OBJECT)) return std::nullopt;
    PyObject* it = items[i];
    if (Py_IS_TYPE(it, &PyBool_Type)) continue;
    if (PyFloat_CheckExact(it)) any_float = true;
    else if (PyLong_CheckExact(it)) any_int = true;
    else return std::nullopt;
  }
  Shape shape{static_cast<std::uint64_t>(n)};
  if (any_float) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (stop.after(OBJECT)) return std::nullopt;
      PyObject* it = items[i];
      if (PyFloat_CheckExact(it)) {
        v[i] = PyFloat_AS_DOUBLE(it);
      } else if (Py_IS_TYPE(it, &PyBool_Type)) {
        v[i] = it == Py_True ? 1.0 : 0.0;
      } else {
        int overflow = 0;
        long long x = PyLong_AsLongLongAndOverflow(it, &overflow);
        if (overflow) return std::nullopt;  // an extended item: the general path widens exactly
        v[i] = static_cast<double>(x);
      }
    }
    return Array(shape, Data(std::move(v)));
  }
  if (any_int) {
    std::vector<std::int64_t> v(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (stop.after(OBJECT)) return std::nullopt;
      PyObject* it = items[i];
      if (Py_IS_TYPE(it, &PyBool_Type)) {
        v[i] = it == Py_True;
      } else {
        int overflow = 0;
        long long x = PyLong_AsLongLongAndOverflow(it, &overflow);
        if (overflow) return std::nullopt;
        v[i] = x;
      }
    }
    return Array(shape, Data(std::move(v)));
  }
  std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (stop.after(OBJECT)) return std::nullopt;
    v[i] = items[i] == Py_True;
  }
  return Array(shape, Data(std::move(v)));
}

// A long list of str of more than one length, none of one character (that is a character
// atom), is a list of boxes each holding a character list: it is held as one text and each
// word's place in it, not as an array per word. Other lists go the general way.
data::Found str_words(PyObject* seq, std::optional<Array>& out, StopWaiting& stop) {
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  if (static_cast<std::uint64_t>(n) < array::ATOMS_MIN) return data::Found::No;
  PyObject** items = PySequence_Fast_ITEMS(seq);
  // Exact str only: a subclass takes the general way, which may ask Python about it.
  if (!PyUnicode_CheckExact(items[0])) return data::Found::No;
  const Py_ssize_t first = PyUnicode_GET_LENGTH(items[0]);
  std::uint64_t total = 0, longest = 0;
  bool lengths_differ = false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (stop.after(OBJECT)) return data::Found::No;
    PyObject* it = items[i];
    if (!PyUnicode_CheckExact(it)) return data::Found::No;
    const Py_ssize_t len = PyUnicode_GET_LENGTH(it);
    if (len == 1) return data::Found::No;
    lengths_differ = lengths_differ || len != first;
    total += static_cast<std::uint64_t>(len);
    longest = std::max(longest, static_cast<std::uint64_t>(len));
  }
  // Of one length they make a character table.
  if (!lengths_differ || !array::words_fit(total, longest)) return data::Found::No;
  array::Fresh<char32_t> text(total);
  std::vector<std::int64_t> places(static_cast<std::size_t>(n));
  char32_t* dst = text.span().data();
  std::uint64_t at = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    const auto len = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(items[i]));
    if (stop.after(OBJECT + len)) return data::Found::No;
    if (!str_codes(items[i], dst + at)) return data::Found::Failed;
    places[static_cast<std::size_t>(i)] = array::word_place(at, len);
    at += len;
  }
  out = Array(Shape{static_cast<std::uint64_t>(n)},
              Data::boxed_words(Data(std::move(text).into_buf()), Data(std::move(places))));
  return data::Found::Yes;
}

// Lists and tuples nest at most this deep as arguments.
constexpr std::size_t ARG_NESTING_LIMIT = 1000;
// The lists and tuples being converted on this thread, outermost first.
thread_local std::vector<PyObject*> OPEN;

// One level of list nesting, or why the list cannot be converted.
class Opened {
 public:
  explicit Opened(PyObject* seq) {
    if (std::find(OPEN.begin(), OPEN.end(), seq) != OPEN.end()) {
      raise_vorn("cannot pass a list that contains itself");
      return;
    }
    if (OPEN.size() >= ARG_NESTING_LIMIT || limits::stack_low()) {
      raise_vorn("cannot pass lists nested more than " + std::to_string(ARG_NESTING_LIMIT) + " deep");
      return;
    }
    OPEN.push_back(seq);
    held_ = true;
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() {
    if (held_) OPEN.pop_back();
  }
  explicit operator bool() const { return held_; }

 private:
  bool held_ = false;
};

std::optional<Array> sequence_to_array(PyObject* value) {
  Opened level(value);
  if (!level) return std::nullopt;
  Ref fast(PySequence_Fast(value, "expected a sequence"));
  if (!fast) return std::nullopt;
  Py_ssize_t n = 0;
  for (;;) {
    n = PySequence_Fast_GET_SIZE(fast.get());
    if (n == 0) return Array::empty(DataKind::I64);
    StopWaiting stop;
    if (auto flat = flat_scalars(fast.get(), stop)) return flat;
    std::optional<Array> words;
    switch (stop.seen() ? data::Found::No : str_words(fast.get(), words, stop)) {
      case data::Found::Yes: return words;
      case data::Found::Failed: return std::nullopt;
      case data::Found::No: break;
    }
    if (!stop.seen()) break;
    // The handlers run here, with no item borrowed. One that lets the run go on may have changed
    // the list: it is read again as it now is.
    limits::poll_now();
  }

  // Converting an item may run Python code that changes the list: read the items held in a
  // tuple of their own, so the list's length and items stay as they were when the call began.
  Ref held(PySequence_Tuple(fast.get()));
  if (!held) return std::nullopt;
  n = PyTuple_GET_SIZE(held.get());
  std::vector<Array> items;
  items.reserve(static_cast<std::size_t>(n));
  limits::Here& here = limits::here();
  for (Py_ssize_t i = 0; i < n; ++i) {
    limits::poll_work(here, OBJECT);
    if (!append_array(PyTuple_GET_ITEM(held.get(), i), items)) return std::nullopt;
  }
  const Shape& first = items[0].shape;
  std::optional<DataKind> kind = items[0].kind();
  bool same = true;
  for (const Array& a : items) {
    limits::poll_work(here, 1);
    same = same && a.shape == first;
    if (kind) kind = join_kinds(*kind, a.kind());
  }
  Shape shape{static_cast<std::uint64_t>(n)};
  if (same && kind) {
    shape.insert(shape.end(), first.begin(), first.end());
    Data data = Data::empty(*kind);
    for (const Array& a : items) {
      limits::poll_work(here, 1 + a.data.len());
      Data d = a.densified().to_row_major().data;
      auto w = d.cast(*kind);
      if (!w || !data.extend_from(*w)) invariant("a joined kind did not widen");
    }
    return Array(std::move(shape), std::move(data));
  }
  return Array(std::move(shape), Data(std::move(items)));
}

std::optional<Array> type_error(PyObject* value) {
  Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__"));
  if (!name) return std::nullopt;
  PyErr_Format(PyExc_TypeError,
               "cannot pass a %U to ririvud; supported: bool, int, float, str, nested lists, and anything "
               "carrying Arrow data (Polars, pandas, PyArrow) or the array interface (numpy)",
               name.get());
  return std::nullopt;
}

namespace {

template <class U>
void narrow_codes(const char32_t* src, U* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<U>(src[i]);
}

}  // namespace

// The str made in the narrowest storage that holds the largest code, filled by a narrowing
// copy. Most text is ASCII: it is copied as such block by block by the level's kernel, the
// codes or-ed on the way, so one pass makes it; other text gives that up at its first block
// past ASCII, takes the largest code of the rest, and is copied once more.
PyObject* chars_to_str(std::span<const char32_t> cs) {
  constexpr std::size_t BLOCK = 4096;
  const std::size_t n = cs.size();
  PyObject* ascii = PyUnicode_New(static_cast<Py_ssize_t>(n), 0x7F);
  if (!ascii) return nullptr;
  Py_UCS1* out = PyUnicode_1BYTE_DATA(ascii);
  const auto bytes_of = simd::kernels().chars_to_bytes;
  std::size_t at = 0;
  std::uint32_t any = 0;
  for (; at < n; at += BLOCK) {
    any |= bytes_of(cs.data() + at, out + at, std::min(n, at + BLOCK) - at);
    if (any >= 0x80) break;
  }
  if (any < 0x80) return ascii;
  Py_DECREF(ascii);
  std::uint32_t top = 0x80;
  for (std::size_t i = at; i < n; ++i) top = std::max(top, std::uint32_t(cs[i]));
  // Beyond the last code point: Python's own constructor gives its error.
  if (top > 0x10FFFF) return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, cs.data(), static_cast<Py_ssize_t>(n));
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(n), top);
  if (!s) return nullptr;
  switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND: narrow_codes(cs.data(), PyUnicode_1BYTE_DATA(s), n); break;
    case PyUnicode_2BYTE_KIND: narrow_codes(cs.data(), PyUnicode_2BYTE_DATA(s), n); break;
    default: narrow_codes(cs.data(), PyUnicode_4BYTE_DATA(s), n); break;
  }
  return s;
}

// Taken by value: a result that is already dense and row-major passes through without a copy.
Array dense_row_major(Array a) {
  if (a.sparse) return a.densified().to_row_major();
  if (a.layout == Layout::RowMajor) return a;
  return a.to_row_major();
}

// A lazily joined buffer is joined on its first read, and a result built item by item may have
// as many parts as items. A Value that goes back into a run is
// joined once instead, in place, so that it and every later run take it in constant time.
const Array& compacted(ValueObject* v) {
  constexpr std::size_t FEW_PARTS = 64;
  const bool many = v->array.data.visit([&](const auto& b) {
    const auto* joined = std::get_if<3>(&b.repr());
    return joined && (*joined)->parts.size() > FEW_PARTS;
  });
  if (many) v->array.data = v->array.data.slice(0, v->array.data.len());
  return v->array;
}

// Every kind of value but the NumPy arrays that import as they lie.
std::optional<Array> general_to_array(PyObject* value, bool ndarray) {
  if (Py_IS_TYPE(value, &PyBool_Type)) return Array::scalar_bool(value == Py_True);
  if (PyLong_Check(value)) return int_to_array(value);
  if (is_value(value)) return compacted(reinterpret_cast<ValueObject*>(value));
  if (is_device_array(value)) return reinterpret_cast<DeviceArrayObject*>(value)->array;
  // Exact floats, complexes, strings and NumPy arrays cannot be Fractions; skip the lookup for them.
  if (!PyFloat_CheckExact(value) && !PyComplex_CheckExact(value) && !PyUnicode_CheckExact(value) && !ndarray) {
    int r = is_fraction(value);
    if (r < 0) return std::nullopt;
    if (r == 1) return fraction_to_array(value);
  }
  if (PyFloat_Check(value)) {
    double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) return std::nullopt;
    return Array::scalar_f64(d);
  }
  if (PyComplex_Check(value)) {
    Py_complex c = PyComplex_AsCComplex(value);
    if (c.real == -1.0 && PyErr_Occurred()) return std::nullopt;
    return Array({}, Data(std::vector<Complex>{Complex(c.real, c.imag)}));
  }
  if (PyUnicode_Check(value)) return str_to_array(value);
  Array imported;
  switch (data::try_import(value, imported)) {
    case data::Found::Yes: return imported;
    case data::Found::Failed: return std::nullopt;
    case data::Found::No: break;
  }
  if (PyList_Check(value) || PyTuple_Check(value)) return sequence_to_array(value);
  return type_error(value);
}

}  // namespace

// NumPy arrays come first: they are the arguments of the calls where time counts. They are
// imported straight into their place, with no placeholder array made and no move on the way out.
std::optional<Array> py_to_array(PyObject* value) {
  const bool ndarray = data::is_ndarray(value);
  if (ndarray) {
    std::optional<Array> got;
    switch (data::import_ndarray(value, got)) {
      case data::Found::Yes: return got;
      case data::Found::Failed: return std::nullopt;
      case data::Found::No: break;
    }
  }
  return general_to_array(value, ndarray);
}

bool append_array(PyObject* value, std::vector<Array>& out) {
  const bool ndarray = data::is_ndarray(value);
  if (ndarray) {
    switch (data::import_ndarray(value, out)) {
      case data::Found::Yes: return true;
      case data::Found::Failed: return false;
      case data::Found::No: break;
    }
  }
  auto a = general_to_array(value, ndarray);
  if (a) out.push_back(std::move(*a));
  return a.has_value();
}

PyObject* ext_to_py(const mpz_class& n) {
  if (n.fits_slong_p()) return PyLong_FromLong(n.get_si());
  // Through bytes, not decimal text: CPython limits the length of integer strings.
  std::size_t count = 0;
  mpz_class mag = abs(n);
  std::vector<unsigned char> bytes((mpz_sizeinbase(mag.get_mpz_t(), 2) + 7) / 8);
  mpz_export(bytes.data(), &count, -1, 1, 0, 0, mag.get_mpz_t());
  Ref b(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(count)));
  if (!b) return nullptr;
  Ref v(PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyLong_Type), "from_bytes", "Os", b.get(), "little"));
  if (!v || sgn(n) >= 0) return v.release();
  return PyNumber_Negative(v.get());
}

PyObject* element_to_py(const Array& a, std::uint64_t i) {
  return a.data.visit([&](const auto& buf) -> PyObject* {
    using T = typename std::decay_t<decltype(buf)>::Vec::value_type;
    const T& x = buf.as_slice()[i];
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      return PyBool_FromLong(x != 0);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return PyLong_FromLongLong(x);
    } else if constexpr (std::is_same_v<T, mpz_class>) {
      return ext_to_py(x);
    } else if constexpr (std::is_same_v<T, Rat>) {
      if (x.is_infinite()) return PyFloat_FromDouble(sgn(x.num) < 0 ? -HUGE_VAL : HUGE_VAL);
      Ref mod(PyImport_ImportModule("fractions"));
      if (!mod) return nullptr;
      Ref cls(PyObject_GetAttrString(mod.get(), "Fraction"));
      if (!cls) return nullptr;
      Ref num(ext_to_py(x.num));
      if (!num) return nullptr;
      Ref den(ext_to_py(x.den));
      if (!den) return nullptr;
      return PyObject_CallFunctionObjArgs(cls.get(), num.get(), den.get(), nullptr);
    } else if constexpr (std::is_same_v<T, double>) {
      return PyFloat_FromDouble(x);
    } else if constexpr (std::is_same_v<T, Complex>) {
      return PyComplex_FromDoubles(x.real(), x.imag());
    } else if constexpr (std::is_same_v<T, char32_t>) {
      return chars_to_str(std::span<const char32_t>(&x, 1));
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      auto name = symbol::name(x);
      return PyUnicode_DecodeUTF8(name->data(), static_cast<Py_ssize_t>(name->size()), "replace");
    } else {
      limits::ensure_stack();  // boxes may nest deeper than the stack holds
      Array inner = dense_row_major(x);
      if (inner.rank() == 1 && inner.kind() == DataKind::Char) return chars_to_str(inner.data.view<char32_t>());
      return to_list(inner);
    }
  });
}

namespace {

// Python objects owned while a nested list is assembled; whatever is left is released.
struct OwnedObjects {
  std::vector<PyObject*> items;
  OwnedObjects() = default;
  OwnedObjects(const OwnedObjects&) = delete;
  OwnedObjects& operator=(const OwnedObjects&) = delete;
  ~OwnedObjects() {
    if (!python_reachable()) return;
    for (PyObject* o : items) Py_XDECREF(o);
  }
};

}  // namespace

// The elements first, then the lists of each axis from the last to the first: no recursion on
// the rank, which the program decides.
PyObject* nested_list(const Array& a) {
  OwnedObjects level;
  const std::uint64_t n = a.count();
  level.items.reserve(static_cast<std::size_t>(n));
  // Every element and every list made counts towards the stop check.
  limits::Here& here = limits::here();
  // Boxes held as words give each word's str straight from their text, with no box made.
  const array::AtomBoxes<Array>* held = a.data.held_boxes();
  if (held && held->text) {
    const array::Words words = held->words();
    for (std::uint64_t i = 0; i < n; ++i) {
      limits::poll_work(here, OBJECT);
      PyObject* e = chars_to_str(words[i]);
      if (!e) return nullptr;
      level.items.push_back(e);
    }
  } else {
    for (std::uint64_t i = 0; i < n; ++i) {
      limits::poll_work(here, OBJECT);
      PyObject* e = element_to_py(a, i);
      if (!e) return nullptr;
      level.items.push_back(e);
    }
  }
  // The lists of each axis, one per cell of the axes before it: products found in one pass, which
  // the caller has checked against the ceiling (they are 0 past an empty axis).
  std::vector<std::uint64_t> before(a.rank() + 1, 1);
  for (std::size_t k = 0; k < a.rank(); ++k) before[k + 1] = before[k] * a.shape[k];
  for (std::size_t axis = a.rank(); axis-- > 0;) {
    const std::uint64_t len = a.shape[axis];
    const std::uint64_t lists = before[axis];
    limits::poll_work(here, 1);  // an array of many axes may have no list past an empty one
    OwnedObjects up;
    up.items.reserve(static_cast<std::size_t>(lists));
    for (std::uint64_t j = 0; j < lists; ++j) {
      limits::poll_work(here, OBJECT + len);
      PyObject* list = PyList_New(static_cast<Py_ssize_t>(len));
      if (!list) return nullptr;
      up.items.push_back(list);
      for (std::uint64_t k = 0; k < len; ++k)
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), std::exchange(level.items[j * len + k], nullptr));
    }
    std::swap(level.items, up.items);
  }
  return std::exchange(level.items[0], nullptr);
}

PyObject* to_list(const Array& a) {
  // Lists of lists: one per cell of each leading frame, counted before any is made, since an
  // empty array may have a frame far too large to build even with nothing in it.
  unsigned __int128 lists = 0, level = 1;
  for (std::size_t k = 0; k < a.rank() && level != 0; ++k) {
    lists += level;
    level *= a.shape[k];
    if (lists + level > limits::ceiling())
      return raise_vorn("limit error: the nested list would hold more than " + limits::decimal(limits::ceiling()) +
                        " lists and elements");
  }
  return nested_list(a);
}

std::int64_t depth(const Array& a) { return static_cast<std::int64_t>(verb::depth(a)); }

PyObject* array_to_py(Array&& a, const fmt::DisplayOptions& opts) {
  if (a.sparse || a.layout != Layout::RowMajor) a = dense_row_major(std::move(a));
  // A scalar box opens to its content, as deep as it goes.
  while (a.rank() == 0 && a.kind() == DataKind::Box) {
    Array inner = dense_row_major(a.data.view<Array>()[0]);
    a = std::move(inner);
  }
  if (a.rank() == 0) return element_to_py(a, 0);
  if (a.rank() == 1 && a.kind() == DataKind::Char) return chars_to_str(a.data.view<char32_t>());
  return new_value(std::move(a), opts);
}

}  // namespace vorn::py
